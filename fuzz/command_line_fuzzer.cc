// Command lines come from users and scripts: words are separated by NUL bytes in the input.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/tarnwick_commands.h"
#include "cli/command_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  // No NUL follows the last word, so it is added here: the bytes `a`, NUL, `b` give two words, and
  // a trailing NUL gives an empty last word. Empty input gives no words, not one empty one.
  if (size > 0) args.push_back(std::move(word));

  tarnwick::Settings settings;
  // Stands in for both operations, so a valid line records and lists nothing.
  const auto done = [](const tarnwick::Settings&) { return tarnwick::CommandOutcome::kSucceeded; };
  auto root = tarnwick::makeCommandTree(settings, done, done);
  std::ostringstream out, err;
  (void)tarnwick::cli::execute(*root, args, out, err);
  return 0;
}
