// Browser cookies exported to a file: Netscape cookie lines or "name=value; ..." lines.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "base/console.h"
#include "base/error.h"
#include "service/service_requests.h"

namespace tarnwick {

// Reads every cookie of the file; a name seen again replaces the earlier value. Fails when the
// file cannot be read or holds a line longer than 65,535 bytes.
Result<CookieTable> parseNetscapeCookies(const std::string& cookieFile);

// The same from an open stream; `fileName` names it in errors.
Result<CookieTable> readNetscapeCookies(std::istream& in, const std::string& fileName);

// Reads the file and reports on `console` how many cookies it holds, and how many lines it had to
// skip; the error when it could not be read, which the caller tells.
Result<CookieTable> loadCookieFile(const std::string& cookieFile, Console& console);

}  // namespace tarnwick
