// SPDX-License-Identifier: MIT
// The driver interface between quenda_hostcard.dll (device_host.cpp) and the test program
// that provides the driver, by exporting these functions.
#pragma once

#include <cstdint>

using HostDeviceOpen = std::uintptr_t (*)(const char* path);  // ~0 when it cannot be opened
using HostDeviceControl = int (*)(std::uintptr_t device, std::uint32_t code, const void* in,
                                  std::uint32_t in_size, void* out, std::uint32_t out_size);
using HostDeviceClose = void (*)(std::uintptr_t device);

inline constexpr const char* kHostDeviceOpen = "quenda_host_device_open";
inline constexpr const char* kHostDeviceControl = "quenda_host_device_control";
inline constexpr const char* kHostDeviceClose = "quenda_host_device_close";
