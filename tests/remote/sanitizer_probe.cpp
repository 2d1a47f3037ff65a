// SPDX-License-Identifier: MIT
// Under the thread sanitizer with the remote card's suppressions (gRPC's own libraries left
// unwatched): our code stays watched, also where gRPC's threads run it. A callback that gRPC
// runs on a thread of its own writes a value that the main thread writes too:
//   sanitizer_probe planted   neither write is locked: the race is reported
//   sanitizer_probe clean     both writes under one lock: no report
#include <grpcpp/alarm.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

int shared_value = 0;
std::mutex lock;
std::condition_variable done;
bool called = false;
bool planted = false;

// The two writes; the planted race leaves them without the lock.
void write_value(int value) {
  if (planted) {
    shared_value = value;
  } else {
    std::lock_guard hold(lock);
    shared_value = value;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "planted") != 0 && std::strcmp(argv[1], "clean") != 0)) {
    std::fprintf(stderr, "usage: sanitizer_probe planted|clean\n");
    return 2;
  }
  planted = std::strcmp(argv[1], "planted") == 0;
  grpc::Alarm alarm;
  alarm.Set(std::chrono::system_clock::now() + std::chrono::milliseconds(50), [](bool) {
    write_value(1);
    std::lock_guard hold(lock);
    called = true;
    done.notify_all();
  });
  write_value(2);
  std::unique_lock hold(lock);
  if (!done.wait_for(hold, std::chrono::seconds(30), [] { return called; })) {
    std::fprintf(stderr, "the alarm's callback did not run\n");
    return 1;
  }
  std::printf("value %d\n", shared_value);
  return 0;
}
