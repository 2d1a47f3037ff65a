// SPDX-License-Identifier: MIT
// Who holds the server's HTTP connection slots, and whom a new connection takes one from.
// A connection is a page's once one of its requests carried the run's token; every other is a
// stranger. Strangers may hold all slots but those kept for pages. A new connection is never
// turned away while a stranger waits for its request headers: the one that has waited longest
// is dropped instead, so that connections that never finish their headers cannot keep a page
// out. All on the server's one thread.
#ifndef QUENDA_TOOL_SCOPE_CONNECTION_SLOTS_H
#define QUENDA_TOOL_SCOPE_CONNECTION_SLOTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenda_tool {

// A connection as the slots see it: evict() closes it (its pending read then ends).
class SlotHolder {
 public:
  virtual void evict() = 0;

 protected:
  ~SlotHolder() = default;
};

class ConnectionSlots {
 public:
  ConnectionSlots(std::size_t capacity, std::size_t kept_for_pages)
      : capacity_(capacity), kept_for_pages_(kept_for_pages) {}

  // A new connection, a stranger waiting for its first request; it may evict another. False
  // when there is no slot for it (every stranger is being answered): the caller closes it.
  bool admit(SlotHolder& holder);
  // The connection waits for a request's headers: it may be evicted, the longest waiting first.
  void waiting(SlotHolder& holder);
  // A request of the connection is being answered: it is not evicted meanwhile.
  void busy(SlotHolder& holder);
  // A request of the connection carried the run's token: a page's from now on.
  void trust(SlotHolder& holder);
  bool trusted(const SlotHolder& holder) const;
  // The connection is closed or handed on (a WebSocket); nothing when it holds no slot.
  void leave(const SlotHolder& holder);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    SlotHolder* holder;
    bool trusted;
    bool waiting;
    std::uint64_t since;  // when it began to wait, in the order of waits
  };
  Entry* find(const SlotHolder& holder);
  const Entry* find(const SlotHolder& holder) const;
  // The longest waiting of the trusted or the strangers; nullptr when none waits.
  Entry* longest_waiting(bool trusted);

  std::size_t capacity_;
  std::size_t kept_for_pages_;
  std::vector<Entry> entries_;
  std::uint64_t waits_ = 0;
};

}  // namespace quenda_tool

#endif
