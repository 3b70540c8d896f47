#pragma once
// The viewers the benchmark runs, each started as a user would start it on a folder, in a
// 1280 x 800 window fitting the picture, with a fresh configuration of its own; and the key
// that shows the next picture in each.

#include <filesystem>
#include <string>
#include <vector>

#include "picture_folders.h"
#include "process.h"

namespace rk::bench {

inline constexpr int kWindowWidth = 1280, kWindowHeight = 800;

struct Viewer {
  std::string name;
  std::string program;     // looked for on the PATH (or a path)
  unsigned long next_key;  // keysym
  // The command for a folder; `home` is an empty folder the run's configuration lives in.
  Command (*command)(const Viewer&, const FolderMade&, const std::filesystem::path& home);
};

// Ours first, then the peers.
std::vector<Viewer> viewers(const std::string& lumora);

}  // namespace rk::bench
