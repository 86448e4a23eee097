#include "service/url.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ParseUrl, TakesAnAddressApart) {
  struct Case {
    const char* address;
    UrlParts parts;
  } cases[] = {
      {"wss://chat.example/chatapi/v1/live",
       {"wss", "chat.example", "", "chat.example", "/chatapi/v1/live"}},
      {"WSS://localhost:8443", {"wss", "localhost", "8443", "localhost:8443", "/"}},
      {"https://h.example?x=1", {"https", "h.example", "", "h.example", "/?x=1"}},
      {"wss://[::1]:9000/a?b=c%20d", {"wss", "::1", "9000", "[::1]:9000", "/a?b=c%20d"}},
      {"wss://prod_chat-1.pscp.tv/",
       {"wss", "prod_chat-1.pscp.tv", "", "prod_chat-1.pscp.tv", "/"}},
  };
  for (const Case& c : cases) {
    auto parts = parseUrl(c.address);
    ASSERT_TRUE(parts) << c.address << ": " << parts.error().message();
    EXPECT_EQ(parts->scheme, c.parts.scheme) << c.address;
    EXPECT_EQ(parts->host, c.parts.host) << c.address;
    EXPECT_EQ(parts->port, c.parts.port) << c.address;
    EXPECT_EQ(parts->authority, c.parts.authority) << c.address;
    EXPECT_EQ(parts->target, c.parts.target) << c.address;
  }
}

// Whatever a request line or a header made from the parts could carry further is refused, and
// the error says what was found.
TEST(ParseUrl, RefusesWhatAHandshakeCouldCarry) {
  struct Case {
    std::string address;
    const char* error;
  } cases[] = {
      {"wss://localhost:1/ok/x HTTP/1.1\r\nX-Injected: yes\r\n", "it holds a space"},
      {"wss://localhost:1/ok\r\nX-Injected: yes", "it holds a line break"},
      {"wss://localhost:1/ok\nX: y", "it holds a line break"},
      {std::string("wss://localhost\0evil/", 20), "it holds a NUL byte"},
      {"wss://localhost/\t", "it holds a control character"},
      {"wss://localhost/\x7f", "it holds a control character"},
      {"wss://localhost/a b", "it holds a space"},
      {"wss://h\xC3\xA9.example/", "it holds a byte outside ASCII"},
      {"wss://localhost/<script>", "it holds the character '<'"},
      {"wss://localhost/\"", "it holds the character '\"'"},
      {"wss://localhost/#frag", "it holds a fragment"},
      {"wss://user:pass@localhost/", "it holds user info"},
      {"localhost:443/x", "it is no absolute address"},
      {"wss:/localhost", "it is no absolute address"},
      {"wss:///chatapi", "its host is no host name or address"},
      {"wss://local!host/", "its host is no host name or address"},
      {"wss://[::1/", "its host is no host name or address"},
      {"wss://[::1]x/", "its host is no host name or address"},
      {"wss://[zz]/", "its host is no host name or address"},
      {"wss://localhost:/", "its port is no port"},
      {"wss://localhost:0/", "its port is no port"},
      {"wss://localhost:65536/", "its port is no port"},
      {"wss://localhost:12ab/", "its port is no port"},
      {"wss://[::1]:/", "its port is no port"},
  };
  for (const Case& c : cases) {
    auto parts = parseUrl(c.address);
    ASSERT_FALSE(parts) << c.address;
    EXPECT_EQ(parts.error().message(), c.error) << c.address;
  }
}

}  // namespace
}  // namespace tarnwick
