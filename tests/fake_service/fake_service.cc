/*
 * Joins a TLS server, an optional plain HTTP server, a scripted service and a chat service behind
 * one object. Both servers share one handler, which offers a request to the chat service first,
 * falls back to the scripted service and then logs it. Impl owns all the parts and is complete
 * before the handler is attached; the other methods mostly forward to one of them.
 */
#include "fake_service/fake_service.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "fake_service/chat_service.h"
#include "fake_service/https_server.h"
#include "fake_service/request_log.h"
#include "fake_service/scripted_service.h"
#include "fake_service/tls_identity.h"

namespace fake {
namespace {

namespace fs = std::filesystem;

// Gives the file a fresh directory of its own, so that services running side by side do not
// collide. ~Impl() deletes that whole directory, so nothing else may be kept there.
fs::path writeCaFile(const std::string& pem) {
  std::random_device random;
  const fs::path dir =
      fs::temp_directory_path() / fmt::format("tarnwick-fake-ca-{:x}{:x}", random(), random());
  fs::create_directories(dir);
  const fs::path file = dir / "ca.pem";
  std::ofstream out(file, std::ios::binary);
  out << pem;
  // Flushing here brings out write errors that the stream's destructor would swallow; a file that
  // could not be opened fails here too.
  if (!out.flush()) throw std::runtime_error("fake service: cannot write " + file.string());
  return file;
}

}  // namespace

// Members are initialized in the order of their declaration, and that order matters: caFile needs
// identity, host needs the port of server, and service and chat need host.
struct FakeService::Impl {
  explicit Impl(const Options& options)
      : identity(makeTlsIdentity()),
        caFile(writeCaFile(identity.caCertPem)),
        log(options.requestLogPath),
        server(identity, options.requestDelay),
        host(fmt::format("localhost:{}", server.port())),
        service(options, host),
        chat(host, identity) {
    if (options.plainHttpListener) {
      plainServer = std::make_unique<HttpsServer>(identity, options.requestDelay, true);
    }
  }

  ~Impl() {
    // Both servers stop before the members that their handler uses go.
    if (plainServer) plainServer->stop();
    server.stop();
    std::error_code ignored;
    // The overload with an error code, because a destructor must not throw over a leftover
    // directory.
    fs::remove_all(caFile.parent_path(), ignored);
  }

  TlsIdentity identity;
  fs::path caFile;
  RequestLog log;
  HttpsServer server;
  std::string host;
  ScriptedService service;
  ChatService chat;
  std::unique_ptr<HttpsServer> plainServer;
};

FakeService::FakeService(Options options) : impl_(std::make_unique<Impl>(options)) {
  // The bare pointer stays valid because ~Impl() stops both servers before any member goes.
  const auto serve = [impl = impl_.get()](LoggedRequest request) {
    std::optional<HttpAnswer> chatAnswer = impl->chat.answer(request);
    HttpAnswer answer = chatAnswer ? std::move(*chatAnswer) : impl->service.answer(request);
    // Comes after the answer because it moves the request away, and before the return, so a
    // request is logged by the time the server gets its answer.
    impl->log.add(std::move(request));
    return answer;
  };
  impl_->server.start(serve);
  if (impl_->plainServer) impl_->plainServer->start(serve);
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
FakeService::~FakeService() = default;

std::string FakeService::host() const { return impl_->host; }

std::string FakeService::staticHost() const {
  return fmt::format("127.0.0.1:{}", impl_->server.port());
}

std::string FakeService::plainHttpHost() const {
  if (!impl_->plainServer) throw std::logic_error("fake service: no plain HTTP listener");
  return fmt::format("127.0.0.1:{}", impl_->plainServer->port());
}

std::string FakeService::caFile() const { return impl_->caFile.string(); }

void FakeService::addSpace(SpaceScript space) {
  // Both copies are taken before the move below, which may leave the script's fields empty.
  const std::string id = space.id;
  const ChatScript chat = space.chat;
  impl_->service.addSpace(std::move(space));  // throws for a duplicate before the chat is set up
  impl_->chat.addSpace(id, chat);
}

void FakeService::failSegment(std::string_view spaceId, int sequence, FailMode mode, int times) {
  impl_->service.failSegment(spaceId, sequence, mode, times);
}

void FakeService::delaySegment(std::string_view spaceId, int sequence, double seconds) {
  impl_->service.delaySegment(spaceId, sequence, seconds);
}

std::size_t FakeService::connectionsAccepted() const { return impl_->server.connectionsAccepted(); }

std::vector<LoggedRequest> FakeService::requests() const { return impl_->log.all(); }

std::vector<LoggedRequest> FakeService::requestsTo(std::string_view pathPrefix) const {
  return impl_->log.withPathPrefix(pathPrefix);
}

std::string FakeService::chunkBytes(std::string_view spaceId, int sequence) const {
  return impl_->service.chunkBytes(spaceId, sequence);
}

std::string FakeService::chunkAudio(std::string_view spaceId, int sequence) const {
  return impl_->service.chunkAudio(spaceId, sequence);
}

std::vector<ChatConnection> FakeService::chatConnections() const {
  return impl_->chat.connections().all();
}

// The count covers the whole life of the service: to wait for a second connection after one has
// ended, pass 2.
bool FakeService::waitForChatConnectionsEnded(std::size_t count, double limitSeconds) const {
  return impl_->chat.connections().waitForEnded(count, limitSeconds);
}

std::string FakeService::chunkUri(std::string_view spaceId, int sequence) const {
  return impl_->service.chunkUri(spaceId, sequence);
}

}  // namespace fake
