// SPDX-License-Identifier: MIT
// The device transports: the ways this library reaches the card's device. Each build holds
// a table of them (the in-process simulated card, the Windows kernel driver, ...) and a
// default; the load chooses one, overridable by the QUENDA_DEVICE setting, and every device
// request of the library then goes through it. docs/architecture.md lists the transports,
// the setting and how front ends read a build's table without calling into it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace quenda::transport {

using platform::Handle;
using platform::kInvalidHandle;

// One row of the table. Its functions have the contract of device_open, device_control and
// device_close below.
struct Transport {
  std::string_view name;  // the QUENDA_DEVICE value that chooses it
  Handle (*open)(const char* path);
  bool (*control)(Handle device, std::uint32_t code, const void* in, std::uint32_t in_size,
                  void* out, std::uint32_t out_size);
  void (*close)(Handle device);
  // A transport that takes an argument is chosen by "NAME:ARGUMENT" (replay:FILE).
  bool takes_argument = false;
};

// The environment setting that overrides the build's default at load time.
inline constexpr const char* kDeviceSetting = "QUENDA_DEVICE";

// The transports of this build, and its default (the row that opens no device when the
// build holds none). Defined by the build's generated table.
std::span<const Transport* const> built_transports();
const Transport& default_transport();

// The row that opens no device: what an unknown setting, or a build without transports,
// gets. Its opens fail as for an absent card.
extern const Transport no_device;

// The transport for a setting: the build's default for nullptr or "", the row of that name
// (or "NAME:ARGUMENT" for a row that takes an argument), or no_device for a name this build
// does not hold (compared exactly: "Sim" and "sim " are not "sim", "replay" is not
// "replay:FILE").
const Transport& transport_for(const char* setting);
// The argument of the chosen transport's setting (what follows "NAME:"), "" for none.
const char* chosen_argument();

// Chooses the transport of the requests from now on from the QUENDA_DEVICE setting (the
// load does this before it opens the device). Until then the build's default serves.
void choose_from_environment();
const Transport& chosen();

// Opens the device for reading and writing, exclusively. kInvalidHandle when it cannot.
Handle device_open(const char* path);
// One synchronous control request. The driver writes at most out_size bytes to out. Returns
// true when the driver accepted the request. The count of bytes written is not reported.
bool device_control(Handle device, std::uint32_t code, const void* in, std::uint32_t in_size,
                    void* out, std::uint32_t out_size);
void device_close(Handle device);

}  // namespace quenda::transport
