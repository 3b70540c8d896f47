// Fuzz target: the Trash's info files read back ("[Trash Info]", Path= percent-encoded,
// DeletionDate= local time), as the viewer lists a trash folder and looks up what it trashed.
// The input is one info file in the home trash, or in the trash folder of another volume
// (.Trash-UID below its top), where a relative Path= is taken below the top. Whatever the file
// holds, nothing crashes and a listed entry has an absolute original path; each is looked up
// again by that path.
//
// Control byte: bit 0, the other volume's trash folder.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "fuzz_input.h"
#include "rk-platform/trash.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  rk::fuzz::FuzzInput in(data, size);
  const bool other_volume = in.byte() & 1;
  const fs::path base = rk::fuzz::scratch_folder() / "trash";
  const fs::path home_trash = base / "data" / "Trash";
  const fs::path folder = other_volume ? base / "volume" / ".Trash-1000" : home_trash;
  std::error_code error;
  fs::remove_all(base, error);
  fs::create_directories(folder / "info", error);
  fs::create_directories(folder / "files", error);
  const fs::path info = folder / "info" / "photo.jpg.trashinfo";
  (void)rk::fuzz::scratch_file(fs::relative(info, rk::fuzz::scratch_folder()).native(), in.rest());

  const rk::platform::Trash trash(home_trash);
  for (const rk::platform::TrashEntry& entry : trash.entries_in(folder)) {
    if (!entry.original_path.is_absolute() || entry.name != "photo.jpg") std::abort();
    (void)entry.trashed_file();
    (void)entry.info_file();
    (void)trash.find_entry(entry.original_path);
  }
  return 0;
}
