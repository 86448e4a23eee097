/*
 * Splits and checks addresses, and escapes and decodes the text of URLs and form bodies. parseUrl
 * is the strict reader: it refuses forbidden bytes first, then splits the address and reports the
 * first rule broken. urlPath is more lenient, takes relative addresses as well and returns the
 * decoded path. percentDecode serves both urlPath and parseForm, and formEscape writes what
 * parseForm can read back.
 */
#include "service/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tarnwick {
namespace {

// Returns -1 for anything but a hex digit; percentDecode tests for a negative value.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns each %XX into its byte: "%2B" gives 2 * 16 + 11 = 43, a '+'. A literal '+' is left alone,
// since it means a space only in forms.
Result<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The length checks keep a '%' at the very end from reading past the text; it then fails like
    // one followed by a wrong digit.
    const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return fail(fmt::format("invalid URL escape \"{}\"", text.substr(i, 3)));
    }
    out += static_cast<char>(high * 16 + low);
    // Moves to the second digit; the loop's own step goes past it.
    i += 2;
  }
  return out;
}

// Length of a leading "scheme:" (RFC 3986: a letter, then letters, digits, + - .), or 0.
std::size_t schemeLength(std::string_view address) {
  if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return 0;
  for (std::size_t i = 1; i < address.size(); ++i) {
    const char c = address[i];
    // The colon is counted, so "https:" gives 6.
    if (c == ':') return i + 1;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// What an address may hold besides letters and digits (RFC 3986: unreserved, reserved and the
// percent sign).
constexpr std::string_view kUrlPunctuation = "-._~:/?#[]@!$&'()*+,;=%";

// The byte that an address may not hold, in words; "" when every byte is allowed.
std::string forbiddenByteIn(std::string_view address) {
  // Line breaks and NUL are control characters too, so they are tested first to get their own
  // wording. The unsigned type makes bytes outside ASCII compare as 0x80 and above.
  for (unsigned char c : address) {
    if (c == '\r' || c == '\n') return "a line break";
    if (c == 0) return "a NUL byte";
    if (c < 0x20 || c == 0x7f) return "a control character";
    if (c == ' ') return "a space";
    if (c >= 0x80) return "a byte outside ASCII";
    if (!std::isalnum(c) && kUrlPunctuation.find(static_cast<char>(c)) == std::string_view::npos) {
      return fmt::format("the character '{}'", static_cast<char>(c));
    }
  }
  return "";
}

bool isHostName(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// Checks the characters, not the grouping. The '.' allows an embedded IPv4 part, as in
// ::ffff:1.2.3.4.
bool isIpv6Literal(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    if (!std::isxdigit(c) && c != ':' && c != '.') return false;
  }
  return true;
}

// At most five digits keeps the sum at 99999 or less, far from overflow. "0" and "65536" are
// refused, "00080" counts as 80.
bool isPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  int value = 0;
  for (unsigned char c : port) {
    if (!std::isdigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

Result<UrlParts> parseUrl(std::string_view address) {
  if (const std::string forbidden = forbiddenByteIn(address); !forbidden.empty()) {
    return fail("it holds " + forbidden);
  }
  const std::size_t scheme = schemeLength(address);
  if (scheme == 0 || address.substr(scheme, 2) != "//") return fail("it is no absolute address");
  if (address.find('#') != std::string_view::npos) return fail("it holds a fragment");
  UrlParts parts;
  for (char c : address.substr(0, scheme - 1)) {
    parts.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string_view rest = address.substr(scheme + 2);
  // The authority ends at the first '/' or '?'. npos is the largest value, so min ignores
  // whichever is absent, and with neither the whole rest is the authority.
  const std::size_t authorityEnd = std::min(rest.find('/'), rest.find('?'));
  const std::string_view authority = rest.substr(0, authorityEnd);
  parts.authority = authority;
  parts.target =
      authorityEnd == std::string_view::npos ? "/" : std::string(rest.substr(authorityEnd));
  if (parts.target.starts_with('?')) parts.target.insert(0, "/");
  if (authority.find('@') != std::string_view::npos) return fail("it holds user info");

  // "host[:port]", or "[IPv6][:port]".
  const bool bracketed = authority.starts_with('[');
  // Brackets are looked at first because an IPv6 address has colons of its own. For "[::1]:80" the
  // end is index 4, the host "::1" and the remainder ":80".
  const std::size_t hostEnd = bracketed ? authority.find(']') : authority.find(':');
  const std::string_view host =
      bracketed ? authority.substr(1, hostEnd == std::string_view::npos ? 0 : hostEnd - 1)
                : authority.substr(0, hostEnd);
  std::string_view afterHost = hostEnd == std::string_view::npos
                                   ? std::string_view()
                                   : authority.substr(hostEnd + (bracketed ? 1 : 0));
  const bool hostValid =
      bracketed ? hostEnd != std::string_view::npos && isIpv6Literal(host) : isHostName(host);
  // The second condition refuses text stuck to the bracket, as in "[::1]80".
  if (!hostValid || (!afterHost.empty() && !afterHost.starts_with(':'))) {
    return fail("its host is no host name or address");
  }
  // A colon with nothing behind it is refused, because isPort rejects an empty text. Without a
  // colon the port stays empty.
  if (!afterHost.empty()) {
    afterHost.remove_prefix(1);
    if (!isPort(afterHost)) return fail("its port is no port");
  }
  parts.host = host;
  parts.port = afterHost;
  return parts;
}

Result<std::string> urlPath(std::string_view address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");
  }
  // The fragment goes before the query, so a '?' inside the fragment is cut off with it.
  std::string_view rest = address.substr(0, address.find('#'));
  rest = rest.substr(0, rest.find('?'));
  if (const std::size_t scheme = schemeLength(rest); scheme > 0) {
    rest.remove_prefix(scheme);
    if (!rest.starts_with("//")) return std::string();  // an opaque address has no path
    rest.remove_prefix(2);
    // An address without a slash after its host gives an empty path, not "/".
    const std::size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  // Decoding comes last, so an escaped "%2F" or "%3F" cannot be taken for a separator.
  return percentDecode(rest);
}

// Escapes '/' and '?' among others, so the text stays one segment: "a/b" gives "a%2Fb".
std::string escapePathSegment(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) ||
        std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Unlike in a path segment, a space becomes '+', so a real '+' has to be escaped as "%2B", and '&'
// and '=' are escaped as the form's separators.
std::string formEscape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parseForm(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const auto decode = [](std::string_view part) {
    std::string plus(part);
    // This has to precede percent decoding: "A%2B1" then keeps its plus, while the other order
    // would give "A 1".
    for (char& c : plus) {
      if (c == '+') c = ' ';
    }
    return percentDecode(plus);
  };
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    // The npos case needs its own branch: npos + 1 wraps to 0, so the last piece would be read
    // again without end.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    auto name = decode(piece.substr(0, equals));
    // A piece without '=' is a name with an empty value.
    auto value = decode(equals == std::string_view::npos ? "" : piece.substr(equals + 1));
    // A pair with a broken escape is dropped and the others are kept.
    if (name && value) pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

std::string formValue(const std::vector<std::pair<std::string, std::string>>& form,
                      std::string_view name) {
  // The first of several equal names wins. A missing name and an empty value look the same to the
  // caller.
  for (const auto& [key, value] : form) {
    if (key == name) return value;
  }
  return {};
}

}  // namespace tarnwick
