#pragma once
// The children of a folder that the folder tree and the next / previous folder search know: its
// sub-folders and, when asked, its archive files.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace rk::source {

struct ChildContainer {
  enum class Kind : std::uint8_t { Folder = 0, Archive = 1 };
  Kind kind = Kind::Folder;
  std::filesystem::path path;  // the listed folder joined with the entry's name
  bool operator==(const ChildContainer&) const = default;
};

// One directory read (not recursive), sorted by file name in the name order, folders and
// archives mixed. Names starting with '.' (hidden on Linux) and symbolic links are skipped;
// files count only with include_archives and an archive extension. A folder that cannot be read
// gives an empty list. Runs on worker threads; shares nothing.
std::vector<ChildContainer> list_child_containers(const std::filesystem::path& folder,
                                                  bool include_archives);

}  // namespace rk::source
