#include "service/callback_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <thread>
#include <vector>

namespace tarnwick {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr const char* kState = "the-state";
constexpr std::chrono::milliseconds kNoLimit = std::chrono::hours(1);

// A browser's side of one request: connects to `host`, sends a GET and, unless told not to,
// reads the whole answer (the request asks for the connection to be closed after it).
class RawRequest {
 public:
  RawRequest(const std::string& host, unsigned short port, const std::string& target)
      : socket_(io_) {
    socket_.connect(tcp::endpoint(net::ip::make_address(host), port));
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + "Connection: close\r\n\r\n";
    net::write(socket_, net::buffer(request));
  }

  // Everything the server sent before it closed the connection.
  std::string answer() {
    std::string text;
    boost::system::error_code error;
    net::read(socket_, net::dynamic_buffer(text), error);
    return text;
  }

 private:
  net::io_context io_;
  tcp::socket socket_;
};

std::string get(unsigned short port, const std::string& target) {
  return RawRequest("127.0.0.1", port, target).answer();
}

bool hasStatusAndBody(const std::string& answer, const std::string& status,
                      const std::string& body) {
  return answer.starts_with("HTTP/1.1 " + status + "\r\n") &&
         answer.find("\r\nContent-Type: text/plain; charset=utf-8\r\n") != std::string::npos &&
         answer.ends_with("\r\n\r\n" + body);
}

std::unique_ptr<CallbackServer> startServer(CallbackLimits limits = {}) {
  auto server = CallbackServer::start(0, kState, limits);
  EXPECT_TRUE(server) << server.error().message();
  return server ? std::move(*server) : nullptr;
}

TEST(CallbackServer, StrayRequestsAreAnsweredAndTheWaitGoesOn) {
  auto server = startServer();
  ASSERT_TRUE(server);
  const unsigned short port = server->port();
  struct Stray {
    const char* target;
    const char* status;
    std::string body;
  } strays[] = {
      {"/favicon.ico", "404 Not Found", "404 page not found\n"},
      {"/callback/extra?code=c&state=the-state", "404 Not Found", "404 page not found\n"},
      {"/callback?state=the-state", "200 OK", kCallbackFailureText},
      {"/callback?code=&state=the-state", "200 OK", kCallbackFailureText},
      {"/callback?code=c&state=other", "200 OK", kCallbackFailureText},
      {"/callback?code=c", "200 OK", kCallbackFailureText},
      {"/callback?error=access_denied&state=the-state", "200 OK", kCallbackFailureText},
  };
  for (const Stray& stray : strays) {
    EXPECT_TRUE(hasStatusAndBody(get(port, stray.target), stray.status, stray.body))
        << stray.target;
  }

  // Only now a proper callback; the first code and state of the query count.
  auto browser = std::async(std::launch::async, [port] {
    return get(port, "/callback?code=the+code%21&state=the-state&code=second&state=x");
  });
  EXPECT_EQ(server->waitForCode(kNoLimit), "the code!");
  EXPECT_TRUE(hasStatusAndBody(browser.get(), "200 OK", kCallbackSuccessText));
}

TEST(CallbackServer, ASecondCallbackNeitherEndsNorHoldsUpTheSignIn) {
  auto server = startServer();
  ASSERT_TRUE(server);
  const unsigned short port = server->port();
  auto first = std::async(std::launch::async,
                          [port] { return get(port, "/callback?code=one&state=the-state"); });
  EXPECT_EQ(server->waitForCode(kNoLimit), "one");
  EXPECT_TRUE(hasStatusAndBody(first.get(), "200 OK", kCallbackSuccessText));

  // A second proper callback can never be handed over; the server still serves others, and
  // stopping it drops the parked request instead of waiting for it.
  RawRequest second("127.0.0.1", port, "/callback?code=two&state=the-state");
  EXPECT_TRUE(hasStatusAndBody(get(port, "/other"), "404 Not Found", "404 page not found\n"));
  server.reset();
  EXPECT_EQ(second.answer(), "");
}

// A local program that connects and says nothing: it is dropped after the request time.
TEST(CallbackServer, AConnectionThatSendsNoRequestIsClosed) {
  auto server = startServer({.requestTime = std::chrono::milliseconds(200)});
  ASSERT_TRUE(server);
  net::io_context io;
  tcp::socket silent(io);
  silent.connect(tcp::endpoint(net::ip::address_v4::loopback(), server->port()));
  std::string received;
  boost::system::error_code end;
  net::read(silent, net::dynamic_buffer(received), end);  // returns once the server closes
  EXPECT_EQ(end, net::error::eof);
  EXPECT_EQ(received, "");
}

// Idle connections past the cap give way to newcomers, oldest first, so that a flood of them
// cannot keep the browser's callback out.
TEST(CallbackServer, IdleConnectionsCannotKeepTheCallbackOut) {
  auto server = startServer({.maxConnections = 4});
  ASSERT_TRUE(server);
  const unsigned short port = server->port();
  net::io_context io;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 10; ++i) {
    idle.emplace_back(io).connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
  }
  auto browser = std::async(std::launch::async,
                            [port] { return get(port, "/callback?code=through&state=the-state"); });
  EXPECT_EQ(server->waitForCode(kNoLimit), "through");
  EXPECT_TRUE(hasStatusAndBody(browser.get(), "200 OK", kCallbackSuccessText));
  // The first six were closed to make room; reading them ends at once.
  for (int i = 0; i < 6; ++i) {
    std::string received;
    boost::system::error_code end;
    net::read(idle[i], net::dynamic_buffer(received), end);
    EXPECT_EQ(end, net::error::eof) << "connection " << i;
  }
}

TEST(CallbackServer, TheWaitEndsAtItsLimit) {
  auto server = startServer();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->waitForCode(std::chrono::milliseconds(50)), std::nullopt);
}

TEST(CallbackServer, CancelEndsTheWait) {
  auto server = startServer();
  ASSERT_TRUE(server);
  std::thread canceller([&] { server->cancel(); });
  EXPECT_EQ(server->waitForCode(kNoLimit), std::nullopt);
  canceller.join();
}

TEST(CallbackServer, ATakenPortFailsAtOnce) {
  net::io_context io;
  tcp::acceptor taken(io, tcp::endpoint(net::ip::address_v4::loopback(), 0));
  const unsigned short port = taken.local_endpoint().port();
  auto server = CallbackServer::start(port, kState);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().message(),
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": Address already in use");
}

TEST(CallbackServer, ListensOnLoopbackAddressesOnly) {
  auto server = startServer();
  ASSERT_TRUE(server);
  const unsigned short port = server->port();
  // 127.0.0.2 reaches this machine too, but only a server on every address answers there.
  EXPECT_THROW(RawRequest("127.0.0.2", port, "/"), boost::system::system_error);

  net::io_context io;
  tcp::socket probe(io);
  boost::system::error_code noIPv6;
  probe.open(tcp::v6(), noIPv6);
  if (!noIPv6) probe.bind(tcp::endpoint(net::ip::address_v6::loopback(), 0), noIPv6);
  if (noIPv6) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_TRUE(hasStatusAndBody(RawRequest("::1", port, "/x").answer(), "404 Not Found",
                               "404 page not found\n"));
}

}  // namespace
}  // namespace tarnwick
