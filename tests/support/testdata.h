#pragma once
// Where tests find their data: the repository's own fixtures and the outside test data it
// carries in tests/data (real files made by other projects' tools; tests/data/README.md gives
// each folder's origin and licence).
//
// A fixture a test names must be there: outside_file and outside_folder fail the test, naming
// the file, when it is missing or empty, so a clone without its data never passes by skipping.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace rk::testing {

// The repository's root folder.
inline std::filesystem::path source_root() { return RK_SOURCE_ROOT; }

// The outside test data: tests/data of this checkout, or the folder RK_TESTDATA names.
inline std::filesystem::path outside_testdata() {
  if (const char* dir = std::getenv("RK_TESTDATA"); dir && *dir) return dir;
  return source_root() / "tests" / "data";
}

// A file of the outside test data (a path relative to it) that must exist and hold bytes.
inline std::filesystem::path outside_file(const std::filesystem::path& relative) {
  const std::filesystem::path path = outside_testdata() / relative;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) {
    ADD_FAILURE() << "missing test data file " << path << ": " << error.message();
  } else if (size == 0) {
    ADD_FAILURE() << "empty test data file " << path;
  }
  return path;
}

// A folder of the outside test data that must exist and hold at least one entry.
inline std::filesystem::path outside_folder(const std::filesystem::path& relative) {
  const std::filesystem::path path = outside_testdata() / relative;
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) {
    ADD_FAILURE() << "missing test data folder " << path;
  } else if (std::filesystem::directory_iterator(path, error) ==
             std::filesystem::directory_iterator()) {
    ADD_FAILURE() << "empty test data folder " << path;
  }
  return path;
}

}  // namespace rk::testing
