#pragma once
// What the inspector's Details page reads of the core besides the media details: the message of
// the displayed item's failed decode, an owned copy made for the item displayed now. The Text and
// Describe pages read the core's current_image_text and current_description.
//
// Main thread only, like the failure set it reads.

#include <string>

namespace rk::app {

struct AppCore;

// The stored decode-failure message of the displayed item ("unsupported format", "corrupt image:
// ..."), empty when its decode has not failed or nothing is displayed.
std::string displayed_decode_error(const AppCore& core);

}  // namespace rk::app
