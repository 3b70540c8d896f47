// "Set default…" of the settings window: the desktop entry written, then xdg-mime (a stand-in
// first on PATH, recording its arguments) asked to make it the default for the viewer's file
// types, never for folders; what it did in the toast's words; an entry that cannot be written
// leaves xdg-mime alone and says why.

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

TEST(MakeViewerDefault, WritesTheEntryThenAsksXdgMimeForEveryFileTypeButFolders) {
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

  const DefaultViewerResult result = make_viewer_default();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (std::vector<std::string_view>{"images", "archives", "videos"}));
  EXPECT_EQ(default_viewer_toast(result), "Default viewer for images, archives and videos");
  // Folders are neither listed by the entry nor claimed by the default.
  const std::string entry = read_text(dir / "data" / "applications" / "LumoraViewer.desktop");
  EXPECT_EQ(entry.find("inode/directory"), std::string::npos) << entry;
  const std::string args = read_text(record);
  EXPECT_TRUE(args.starts_with("default\nLumoraViewer.desktop\nimage/jpeg\nimage/png\n")) << args;
  EXPECT_NE(args.find("\napplication/zip\n"), std::string::npos) << args;
  EXPECT_TRUE(args.ends_with("\nvideo/3gpp2\n")) << args;
  EXPECT_EQ(args.find("inode/directory"), std::string::npos) << args;

  // "applications" is a file: no entry, xdg-mime is not asked, and the toast says why.
  fs::remove(record);
  rk::testing::ScopedEnv other_data("XDG_DATA_HOME", (dir / "blocked").c_str());
  fs::create_directories(dir / "blocked");
  std::ofstream(dir / "blocked" / "applications") << "in the way";
  const DefaultViewerResult blocked = make_viewer_default();
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(default_viewer_toast(blocked).starts_with("Set default failed: mkdir "))
      << default_viewer_toast(blocked);
}

TEST(DefaultViewerToast, NamesTheKindsTakenOrWhyNone) {
  const struct {
    DefaultViewerResult result;
    std::string toast;
  } cases[] = {
      {std::vector<std::string_view>{"images", "archives", "videos"},
       "Default viewer for images, archives and videos"},
      {std::vector<std::string_view>{"images", "videos"}, "Default viewer for images and videos"},
      {std::vector<std::string_view>{"images"}, "Default viewer for images"},
      {std::unexpected(std::string("xdg-mime: No such file or directory (os error 2)")),
       "Set default failed: xdg-mime: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_viewer_toast(c.result), c.toast);
}

}  // namespace
}  // namespace rk::app
