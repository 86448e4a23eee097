// The names the watch gives its recordings, from a template the user may set
// (`--name-template "{host}_{date}_{title}"`), so that an archive of many hosts sorts as wanted.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick::watch {

// Today's name: the title (the host's screen name when it has none) and the time stamp.
inline constexpr std::string_view kDefaultNameTemplate = "{title}_{date}";
// A name made from a template is cut to this many bytes, as the default name's title is.
inline constexpr std::size_t kTemplateNameMaxBytes = 200;

// What a recording's name may hold.
struct NameFields {
  std::string host;   // screen name
  std::string title;  // as the service gave it, "" when none
  std::string date;   // the time stamp, "20260131-070001"
  std::string id;     // the Space's id
};

// Fails with a sentence for the user unless `pattern` holds only the fields {host}, {title},
// {date} and {id}, and letters, digits, "-", "_" and "." between them: never a folder separator.
Status checkNameTemplate(std::string_view pattern);

// The file name's base (without ".m4a") that a checked `pattern` gives: each field made
// file-safe, the whole cut to kTemplateNameMaxBytes, never empty.
std::string nameFromTemplate(std::string_view pattern, const NameFields& fields);

}  // namespace tarnwick::watch
