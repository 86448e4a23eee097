#include "service/service_requests.h"

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "service/url.h"

namespace tarnwick {
namespace {

nlohmann::json guestFeatures() {
  return {
      {"dont_mention_me_view_api_enabled", true},
      {"interactive_text_enabled", true},
      {"responsive_web_edit_tweet_api_enabled", true},
      {"responsive_web_enhance_cards_enabled", true},
      {"responsive_web_uc_gql_enabled", true},
      {"spaces_2022_h2_clipping", true},
      {"spaces_2022_h2_spaces_communities", false},
      {"standardized_nudges_misinfo", true},
      {"tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled", false},
      {"vibe_api_enabled", true},
  };
}

nlohmann::json cookieFeatures() {
  return {
      {"creator_subscriptions_tweet_preview_api_enabled", true},
      {"freedom_of_speech_not_reach_fetch_enabled", true},
      {"graphql_is_translatable_rweb_tweet_is_translatable_enabled", true},
      {"longform_notetweets_consumption_enabled", true},
      {"longform_notetweets_inline_media_enabled", true},
      {"longform_notetweets_rich_text_read_enabled", true},
      {"responsive_web_edit_tweet_api_enabled", true},
      {"responsive_web_enhance_cards_enabled", false},
      {"responsive_web_graphql_exclude_directive_enabled", true},
      {"responsive_web_graphql_skip_user_profile_image_extensions_enabled", false},
      {"responsive_web_graphql_timeline_navigation_enabled", true},
      {"responsive_web_media_download_video_enabled", false},
      {"responsive_web_twitter_article_tweet_consumption_enabled", false},
      {"spaces_2022_h2_clipping", true},
      {"spaces_2022_h2_spaces_communities", true},
      {"standardized_nudges_misinfo", true},
      {"tweet_awards_web_tipping_enabled", false},
      {"tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled", true},
      {"tweetypie_unmention_optimization_enabled", true},
      {"verified_phone_label_enabled", false},
      {"view_counts_everywhere_api_enabled", true},
  };
}

std::string spaceLookupBody(const nlohmann::json& features, std::string_view spaceID) {
  const nlohmann::json body = {
      {"features", features},
      {"variables",
       {
           {"id", std::string(spaceID)},
           {"isMetatagsQuery", true},
           {"withDownvotePerspective", false},
           {"withReactionsMetadata", false},
           {"withReactionsPerspective", false},
           {"withReplays", true},
           {"withSuperFollowsTweetFields", true},
           {"withSuperFollowsUserFields", true},
       }},
  };
  return toCompactJson(body);
}

}  // namespace

void addCookies(HttpRequest& request, const CookieTable& table) {
  if (table.empty()) return;
  if (auto csrf = table.find("ct0"); csrf != table.end()) {
    request.setHeader("x-csrf-token", csrf->second);
  }
  std::string header;
  for (const auto& [name, value] : table) {
    if (!header.empty()) header += "; ";
    header += name + "=" + value;
  }
  request.setHeader("Cookie", header);
}

void setServiceHeaders(HttpRequest& request, const ServiceEndpoints& endpoints) {
  request.setHeader("Authorization", "Bearer " + endpoints.guestBearerToken);
  request.setHeader("User-Agent", std::string(kMobileUserAgent));
}

HttpRequest guestTokenRequest(const ServiceEndpoints& endpoints) {
  HttpRequest request{.method = "POST", .url = endpoints.apiAddress("/1.1/guest/activate.json")};
  setServiceHeaders(request, endpoints);
  return request;
}

HttpRequest spaceLookupRequest(const ServiceEndpoints& endpoints, LookupAs as,
                               std::string_view spaceID) {
  const bool withCookies = as == LookupAs::kCookies;
  const std::string_view queryHash = withCookies ? kCookieQueryHash : kGuestQueryHash;
  HttpRequest request{
      .method = "POST",
      .url = endpoints.webAddress("/i/api/graphql/" + std::string(queryHash) + "/AudioSpaceById"),
      .body = spaceLookupBody(withCookies ? cookieFeatures() : guestFeatures(), spaceID)};
  setServiceHeaders(request, endpoints);
  request.setHeader("Content-Type", "application/json");
  return request;
}

HttpRequest streamStatusRequest(const ServiceEndpoints& endpoints, std::string_view mediaKey) {
  HttpRequest request{
      .url = endpoints.apiAddress("/1.1/live_video_stream/status/" + escapePathSegment(mediaKey))};
  setServiceHeaders(request, endpoints);
  return request;
}

}  // namespace tarnwick
