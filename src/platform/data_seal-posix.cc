// POSIX: AES-256-GCM under a random per-user key kept owner-only in the user's data directory
// ($XDG_DATA_HOME/tarnwick, else ~/.local/share/tarnwick).
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/data_seal.h"
#include "platform/small_file.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;

// Sealed layout: magic, nonce, tag, ciphertext. The magic is also the associated data, so a
// changed header fails the check like changed ciphertext does.
constexpr std::string_view kMagic = "TWSEAL1\n";
// AES-256 takes a 32-byte key; readKey also requires the key file to be exactly this long.
constexpr std::size_t kKeySize = 32;
// Twelve bytes is GCM's default nonce length in OpenSSL, so neither direction sets a length on its
// context. Another size would need that call in both.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr const char* kKeyFileName = "token.key";

using Key = std::array<unsigned char, kKeySize>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The caller passes the error code in, so it can save errno before clean-up calls overwrite it.
std::string systemError(const std::string& what, int code) {
  return what + ": " + std::strerror(code);
}

Result<fs::path> userDataDirectory() {
  // An empty or relative XDG_DATA_HOME is ignored: with "data" there and HOME=/home/u the result
  // is /home/u/.local/share/tarnwick.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return fs::path(xdg) / "tarnwick";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    return fail("no data directory for the token key: neither XDG_DATA_HOME nor HOME is set");
  }
  return fs::path(home) / ".local" / "share" / "tarnwick";
}

// Missing parents get the default permissions and only the last directory is made with 0700.
// EEXIST counts as success, since an earlier run or another program may have made it.
Status makeOwnerOnlyDirectory(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir.parent_path(), error);
  if (error) return fail(dir.parent_path().string() + ": " + error.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(systemError("mkdir " + dir.string(), errno));
  }
  return {};
}

Result<Key> readKey(const fs::path& file) {
  auto bytes = readSmallRegularFile(file, kKeySize);
  if (!bytes) return fail(bytes.error().error);
  // The size must match before the memcpy, which reads 32 bytes from the buffer whatever the file
  // held.
  if (bytes->size() != kKeySize) return fail(file.string() + ": the token key is damaged");
  Key key{};
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

// The user's key, made on first use. Two programs making it at once agree on one: the file is
// created exclusively under a temporary name and linked into place only when complete.
Result<Key> userKey(bool create) {
  auto dir = userDataDirectory();
  if (!dir) return std::unexpected(dir.error());
  const fs::path file = *dir / kKeyFileName;
  // Without `create` the read error goes straight back to the caller. With it, every failed read
  // goes on to the creation steps, a damaged key included; link() then finds the name taken, and
  // the last readKey reports the damage instead of the key being replaced.
  if (auto key = readKey(file); key || !create) return key;

  if (auto made = makeOwnerOnlyDirectory(*dir); !made) return std::unexpected(made.error());
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return fail("cannot get random bytes for the token key");
  }
  const std::string keyBytes(reinterpret_cast<const char*>(key.data()), key.size());
  const fs::path staging = *dir / (std::string(kKeyFileName) + ".new");
  if (auto written = writePrivateFile(staging, keyBytes); !written) {
    return std::unexpected(written.error());
  }
  // link() refuses to replace: whoever linked first owns the key, and everyone reads theirs.
  const bool linked = ::link(staging.c_str(), file.c_str()) == 0;
  const int linkError = errno;
  ::unlink(staging.c_str());
  // EEXIST means a key file is already there, which the read below picks up; other link errors end
  // the call.
  if (!linked && linkError != EEXIST) return fail(systemError("link " + file.string(), linkError));
  // Reads the file back instead of returning the local `key`, which differs from the stored one
  // when another program linked first. Data sealed with the local one could never be opened again.
  return readKey(file);
}

}  // namespace

// Output is the 8-byte magic, 12-byte nonce, 16-byte tag and then the ciphertext, so 100 bytes of
// input become 136.
Result<std::string> sealForUser(std::string_view plain) {
  auto key = userKey(/*create=*/true);
  if (!key) return std::unexpected(key.error());
  // A fresh nonce for each seal: the key stays the same between calls, and GCM loses its
  // protection when a nonce repeats under one key.
  std::array<unsigned char, kNonceSize> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
    return fail("cannot get random bytes for the seal");
  }
  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Ciphertext and tag share this buffer. For 100 bytes of input, 0 to 99 hold the ciphertext and
  // 100 to 115 the tag.
  std::string cipher(plain.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(cipher.data());
  int length = 0, tail = 0;
  // The order matters: key and nonce, then the magic as associated data (null output), then the
  // text, and the tag only after the final step. The text's update overwrites the `length` left by
  // the magic's.
  const bool ok =
      context &&
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce.data()) ==
          1 &&
      EVP_EncryptUpdate(context.get(), nullptr, &length,
                        reinterpret_cast<const unsigned char*>(kMagic.data()),
                        static_cast<int>(kMagic.size())) == 1 &&
      EVP_EncryptUpdate(context.get(), out, &length,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(context.get(), out + length, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + plain.size()) == 1;
  if (!ok) return fail("cannot seal the data");
  std::string sealed(kMagic);
  sealed.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  // The tag goes ahead of the ciphertext, so unsealForUser finds each part at a fixed offset and
  // takes the rest as ciphertext.
  sealed.append(cipher, plain.size(), kTagSize);
  sealed.append(cipher, 0, plain.size());
  return sealed;
}

Result<std::string> unsealForUser(std::string_view sealed) {
  // At least 36 bytes are needed, which is an empty text sealed; the fixed offsets below rely on
  // it.
  if (!sealed.starts_with(kMagic) || sealed.size() < kMagic.size() + kNonceSize + kTagSize) {
    return fail("the data is not sealed");
  }
  // Never makes a key here: a new random one could not open data sealed earlier.
  auto key = userKey(/*create=*/false);
  if (!key) return fail(Error::wrap("cannot open the seal: ", key.error()));
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + kMagic.size());
  // A copy, because the OpenSSL control call takes a non-const pointer and `sealed` is read-only.
  std::string tag(sealed.substr(kMagic.size() + kNonceSize, kTagSize));
  const std::string_view cipher = sealed.substr(kMagic.size() + kNonceSize + kTagSize);

  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string plain(cipher.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int length = 0, tail = 0;
  // Mirrors the sealing order, with the expected tag set before the final step, which checks it.
  // `plain` is already filled by then but unverified, so it is returned only when every step
  // succeeded.
  const bool ok =
      context &&
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
      EVP_DecryptUpdate(context.get(), nullptr, &length,
                        reinterpret_cast<const unsigned char*>(kMagic.data()),
                        static_cast<int>(kMagic.size())) == 1 &&
      EVP_DecryptUpdate(context.get(), out, &length,
                        reinterpret_cast<const unsigned char*>(cipher.data()),
                        static_cast<int>(cipher.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), out + length, &tail) == 1;
  if (!ok) return fail("cannot open the seal: it was changed, or sealed by another user");
  return plain;
}

Status writePrivateFile(const fs::path& file, std::string_view data) {
  // mkostemp makes the file with mode 0600; the rename then replaces the old file at once.
  std::string staging = file.string() + ".XXXXXX";
  // Replaces the X's in `staging` with the name it chose, which the later unlink and rename use.
  // The name lies beside `file`, as rename() cannot cross file systems.
  const int fd = ::mkostemp(staging.data(), O_CLOEXEC);
  if (fd < 0) return fail(systemError("create " + file.string(), errno));
  std::size_t done = 0;
  // write() may take only part: if 60 of 100 bytes go out, the next round sends 40 from offset 60.
  // Empty data skips the loop and gives an empty file.
  while (done < data.size()) {
    const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      // Saved first, as close() and unlink() may change errno.
      const int code = errno;
      ::close(fd);
      ::unlink(staging.c_str());
      return fail(systemError("write " + file.string(), code));
    }
    done += static_cast<std::size_t>(wrote);
  }
  // Flushed before the rename, so the final name does not point to content that has yet to reach
  // the disk.
  int code = ::fsync(fd) == 0 ? 0 : errno;
  // The descriptor is closed even after a failed fsync, whose error is the one kept.
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code != 0) {
    ::unlink(staging.c_str());
    return fail(systemError("write " + file.string(), code));
  }
  if (::rename(staging.c_str(), file.c_str()) != 0) {
    const int renameError = errno;
    ::unlink(staging.c_str());
    return fail(systemError("rename to " + file.string(), renameError));
  }
  return {};
}

}  // namespace tarnwick::platform
