/*
 * Gives a test its own directory on disk, created on construction and removed on destruction, with
 * helpers that write and read whole files in it.
 */
#pragma once
// A fresh temporary folder for one test, and helpers to point the preference folder at it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/scoped_env.h"

namespace rk::app::testing {

class TestFolder {
 public:
  TestFolder() {
    // There is a current test only while one is running, so the folder must be created inside a
    // test or its fixture, not as a global.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps parallel runs of the same test apart.
    path_ = std::filesystem::temp_directory_path() /
            ("rk-app-core-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
             info->name());
    // Clears what an earlier process with the same id may have left behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    // The overload with an error code does not throw on a failed removal, which would end the
    // program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the directory while the original still uses it.
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& file, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the function returns.
  std::ofstream(file, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

using rk::testing::ScopedEnv;

}  // namespace rk::app::testing
