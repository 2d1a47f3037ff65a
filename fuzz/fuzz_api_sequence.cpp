// SPDX-License-Identifier: MIT
// Fuzzes sequences of library calls, over a driver that answers from the input or over the
// simulated card with settings from the input. Each input loads and unloads the library.
//
// Input: byte 0 picks the card (even: the fuzzed driver, odd: the simulated card).
//   fuzzed driver: a 16-bit length L, L bytes of calls, then the driver's answers.
//   simulated card: its settings (see sim_settings_text.cpp), then the calls.
// Each call is a byte (the function, modulo 34) followed by its arguments.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "acquisition/notification_thread.h"
#include "fuzz/support/byte_reader.h"
#include "fuzz/support/call_sequence.h"
#include "fuzz/support/fuzz_driver.h"
#include "fuzz/support/require.h"
#include "fuzz/support/sim_settings_text.h"
#include "lifecycle/lifecycle.h"
#include "transport/inprocess/device_driver.h"

namespace {

using namespace quenda;
using namespace quenda::fuzz;

// The socket pair that notification slots may name: one end is the window, the other is
// drained after every input so that posts never find it full for long.
struct NotifySocket {
  int fds[2] = {-1, -1};
  NotifySocket() {
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) fds[0] = fds[1] = -1;
    if (fds[1] >= 0) fcntl(fds[1], F_SETFL, O_NONBLOCK);
  }
  void drain() const {
    char record[64];
    while (fds[1] >= 0 && recv(fds[1], record, sizeof record, 0) > 0) {
    }
  }
};

const NotifySocket& notify_socket() {
  static const NotifySocket socket;
  return socket;
}

void run_loaded(ByteReader calls, const SequenceLimits& limits) {
  library_load();
  run_call_sequence(calls, limits, notify_socket().fds[0]);
  library_unload(false);
  FUZZ_REQUIRE(!notification_thread_alive());
  notify_socket().drain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader input(data, size);
  const bool simulated = input.byte() % 2 == 1;
  if (simulated) {
    const std::string settings = safe_sim_settings(input);
    ::setenv("QM3816_SIM", settings.c_str(), 1);
    SequenceLimits limits;
    limits.small_geometry = true;
    limits.samples_are_12_bit = true;
    transport::set_device_driver(nullptr);
    run_loaded(input, limits);
    return 0;
  }
  ByteReader calls = input.take(input.u16());
  FuzzDriver driver(input);
  transport::set_device_driver(&driver);
  run_loaded(calls, SequenceLimits{});
  transport::set_device_driver(nullptr);
  return 0;
}
