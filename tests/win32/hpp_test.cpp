// SPDX-License-Identifier: MIT
// The C++ API (quenda.hpp) over QUENDA.dll, linked by the import library as an application
// would, with a real message-only window. The program runs in two places:
//   bin/hpp_test.exe       beside the real QUENDA.dll, on a machine without the card's driver
//                          (argument "nodriver");
//   bin/hpp/hpp_test.exe   beside a copy of sim\QUENDA.dll, the library with the
//                          simulated card in process (arguments "simcard" and "slow").
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "harness.h"
#include "quenda.hpp"

namespace {

using namespace std::chrono_literals;
constexpr auto kGenerous = 20s;  // bounds against a hang, not speed figures

void no_driver() {
  // The real QUENDA.dll's version resource says it serves the card's driver.
  const quenda::Provenance source = quenda::library_provenance();
  EXPECT(source.transport == "driver");
  EXPECT(source.simulated == quenda::Simulated::no);
  try {
    quenda::Card card;
    EXPECT(!"Initial succeeded without a driver");
  } catch (const quenda::Error& error) {
    EXPECT_INT(error.code(), ERR_DEVICE_NOT_OPEN);
    EXPECT(error.name() == "ERR_DEVICE_NOT_OPEN");
    EXPECT(std::string(error.what()).find("could not be opened") != std::string::npos);
  }
}

// GBK to UTF-8 with the system's code page 936: an empty text is empty, not a failure.
void text_conversion() {
  EXPECT(quenda::gbk_to_utf8("") == std::string());
  EXPECT(quenda::gbk_to_utf8("12\xCE\xBB"
                             "AD") == std::string("12\xE4\xBD\x8D"
                                                  "AD"));  // 位
  EXPECT(!quenda::gbk_to_utf8("AD\x81").has_value());      // a lead byte without its second byte
}

// Blocks in order with the card's sine on channel 0, lost none.
void acquire_blocks(quenda::Card& card) {
  quenda::AcquisitionSettings s;
  s.channels = 4;
  s.rate = 4000;  // 1000 Hz per channel
  s.scans = 50;
  EXPECT_NEAR(card.plan_rate(4, 4000), 1000.0, 1e-12);
  quenda::Acquisition run = card.acquire(s);
  for (std::uint64_t b = 0; b < 3; ++b) {
    std::optional<quenda::Block> block = run.wait(kGenerous);
    if (!EXPECT(block.has_value())) return;
    EXPECT_INT(block->sequence(), b);
    EXPECT_INT(block->lost(), 0);
    const double t = static_cast<double>(b * 50 + 10) / 1000.0;
    EXPECT_NEAR((*block)(10, 0), 2048 + 1800 * std::sin(2 * 3.14159265358979 * 10 * t), 0.001);
  }
  run.stop();
}

// Leaving the scope by an exception stops the card: the next start finds it free, and the
// new run reports no block before its first is due (nothing of the stopped run counts as one).
void stop_on_exception(quenda::Card& card) {
  try {
    quenda::Acquisition run = card.acquire({});
    EXPECT(run.wait(kGenerous).has_value());
    throw std::runtime_error("the application gives up");
  } catch (const std::runtime_error&) {
  }
  quenda::AcquisitionSettings s;
  s.rate = -10;  // the first block is due after 50 s
  s.scans = 5;
  quenda::Acquisition slow = card.acquire(s);
  EXPECT(!slow.wait(100ms).has_value());
}

void errors(quenda::Card& card) {
  try {
    quenda::AcquisitionSettings s;
    s.scans = 4;
    card.acquire(s);
    EXPECT(!"4 scans accepted");
  } catch (const quenda::Error& error) {
    EXPECT_INT(error.code(), ERR_TOO_FEW_SCANS);
    EXPECT(std::strcmp(error.what(),
                       "StartIntr failed: error 11 (ERR_TOO_FEW_SCANS: fewer than 5 scans per "
                       "block)") == 0);
  }
  try {
    card.analog_output(1, 9);
    EXPECT(!"D/A channel 9 accepted");
  } catch (const quenda::Error& error) {
    EXPECT_INT(error.code(), 4101);
    EXPECT(error.name() == "SIM_ERR_BAD_ARGUMENT");
  }
}

void simulated_card() {
  // sim/QUENDA.dll's version resource says it holds the simulated card.
  const quenda::Provenance source = quenda::library_provenance();
  EXPECT(source.transport == "sim");
  EXPECT(source.simulated == quenda::Simulated::yes);
  EXPECT(source.describe() == "simulated card (the library's default)");
  quenda::Card card;
  EXPECT(card.info().name == "ZOR3816");
  EXPECT_INT(card.info().max_sample_rate, 100000);
  EXPECT(card.property_text().rfind("QM3816\xEF\xBC\x8D"
                                    "12",
                                    0) == 0);  // U+FF0D in UTF-8
  acquire_blocks(card);
  stop_on_exception(card);
  errors(card);
}

// With QM3816_SIM=buffers=4,read_delay=20 the reader loses blocks and counts them.
void slow_reader() {
  quenda::Card card;
  quenda::AcquisitionSettings s;
  s.rate = 10000;
  s.scans = 10;
  quenda::Acquisition run = card.acquire(s);
  std::uint64_t read = 0, last = 0;
  for (; read < 8; ++read) {
    std::optional<quenda::Block> block = run.wait(kGenerous);
    if (!EXPECT(block.has_value())) return;
    last = block->position();
    EXPECT_INT(block->lost(), block->position() - read);
  }
  EXPECT(run.lost() > 0);
  EXPECT_INT(run.lost(), last + 1 - read);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "nodriver") {
    no_driver();
    text_conversion();
  } else if (mode == "simcard") {
    simulated_card();
  } else if (mode == "slow") {
    slow_reader();
  } else {
    std::printf("usage: hpp_test nodriver|simcard|slow\n");
    return 2;
  }
  return quenda_report(("hpp_test " + mode).c_str());
}
