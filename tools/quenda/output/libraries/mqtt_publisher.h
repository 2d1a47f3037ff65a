// SPDX-License-Identifier: MIT
// quenda acquire --publish mqtt://[USER[:PASSWORD]@]HOST[:PORT]/TOPIC (mqtts:// for TLS): the
// run's blocks as messages to an MQTT broker (libmosquitto), one message per block on TOPIC,
// the run's metadata as JSON retained on TOPIC/meta.
//
// A message is a 40-byte little-endian header, then the block's scans x channels samples
// (uint16 codes, or float32 volts with --full-scale):
//   0  4 bytes  "QNDB"
//   4  u16      header version, 1
//   6  u16      channels
//   8  u64      sequence number: the block's place among the blocks read, from 0; a message
//               that was not sent leaves its number out
//  16  u64      the block's first scan in the run (lost blocks counted)
//  24  f64      its time in seconds (first scan / per-channel rate)
//  32  u32      scans
//  36  u8       unit: 0 codes, 1 volts
//  37  u8       sample type: 0 uint16, 1 float32
//  38  u16      flags: bit 0, the gap just before this block lasted too long to be measured
//               (quenda/block_sequence.hpp); bit 1, its first scan and time are the least
//               they can be (set from the first such gap on); the other bits 0
//
// The reader never waits for the broker: the client's own thread sends, and a block is not
// sent (counted as such) while the broker is away, or when what waits to be sent would pass
// kMaxWaitingBytes (a broker or network slower than the card). The client reconnects by
// itself; the summary counts the blocks confirmed (QoS 1: acknowledged by the broker; QoS 0:
// written to the connection), those not sent, and those sent but never confirmed. At the
// end what waits goes out for 5 s at most; a broker that has not taken it by then is
// cut off (its socket shut down), and the summary says so.
#ifndef QUENDA_TOOL_MQTT_PUBLISHER_H
#define QUENDA_TOOL_MQTT_PUBLISHER_H

#include <memory>
#include <string>

#include "output/run_output.h"

namespace quenda_tool {

struct PublishRequest {
  std::string address;  // mqtt://... or mqtts://...
  int qos = 0;          // 0 or 1
  std::string ca_file;  // mqtts: the certificate authority file; empty: the system's
  unsigned channels = 1;
  SampleUnits units;
};

// Connects (and waits for the broker's answer) at once, so that a wrong address or
// password ends the run before the card starts. Throws UsageError for a malformed
// address, ToolFailure when the broker cannot be reached or refuses.
std::unique_ptr<RunOutput> mqtt_publisher(const PublishRequest& request);

}  // namespace quenda_tool

#endif
