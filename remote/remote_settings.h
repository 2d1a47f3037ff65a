// SPDX-License-Identifier: MIT
// What the remote card's client and server agree on beside the protocol: where the token
// travels, the message sizes, and the keepalive by which each side notices the other gone.
#pragma once

#include <grpcpp/support/channel_arguments.h>

#include <cstdint>

namespace quenda_remote {

// The metadata entry of every call that carries the server's token.
inline constexpr const char* kTokenMetadata = "quenda-token";

// The largest output a request may ask for and the largest input it may give (a larger one is
// refused, as the system refuses a buffer it cannot probe), and the messages' limits just
// above them.
inline constexpr std::uint32_t kMaxOutBytes = 64u << 20;
inline constexpr std::uint32_t kMaxInBytes = 1u << 20;
// A batch holds at most this many requests, whose outputs and inputs together keep within
// the limits of one request.
inline constexpr std::uint32_t kMaxBatchRequests = 4096;
// Room for the batch's framing: a few bytes per request beside its input.
inline constexpr int kMaxRequestBytes =
    static_cast<int>(kMaxInBytes) + static_cast<int>(kMaxBatchRequests) * 16 + (64 << 10);
inline constexpr int kMaxAnswerBytes =
    static_cast<int>(kMaxOutBytes) + static_cast<int>(kMaxBatchRequests) * 16 + (64 << 10);

// The server pings the owner every quarter second and counts it gone when a ping is not
// answered within three quarters of a second: a crashed, killed or cut-off owner's card is
// stopped within about a second.
inline constexpr int kServerPingMs = 250;
inline constexpr int kServerPingTimeoutMs = 750;
// The client pings every second and gives the server a second to answer.
inline constexpr int kClientPingMs = 1000;
inline constexpr int kClientPingTimeoutMs = 1000;

inline grpc::ChannelArguments client_arguments() {
  grpc::ChannelArguments arguments;
  arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kClientPingMs);
  arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kClientPingTimeoutMs);
  arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  arguments.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  arguments.SetMaxReceiveMessageSize(kMaxAnswerBytes);
  arguments.SetMaxSendMessageSize(kMaxRequestBytes);
  // A lost session is not retried behind the library's back: a request is made once.
  arguments.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
  return arguments;
}

}  // namespace quenda_remote
