// The few address operations the program needs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tarnwick {

// An absolute address taken apart, for a connection the program makes by hand (the live chat's
// WebSocket), whose request line and Host header are written from these parts.
struct UrlParts {
  std::string scheme;     // lower case
  std::string host;       // a name or IPv4 address; an IPv6 address without its brackets
  std::string port;       // digits as written; "" when the address names none
  std::string authority;  // host and port as written: the Host header
  std::string target;     // path and query as written; "/" when the address has neither
};

// Takes "scheme://host[:port][/path][?query]" apart. Refuses, saying what it found, anything a
// request line or header made from the parts could carry further: control characters (a line
// break, NUL), spaces and every other byte an address may not hold, user info, a fragment, a
// host that is no host name or address, a port that is no port.
Result<UrlParts> parseUrl(std::string_view address);

// The percent-decoded path of an address (RFC 3986): scheme, authority, query and fragment
// are not part of it. A text without a scheme is all path. Fails on a malformed escape or a
// control character.
Result<std::string> urlPath(std::string_view address);

// Escapes `text` for use as one path segment: letters, digits and - _ . ~ $ & + : = @ stay,
// every other byte becomes %XX with upper-case hex digits.
std::string escapePathSegment(std::string_view text);

// Form encoding (application/x-www-form-urlencoded) of one name or value: letters, digits and
// - _ . ~ stay, a space becomes "+", every other byte becomes %XX with upper-case hex digits.
std::string formEscape(std::string_view text);

// The name=value pairs of a query or form body, decoded, in order. Pairs with a malformed
// escape are skipped.
std::vector<std::pair<std::string, std::string>> parseForm(std::string_view text);

// The value of the first pair named `name`, or "" when there is none.
std::string formValue(const std::vector<std::pair<std::string, std::string>>& form,
                      std::string_view name);

}  // namespace tarnwick
