// Windows: the data protection API in the current user's scope, and files replaced whole.
// The token file lies in the working directory and inherits its access list; the seal is what
// keeps other users out.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h first: the crypto header needs its types (and brings the data protection API).
#include <wincrypt.h>

#include <fstream>
#include <random>

#include "base/file_path.h"
#include "platform/data_seal.h"
#include "platform/windows_error-win32.h"

namespace tarnwick::platform {
namespace {

DATA_BLOB blobOf(std::string_view data) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(data.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(data.data()));
  return blob;
}

// Copies the output blob and frees it.
std::string takeBlob(DATA_BLOB& blob) {
  std::string data(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  LocalFree(blob.pbData);
  return data;
}

}  // namespace

Result<std::string> sealForUser(std::string_view plain) {
  DATA_BLOB in = blobOf(plain);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"Tarnwick token", nullptr, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return fail(lastErrorText("cannot seal the data"));
  }
  return takeBlob(out);  // a DPAPI blob starts with its version, 01 00 00 00
}

Result<std::string> unsealForUser(std::string_view sealed) {
  DATA_BLOB in = blobOf(sealed);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    // What the system says then (a bad data code) names no cause a user can act on.
    return fail(lastErrorText(
        "cannot open the seal: the file is damaged, or was sealed by another user or machine"));
  }
  return takeBlob(out);
}

Status writePrivateFile(const std::filesystem::path& file, std::string_view data) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::filesystem::path staging = file;
  staging += L".tmp" + std::to_wstring(random());
  {
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) {
      out.close();
      DeleteFileW(staging.c_str());
      return fail("write " + pathText(file) + ": cannot write the file");
    }
  }
  if (!MoveFileExW(staging.c_str(), file.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string error = lastErrorText("rename to " + pathText(file));
    DeleteFileW(staging.c_str());
    return fail(error);
  }
  return {};
}

}  // namespace tarnwick::platform
