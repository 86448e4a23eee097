// Media segments may start with an ID3v2 tag that must not reach the audio stream.
#pragma once

#include <string_view>

namespace tarnwick {

// `data` without one leading ID3v2 tag; `data` itself when there is no whole tag in front.
// The result views the same buffer: nothing is copied.
std::string_view stripID3Tags(std::string_view data);

}  // namespace tarnwick
