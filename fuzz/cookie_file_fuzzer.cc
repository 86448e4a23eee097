// Cookie files are exported by browsers and extensions of every kind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "service/cookie_file.h"

namespace {

// The reader takes a file name, so every input passes through one file of this process,
// removed when the run ends.
struct CookieFile {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tarnwick-fuzz-cookies-" + std::to_string(::getpid()) + ".txt"))
                         .string();
  ~CookieFile() { std::filesystem::remove(path); }
};

const std::string& cookieFilePath() {
  static const CookieFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(cookieFilePath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)tarnwick::parseNetscapeCookies(cookieFilePath());
  return 0;
}
