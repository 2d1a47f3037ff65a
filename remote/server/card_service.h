// SPDX-License-Identifier: MIT
// The card served to one owner at a time. The device is this machine's, reached through the
// library's transport layer (the simulated card, or what QUENDA_DEVICE names) with each
// driver request as the client made it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "quenda_remote.grpc.pb.h"

namespace quenda_remote {

struct Session;

class CardService final : public quenda::remote::Card::Service {
 public:
  explicit CardService(std::string token);
  ~CardService() override;

  grpc::Status Open(grpc::ServerContext* context, const quenda::remote::OpenRequest* request,
                    quenda::remote::OpenReply* reply) override;
  grpc::Status Notifications(grpc::ServerContext* context, const quenda::remote::SessionRef* ref,
                             grpc::ServerWriter<quenda::remote::Ready>* writer) override;
  grpc::Status Control(grpc::ServerContext* context, const quenda::remote::ControlRequest* request,
                       quenda::remote::ControlReply* reply) override;
  grpc::Status Batch(grpc::ServerContext* context, const quenda::remote::BatchRequest* request,
                     quenda::remote::BatchReply* reply) override;
  grpc::Status Close(grpc::ServerContext* context, const quenda::remote::SessionRef* ref,
                     quenda::remote::Closed* reply) override;

  // Closes the owner's device, if any (the server's end).
  void end_all();

 private:
  bool token_matches(const grpc::ServerContext& context) const;
  std::shared_ptr<Session> owner_session(const std::string& id);
  grpc::Status admit(const grpc::ServerContext& context, const std::string& id,
                     std::shared_ptr<Session>& session);
  void end_session(const std::shared_ptr<Session>& session, const char* why);
  bool execute(Session& session, std::uint32_t code, const std::string& in, std::uint32_t out_size,
               quenda::remote::ControlReply* reply);

  const std::string token_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::shared_ptr<Session> owner_;  // guarded by lock_
};

}  // namespace quenda_remote
