// Output names come from the command line and from the Space's title and host names.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "naming/output_path.h"
#include "naming/slug.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::naming;
  // One input is cut into five texts in this order; reordering them changes what a saved input
  // means.
  FuzzedDataProvider input(data, size);
  const std::string output = input.ConsumeRandomLengthString();
  const std::string cwd = input.ConsumeRandomLengthString();
  const std::string title = input.ConsumeRandomLengthString();
  const std::string creator = input.ConsumeRandomLengthString();
  const std::string screenName = input.ConsumeRemainingBytesAsString();

  const PathParts parts = splitExtension(output);
  // Splitting must lose nothing: the two parts joined give back the name byte for byte.
  if (parts.base + parts.extension != output) std::abort();

  const std::string slug = sanitizeFilename(title);
  // Even an empty title must yield a name, of at most 200 bytes.
  if (slug.empty() || slug.size() > 200) std::abort();
  for (const char c : slug) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) std::abort();
  }

  (void)cleanPath(output);
  (void)makeAbsolute(output, cwd);
  // A name ending in `x` makes the check below report one collision: std::exchange returns true on
  // its first call and false after that, so later names count as free.
  bool taken = !output.empty() && output.back() == 'x';
  const OutputChoice choice = settleOutputPath(
      output, cwd, title, creator, screenName,
      [&](const std::string&) { return std::exchange(taken, false); },
      [] { return std::string("20250131-235959"); });
  (void)partialOutputPath(choice.path);
  (void)liveChatPath(choice.path);
  return 0;
}
