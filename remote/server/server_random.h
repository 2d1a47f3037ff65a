// SPDX-License-Identifier: MIT
// The server's secrets: the token it prints, the names of its sessions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenda_remote {

// bytes random bytes from the system's source as lower-case hex; throws std::runtime_error
// when the source cannot be read.
std::string random_hex(std::size_t bytes);

// Compares in a time that does not depend on where the texts differ (nor on the candidate's
// length beyond the expected one's).
bool same_secret(std::string_view expected, std::string_view candidate);

}  // namespace quenda_remote
