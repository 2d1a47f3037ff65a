// SPDX-License-Identifier: MIT
// A device driver that answers every request from fuzz input: it accepts or refuses, refuses
// with any error code, writes nothing, a short answer or the whole output, and signals the
// ready event that a start names. It never writes more than the output size it was given:
// a real driver cannot either, so overruns found with it are the library's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz/support/byte_reader.h"
#include "transport/inprocess/device_driver.h"

namespace quenda::fuzz {

class FuzzDriver : public transport::DeviceDriver {
 public:
  explicit FuzzDriver(ByteReader answers) : answers_(answers) {}

  std::unique_ptr<transport::DeviceSession> open(std::string_view path) override;

  // One request, answered from the input. Once the input is used up every request is
  // accepted and its output left untouched.
  bool answer(std::uint32_t code, const void* in, std::uint32_t in_size, void* out,
              std::uint32_t out_size);

 private:
  ByteReader answers_;
};

}  // namespace quenda::fuzz
