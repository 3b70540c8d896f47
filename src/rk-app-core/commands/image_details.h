#pragma once
// A still image's entry of the media details: its EXIF fields and its size, from its bytes read
// whole. The Details page has it read on a one-shot thread "rk-image-details" that answers over
// its own channel, as a video's probe does (../playback/media_details.h), and the frame tick
// receives it: a large file, or one on slow storage, never stalls the window.
//
//   PendingProbe job = spawn_image_details(source, item, deck, name);  // the Details page
//   MediaDetails details = read_image_details(*source, item);          // on this thread
//
// The thread touches only its arguments and the shared, thread-safe ItemSource.

#include <cstdint>
#include <string>

#include "rk-app-core/playback/media_details.h"
#include "rk-source/item_source.h"

namespace rk::app {

// The entry from the item's bytes: its EXIF fields (none without EXIF) and the number of bytes
// as its size; no rows and the state Unreadable when the bytes cannot be read.
MediaDetails read_image_details(const rk::source::ItemSource& source, std::uint64_t item);

// Starts the thread that reads the entry; its answer arrives on the receiver.
PendingProbe spawn_image_details(rk::source::SourceHandle source, std::uint64_t item,
                                 std::uint64_t deck, std::string name);

}  // namespace rk::app
