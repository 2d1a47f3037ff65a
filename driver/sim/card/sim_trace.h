// The request trace: every event of a session appended to a file as one line, and flushed
// before the request returns, so that a test or a tool can read it at any moment.
//   open ok | open absent | close
//   0x22202C ok in=4640000000...00 out=100 got=00112233...
//   0x222014 refused=4097 in=05000000... out=0 got=-
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace quenda::sim {

class Trace {
 public:
  Trace() = default;
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Opens path for appending; false when it cannot be opened.
  bool open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }

  void line(std::string_view text);
  // One request: got is what the card wrote (nullptr when it was refused).
  void request(std::uint32_t code, bool accepted, std::uint32_t error, const std::uint8_t* in,
               std::uint32_t in_size, std::uint32_t out_size, const std::uint8_t* got,
               std::uint32_t got_size);

  // The request line alone, for the tests of its format.
  static std::string format_request(std::uint32_t code, bool accepted, std::uint32_t error,
                                    const std::uint8_t* in, std::uint32_t in_size,
                                    std::uint32_t out_size, const std::uint8_t* got,
                                    std::uint32_t got_size);

 private:
  std::mutex lock_;
  std::FILE* file_ = nullptr;
};

}  // namespace quenda::sim
