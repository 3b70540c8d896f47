#pragma once
// Where tests find their data: the repository's own fixtures and the shared outside test data.

#include <cstdlib>
#include <filesystem>

namespace rk::testing {

// The repository's root folder.
inline std::filesystem::path source_root() { return RK_SOURCE_ROOT; }

// The outside test data: RK_TESTDATA when set, otherwise ../shared/testdata beside the
// repository.
inline std::filesystem::path shared_testdata() {
  if (const char* dir = std::getenv("RK_TESTDATA"); dir && *dir) return dir;
  return source_root().parent_path() / "shared" / "testdata";
}

}  // namespace rk::testing
