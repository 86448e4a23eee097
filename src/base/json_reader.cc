#include "base/json_reader.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

namespace tarnwick {
namespace {

using Json = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

constexpr std::size_t kMessageValueBytes = 64;

// Builds the document with the library's own DOM builder, refuses nesting past kMaxJsonDepth,
// and notes on the side the literal text of the numbers at the wanted paths. Each open
// container remembers which wanted paths still match down to it, so a number costs O(1) unless
// it stands at a wanted path: the work stays linear in the body whatever its keys look like.
class NumberKeepingSax {
 public:
  NumberKeepingSax(JsonDocument& doc, const std::vector<JsonPath>& wanted)
      : doc_(doc), wanted_(wanted), dom_(doc.root, false) {}

  bool null() { return scalar(dom_.null()); }
  bool boolean(bool v) { return scalar(dom_.boolean(v)); }
  bool number_integer(Json::number_integer_t v) {
    keepNumber([v] { return std::to_string(v); });
    return scalar(dom_.number_integer(v));
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    keepNumber([v] { return std::to_string(v); });
    return scalar(dom_.number_unsigned(v));
  }
  bool number_float(Json::number_float_t v, const std::string& text) {
    keepNumber([&text] { return text; });
    return scalar(dom_.number_float(v, text));
  }
  bool string(std::string& v) { return scalar(dom_.string(v)); }
  bool binary(Json::binary_t& v) { return scalar(dom_.binary(v)); }
  bool start_object(std::size_t n) { return open(false) && dom_.start_object(n); }
  bool key(std::string& k) {
    Frame& frame = frames_.back();
    frame.childMatches = narrow(frame.matches, k);
    // The key itself is only needed for pointers of kept numbers.
    frame.key = frame.childMatches != 0 ? k : std::string();
    return dom_.key(k);
  }
  bool end_object() { return closeContainer(dom_.end_object()); }
  bool start_array(std::size_t n) { return open(true) && dom_.start_array(n); }
  bool end_array() { return closeContainer(dom_.end_array()); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Bit i set: wanted path i matches every level down to here.
  using Matches = std::uint64_t;

  struct Frame {
    bool array;
    std::size_t index = 0;
    std::string key;           // the current member's key (objects), when it matters
    Matches matches = 0;       // paths that match down to this container
    Matches childMatches = 0;  // ... and down to its current member
  };

  // Paths still matching after one more step at the depth of the open frame: a member's key,
  // or an array index (which only "*" matches).
  Matches narrow(Matches matches, std::string_view key, bool arrayIndex = false) const {
    const std::size_t depth = frames_.size() - 1;
    Matches out = 0;
    for (std::size_t i = 0; i < wanted_.size() && i < 64; ++i) {
      if ((matches >> i & 1) == 0 || depth >= wanted_[i].size()) continue;
      const std::string& step = wanted_[i][depth];
      if (step == "*" || (!arrayIndex && step == key)) out |= Matches{1} << i;
    }
    return out;
  }

  // Paths that match the value about to be read (the root, or the current member).
  Matches valueMatches() const {
    if (frames_.empty()) return allPaths();
    const Frame& frame = frames_.back();
    return frame.array ? narrow(frame.matches, {}, /*arrayIndex=*/true) : frame.childMatches;
  }
  Matches allPaths() const {
    return wanted_.size() >= 64 ? ~Matches{0} : (Matches{1} << wanted_.size()) - 1;
  }

  // Notes the number's text when a wanted path ends exactly here.
  template <typename TextFn>
  void keepNumber(TextFn&& text) {
    const Matches matches = valueMatches();
    if (matches == 0) return;
    const std::size_t depth = frames_.size();
    for (std::size_t i = 0; i < wanted_.size() && i < 64; ++i) {
      if ((matches >> i & 1) != 0 && wanted_[i].size() == depth) {
        doc_.numberText[pointer()] = text();
        return;
      }
    }
  }

  // Only called for kept numbers, whose frames all match a wanted path, so it is short.
  std::string pointer() const {
    std::string out;
    for (const Frame& f : frames_) {
      out += '/';
      out += f.array ? std::to_string(f.index) : jsonPointerToken(f.key);
    }
    return out;
  }

  bool open(bool array) {
    if (frames_.size() >= kMaxJsonDepth) {
      error_ = fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth);
      return false;
    }
    const Matches matches = valueMatches();
    frames_.push_back(Frame{.array = array, .matches = matches});
    return true;
  }
  bool scalar(bool ok) {
    valueDone();
    return ok;
  }
  bool closeContainer(bool ok) {
    frames_.pop_back();
    valueDone();
    return ok;
  }
  void valueDone() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }

  JsonDocument& doc_;
  const std::vector<JsonPath>& wanted_;
  DomBuilder dom_;
  std::vector<Frame> frames_;
  std::string error_;
};

// The library prefixes its messages with an internal code ("[json.exception.parse_error.101] ")
// and ends them with the whole token it read last, which the body's sender chooses: that part is
// cut short.
std::string withoutLibraryCode(std::string message) {
  if (!message.empty() && message.front() == '[') {
    const auto end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  constexpr std::string_view kLastRead = "; last read: '";
  if (const auto at = message.find(kLastRead); at != std::string::npos) {
    const std::size_t tokenStart = at + kLastRead.size();
    if (message.size() > tokenStart + kMessageValueBytes + 1) {
      message.resize(tokenStart + kMessageValueBytes);
      message += "...'";
    }
  }
  return message;
}

// With `whole`, text after the first value is an error; otherwise it is ignored.
Result<JsonDocument> parse(std::string_view body, const std::vector<JsonPath>& keepNumberTextAt,
                           bool whole) {
  JsonDocument doc;
  NumberKeepingSax sax(doc, keepNumberTextAt);
  bool ok = false;
  try {
    ok = Json::sax_parse(body.begin(), body.end(), &sax, nlohmann::json::input_format_t::json,
                         /*strict=*/whole);
  } catch (const std::exception& ex) {
    return fail(withoutLibraryCode(ex.what()));
  }
  if (!ok) {
    return fail(withoutLibraryCode(sax.error().empty() ? "invalid JSON" : sax.error()));
  }
  return doc;
}

}  // namespace

std::string jsonPointerToken(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::string JsonDocument::numberAt(const std::string& pointer) const {
  auto it = numberText.find(pointer);
  return it == numberText.end() ? std::string() : it->second;
}

Result<JsonDocument> parseJson(std::string_view body,
                               const std::vector<JsonPath>& keepNumberTextAt) {
  return parse(body, keepNumberTextAt, /*whole=*/false);
}

Result<JsonDocument> parseWholeJson(std::string_view text) {
  return parse(text, {}, /*whole=*/true);
}

std::string jsonTypeName(const nlohmann::json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "unknown";
  }
}

std::string jsonValueForMessage(const nlohmann::json& value) {
  if (value.is_array()) return "[...]";
  if (value.is_object()) return "{...}";
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > kMessageValueBytes) {
    text.resize(kMessageValueBytes);
    text += "...";
  }
  return text;
}

}  // namespace tarnwick
