// Cookie files are exported by browsers and extensions of every kind.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "service/cookie_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
  (void)tarnwick::readNetscapeCookies(file, "cookies.txt");
  return 0;
}
