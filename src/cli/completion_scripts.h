// The shell scripts that `completion <shell>` prints. Each asks the program itself for
// candidates through the hidden completion request (see completion.h).
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::cli {

enum class Shell { kBash, kZsh, kFish, kPowerShell };

std::string completionScript(Shell shell, std::string_view program, bool withDescriptions);

}  // namespace tarnwick::cli
