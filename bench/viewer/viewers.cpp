#include "viewers.h"

#include <X11/keysym.h>

#include <fstream>

namespace rk::bench {

namespace fs = std::filesystem;

namespace {

const std::string kGeometry = std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight);

// HOME and the XDG folders inside `home`, so that no viewer reads or writes the user's own.
Command with_home(std::vector<std::string> argv, const fs::path& home) {
  fs::create_directories(home / "config");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  return {std::move(argv),
          {{"HOME", home},
           {"XDG_CONFIG_HOME", home / "config"},
           {"XDG_CACHE_HOME", home / "cache"},
           {"XDG_DATA_HOME", home / "data"},
           {"XDG_RUNTIME_DIR", home / "run"}}};
}

std::vector<std::string> with_files(std::vector<std::string> argv, const FolderMade& folder) {
  for (const fs::path& f : folder.files) argv.push_back(f);
  return argv;
}

Command lumora(const Viewer& v, const FolderMade& folder, const fs::path& home) {
  return with_home({v.program, "--windowed", "--no-info", folder.folder}, home);
}

Command feh(const Viewer& v, const FolderMade& folder, const fs::path& home) {
  // -Z -. : zoom every picture to fit the fixed window; -S filename: name order.
  return with_home(
      {v.program, "-g", kGeometry, "-Z", "-.", "-S", "filename", "--no-menus", folder.folder},
      home);
}

Command nsxiv(const Viewer& v, const FolderMade& folder, const fs::path& home) {
  // -s f: fit; -b: no status bar. nsxiv opens the files it is given.
  return with_home(with_files({v.program, "-g", kGeometry, "-s", "f", "-b"}, folder), home);
}

Command imv(const Viewer& v, const FolderMade& folder, const fs::path& home) {
  Command command = with_home({v.program, "-s", "shrink", folder.folder}, home);
  fs::create_directories(home / "config" / "imv");
  std::ofstream(home / "config" / "imv" / "config")
      << "[options]\nwidth = " << kWindowWidth << "\nheight = " << kWindowHeight
      << "\noverlay = false\n";
  return command;
}

Command qimgv(const Viewer& v, const FolderMade& folder, const fs::path& home) {
  // Given its first file, qimgv shows it and steps through the folder.
  return with_home({v.program, folder.files.front()}, home);
}

Command mpv(const Viewer& v, const FolderMade& folder, const fs::path& home) {
  return with_home(with_files({v.program, "--geometry=" + kGeometry, "--image-display-duration=inf",
                               "--no-osc", "--osd-level=0", "--no-audio", "--really-quiet"},
                              folder),
                   home);
}

}  // namespace

std::vector<Viewer> viewers(const std::string& lumora_path) {
  return {
      {"lumora", lumora_path, XK_space, lumora}, {"feh", "feh", XK_Right, feh},
      {"nsxiv", "nsxiv", XK_n, nsxiv},           {"imv", "imv-x11", XK_Right, imv},
      {"qimgv", "qimgv", XK_Right, qimgv},       {"mpv", "mpv", XK_Return, mpv},
  };
}

}  // namespace rk::bench
