#include "record/stream_playlist.h"

#include <fmt/format.h>

#include "service/stream_address.h"

namespace tarnwick {
namespace {

// Enough to remember every address one recording meets; a hostile stream cannot grow it.
constexpr std::size_t kAddressesRemembered = 64;

template <typename Map>
void bound(Map& map) {
  if (map.size() >= kAddressesRemembered) map.clear();
}

}  // namespace

Result<Playlist> StreamPlaylistReader::fetch(const std::string& address) {
  HttpRequest request{.url = address};
  addCookies(request, cookies_);
  auto answer = client_.send(request);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->succeeded()) {
    return fail(fmt::format("playlist answered with HTTP status {}", answer->status));
  }
  return readPlaylist(answer->body);
}

Result<StreamPlaylist> StreamPlaylistReader::readFollowingMaster(const std::string& address) {
  if (auto known = followed_.find(address); known != followed_.end()) {
    auto media = fetch(known->second.address);
    if (media && !media->master) {
      return StreamPlaylist{known->second.address, std::move(*media), known->second};
    }
    followed_.erase(known);  // the master is read again, next time at the latest
    if (!media) return std::unexpected(media.error());
  }
  auto playlist = fetch(address);
  if (!playlist) return std::unexpected(playlist.error());
  if (!playlist->master) return StreamPlaylist{address, std::move(*playlist), std::nullopt};

  VariantChoice choice = chooseVariant(*playlist, address, endpoints_);
  if (choice.refused > 0) {
    say(fmt::format("[!] {} variant{} of the master playlist refused: {}", choice.refused,
                    choice.refused == 1 ? "" : "s", choice.refusal));
  }
  if (!choice.chosen) return fail("not a media playlist");
  ChosenVariant& chosen = *choice.chosen;
  auto media = fetch(chosen.address);
  if (!media) return std::unexpected(media.error());
  // A master that names another master is not followed further.
  if (media->master) return fail("not a media playlist");
  bound(followed_);
  followed_[address] = chosen;
  return StreamPlaylist{chosen.address, std::move(*media), std::move(chosen)};
}

Result<StreamPlaylist> StreamPlaylistReader::read(const std::string& streamAddress) {
  auto unwrapped = unwrapStreamAddress(streamAddress, endpoints_);
  if (!unwrapped) {
    say("[!] " + unwrapped.error().message());
    return std::unexpected(unwrapped.error());
  }
  const std::optional<std::string> original = originalChunksAddress(*unwrapped);
  if (!original) return readFollowingMaster(*unwrapped);
  const auto decided = originalsFound_.find(*unwrapped);
  if (decided != originalsFound_.end() && !decided->second) return readFollowingMaster(*unwrapped);
  auto read = readFollowingMaster(*original);
  // Once the originals have answered, a failure is a failed poll: the recording never switches
  // to chunks of another encoding half-way.
  if (read || decided != originalsFound_.end()) {
    if (read) {
      bound(originalsFound_);
      originalsFound_[*unwrapped] = true;
    }
    return read;
  }
  bound(originalsFound_);
  originalsFound_[*unwrapped] = false;
  say("[!] The original chunks cannot be had (" + read.error().message() +
      "); recording the service's re-encoding of the audio");
  return readFollowingMaster(*unwrapped);
}

void StreamPlaylistReader::say(const std::string& line) {
  if (console_ == nullptr || said_.contains(line)) return;
  bound(said_);
  said_.insert(line);
  console_->printf("{}\n", line);
}

bool streamHasVideo(HttpClient& client, const CookieTable& cookies,
                    const ServiceEndpoints& endpoints, const std::string& streamAddress) {
  StreamPlaylistReader reader(client, cookies, endpoints, nullptr);
  auto read = reader.read(streamAddress);
  return read && read->variant && read->variant->video;
}

}  // namespace tarnwick
