/*
 * Builds JSON text by appending to one string, with commas placed by a single flag. Calls that
 * start a value or a key go through separate() first, and strings and keys share one escaping
 * routine. Nothing checks the nesting, so the caller must pair begin with end and follow each key
 * with one value.
 */
#include "base/json_writer.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace tarnwick {
namespace {

void appendEscaped(std::string& out, std::string_view text) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    // next() moves `pos` past what it decoded, which is what ends the loop.
    const char32_t c = utf8::next(text, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
      case utf8::kReplacement:
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          utf8::append(out, c);
        }
    }
  }
  out += '"';
}

}  // namespace

void JsonWriter::separate() {
  // In [1,2] the bracket clears the flag, so 1 gets no comma; writing 1 sets it, so 2 does.
  if (needComma_) out_ += ',';
  needComma_ = true;
}

void JsonWriter::beginObject() {
  separate();
  out_ += '{';
  needComma_ = false;
}

void JsonWriter::endObject() {
  out_ += '}';
  // A closed object is itself a finished value of its parent, so the next sibling needs a comma.
  // That is why one flag serves every depth.
  needComma_ = true;
}

void JsonWriter::beginArray() {
  separate();
  out_ += '[';
  needComma_ = false;
}

void JsonWriter::endArray() {
  out_ += ']';
  needComma_ = true;
}

void JsonWriter::key(std::string_view name) {
  separate();
  appendEscaped(out_, name);
  out_ += ':';
  // The value must follow the colon directly; its own separate() sets the flag again.
  needComma_ = false;
}

void JsonWriter::string(std::string_view value) {
  separate();
  appendEscaped(out_, value);
}

void JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void JsonWriter::integer(std::int64_t value) {
  separate();
  out_ += std::to_string(value);
}

void JsonWriter::rawNumber(std::string_view literal) {
  separate();
  out_ += literal;
}

void JsonWriter::value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      beginObject();
      for (const auto& [name, member] : v.items()) {
        key(name);
        value(member);
      }
      endObject();
      break;
    case nlohmann::json::value_t::array:
      beginArray();
      for (const auto& element : v) value(element);
      endArray();
      break;
    case nlohmann::json::value_t::string:
      string(v.get_ref<const std::string&>());
      break;
    default:  // numbers, booleans and null print the same as the library writes them
      // The other cases reach separate() through the methods they call; this one appends directly
      // and must call it itself.
      separate();
      out_ += v.dump();
  }
}

std::string toCompactJson(const nlohmann::json& value) {
  JsonWriter writer;
  writer.value(value);
  return writer.text();
}

}  // namespace tarnwick
