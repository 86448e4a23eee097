// Browser cookies exported to a file: Netscape cookie lines or "name=value; ..." lines.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "base/error.h"
#include "service/service_requests.h"

namespace tarnwick {

// Reads every cookie of the file; a name seen again replaces the earlier value. Fails when the
// file cannot be read or holds a line longer than 65,535 bytes.
Result<CookieTable> parseNetscapeCookies(const std::string& cookieFile);

// The same from an open stream; `fileName` names it in errors.
Result<CookieTable> readNetscapeCookies(std::istream& in, const std::string& fileName);

// Reads the file and reports how many cookies it holds; nothing (after printing why) when it
// could not be read.
std::optional<CookieTable> loadCookieFile(const std::string& cookieFile);

}  // namespace tarnwick
