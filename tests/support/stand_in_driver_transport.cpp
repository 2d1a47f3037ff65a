// SPDX-License-Identifier: MIT
// A transport named "driver" that serves the simulated card: a test build marked as a build
// for the card's driver ("default=driver"), so that the front ends' tests see what such a
// library reports, with a card that answers.
#include "transport/transport.h"

namespace quenda::transport {

extern const Transport sim_transport;

namespace {

Handle open_stand_in(const char* path) {
  return sim_transport.open(path);
}
bool control_stand_in(Handle device, std::uint32_t code, const void* in, std::uint32_t in_size,
                      void* out, std::uint32_t out_size) {
  return sim_transport.control(device, code, in, in_size, out, out_size);
}
void close_stand_in(Handle device) {
  sim_transport.close(device);
}

}  // namespace

extern const Transport driver_transport;
const Transport driver_transport = {"driver", open_stand_in, control_stand_in, close_stand_in};

}  // namespace quenda::transport
