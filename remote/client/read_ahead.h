// SPDX-License-Identifier: MIT
// The block reads that the client makes ahead of the library, so that a block costs no round
// trip of its own: when the library reads a block (IOCTL_READ_BLOCK) and the card's last
// ready count (IOCTL_QUERY_BUFFER) said more are ready, the reads of all of them go over in
// one batch, and the further answers wait here for the library's next reads of the same
// request, handed out in the order the card gave them.
//
// The answers held are blocks that the server's card has handed over and this process has
// not yet read: a part of the card's ring kept on this side. So a ready-count query is
// answered as the server card's count plus the blocks held. A query that follows a read
// answered here, with no block-ready notice since the last query that went over, is answered
// without a round trip, with what is known: the blocks held and those the server's card said
// it had beyond them (its last count less the reads since). That is the card's count in
// process when no block came since that query, and no notice said one did; the blocks that
// came meanwhile are counted by the next query that goes over. So a program that reads every
// ready block and asks again costs no round trip for that last question, nor one that asks
// before each read; a query after a notice, after a query or after a read that went over
// goes over (a program waiting for blocks sees them come). The answers live as long as
// the ring they came from: an accepted start (which begins a new ring), an accepted read of
// the newest block (which empties it) and the session's end drop them; a stop does not (the
// card keeps its ready blocks readable until the next start). A read of the newest block when
// the server's card has none beyond those held is answered here with the newest held (a
// block that the card makes meanwhile came after the read, as it may in process). A read of
// another output size than the held ones' goes over as it is.
// What the library sees is then what the card in this process would have given; what the
// server's card sees differs in the reads' time only: they come earlier, a block that the
// library never reads before the next start or the close was read on the server all the
// same, and the queries and the reads of the newest block answered here do not reach it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "quenda_remote.pb.h"

namespace quenda_remote {

class ReadAhead {
 public:
  // Held across a ring request and its RPC, so that reads and queries keep their order.
  std::mutex lock;

  // The accepted answers held (a refusal that ended a batch is held, but is no block).
  std::uint32_t blocks_held() const;
  // True when the next read of out_size bytes is answered here.
  bool answers(std::uint32_t out_size) const;
  // The next held answer, into out (out_size bytes); true when the card accepted it.
  bool hand_out(void* out, std::uint32_t out_size);
  // True when a read of the newest block is answered here: blocks of out_size bytes are held
  // and the server's card said it has none beyond them (the library asks just before).
  bool answers_newest(std::uint32_t out_size) const;
  // The newest held block into out; the ring is then empty, as after the card's answer.
  void hand_out_newest(void* out, std::uint32_t out_size);

  // The reads to ask for together for a read of out_size bytes, the library's among them:
  // the blocks the server's card said it holds, within kReadAheadBytes; at least 1.
  std::uint32_t batch_size(std::uint32_t out_size) const;
  // Takes a batch's answers (at least one); the first is handed out at once, into out.
  bool take_batch(quenda::remote::BatchReply&& reply, void* out, std::uint32_t out_size);
  // A read made alone, accepted or not.
  void read_alone(bool accepted);
  // The server's card answered a ready-count query with ready.
  void server_said_ready(std::uint16_t ready) {
    server_ready_ = ready;
    read_since_query_ = false;
  }
  // Before a query goes over: the notices until then are counted by its answer.
  void asking_server() { notified_.store(false); }
  // True when a ready-count query is answered here, with known_ready(): the library read a
  // held block since its last query, and no notice came since the last that went over.
  bool answers_query();
  // A block-ready notice came (from the notification thread: no lock).
  void notified() { notified_.store(true); }
  // The blocks held and those the server's card said it had beyond them.
  std::uint32_t known_ready() const { return blocks_held() + server_ready_; }

  // A new ring or no ring: nothing held, nothing known to be ready.
  void drop();

 private:
  quenda::remote::BatchReply held_;
  int next_ = 0;                       // the next answer of held_ to hand out
  std::uint32_t out_size_ = 0;         // the output size of the reads held
  std::uint32_t server_ready_ = 0;     // the server card's last ready count, less the reads since
  bool read_since_query_ = false;      // a read answered here since the last query
  std::atomic<bool> notified_{false};  // a notice since the last query that went over
};

// A batch of block reads asks for at most this many bytes of output in all.
inline constexpr std::uint32_t kReadAheadBytes = 1u << 20;

}  // namespace quenda_remote
