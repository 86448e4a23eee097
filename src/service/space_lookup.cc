/*
 * Turns a Space's web address into its ID, and an ID into the Space's record and playlist address.
 * getSpaceID works on the text alone; getSpaceInfo goes to the network with the ID it is given. It
 * makes the credentials ready, sends the GraphQL lookup, judges the Space by its state and media
 * key, and sends the stream status request only when the record names no stream address. A failure
 * at one of these steps ends the lookup with that step's error.
 */
#include "service/space_lookup.h"

#include <algorithm>
#include <ranges>
#include <vector>

#include "base/json_reader.h"
#include "base/json_record.h"
#include "service/graphql_exchange.h"
#include "service/service_requests.h"
#include "service/url.h"

namespace tarnwick {

Result<std::string> getSpaceID(std::string_view spaceURL) {
  auto path = urlPath(spaceURL);
  if (!path) return path;
  std::vector<std::string_view> elements;
  for (auto piece : std::views::split(std::string_view(*path), '/')) {
    // The pieces are views into `path`, so it has to outlive them; the ID is copied out on return.
    elements.emplace_back(piece.begin(), piece.end());
  }
  while (!elements.empty() && elements.back().empty()) elements.pop_back();
  // Shared links go on after the ID (".../spaces/<id>/peek"), so the element after "spaces"
  // is the ID wherever the path has one.
  std::string_view id = elements.empty() ? std::string_view() : elements.back();
  // In ".../i/spaces//peek" the element after "spaces" is empty, and it is kept as the ID instead
  // of falling back to "peek", so the check below refuses the address.
  if (const auto spaces = std::ranges::find(elements, "spaces"); spaces != elements.end()) {
    id = spaces + 1 == elements.end() ? std::string_view() : *(spaces + 1);
  }
  if (id.empty()) return fail("the address names no Space");
  return std::string(id);
}

Result<SpaceInfo> getSpaceInfo(HttpClient& client, std::string_view spaceID,
                               const ServiceEndpoints& endpoints, Credentials& credentials,
                               Clock& clock, GraphQLCatalogue& catalogue, Console& console,
                               GraphQLErrorNotes& errorNotes) {
  const bool withCookies = credentials.usesCookies();
  if (auto ready = credentials.ready(client, endpoints, clock); !ready) {
    return std::unexpected(ready.error());
  }
  if (withCookies) {
    console.line("[*] Using cookie authentication");
  } else {
    console.line("[*] Using guest token authentication");
  }
  auto answer = sendGraphQL(
      client, catalogue, GraphQLOperation::kAudioSpaceById,
      withCookies ? QueryAudience::kSignedIn : QueryAudience::kGuest,
      [&](const GraphQLQuery& query) -> Result<HttpRequest> {
        // Built and signed anew for each query handed in, so a repeat with a newly learned query
        // carries credentials too.
        HttpRequest lookup = spaceLookupRequest(endpoints, query, spaceID);
        if (auto signed_ = credentials.sign(lookup, client, endpoints, clock); !signed_) {
          return std::unexpected(signed_.error());
        }
        return lookup;
      },
      [&console](const HttpResponse& seen) { console.printf("GraphQL Status: {}\n", seen.status); });
  if (!answer) return std::unexpected(answer.error());

  auto graphQL = decodeGraphQLResponse(answer->body);
  if (!graphQL) return std::unexpected(graphQL.error());
  const AudioSpace& space = graphQL->data.audioSpace;
  if (!graphQL->errors.empty()) {
    if (space.metadata.empty()) return fail("GraphQL error: " + graphQL->errors.front().message);
    errorNotes.note("AudioSpaceById", graphQL->errors);
  }
  const SpaceMetadata& meta = space.metadata;
  console.printf("Space state: {}\n", meta.state);
  console.printf("is_space_available_for_replay: {}\n", meta.isSpaceAvailableReplay);

  const SpaceState state = spaceStateOf(meta.state);
  const bool live = state == SpaceState::kRunning;
  const bool ended = state == SpaceState::kEnded;
  // Judged before the stream address is looked at: an ended Space without a replay is refused even
  // when its record still names a stream.
  if (ended && !meta.isSpaceAvailableReplay) return fail("space ended and replay is disabled");
  if (meta.mediaKey.empty()) {
    // The status request needs a media key, so without one only a running Space whose record names
    // its stream can go on.
    if (live && !meta.streamURL.empty()) return SpaceInfo{meta.streamURL, space, LookupMode::kLive};
    return fail("no media_key found");
  }
  // This gives kLive even for an ended Space with a replay; kReplay comes only from the status
  // request below.
  if (!meta.streamURL.empty()) return SpaceInfo{meta.streamURL, space, LookupMode::kLive};

  HttpRequest status = streamStatusRequest(endpoints, meta.mediaKey);
  if (auto signed_ = credentials.sign(status, client, endpoints, clock); !signed_) {
    return std::unexpected(signed_.error());
  }
  auto statusAnswer = client.send(status);
  if (!statusAnswer) return std::unexpected(statusAnswer.error());
  console.printf("Stream API Status: {}\n", statusAnswer->status);
  auto stream = decodeStreamResponse(statusAnswer->body);
  if (!stream) return std::unexpected(stream.error());
  const std::string& playlist = stream->playlistAddress();
  if (playlist.empty()) return fail("no stream URL found");
  // A state other than ended counts as live here, "TimedOut" for instance.
  return SpaceInfo{playlist, space, ended ? LookupMode::kReplay : LookupMode::kLive};
}

}  // namespace tarnwick
