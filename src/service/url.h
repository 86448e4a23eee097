// The few address operations the program needs.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

// The percent-decoded path of an address (RFC 3986): scheme, authority, query and fragment
// are not part of it. A text without a scheme is all path. Fails on a malformed escape or a
// control character.
Result<std::string> urlPath(std::string_view address);

// Escapes `text` for use as one path segment: letters, digits and - _ . ~ $ & + : = @ stay,
// every other byte becomes %XX with upper-case hex digits.
std::string escapePathSegment(std::string_view text);

}  // namespace tarnwick
