// Text that comes from outside (the service, files, the command line) shown on the terminal:
// control characters could move the cursor, clear the screen, retitle the window or plant
// links, so they are shown as visible escapes instead.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// `text` with every control character (C0, DEL and C1) and every byte that is not part of
// well-formed UTF-8 replaced by a visible escape: "\x1B" for a byte, "\u009B" for a C1
// character. Everything else, including non-ASCII letters, stays as it is.
std::string escapeControlCharacters(std::string_view text);

}  // namespace tarnwick
