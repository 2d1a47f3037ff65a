// SPDX-License-Identifier: MIT
// quenda-serve: the server that `quenda serve` runs in its place (the tool checks the options
// and replaces itself with this program, so that only the server holds the device). It owns
// this machine's card and serves it over gRPC until SIGINT or SIGTERM.
//
//   quenda-serve LISTEN PORT [CERT KEY]
//
// Its first line on standard output says where to connect and with what token:
//   remote://HOST:PORT token=TOKEN[ tls]
// HOST:PORT is the address listened on (a free port when PORT is 0); the line ends in " tls"
// when the server speaks TLS with the certificate CERT (its key KEY).
#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "card_service.h"
#include "remote/remote_settings.h"
#include "server_random.h"
#include "transport/transport.h"

namespace {

namespace transport = quenda::transport;

bool read_file(const char* path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  text = content.str();
  return file.good() || (file.eof() && !text.empty());
}

int fail(const std::string& text) {
  std::fprintf(stderr, "quenda serve: %s\n", text.c_str());
  return 1;
}

// An IPv6 address goes in brackets before the port.
std::string host_part(const std::string& listen) {
  return listen.find(':') != std::string::npos && listen.front() != '[' ? "[" + listen + "]"
                                                                        : listen;
}

int serve(int argc, char** argv) {
  if (argc != 3 && argc != 5) return fail("usage: quenda-serve LISTEN PORT [CERT KEY]");
  const std::string host = host_part(argv[1]);
  const std::string port = argv[2];

  // The device this server serves: the build's simulated card, or what QUENDA_DEVICE names
  // (a replay of a recording); a remote card is not served again.
  const char* device = std::getenv(transport::kDeviceSetting);
  if (&transport::transport_for(device) == &transport::no_device) {
    return fail(std::string("QUENDA_DEVICE=") + device +
                " names no device that this server can serve (sim, replay:FILE)");
  }
  transport::choose_from_environment();

  std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
  const bool tls = argc == 5;
  if (tls) {
    grpc::SslServerCredentialsOptions::PemKeyCertPair pair;
    if (!read_file(argv[3], pair.cert_chain))
      return fail(std::string(argv[3]) + ": cannot be read");
    if (!read_file(argv[4], pair.private_key))
      return fail(std::string(argv[4]) + ": cannot be read");
    grpc::SslServerCredentialsOptions options;
    options.pem_key_cert_pairs.push_back(pair);
    credentials = grpc::SslServerCredentials(options);
  }

  // The signals that end the server are taken by sigwait below, in no other thread (the
  // RPC library's threads inherit this mask).
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  const std::string token = quenda_remote::random_hex(16);
  quenda_remote::CardService service(token);
  grpc::ServerBuilder builder;
  int bound_port = 0;
  builder.AddListeningPort(host + ":" + port, credentials, &bound_port);
  builder.RegisterService(&service);
  using namespace quenda_remote;
  // The port is this server's alone: no second server shares it (the library would share it
  // by default, each taking some of the connections).
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, kServerPingMs);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kServerPingTimeoutMs);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS,
                             kClientPingMs / 2);
  builder.SetMaxReceiveMessageSize(kMaxRequestBytes);
  builder.SetMaxSendMessageSize(kMaxAnswerBytes);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || bound_port == 0) return fail("cannot listen on " + host + ":" + port);

  if (!tls && host != "127.0.0.1" && host != "[::1]" && host != "localhost") {
    std::fprintf(stderr,
                 "quenda serve: listening on %s without TLS: the token and the card's data "
                 "travel in the clear (--cert and --key give TLS)\n",
                 host.c_str());
  }
  std::printf("remote://%s:%d token=%s%s\n", host.c_str(), bound_port, token.c_str(),
              tls ? " tls" : "");
  std::fflush(stdout);

  int signal_number = 0;
  while (sigwait(&ending, &signal_number) != 0) {
  }
  std::fprintf(stderr, "quenda serve: stopping (%s)\n",
               signal_number == SIGINT ? "SIGINT" : "SIGTERM");
  // Calls still running after a second are cancelled; the owner's stream then ends its
  // session, and whatever is left is closed here.
  server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  service.end_all();
  return 0;
}

}  // namespace

int main(int argc, char** argv) try { return serve(argc, argv); } catch (const std::exception& e) {
  return fail(e.what());
}
