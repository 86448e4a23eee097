/*
 * Produces the web client's page and main script as strings. Both follow from their arguments
 * alone: the script's identifiers come from a generator that each webClientScript call starts
 * afresh from the same seed. The page names the script through kWebClientScriptPath, and the
 * script is a webpack chunk in which entry writes the operation modules and fillerModule the bulk
 * between them.
 */
#include "fake_service/web_client.h"

#include <fmt/format.h>

#include <cstdint>

namespace fake {
namespace {

// Deterministic, so that the same scenario serves the same script.
class Letters {
 public:
  std::string id(std::size_t length) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += kAlphabet[next() % kAlphabet.size()];
    return text;
  }
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so only the upper 31 are used.
    return state_ >> 33;
  }

 private:
  std::uint64_t state_ = 20260131;
};

// Names go in unescaped and so must hold no quotes or backslashes. The result ends with a comma,
// ready for the next module.
std::string entry(std::size_t module, const WebClientOperation& operation) {
  std::string switches;
  for (const std::string& name : operation.switches) {
    switches += (switches.empty() ? "\"" : ",\"") + name + "\"";
  }
  return fmt::format(
      "{}:e=>{{e.exports={{queryId:\"{}\",operationName:\"{}\",operationType:\"query\","
      "metadata:{{featureSwitches:[{}],fieldToggles:[\"withArticleRichContentState\"]}}}}}},",
      module, operation.queryId, operation.name, switches);
}

std::string fillerModule(std::size_t module, Letters& letters) {
  return fmt::format(
      "{}:(e,t,n)=>{{\"use strict\";n.d(t,{{Z:()=>o}});var r=n({}),i=n({}),o=function(e){{"
      "var t=e.children,n=(0,i.useState)(!1),a=n[0];return r.createElement(\"div\",{{className:"
      "\"r-{} r-{}\",\"aria-hidden\":!a}},t)}}}},",
      module, letters.next() % 90000 + 1000, letters.next() % 90000 + 1000, letters.id(7),
      letters.id(7));
}

}  // namespace

std::string webClientPage(const std::string& staticHost,
                          const std::vector<std::pair<std::string, bool>>& switchValues) {
  std::string config;
  for (const auto& [name, on] : switchValues) {
    // Gives "name":{"value":true}; fmt writes a bool as true or false, which is valid JSON.
    config += fmt::format("{}\"{}\":{{\"value\":{}}}", config.empty() ? "" : ",", name, on);
  }
  return fmt::format(
      "<!DOCTYPE html><html dir=\"ltr\" lang=\"en\"><head><meta charset=\"utf-8\"/>"
      "<link rel=\"preload\" as=\"script\" crossorigin=\"anonymous\" "
      "href=\"https://{0}/responsive-web/client-web/vendor.3b1d8e2f.js\" nonce=\"n0nce\"/>"
      "<title>X</title></head><body><script nonce=\"n0nce\">window.__INITIAL_STATE__="
      "{{\"featureSwitch\":{{\"defaultConfig\":{{{1}}}}}}};</script>"
      "<script type=\"text/javascript\" charset=\"utf-8\" nonce=\"n0nce\" "
      "crossorigin=\"anonymous\" src=\"https://{0}{2}\"></script></body></html>\n",
      staticHost, config, kWebClientScriptPath);
}

std::string webClientScript(const std::vector<WebClientOperation>& operations, std::size_t bytes) {
  Letters letters;
  std::vector<WebClientOperation> all;
  for (const char* name : {"AudioSpaceByRestId", "UserByRestId", "HomeTimeline", "TweetDetail",
                           "SearchTimeline", "Followers", "Likes", "BroadcastQuery"}) {
    all.push_back({name, letters.id(22), {"responsive_web_graphql_timeline_navigation_enabled"}});
  }
  for (int i = 0; i < 400; ++i) {
    all.push_back(
        {fmt::format("Operation{:04}", i), letters.id(22), {"view_counts_everywhere_api_enabled"}});
  }
  // The wanted ones sit among the others, not first.
  all.insert(all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2), operations.begin(),
             operations.end());

  std::string script =
      "(self.webpackChunk_twitter_responsive_web=self.webpackChunk_twitter_responsive_web||[])"
      ".push([[\"main\"],{";
  std::size_t module = 10000;
  // Spread out: each entry follows its share of the filler.
  const std::size_t share = bytes / (all.size() + 1);
  for (const WebClientOperation& operation : all) {
    // With 4000000 bytes and 409 entries a share is 4000000 / 410 = 9756: filler is added until
    // the script has grown by that much, then comes the entry. Whole modules may overshoot, so
    // `bytes` is a lower bound and not an exact size.
    const std::size_t target = script.size() + share;
    while (script.size() < target) script += fillerModule(module++, letters);
    // The counter runs on across filler and entries, as a key used twice in the object would
    // replace the earlier module.
    script += entry(module++, operation);
  }
  while (script.size() < bytes) script += fillerModule(module++, letters);
  // The last module's trailing comma is legal in a JavaScript object literal.
  script += "}]);";
  return script;
}

}  // namespace fake
