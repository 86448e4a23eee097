// Every JSON answer of the service goes through one of these decoders.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/records.h"
#include "service/space_lookup.h"
#include "testing/scripted_http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  const std::string body(reinterpret_cast<const char*>(data), size);

  if (auto lookup = decodeGraphQLResponse(body)) {
    (void)toSidecarJson(lookup->data.audioSpace);
    // The answer is updated from the very body it was decoded from, so its fields are already
    // filled.
    applyGraphQLUpdate(body, *lookup);
  }
  // This update starts from a default record and runs even when the body did not decode above, so
  // it also meets bodies the decoder refused.
  GraphQLResponse kept;
  applyGraphQLUpdate(body, kept);
  (void)toSidecarJson(kept.data.audioSpace);

  if (auto stream = decodeStreamResponse(body)) (void)stream->playlistAddress();
  (void)decodeSearchResponse(body);

  testing::ScriptedHttpClient client;
  client.on("", 200, body);
  (void)getGuestToken(client);
  return 0;
}
