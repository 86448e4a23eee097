// Cookie files are exported by browsers and extensions of every kind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "service/cookie_file.h"

namespace {

const std::string& cookieFilePath() {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("tarnwick-fuzz-cookies-" + std::to_string(::getpid()) + ".txt"))
                                      .string();
  return path;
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
