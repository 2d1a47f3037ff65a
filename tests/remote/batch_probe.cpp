// SPDX-License-Identifier: MIT
// A raw client of `quenda serve` for the checks of the batch call: opens a session, sends one
// batch made as asked, prints what came back, closes the session.
//
//   quenda_remote_batch_probe HOST:PORT TOKEN SESSION BATCH [BATCH_TOKEN]
//
// SESSION: "right", or a near miss of the session's name ("one more", "one less", "other",
// "empty"). BATCH: "count:N" (N error-code fetches), "out:N" (a refused request, then one
// that asks for the rest of N output bytes), "in:N" (likewise with N input bytes), "mixed"
// (two accepted requests, a refused one, one more). BATCH_TOKEN: the batch call's token, the
// right one when not given. Prints {"status": gRPC code, "answers": [accepted, ...]}.
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/control_codes.h"
#include "protocol/layouts.h"
#include "quenda_remote.grpc.pb.h"
#include "remote/remote_settings.h"

namespace {

namespace rpc = quenda::remote;

void add(rpc::BatchRequest& batch, std::uint32_t code, std::uint32_t out_size,
         std::size_t in_size = 0) {
  rpc::DriverRequest* request = batch.add_requests();
  request->set_code(code);
  request->set_out_size(out_size);
  request->set_in(std::string(in_size, '\0'));
}

bool make_batch(const std::string& what, rpc::BatchRequest& batch) {
  const std::size_t colon = what.find(':');
  const std::string kind = what.substr(0, colon);
  const unsigned long n = colon == std::string::npos ? 0 : std::stoul(what.substr(colon + 1));
  // The ready-count query with no room for its answer: the card refuses it at once.
  constexpr std::uint32_t kRefused = quenda::IOCTL_QUERY_BUFFER;
  if (kind == "count") {
    for (unsigned long i = 0; i < n; ++i) add(batch, quenda::IOCTL_GET_LAST_ERROR, 4);
  } else if (kind == "out") {
    add(batch, kRefused, 0);
    add(batch, quenda::IOCTL_GET_LAST_ERROR, static_cast<std::uint32_t>(n));
  } else if (kind == "in") {
    add(batch, kRefused, 0);
    add(batch, quenda::IOCTL_GET_LAST_ERROR, 4, n);
  } else if (kind == "mixed") {
    add(batch, quenda::IOCTL_CARD_FREQUENCY, 4);
    add(batch, quenda::IOCTL_GET_LAST_ERROR, 4);
    add(batch, kRefused, 0);
    add(batch, quenda::IOCTL_CARD_FREQUENCY, 4);
  } else {
    return false;
  }
  return true;
}

std::string near_miss(const std::string& right, const std::string& how) {
  if (how == "right") return right;
  if (how == "one more") return right + "0";
  if (how == "one less") return right.substr(0, right.size() - 1);
  if (how == "other") return right.substr(0, right.size() - 1) + (right.back() == '0' ? "1" : "0");
  return "";
}

void prepare(grpc::ClientContext& context, const std::string& token) {
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  context.AddMetadata(quenda_remote::kTokenMetadata, token);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::fprintf(stderr, "usage: %s HOST:PORT TOKEN SESSION BATCH [BATCH_TOKEN]\n", argv[0]);
    return 2;
  }
  const std::string token = argv[2];
  rpc::BatchRequest batch;
  if (!make_batch(argv[4], batch)) {
    std::fprintf(stderr, "no such batch: %s\n", argv[4]);
    return 2;
  }
  auto stub = rpc::Card::NewStub(grpc::CreateCustomChannel(
      argv[1], grpc::InsecureChannelCredentials(), quenda_remote::client_arguments()));
  rpc::OpenRequest open;
  open.set_path(quenda::layout::kDevicePath);
  rpc::OpenReply opened;
  {
    grpc::ClientContext context;
    prepare(context, token);
    const grpc::Status status = stub->Open(&context, open, &opened);
    if (!status.ok() || !opened.opened()) {
      std::fprintf(stderr, "cannot open: %s\n", status.error_message().c_str());
      return 1;
    }
  }
  batch.set_session(near_miss(opened.session(), argv[3]));
  rpc::BatchReply reply;
  grpc::ClientContext context;
  prepare(context, argc == 6 ? argv[5] : token);
  const grpc::Status status = stub->Batch(&context, batch, &reply);
  std::string answers;
  for (const rpc::ControlReply& answer : reply.answers()) {
    answers += std::string(answers.empty() ? "" : ", ") + (answer.accepted() ? "true" : "false");
  }
  std::printf("{\"status\": %d, \"answers\": [%s]}\n", static_cast<int>(status.error_code()),
              answers.c_str());
  grpc::ClientContext closing;
  prepare(closing, token);
  rpc::SessionRef ref;
  ref.set_session(opened.session());
  rpc::Closed closed;
  stub->Close(&closing, ref, &closed);
  return 0;
}
