#pragma once
// OpenedSource, the value every open ends in, and the opening of an explicit list of paths.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rk-source/item_source.h"

namespace rk::source {

struct OpenedSource {
  // The folder the items belong to: the listed folder, the parent of an explicit list's first
  // path, the archive file, or "." when there is none.
  std::filesystem::path folder = ".";
  // The folder whose listing produced the items; present only for a folder listing. Relisting
  // and switching recursive listing work only while it is present.
  std::optional<std::filesystem::path> listed_folder;
  SourceHandle source;
  std::uint64_t start_index = 0;  // the item to show first
  bool recursive = false;
  // Archive members that would be items but are larger than the most a source reads in one
  // piece (kMaxEntryBytes), so they were left out; the user is told.
  std::uint64_t left_out_for_size = 0;
  // The archive ends early or is damaged after the items it shows (the reader's words, for
  // stderr): what was read before the damage is shown, and the user is told.
  std::optional<std::string> damage;
};

enum class OpenMode : std::uint8_t {
  Folder = 0,   // list a folder on the scan worker, with an optional focus
  List = 1,     // an explicit list of paths, opened at once
  Archive = 2,  // open an archive on the archive-open worker
};

struct OpenPlan {
  OpenMode mode = OpenMode::List;
  bool recursive = false;
  std::vector<std::filesystem::path> paths;
  std::optional<std::filesystem::path> focus;  // the file to show first
};

// An explicit list (mode List): keeps the media paths in the given order (folders are not
// expanded) that are no FIFO, socket or device, hides Live Photo companions, starts at the
// focus. When none is left, the first path given is the one item, so that its load says why it
// is not shown (named_files.h); only a list of no path at all is empty.
OpenedSource open_start_source(const OpenPlan& plan, bool show_archives);

// Wraps an already ordered list of media paths (a scan's snapshot or final result).
OpenedSource make_opened_source(std::vector<std::filesystem::path> items,
                                const std::optional<std::filesystem::path>& focus,
                                std::filesystem::path folder,
                                std::optional<std::filesystem::path> listed_folder, bool recursive);

// Folder ".", no listed folder, no items: the first source while a worker opens the real one.
OpenedSource empty_start_source();

// Position of the first path equal (component by component) to focus; 0 without one.
std::uint64_t focus_index(const std::vector<std::filesystem::path>& items,
                          const std::optional<std::filesystem::path>& focus);

}  // namespace rk::source
