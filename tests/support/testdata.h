#pragma once
// Where tests find their data: the repository's own fixtures and the shared outside test data.

#include <filesystem>

namespace rk::testing {

// The repository's root folder.
inline std::filesystem::path source_root() { return RK_SOURCE_ROOT; }

// The outside test data beside the repository (../shared/testdata).
inline std::filesystem::path shared_testdata() {
  return source_root().parent_path() / "shared" / "testdata";
}

}  // namespace rk::testing
