// "Set default…" of the settings window: the desktop entry written, then xdg-mime (a stand-in
// first on PATH, recording its arguments) asked to make it the default for the viewer's types;
// an entry that cannot be written leaves xdg-mime alone.

#include "rk-app/shell/desktop_registration.h"

#include <gtest/gtest.h>

#include <fstream>

#include "rk-app-core/engine/test_folder.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MakeViewerDefault, WritesTheEntryThenAsksXdgMimeForEveryType) {
  testing::TestFolder dir;
  const fs::path bin = dir / "bin", record = dir / "args";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-mime") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                  << record.string() << "'\n";
  fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  rk::testing::ScopedEnv on_path("PATH", path.c_str());
  rk::testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
  rk::testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());

  make_viewer_default();
  EXPECT_TRUE(fs::exists(dir / "data" / "applications" / "LumoraViewer.desktop"));
  const std::string args = read_text(record);
  EXPECT_TRUE(args.starts_with("default\nLumoraViewer.desktop\nimage/jpeg\nimage/png\n")) << args;
  EXPECT_NE(args.find("\nvideo/x-matroska\n"), std::string::npos) << args;
  EXPECT_TRUE(args.ends_with("\ninode/directory\n")) << args;

  // "applications" is a file: no entry, and xdg-mime is not asked.
  fs::remove(record);
  rk::testing::ScopedEnv other_data("XDG_DATA_HOME", (dir / "blocked").c_str());
  fs::create_directories(dir / "blocked");
  std::ofstream(dir / "blocked" / "applications") << "in the way";
  make_viewer_default();
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace rk::app
