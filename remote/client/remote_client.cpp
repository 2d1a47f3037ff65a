// SPDX-License-Identifier: MIT
// quenda_remote.so: the remote transport's RPC client (gRPC), which libquenda.so loads on the
// first open of a remote://HOST:PORT device. Every call has a deadline, and keepalive pings
// notice a server or network that went away, so no request waits for ever: once one fails
// for want of the server, the session is lost and every later request fails at once.
//
// Block reads of the blocks known ready go over together and are handed out from here
// (ReadAhead, read_ahead.h): a block then costs no round trip of its own, which the top
// block rate needs (one round trip per block reaches about half of it on loopback). Held
// blocks that a lost session leaves are not handed out once the loss is known.
//
// The module keeps its C++ to itself: no exception leaves these functions. At the process's
// exit the session is closed before the RPC library's own statics go (an exit handler that
// runs before theirs); the library's unload then finds it closed.
#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>

#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "protocol/layouts.h"
#include "quenda_remote.grpc.pb.h"
#include "read_ahead.h"
#include "remote/remote_settings.h"
#include "transport/remote/remote_module.h"

namespace {

using namespace std::chrono_literals;
namespace rpc = quenda::remote;
using quenda::IOCTL_QUERY_BUFFER;
using quenda::IOCTL_READ_BLOCK;
using quenda::IOCTL_READ_RECENT_BLOCK;
using quenda::IOCTL_START_ACQUISITION;
using quenda_remote::ReadAhead;

// How long a call may take before the server counts as gone: a driver request is answered in
// microseconds, so this is only ever reached when the server or the network is away.
constexpr auto kCallDeadline = 5s;
constexpr auto kCloseDeadline = 2s;
constexpr const char* kCaSetting = "QUENDA_TLS_CA";

struct Session {
  std::string target;
  std::string token;
  std::string id;
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<rpc::Card::Stub> stub;
  void (*ready)(void*) = nullptr;
  void* context = nullptr;
  grpc::ClientContext stream_context;
  std::unique_ptr<grpc::ClientReader<rpc::Ready>> stream;
  std::thread reader;
  std::atomic<bool> closing{false};
  std::atomic<bool> lost{false};
  std::once_flag said_lost;
  quenda_remote::ReadAhead read_ahead;
  pid_t process = getpid();  // the process that opened it
};

// The open session and the exit's state. Requests share the lock; open, close and the exit
// hold it alone. Never destroyed: the library's unload may come after static destruction.
struct Module {
  std::shared_mutex lock;
  Session* open = nullptr;
  bool exited = false;
  bool exit_handler = false;
};
Module& module() {
  static Module* instance = new Module;
  return *instance;
}

void say(const std::string& target, const std::string& text) {
  std::fprintf(stderr, "quenda: remote card at %s: %s\n", target.c_str(), text.c_str());
}

std::string explain(const grpc::Status& status) {
  switch (status.error_code()) {
    case grpc::StatusCode::UNAUTHENTICATED:
      return "the server refused the token (QUENDA_TOKEN)";
    case grpc::StatusCode::FAILED_PRECONDITION:
      return status.error_message();
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "the server did not answer in time";
    case grpc::StatusCode::UNAVAILABLE:
      return "the server cannot be reached (" + status.error_message() + ")";
    default:
      return status.error_message().empty() ? "the call failed" : status.error_message();
  }
}

void lose(Session& s, const std::string& why) {
  s.lost.store(true);
  std::call_once(s.said_lost, [&] { say(s.target, why + "; the device is no longer open"); });
}

void prepare(grpc::ClientContext& context, const Session& s, std::chrono::seconds deadline) {
  context.set_deadline(std::chrono::system_clock::now() + deadline);
  context.AddMetadata(quenda_remote::kTokenMetadata, s.token);
}

bool credentials(const std::string& target, std::shared_ptr<grpc::ChannelCredentials>& made) {
  const char* ca = std::getenv(kCaSetting);
  if (ca == nullptr || *ca == '\0') {
    made = grpc::InsecureChannelCredentials();
    return true;
  }
  std::ifstream file(ca, std::ios::binary);
  std::stringstream pem;
  pem << file.rdbuf();
  if (!file || pem.str().empty()) {
    say(target, std::string(kCaSetting) + "=" + ca + " cannot be read");
    return false;
  }
  grpc::SslCredentialsOptions options;
  options.pem_root_certs = pem.str();
  made = grpc::SslCredentials(options);
  return true;
}

void read_notifications(Session* s) {
  rpc::Ready ready;
  while (s->stream->Read(&ready)) {
    s->read_ahead.notified();
    s->ready(s->context);
  }
  const grpc::Status status = s->stream->Finish();
  if (!s->closing.load()) {
    lose(*s, status.ok() ? std::string("the server ended the session") : explain(status));
  }
}

void end_session(Session* s) {
  s->closing.store(true);
  if (!s->lost.load()) {
    grpc::ClientContext context;
    prepare(context, *s, kCloseDeadline);
    rpc::SessionRef ref;
    ref.set_session(s->id);
    rpc::Closed closed;
    s->stub->Close(&context, ref, &closed);
  }
  s->stream_context.TryCancel();
  if (s->reader.joinable()) s->reader.join();
  delete s;
}

// Also runs at the exit of a forked child, whose copy of the session is the parent's: that one
// is left alone (the library gives a child no device, and the RPC library's threads are the
// parent's).
void at_exit() {
  Module& m = module();
  std::unique_lock held(m.lock);
  m.exited = true;
  if (m.open != nullptr && m.open->process == getpid()) end_session(std::exchange(m.open, nullptr));
}

void* open_session(const char* target, const char* token, const char* path, void (*ready)(void*),
                   void* context) noexcept try {
  Module& m = module();
  std::unique_lock held(m.lock);
  if (m.exited || m.open != nullptr) return nullptr;
  auto s = std::make_unique<Session>();
  s->target = target;
  s->token = token;
  s->ready = ready;
  s->context = context;
  std::shared_ptr<grpc::ChannelCredentials> made;
  if (!credentials(s->target, made)) return nullptr;
  s->channel = grpc::CreateCustomChannel(s->target, made, quenda_remote::client_arguments());
  s->stub = rpc::Card::NewStub(s->channel);

  grpc::ClientContext call;
  prepare(call, *s, kCallDeadline);
  rpc::OpenRequest request;
  request.set_path(path);
  rpc::OpenReply reply;
  const grpc::Status status = s->stub->Open(&call, request, &reply);
  if (!status.ok()) {
    say(s->target, explain(status));
    return nullptr;
  }
  if (!reply.opened()) {
    say(s->target, "the server's card could not be opened");
    return nullptr;
  }
  s->id = reply.session();
  s->stream_context.AddMetadata(quenda_remote::kTokenMetadata, s->token);
  rpc::SessionRef ref;
  ref.set_session(s->id);
  s->stream = s->stub->Notifications(&s->stream_context, ref);
  s->reader = std::thread(read_notifications, s.get());
  if (!m.exit_handler) m.exit_handler = std::atexit(at_exit) == 0;
  m.open = s.release();
  return m.open;
} catch (const std::exception& e) {
  say(target, std::string("cannot open: ") + e.what());
  return nullptr;
}

// One driver request as it is, answered into out.
std::int32_t call_control(Session& s, std::uint32_t code, const void* in, std::uint32_t in_size,
                          void* out, std::uint32_t out_size) {
  grpc::ClientContext context;
  prepare(context, s, kCallDeadline);
  rpc::ControlRequest request;
  request.set_session(s.id);
  request.set_code(code);
  if (in != nullptr && in_size > 0) request.set_in(in, in_size);
  request.set_out_size(out_size);
  rpc::ControlReply reply;
  const grpc::Status status = s.stub->Control(&context, request, &reply);
  if (!status.ok()) {
    lose(s, explain(status));
    return kQuendaRemoteLost;
  }
  if (!reply.accepted()) return kQuendaRemoteRefused;
  if (out != nullptr) {
    std::memcpy(out, reply.out().data(), std::min<std::size_t>(reply.out().size(), out_size));
  }
  return kQuendaRemoteAccepted;
}

// A block read (ReadAhead tells when it is answered here, and how many go over together).
std::int32_t read_block(Session& s, void* out, std::uint32_t out_size) {
  ReadAhead& ahead = s.read_ahead;
  if (ahead.answers(out_size)) {
    return ahead.hand_out(out, out_size) ? kQuendaRemoteAccepted : kQuendaRemoteRefused;
  }
  const std::uint32_t count = ahead.batch_size(out_size);
  if (count == 1) {
    const std::int32_t answer = call_control(s, IOCTL_READ_BLOCK, nullptr, 0, out, out_size);
    ahead.read_alone(answer == kQuendaRemoteAccepted);
    return answer;
  }
  grpc::ClientContext context;
  prepare(context, s, kCallDeadline);
  rpc::BatchRequest request;
  request.set_session(s.id);
  rpc::DriverRequest* first = request.add_requests();
  first->set_code(IOCTL_READ_BLOCK);
  first->set_out_size(out_size);
  for (std::uint32_t i = 1; i < count; ++i) *request.add_requests() = *first;
  rpc::BatchReply reply;
  const grpc::Status status = s.stub->Batch(&context, request, &reply);
  // A batch is answered with 1 to count answers; any other answer is no server of ours.
  if (!status.ok() || reply.answers_size() == 0 ||
      static_cast<std::uint32_t>(reply.answers_size()) > count) {
    lose(s, status.ok() ? std::string("the server's answer to a batch does not fit it")
                        : explain(status));
    return kQuendaRemoteLost;
  }
  return ahead.take_batch(std::move(reply), out, out_size) ? kQuendaRemoteAccepted
                                                           : kQuendaRemoteRefused;
}

// The requests that see the card's ring, with the reads held ahead.
std::int32_t ring_control(Session& s, std::uint32_t code, const void* in, std::uint32_t in_size,
                          void* out, std::uint32_t out_size) {
  std::lock_guard held(s.read_ahead.lock);
  if (code == IOCTL_READ_BLOCK) return read_block(s, out, out_size);
  if (code == IOCTL_QUERY_BUFFER && s.read_ahead.answers_query()) {
    // As the card answers: zeros over the whole output, then the count.
    std::memset(out, 0, out_size);
    quenda::put_u16(static_cast<std::uint8_t*>(out),
                    std::min<std::uint32_t>(s.read_ahead.known_ready(), 0xFFFF));
    return kQuendaRemoteAccepted;
  }
  if (code == IOCTL_READ_RECENT_BLOCK && s.read_ahead.answers_newest(out_size)) {
    s.read_ahead.hand_out_newest(out, out_size);
    return kQuendaRemoteAccepted;
  }
  if (code == IOCTL_QUERY_BUFFER) s.read_ahead.asking_server();
  const std::int32_t answer = call_control(s, code, in, in_size, out, out_size);
  if (answer != kQuendaRemoteAccepted) return answer;
  if (code == IOCTL_QUERY_BUFFER) {
    // The server card's count, and the blocks it handed over that are held here.
    auto* count = static_cast<std::uint8_t*>(out);
    const std::uint16_t ready = quenda::get_u16(count);
    s.read_ahead.server_said_ready(ready);
    quenda::put_u16(count, static_cast<std::uint16_t>(std::min<std::uint32_t>(
                               ready + s.read_ahead.blocks_held(), 0xFFFF)));
  } else {
    // An accepted start begins a new ring; the newest block's read empties the ring.
    s.read_ahead.drop();
  }
  return kQuendaRemoteAccepted;
}

// Whether a request is one of those ring_control handles; every other goes over as it is.
bool sees_ring(std::uint32_t code, std::uint32_t in_size, const void* out, std::uint32_t out_size) {
  switch (code) {
    case IOCTL_READ_BLOCK:
      return in_size == 0 && out != nullptr && out_size > 0;
    case IOCTL_QUERY_BUFFER:
      return out != nullptr && out_size >= quenda::layout::kReadyCountSize;
    case IOCTL_READ_RECENT_BLOCK:
      return out != nullptr && out_size > 0;
    case IOCTL_START_ACQUISITION:
      return true;
    default:
      return false;
  }
}

std::int32_t control(void* session, std::uint32_t code, const void* in, std::uint32_t in_size,
                     void* out, std::uint32_t out_size) noexcept try {
  Module& m = module();
  std::shared_lock held(m.lock);
  auto* s = static_cast<Session*>(session);
  if (m.exited || s != m.open || s->lost.load()) return kQuendaRemoteLost;
  if (in_size > quenda_remote::kMaxInBytes || out_size > quenda_remote::kMaxOutBytes) {
    return kQuendaRemoteRefused;
  }
  if (sees_ring(code, in_size, out, out_size)) {
    return ring_control(*s, code, in, in_size, out, out_size);
  }
  return call_control(*s, code, in, in_size, out, out_size);
} catch (...) {
  return kQuendaRemoteLost;
}

void close_session(void* session) noexcept try {
  Module& m = module();
  std::unique_lock held(m.lock);
  if (m.exited || session != m.open) return;
  end_session(std::exchange(m.open, nullptr));
} catch (...) {
}

constexpr QuendaRemoteCalls kCalls = {open_session, control, close_session};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuendaRemoteCalls* quenda_remote_calls() {
  return &kCalls;
}
