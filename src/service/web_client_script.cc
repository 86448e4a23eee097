#include "service/web_client_script.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "service/graphql_answer.h"

namespace tarnwick {
namespace {

constexpr std::string_view kMainScriptPath = "responsive-web/client-web/main.";
constexpr std::size_t kAddressMaxLength = 512;
constexpr std::size_t kHashMaxLength = 64;
// An operation's entry starts within this many bytes before its name and is at most this long.
constexpr std::size_t kEntryReach = 4096;
constexpr std::size_t kEntryMaxBytes = 64 * 1024;
constexpr std::size_t kMaxSwitches = 256;
constexpr std::size_t kShownMaxBytes = 80;

bool isAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHashCharacter(char c) { return isAlphanumeric(c) || c == '_' || c == '-'; }

// A character of an address as pages write them in attributes and script texts.
bool isAddressCharacter(char c) {
  return c > ' ' && c < 0x7f && std::string_view("\"'<>=()`\\").find(c) == std::string_view::npos;
}

std::string shown(std::string_view text) {
  return std::string(utf8::prefix(text, kShownMaxBytes)) +
         (text.size() > kShownMaxBytes ? "..." : "");
}

// The index of the "}" closing the object that opens at `open`, skipping strings; nothing when
// it does not close within kEntryMaxBytes.
std::optional<std::size_t> objectEnd(std::string_view text, std::size_t open) {
  const std::size_t limit = std::min(text.size(), open + kEntryMaxBytes);
  std::size_t depth = 0;
  char quote = 0;
  for (std::size_t i = open; i < limit; ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i;
    }
  }
  return std::nullopt;
}

// The text of the double-quoted string right after `key` in `entry`, or nothing.
std::optional<std::string_view> quotedAfter(std::string_view entry, std::string_view key) {
  const std::size_t at = entry.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t first = at + key.size();
  const std::size_t close = entry.find('"', first);
  if (close == std::string_view::npos) return std::nullopt;
  return entry.substr(first, close - first);
}

Result<std::vector<std::string>> switchesOf(std::string_view entry, std::string_view operation) {
  constexpr std::string_view kKey = "featureSwitches:[";
  std::vector<std::string> switches;
  const std::size_t at = entry.find(kKey);
  if (at == std::string_view::npos) return switches;
  const std::size_t close = entry.find(']', at);
  if (close == std::string_view::npos) {
    return fail(fmt::format("lists feature switches of {} without an end", operation));
  }
  std::string_view list = entry.substr(at + kKey.size(), close - at - kKey.size());
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const bool quoted = item.size() >= 2 && item.front() == '"' && item.back() == '"';
    const std::string_view name = quoted ? item.substr(1, item.size() - 2) : item;
    if (!quoted || !isFeatureSwitchName(name)) {
      return fail(
          fmt::format("gives {} a feature switch that is not one: {}", operation, shown(item)));
    }
    if (std::ranges::find(switches, name) == switches.end()) switches.emplace_back(name);
    if (switches.size() > kMaxSwitches) {
      return fail(fmt::format("gives {} more than {} feature switches", operation, kMaxSwitches));
    }
  }
  return switches;
}

// The entry of `operation` whose name stands at `at`.
Result<ScriptOperation> entryAt(std::string_view script, std::size_t at,
                                std::string_view operation) {
  const std::size_t floor = at > kEntryReach ? at - kEntryReach : 0;
  const std::size_t open = script.rfind('{', at);
  const std::optional<std::size_t> close =
      open == std::string_view::npos || open < floor ? std::nullopt : objectEnd(script, open);
  if (!close) return fail(fmt::format("has an entry of {} that cannot be read", operation));
  const std::string_view entry = script.substr(open, *close - open + 1);

  const std::optional<std::string_view> id = quotedAfter(entry, "queryId:\"");
  if (!id) return fail(fmt::format("gives {} no query id", operation));
  if (!isQueryId(*id)) {
    return fail(
        fmt::format("gives {} the query id \"{}\", which is not one", operation, shown(*id)));
  }
  auto switches = switchesOf(entry, operation);
  if (!switches) return std::unexpected(switches.error());
  return ScriptOperation{std::string(*id), std::move(*switches)};
}

}  // namespace

std::optional<std::string> mainScriptAddress(std::string_view page) {
  for (std::size_t at = page.find(kMainScriptPath); at != std::string_view::npos;
       at = page.find(kMainScriptPath, at + 1)) {
    const std::size_t hash = at + kMainScriptPath.size();
    std::size_t hashEnd = hash;
    while (hashEnd < page.size() && hashEnd - hash <= kHashMaxLength &&
           isHashCharacter(page[hashEnd])) {
      ++hashEnd;
    }
    const std::size_t end = hashEnd + 3;
    if (hashEnd == hash || hashEnd - hash > kHashMaxLength || page.substr(hashEnd, 3) != ".js" ||
        (end < page.size() && isAddressCharacter(page[end]))) {
      continue;
    }
    std::size_t start = at;
    while (start > 0 && at - start < kAddressMaxLength && isAddressCharacter(page[start - 1])) {
      --start;
    }
    return std::string(page.substr(start, end - start));
  }
  return std::nullopt;
}

Result<std::string> scriptOnStaticHost(std::string_view address, std::string_view staticHost) {
  const std::string absolute =
      address.starts_with("//") ? "https:" + std::string(address) : std::string(address);
  const std::string expected =
      "https://" + std::string(staticHost) + "/" + std::string(kMainScriptPath);
  if (absolute.size() < expected.size() ||
      !equalsIgnoringAsciiCase(std::string_view(absolute).substr(0, expected.size()), expected)) {
    return fail(fmt::format("{} is not a script on https://{}/", shown(address), staticHost));
  }
  return absolute;
}

std::string scriptFileName(std::string_view address) {
  return std::string(address.substr(address.rfind('/') + 1));
}

Result<ScriptOperation> findScriptOperation(std::string_view script, std::string_view operation) {
  const std::string name = fmt::format("operationName:\"{}\"", operation);
  std::optional<ScriptOperation> found;
  for (std::size_t at = script.find(name); at != std::string_view::npos;
       at = script.find(name, at + name.size())) {
    auto entry = entryAt(script, at, operation);
    if (!entry) return std::unexpected(entry.error());
    if (found && (found->queryId != entry->queryId || found->switches != entry->switches)) {
      return fail(fmt::format("names {} twice, with different query ids or switches", operation));
    }
    found = std::move(*entry);
  }
  if (!found) return fail(fmt::format("does not name {}", operation));
  return std::move(*found);
}

std::optional<bool> featureSwitchValue(std::string_view text, std::string_view name) {
  const std::string key = fmt::format("\"{}\":{{\"value\":", name);
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view value = text.substr(at + key.size(), 5);
  if (value.starts_with("true")) return true;
  if (value.starts_with("false")) return false;
  return std::nullopt;
}

}  // namespace tarnwick
