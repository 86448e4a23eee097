/*
 * Checks a name pattern and fills it in. Both steps walk the pattern alike, taking a whole field
 * in braces or one literal character at a time. nameFromTemplate() relies on checkNameTemplate()
 * having accepted the pattern and does not check it again.
 */
#include "watch/name_template.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/outside_text.h"
#include "naming/slug.h"

namespace tarnwick::watch {
namespace {

constexpr std::array<std::string_view, 4> kFields = {"host", "title", "date", "id"};

// Spelled out as ASCII ranges so that the locale has no say. Braces are not literals, so a "}"
// without its "{" is refused.
bool isLiteral(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

std::string valueOf(std::string_view field, const NameFields& fields) {
  if (field == "host") return naming::sanitizeFilename(fields.host);
  if (field == "title")
    return naming::sanitizeFilename(fields.title.empty() ? fields.host : fields.title);
  if (field == "date") return naming::sanitizeFilename(fields.date);
  // With a checked pattern only "id" is left here. A new entry in kFields needs its own branch
  // above, or it would silently yield the id.
  return naming::sanitizeFilename(fields.id);
}

}  // namespace

Status checkNameTemplate(std::string_view pattern) {
  const auto refuse = [&](std::string_view why) {
    return fail("--name-template \"" + escapeControlCharacters(pattern) +
                "\": " + std::string(why) +
                " (use {host}, {title}, {date} and {id}, with letters, digits, \"-\", \"_\" and "
                "\".\" between them)");
  };
  if (pattern.empty()) return refuse("empty");
  bool anyField = false;
  for (std::size_t at = 0; at < pattern.size();) {
    if (pattern[at] == '{') {
      const std::size_t end = pattern.find('}', at);
      if (end == std::string_view::npos) return refuse("a field without its \"}\"");
      // In "{host}_{date}" the brace at 0 closes at 5, which gives the 4 characters "host"; the
      // walk then goes on at 6 with "_".
      const std::string_view field = pattern.substr(at + 1, end - at - 1);
      if (std::ranges::find(kFields, field) == kFields.end()) {
        return refuse("no field {" + escapeControlCharacters(field) + "}");
      }
      anyField = true;
      at = end + 1;
    } else if (isLiteral(pattern[at])) {
      ++at;
    } else {
      return refuse("a character a file name must not hold");
    }
  }
  if (!anyField) return refuse("no field: every recording would get one name");
  return {};
}

std::string nameFromTemplate(std::string_view pattern, const NameFields& fields) {
  std::string name;
  for (std::size_t at = 0; at < pattern.size();) {
    if (pattern[at] == '{') {
      // A checked pattern has a "}" for every "{". Without one, `end` would be npos, `at` would
      // wrap round to 0 and the loop would never finish.
      const std::size_t end = pattern.find('}', at);
      name += valueOf(pattern.substr(at + 1, end - at - 1), fields);
      at = end + 1;
    } else {
      name += pattern[at++];
    }
  }
  // Every part is ASCII, so a cut at any byte keeps the text whole.
  if (name.size() > kTemplateNameMaxBytes) name.resize(kTemplateNameMaxBytes);
  // A leading "." would hide the file; "." or ".." would name a folder.
  if (name.starts_with('.')) name.insert(0, "space");
  return name;
}

}  // namespace tarnwick::watch
