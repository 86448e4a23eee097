// Sealing small secrets (the sign-in token) so that only the same user on the same machine can
// read them back, and writing files that only their owner may open.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick::platform {

// Encrypts and authenticates `plain` with a secret that belongs to the current user. The
// result is binary and never starts with "{" or a blank.
Result<std::string> sealForUser(std::string_view plain);

// Opens what sealForUser made; fails when the data was changed or sealed by another user or
// on another machine.
Result<std::string> unsealForUser(std::string_view sealed);

// Creates or replaces `file` whole with `data`, readable and writable by its owner only. The
// old content stays until the new one is complete.
Status writePrivateFile(const std::filesystem::path& file, std::string_view data);

}  // namespace tarnwick::platform
