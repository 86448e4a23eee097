// Text that comes from outside (the service, files, the command line) shown on the terminal:
// control characters could move the cursor, clear the screen, retitle the window or plant
// links, and bidirectional or invisible format characters could make it read as something it
// is not, so they are shown as visible escapes instead.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// `text` with every control character (C0, DEL and C1), every bidirectional or invisible format
// character (U+200B-200F, U+202A-202E, U+2066-2069, U+FEFF) and every byte that is not part of
// well-formed UTF-8 replaced by a visible escape: "\x1B" for a byte, "\u009B" or "\u202E" for a
// character. Everything else, including non-ASCII letters, stays as it is.
std::string escapeControlCharacters(std::string_view text);

// `text` cut to at most about `maxBytes` bytes (never inside a UTF-8 character), with a note of
// how long it was: for answers such as error pages, which may be of any length.
std::string shortenedForTerminal(std::string_view text, std::size_t maxBytes = 1024);

}  // namespace tarnwick
