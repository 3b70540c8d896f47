#pragma once
// Where a media file lives: a file on disk, or a member inside an archive.

#include <filesystem>
#include <string>
#include <variant>

namespace rk::source {

struct ArchiveEntryLocation {
  std::filesystem::path archive;  // the archive file
  std::string entry;              // the member's normalised name
  bool operator==(const ArchiveEntryLocation&) const = default;
};

using MediaLocation = std::variant<std::filesystem::path, ArchiveEntryLocation>;

// Path("/a/b.srt") or ArchiveEntry { archive: "/a.zip", entry: "x/b.srt" }.
std::string media_location_debug(const MediaLocation& location);

}  // namespace rk::source
