#pragma once
// The files the user names one by one (the launch paths, a later launch's, dropped or chosen
// files) and the one rule for reading an item's file: only a regular file whose name is a
// picture, video or archive the viewer reads is ever opened. A named file that is none of these
// is never left out without a word: opened by itself it is the one item, whose load fails with
// the refusal's text. A FIFO, socket or device is told by its type alone, never opened (opening
// a FIFO for reading waits for a writer).
//
// Any thread; reads file types only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rk-source/item_source.h"

namespace rk::source {

// The refusal of a named file, with its name: "Not a picture, video or archive: {}".
inline constexpr std::string_view kNotViewable = "Not a picture, video or archive: {}";
std::string not_viewable_text(std::string_view name);

// A name of the listing's (is_media_path, archives included) on a file that is no FIFO, socket
// or device. A path whose type cannot be read counts by its name alone (reading it says why).
bool is_viewable_file(const std::filesystem::path& path);

// The refusal's text for an item of source that is a file on disk the viewer must not read;
// none for every other item (archive members, viewable files).
std::optional<std::string> refused_item_text(const ItemSource& source, std::uint64_t item);

}  // namespace rk::source
