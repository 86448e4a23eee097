// The few address operations the program needs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tarnwick {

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
