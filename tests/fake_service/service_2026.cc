/*
 * Derives playlist key tags, stream addresses, keys, IVs and encrypted chunks from a Space's
 * script and a chunk's sequence number. Nothing is stored between calls except a constant
 * rendition table, so a tag, a key answer and a chunk produced by separate requests agree because
 * they repeat the same calculation. The tags and the cipher step share chunkEncrypted, keyIndex
 * and chunkIv; changing the pattern in only one place would leave clients unable to decrypt.
 */
#include "fake_service/service_2026.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "fake_service/service_answers.h"

namespace fake {
namespace {

constexpr std::size_t kBlock = 16;

bool mixed(const SpaceScript& space) { return space.encryption == "aes128Mixed"; }
bool explicitIv(const SpaceScript& space) { return space.encryption == "aes128"; }

// Mixed encryption rotates its key with every encrypted run of two chunks.
int keyIndex(const SpaceScript& space, int sequence) { return mixed(space) ? sequence / 4 : 0; }

// Iterating as unsigned char keeps bytes above 127 from turning negative, so each byte gives
// exactly two digits.
std::string hex(const std::string& bytes) {
  std::string text;
  for (unsigned char byte : bytes) text += fmt::format("{:02x}", byte);
  return text;
}

std::string keyTag(const SpaceScript& space, int sequence) {
  if (space.encryption == "sampleAes") {
    return "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key_0\","
           "KEYFORMAT=\"com.apple.streamingkeydelivery\",KEYFORMATVERSIONS=\"1\"\n";
  }
  std::string tag =
      fmt::format("#EXT-X-KEY:METHOD=AES-128,URI=\"key_{}.bin\"", keyIndex(space, sequence));
  // Without an IV attribute, an HLS client uses the chunk's media sequence number, which is what
  // chunkIv produces for the other AES-128 mode.
  if (explicitIv(space)) tag += ",IV=0x" + hex(chunkIv(space, sequence));
  return tag + "\n";
}

}  // namespace

const std::vector<VideoRendition>& videoRenditions() {
  // Deliberately unsorted: the highest bandwidth stands in the middle, so taking the first or last
  // entry does not find the best one.
  static const std::vector<VideoRendition> renditions = {
      {320, 180, 400000, "v180/"}, {640, 360, 900000, "v360/"}, {160, 90, 200000, "v90/"}};
  return renditions;
}

std::string playlistPrefix(const SpaceScript& space) {
  return space.addressForm == "prefixed" ? "tw_" : "";
}

std::string streamAddress(const SpaceScript& space, const std::string& host,
                          const std::string& playlistUri) {
  // The prefix belongs to the file name, so it comes after the folder in either address form.
  const std::string name = playlistPrefix(space) + playlistUri;
  std::string address;
  if (space.addressForm == "transcode" || space.addressForm == "transcodeOnly") {
    address = fmt::format("https://{}/Transcoding/v1/hls/{}/{}{}", host, space.id, kReEncodedFolder,
                          name);
  } else {
    address = fmt::format("https://{}/media/{}/{}", host, space.id, name);
  }
  if (space.addressForm == "wrapped") {
    return fmt::format(
        "https://{}/i/live_video_stream/authorized_status/1755000000000/LIVE_PUBLIC/{}?url={}",
        host, space.mediaKey, address);
  }
  return address;
}

bool chunkEncrypted(const SpaceScript& space, int sequence) {
  if (space.encryption.empty()) return false;
  // Mixed mode alternates runs of two: chunks 0 and 1 are clear, 2 and 3 encrypted, 4 and 5 clear
  // again.
  return !mixed(space) || (sequence / 2) % 2 == 1;
}

std::string keyTagsBefore(const SpaceScript& space, int sequence, int first) {
  if (space.encryption.empty()) return "";
  if (explicitIv(space)) return keyTag(space, sequence);  // every chunk its own IV
  // A key tag holds until the next one, so a single tag at the first listed chunk covers the whole
  // playlist.
  if (!mixed(space)) return sequence == first ? keyTag(space, sequence) : "";
  const bool encrypted = chunkEncrypted(space, sequence);
  // The first listed chunk always gets a tag, since the client has not seen earlier ones. With
  // first = 3, chunk 3 names key_0, 4 says NONE, 5 gets nothing and 6 names key_1. Keys change
  // only across a clear run, so comparing the encrypted state is enough.
  if (sequence != first && encrypted == chunkEncrypted(space, sequence - 1)) return "";
  return encrypted ? keyTag(space, sequence) : "#EXT-X-KEY:METHOD=NONE\n";
}

std::string chunkKey(const SpaceScript& space, int sequence) {
  // The key depends only on the Space id and key index, so chunks 2 and 3 of a mixed Space share
  // one. std::hash is only guaranteed stable within one run, so don't store these keys as expected
  // values.
  const std::size_t seed = std::hash<std::string>{}(space.id) + 7919 * keyIndex(space, sequence);
  std::string key(kBlock, '\0');
  for (std::size_t i = 0; i < kBlock; ++i) key[i] = static_cast<char>((seed >> (i % 8)) + 37 * i);
  return key;
}

std::string chunkIv(const SpaceScript& space, int sequence) {
  std::string iv(kBlock, '\0');
  if (explicitIv(space)) {
    for (std::size_t i = 0; i < kBlock; ++i) iv[i] = static_cast<char>(sequence * 29 + 11 * i);
  } else {  // RFC 8216: the media sequence number, big-endian
    for (std::size_t i = 0; i < 4; ++i) {
      // Fills from the last byte backwards: sequence 258 ends in the bytes 1, 2 and the rest stay
      // zero.
      iv[kBlock - 1 - i] = static_cast<char>(static_cast<unsigned>(sequence) >> (8 * i));
    }
  }
  return iv;
}

std::string encryptedChunk(const SpaceScript& space, int sequence, const std::string& bytes) {
  if (!chunkEncrypted(space, sequence)) return bytes;
  const std::string key = chunkKey(space, sequence), iv = chunkIv(space, sequence);
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
      EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // CBC padding adds between 1 and 16 bytes, so one spare block is enough: 30 bytes become 32, and
  // 32 become 48.
  std::string out(bytes.size() + kBlock, '\0');
  int written = 0, last = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  auto* to = reinterpret_cast<unsigned char*>(out.data());
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_EncryptUpdate(context.get(), to, &written, in, static_cast<int>(bytes.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), to + written, &last) != 1) {
    throw std::runtime_error("fake service: cannot encrypt a chunk");
  }
  // Update writes whole blocks and Final the padded rest; their sum is the true length.
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

std::optional<HttpAnswer> keyAnswer(const SpaceScript& space, std::string_view name) {
  if (!name.starts_with("key_") || !name.ends_with(".bin") || space.encryption.empty()) {
    return std::nullopt;
  }
  int index = 0;
  // sscanf reports success once the number is read, whatever follows it, so the suffix is checked
  // separately above.
  if (std::sscanf(std::string(name).c_str(), "key_%d.bin", &index) != 1 || index < 0) {
    return std::nullopt;
  }
  if (space.keyAnswer == "notFound") {
    return HttpAnswer{404, "text/plain; charset=utf-8", "Not Found\n"};
  }
  // Turns the key index back into a sequence that keyIndex maps to it: index 1 gives 4, and 4 / 4
  // is 1. Outside mixed mode every index yields the same key.
  std::string key = chunkKey(space, mixed(space) ? index * 4 : 0);
  if (space.keyAnswer == "wrongLength") key.pop_back();
  return HttpAnswer{200, "application/octet-stream", std::move(key)};
}

std::string videoMasterPlaylist(const std::string& variantName) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-INDEPENDENT-SEGMENTS\n";
  // The audio-only variant first and with the most bandwidth: never to be preferred.
  text += fmt::format("#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"mp4a.40.2\"\n{}{}\n",
                      kAudioOnlyFolder, variantName);
  for (const VideoRendition& rendition : videoRenditions()) {
    // Each variant address is relative, the rendition's folder plus the shared playlist name, as
    // in v360/ followed by variantName.
    text += fmt::format(
        "#EXT-X-STREAM-INF:BANDWIDTH={},RESOLUTION={}x{},CODECS=\"avc1.42c01e,mp4a.40.2\"\n{}{}\n",
        rendition.bandwidth, rendition.width, rendition.height, rendition.folder, variantName);
  }
  return text;
}

}  // namespace fake
