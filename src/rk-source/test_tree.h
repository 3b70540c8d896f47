#pragma once
// A temporary folder tree that tests fill with files, folders and links; removed afterwards.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace rk::source::testing {

class TestTree {
 public:
  TestTree() {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("rk-source-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~TestTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TestTree(const TestTree&) = delete;
  TestTree& operator=(const TestTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(const std::string& rel) const { return root_ / rel; }

  std::filesystem::path file(const std::string& rel, const std::string& content = "x") const {
    const auto path = root_ / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::filesystem::path dir(const std::string& rel) const {
    const auto path = root_ / rel;
    std::filesystem::create_directories(path);
    return path;
  }
  // A symbolic link at rel pointing to target (relative to the link's folder or absolute).
  std::filesystem::path link(const std::string& target, const std::string& rel) const {
    const auto path = root_ / rel;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
    return path;
  }
  // A named pipe at rel: opening it for reading blocks until a writer comes.
  std::filesystem::path fifo(const std::string& rel) const {
    const auto path = root_ / rel;
    std::filesystem::create_directories(path.parent_path());
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return path;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace rk::source::testing
