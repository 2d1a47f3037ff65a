// SPDX-License-Identifier: MIT
#include "card_service.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "protocol/layouts.h"
#include "remote/remote_settings.h"
#include "server_random.h"
#include "transport/transport.h"

namespace quenda_remote {

namespace rpc = quenda::remote;
namespace platform = quenda::platform;
namespace transport = quenda::transport;
using grpc::Status;
using grpc::StatusCode;
using namespace std::chrono_literals;

// One owner's open of the device.
struct Session {
  std::string id;
  std::string owner;  // the client's address
  transport::Handle device = transport::kInvalidHandle;
  // The card signals this event (the start requests name it in place of the client's);
  // the forwarder counts its signals for the notification stream.
  platform::Handle event = platform::kNullHandle;
  std::thread forwarder;
  unsigned pending = 0;  // signals not yet sent; guarded by the service's lock
  bool streaming = false;
  bool ended = false;
  std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
};

namespace {

// An owner that opened the card and never asked for its notifications (it went away
// between the two calls) yields the card to the next client after this.
constexpr auto kStreamGrace = 5s;

const char* kRefusedToken = "the token is not this server's";

// "ipv4:127.0.0.1:5000" is 127.0.0.1:5000; "ipv6:[::1]:5000" is [::1]:5000.
std::string address_of(const grpc::ServerContext& context) {
  std::string peer = context.peer();
  const std::size_t colon = peer.find(':');
  if (peer.rfind("ipv", 0) == 0 && colon != std::string::npos) peer.erase(0, colon + 1);
  return peer;
}

}  // namespace

CardService::CardService(std::string token) : token_(std::move(token)) {}

CardService::~CardService() {
  end_all();
}

bool CardService::token_matches(const grpc::ServerContext& context) const {
  const auto& metadata = context.client_metadata();
  const auto entry = metadata.find(kTokenMetadata);
  if (entry != metadata.end() &&
      same_secret(token_, std::string_view(entry->second.data(), entry->second.size()))) {
    return true;
  }
  std::fprintf(stderr, "quenda serve: refused a call from %s: %s\n", address_of(context).c_str(),
               entry == metadata.end() ? "it gave no token" : "its token is not this server's");
  return false;
}

std::shared_ptr<Session> CardService::owner_session(const std::string& id) {
  std::lock_guard held(lock_);
  if (owner_ && !owner_->ended && owner_->id == id) return owner_;
  return nullptr;
}

void CardService::end_session(const std::shared_ptr<Session>& session, const char* why) {
  {
    std::lock_guard held(lock_);
    if (session->ended) return;
    session->ended = true;
    if (owner_ == session) owner_.reset();
  }
  changed_.notify_all();
  // Closing the device stops the card, as a driver does when its handle is closed; then the
  // event's close ends the forwarder's wait.
  transport::device_close(session->device);
  platform::event_close(session->event);
  if (session->forwarder.joinable()) session->forwarder.join();
  std::fprintf(stderr, "quenda serve: %s %s; the card is stopped and free\n",
               session->owner.c_str(), why);
}

void CardService::end_all() {
  std::shared_ptr<Session> session;
  {
    std::lock_guard held(lock_);
    session = owner_;
  }
  if (session) end_session(session, "is served no more (the server stops)");
}

Status CardService::Open(grpc::ServerContext* context, const rpc::OpenRequest* request,
                         rpc::OpenReply* reply) {
  if (!token_matches(*context)) return Status(StatusCode::UNAUTHENTICATED, kRefusedToken);
  std::shared_ptr<Session> stale;
  {
    std::lock_guard held(lock_);
    if (owner_ && !owner_->streaming &&
        std::chrono::steady_clock::now() - owner_->opened > kStreamGrace) {
      stale = owner_;
    }
  }
  if (stale) end_session(stale, "never asked for its notifications");

  auto session = std::make_shared<Session>();
  session->owner = address_of(*context);
  {
    std::lock_guard held(lock_);
    if (owner_) {
      return Status(StatusCode::FAILED_PRECONDITION, "the card is in use by " + owner_->owner);
    }
    session->id = random_hex(16);
    session->device = transport::device_open(request->path().c_str());
    if (session->device == transport::kInvalidHandle) {
      reply->set_opened(false);
      return Status::OK;
    }
    session->event = platform::event_create();
    owner_ = session;
  }
  Session* s = session.get();
  session->forwarder = std::thread([this, s] {
    while (platform::event_wait(s->event)) {
      {
        std::lock_guard held(lock_);
        if (s->ended) return;
        ++s->pending;
      }
      changed_.notify_all();
    }
  });
  std::fprintf(stderr, "quenda serve: %s owns the card\n", session->owner.c_str());
  reply->set_opened(true);
  reply->set_session(session->id);
  return Status::OK;
}

Status CardService::Notifications(grpc::ServerContext* context, const rpc::SessionRef* ref,
                                  grpc::ServerWriter<rpc::Ready>* writer) {
  if (!token_matches(*context)) return Status(StatusCode::UNAUTHENTICATED, kRefusedToken);
  std::shared_ptr<Session> session = owner_session(ref->session());
  if (!session)
    return Status(StatusCode::FAILED_PRECONDITION, "the session is not the card's owner");
  std::unique_lock held(lock_);
  if (session->streaming)
    return Status(StatusCode::FAILED_PRECONDITION, "the session has its notifications");
  session->streaming = true;
  const rpc::Ready ready;
  for (;;) {
    // The owner's going away shows as the call's cancellation, looked at every 50 ms.
    changed_.wait_for(held, 50ms, [&] { return session->ended || session->pending > 0; });
    if (session->ended) return Status::OK;
    bool sent = true;
    if (session->pending > 0) {
      session->pending = 0;
      held.unlock();
      sent = writer->Write(ready);
      held.lock();
    }
    if (!sent || context->IsCancelled()) {
      held.unlock();
      end_session(session, "went away");
      return Status(StatusCode::CANCELLED, "the owner went away");
    }
  }
}

// One driver request as the client made it, into reply. The start request names the
// server's ready event in place of the client's (a copy of its input; every other input goes
// to the card as it came). The output is the reply's own bytes, which gRPC sends as they are.
bool CardService::execute(Session& session, std::uint32_t code, const std::string& in,
                          std::uint32_t out_size, rpc::ControlReply* reply) {
  if (out_size > kMaxOutBytes || in.size() > kMaxInBytes) {
    reply->set_accepted(false);
    return false;
  }
  const std::string* given = &in;
  std::string start;
  constexpr std::size_t kEventId = quenda::layout::start_request::kEventId;
  if (code == quenda::IOCTL_START_ACQUISITION && in.size() >= kEventId + 4) {
    start = in;
    quenda::put_u32(reinterpret_cast<std::uint8_t*>(start.data()) + kEventId,
                    platform::event_driver_id(session.event));
    given = &start;
  }
  std::string* out = reply->mutable_out();
  out->resize(out_size);
  const bool accepted = transport::device_control(
      session.device, code, given->empty() ? nullptr : given->data(),
      static_cast<std::uint32_t>(given->size()), out->empty() ? nullptr : out->data(), out_size);
  reply->set_accepted(accepted);
  return accepted;
}

// The token, then the session's ownership of the card: a driver request's way in.
Status CardService::admit(const grpc::ServerContext& context, const std::string& id,
                          std::shared_ptr<Session>& session) {
  if (!token_matches(context)) return Status(StatusCode::UNAUTHENTICATED, kRefusedToken);
  session = owner_session(id);
  if (!session) {
    return Status(StatusCode::FAILED_PRECONDITION, "the session no longer owns the card");
  }
  return Status::OK;
}

Status CardService::Control(grpc::ServerContext* context, const rpc::ControlRequest* request,
                            rpc::ControlReply* reply) {
  std::shared_ptr<Session> session;
  if (Status admitted = admit(*context, request->session(), session); !admitted.ok()) {
    return admitted;
  }
  execute(*session, request->code(), request->in(), request->out_size(), reply);
  return Status::OK;
}

Status CardService::Batch(grpc::ServerContext* context, const rpc::BatchRequest* request,
                          rpc::BatchReply* reply) {
  std::shared_ptr<Session> session;
  if (Status admitted = admit(*context, request->session(), session); !admitted.ok()) {
    return admitted;
  }
  const auto& requests = request->requests();
  if (requests.empty() || static_cast<std::uint32_t>(requests.size()) > kMaxBatchRequests) {
    return Status(StatusCode::INVALID_ARGUMENT,
                  "a batch holds 1 to " + std::to_string(kMaxBatchRequests) + " requests");
  }
  std::uint64_t out_bytes = 0, in_bytes = 0;
  for (const rpc::DriverRequest& each : requests) {
    out_bytes += each.out_size();
    in_bytes += each.in().size();
  }
  if (out_bytes > kMaxOutBytes || in_bytes > kMaxInBytes) {
    return Status(StatusCode::INVALID_ARGUMENT, "a batch's requests ask for too many bytes");
  }
  reply->mutable_answers()->Reserve(requests.size());
  for (const rpc::DriverRequest& each : requests) {
    if (!execute(*session, each.code(), each.in(), each.out_size(), reply->add_answers())) break;
  }
  return Status::OK;
}

Status CardService::Close(grpc::ServerContext* context, const rpc::SessionRef* ref, rpc::Closed*) {
  if (!token_matches(*context)) return Status(StatusCode::UNAUTHENTICATED, kRefusedToken);
  std::shared_ptr<Session> session = owner_session(ref->session());
  if (session) end_session(session, "closed the device");
  return Status::OK;
}

}  // namespace quenda_remote
