#include "rk-app-core/settings/settings_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/settings/keymap_file.h"
#include "rk-app-core/settings/preference_toml.h"
#include "rk-app-core/settings/settings_toml.h"
#include "support/unprivileged.h"

namespace rk::app {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TestFolder;
using testing::write_file;

Settings changed() {
  Settings s;
  s.recursive = false;
  s.info_opacity = 33;
  s.last_folder = "/srv/photos";
  return s;
}

// The preference folder of the program, in a test folder.
struct PreferenceFolder {
  TestFolder folder;
  ScopedEnv config{"XDG_CONFIG_HOME", folder.path().c_str()};
  std::filesystem::path prefs = folder / "LumoraViewer";
  std::filesystem::path file = prefs / "settings.toml";
};

TEST(SettingsFileTest, SavesAndLoadsThroughTheFile) {
  PreferenceFolder home;
  EXPECT_EQ(load_settings().settings, Settings{});  // no file yet
  ASSERT_TRUE(save_settings(changed()));
  EXPECT_EQ(read_text(home.file), settings_to_toml(changed()));
  EXPECT_FALSE(std::filesystem::exists(home.prefs / "settings.toml.tmp"));
  const SettingsLoad again = load_settings();
  EXPECT_EQ(again.settings, changed());
  EXPECT_TRUE(again.printed.empty());
  EXPECT_FALSE(again.notice);
  EXPECT_TRUE(again.may_save);
}

// The good lines every bad file below carries besides its bad one.
constexpr std::string_view kGoodLines =
    "recursive = false\n"
    "start_speed = 3.0\n"
    "last_folder = \"/srv/photos\"\n";

bool holds_the_good_lines(const Settings& s) {
  return !s.recursive && s.start_speed == 3.0f && s.last_folder == "/srv/photos";
}

TEST(SettingsFileTest, ABadFileKeepsWhatReadsWellAndSaysWhatDidNot) {
  struct Case {
    std::string bad;                   // the line after the good ones
    std::vector<std::string> printed;  // what the load prints, less "Lumora Viewer settings: "
    bool good_lines_survive;
    bool copy_kept;  // settings.toml.bad holds the file as it was
  };
  const std::string file_at = "{file}";  // stands for the settings file's path
  const Case cases[] = {
      {"hold_delay_ms = \"long\"\n",
       {"hold_delay_ms (line 4): expected a whole number from 0 to 4294967295, found \"long\"; "
        "using the default"},
       true,
       false},
      {"info_opacity = 300\n",
       {"info_opacity (line 4): expected a whole number from 0 to 255, found 300; using the "
        "default"},
       true,
       false},
      {"hold_delay_ms = -5\n",
       {"hold_delay_ms (line 4): expected a whole number from 0 to 4294967295, found -5; using "
        "the default"},
       true,
       false},
      {"scale_mode = \"stretch\"\n",
       {"scale_mode (line 4): expected one of \"fit\", \"fill\", \"original\", found "
        "\"stretch\"; using the default"},
       true,
       false},
      // Cut short in the middle of a value.
      {"describe_prompt = \"Describe th",
       {"line 4 is not TOML (Error while parsing string: encountered end-of-file at line 4, "
        "column 31) and is left out",
        "{file} as it was is kept as {file}.bad"},
       true,
       true},
      // A string never closed: the reader stops at the end, then at its opening line.
      {"\"\"\"never closed\nrecursive = true\n",
       {"line 5 is not TOML (Error while parsing string: encountered end-of-file at line 5, "
        "column 18) and is left out",
        "line 4 is not TOML (Error while parsing string: encountered end-of-file at line 5, "
        "column 2) and is left out",
        "{file} as it was is kept as {file}.bad"},
       true,
       true},
      // More broken lines than are left out: nothing of it is trusted.
      {[] {
         std::string lines;
         for (std::size_t i = 0; i <= kMaxLinesLeftOut; ++i) lines += "= 1\n";
         return lines;
       }(),
       {"{file} is not TOML (Error while parsing root table: expected keys, tables, whitespace or "
        "comments, saw '=' at line 4, column 1); every setting takes its default",
        "{file} as it was is kept as {file}.bad"},
       false,
       true},
      // A byte that is not UTF-8 costs its line, its comment or its multi-line string alone.
      {"describe_model = \"caf\xE9\"\n",
       {"line 4 is not UTF-8 text and is left out", "{file} as it was is kept as {file}.bad"},
       true,
       true},
      {"# caf\xE9\n",
       {"the comment on line 4 is not UTF-8 text and is left out",
        "{file} as it was is kept as {file}.bad"},
       true,
       true},
      {"describe_prompt = \"\"\"Describe\nthe caf\xE9\n\"\"\"\n",
       {"lines 4 to 6 are not UTF-8 text and are left out",
        "{file} as it was is kept as {file}.bad"},
       true,
       true},
      // A Latin-1 file full of comments: all of them go, the first ones are named.
      {[] {
         std::string lines;
         for (std::size_t i = 0; i < kMaxLinesLeftOut + 4; ++i) lines += "# \xE0 la carte\n";
         return lines;
       }(),
       [] {
         std::vector<std::string> printed;
         for (std::size_t line = 4; line < 4 + kMaxLinesLeftOut; ++line) {
           printed.push_back(
               fmt::format("the comment on line {} is not UTF-8 text and is left out", line));
         }
         printed.push_back("4 more lines that are not UTF-8 text are left out");
         printed.push_back("{file} as it was is kept as {file}.bad");
         return printed;
       }(),
       true, true},
      // A broken sequence in a key, then a line TOML cannot read: each is left out on its own.
      {"info_\xC3pacity = 3\ninfo_opacity = = 3\n",
       {"line 4 is not UTF-8 text and is left out",
        "line 5 is not TOML (Error while parsing value: could not determine value type at line "
        "5, column 16) and is left out",
        "{file} as it was is kept as {file}.bad"},
       true,
       true},
  };
  for (const Case& c : cases) {
    PreferenceFolder home;
    std::filesystem::create_directories(home.prefs);
    const std::string original = std::string(kGoodLines) + c.bad;
    write_file(home.file, original);

    const SettingsLoad load = load_settings();
    std::vector<std::string> expected;
    for (std::string line : c.printed) {
      for (auto at = line.find(file_at); at != std::string::npos; at = line.find(file_at)) {
        line.replace(at, file_at.size(), home.file.string());
      }
      expected.push_back("Lumora Viewer settings: " + line);
    }
    EXPECT_EQ(load.printed, expected) << c.bad;
    EXPECT_EQ(holds_the_good_lines(load.settings), c.good_lines_survive) << c.bad;
    EXPECT_TRUE(load.may_save) << c.bad;
    EXPECT_EQ(std::filesystem::exists(home.prefs / "settings.toml.bad"), c.copy_kept) << c.bad;
    if (c.copy_kept) {
      EXPECT_EQ(read_text(home.prefs / "settings.toml.bad"), original);
      EXPECT_EQ(load.notice, "Settings file damaged: a copy is kept as settings.toml.bad");
    } else {
      EXPECT_FALSE(load.notice) << c.bad;
    }

    // The next save keeps what read well and puts the rest right; the kept copy stays.
    Settings next = load.settings;
    next.show_archives = false;
    ASSERT_TRUE(save_settings(next)) << c.bad;
    const SettingsLoad saved = load_settings();
    EXPECT_TRUE(saved.printed.empty()) << read_text(home.file);
    EXPECT_EQ(holds_the_good_lines(saved.settings), c.good_lines_survive) << c.bad;
    EXPECT_FALSE(saved.settings.show_archives);
    EXPECT_EQ(saved.settings.hold_delay_ms, Settings{}.hold_delay_ms);
    if (c.copy_kept) {
      EXPECT_EQ(read_text(home.prefs / "settings.toml.bad"), original);
    }
  }
}

TEST(SettingsFileTest, ASettingsFileKeptByALinkStaysALink) {
  // A dotfile manager's link: the save replaces the file it names, and a damaged one is kept
  // beside the link before that.
  PreferenceFolder home;
  std::filesystem::create_directories(home.prefs);
  std::filesystem::create_directories(home.folder / "dotfiles");
  const auto target = home.folder / "dotfiles" / "settings.toml";
  const std::string damaged = std::string(kGoodLines) + "info_opacity = = 3\n";
  write_file(target, damaged);
  std::filesystem::create_symlink("../dotfiles/settings.toml", home.file);

  const SettingsLoad load = load_settings();
  EXPECT_TRUE(holds_the_good_lines(load.settings));
  EXPECT_EQ(read_text(home.prefs / "settings.toml.bad"), damaged);
  ASSERT_TRUE(save_settings(load.settings));
  ASSERT_TRUE(std::filesystem::is_symlink(home.file));
  EXPECT_EQ(std::filesystem::read_symlink(home.file), "../dotfiles/settings.toml");
  EXPECT_EQ(read_text(target), settings_to_toml(load.settings));
  EXPECT_TRUE(holds_the_good_lines(load_settings().settings));
}

TEST(SettingsFileTest, AFileThatCannotBeKeptIsNeverReplaced) {
  PreferenceFolder home;
  std::filesystem::create_directories(home.prefs / "settings.toml.bad");  // no copy can go there
  write_file(home.file, "recursive = false\n\"\"\"never closed\n");
  const SettingsLoad load = load_settings();
  EXPECT_FALSE(load.may_save);
  EXPECT_EQ(load.notice, "Settings file damaged: changes won't be saved");
  ASSERT_FALSE(load.printed.empty());
  EXPECT_NE(load.printed.back().find("cannot keep a copy of " + home.file.string()),
            std::string::npos)
      << load.printed.back();
}

TEST(SettingsFileTest, AFileThatCannotBeReadIsLeftAsItIs) {
  namespace fs = std::filesystem;
  PreferenceFolder home;
  ASSERT_TRUE(save_settings(changed()));
  fs::permissions(home.file, fs::perms::owner_read | fs::perms::owner_write);
  // Another user's file, readable only by its owner; the load runs as that other user.
  const int code = rk::testing::run_unprivileged([&] {
    const SettingsLoad load = load_settings();
    if (load.may_save || load.settings != Settings{}) return 1;
    if (load.notice != "Settings file can't be read: changes won't be saved") return 2;
    if (load.printed.size() != 1 ||
        !load.printed[0].starts_with("Lumora Viewer settings: cannot read " + home.file.string() +
                                     " (open: Permission denied")) {
      return 3;
    }
    return 0;
  });
  if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "root could not be given up";
  EXPECT_EQ(code, 0);
}

// A preference file the user froze. The save's rename needs only the folder's permission, so the
// save itself refuses a file whose mode lets no one write it (root too, whom modes do not stop)
// and a file this user may not write; the file keeps its bytes and its mode.
TEST(SettingsFileTest, AFrozenPreferenceFileIsNeverReplaced) {
  namespace fs = std::filesystem;
  using Save = std::expected<void, PreferenceSaveError> (*)();
  struct File {
    const char* name;
    Save save;
  };
  const File files[] = {
      {"settings.toml", [] { return save_settings(changed()); }},
      {"keymap.toml",
       [] {
         Keymap edited = default_keymap();
         edited.remove_binding(Action::Next, 0);
         return save_keymap(edited);
       }},
  };
  const std::string before = "# the user's own\n";
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    {
      // Nobody may write it: refused whoever runs, root included.
      PreferenceFolder home;
      fs::create_directories(home.prefs);
      const fs::path file = home.prefs / f.name;
      write_file(file, before);
      const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
      fs::permissions(file, read_only);
      const auto failed = f.save();
      ASSERT_FALSE(failed);
      EXPECT_TRUE(failed.error().read_only);
      EXPECT_EQ(failed.error().file, file);
      EXPECT_EQ(read_text(file), before);
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, read_only);
      EXPECT_FALSE(fs::exists(home.prefs / (std::string(f.name) + ".tmp")));
    }
    if (::geteuid() != 0) continue;  // only root can give the file to another user
    {
      // Another user's file, writable by its owner alone, in a folder the saving user owns.
      PreferenceFolder home;
      fs::create_directories(home.prefs);
      const fs::path file = home.prefs / f.name;
      write_file(file, before);
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
      ASSERT_EQ(
          ::chown(home.prefs.c_str(), rk::testing::kUnprivilegedId, rk::testing::kUnprivilegedId),
          0);
      const int code = rk::testing::run_unprivileged([&] {
        const auto failed = f.save();
        if (failed) return 1;
        return failed.error().read_only ? 0 : 2;
      });
      if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "root could not be given up";
      EXPECT_EQ(code, 0) << "1: replaced, 2: refused for another reason";
      EXPECT_EQ(read_text(file), before);
      EXPECT_FALSE(fs::exists(home.prefs / (std::string(f.name) + ".tmp")));
    }
  }
}

TEST(SettingsFileTest, AFileFarTooLargeIsLeftAsItIs) {
  PreferenceFolder home;
  std::filesystem::create_directories(home.prefs);
  write_file(home.file, "recursive = false\n");
  std::filesystem::resize_file(home.file, 64 * 1024 * 1024);  // refused before it is read
  const SettingsLoad load = load_settings();
  EXPECT_EQ(load.settings, Settings{});
  EXPECT_FALSE(load.may_save);
  ASSERT_EQ(load.printed.size(), 1u);
  EXPECT_NE(load.printed[0].find("(file too large to read)"), std::string::npos) << load.printed[0];
}

TEST(SettingsFileTest, FailedSaveLeavesTheOldFileIntact) {
  PreferenceFolder home;
  ASSERT_TRUE(save_settings(changed()));
  const std::string before = read_text(home.file);

  // The temporary file cannot be created: a folder stands in its place.
  std::filesystem::create_directory(home.prefs / "settings.toml.tmp");
  Settings other = changed();
  other.info_opacity = 90;
  const auto failed = save_settings(other);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().file, home.file);
  EXPECT_EQ(read_text(home.file), before);
  std::filesystem::remove(home.prefs / "settings.toml.tmp");
  EXPECT_EQ(load_settings().settings, changed());
}

TEST(SettingsFileTest, AFolderWhereTheFileBelongsFailsTheSaveWithTheSystemsError) {
  PreferenceFolder home;
  std::filesystem::create_directories(home.file);
  EXPECT_EQ(load_settings().settings, Settings{});  // nothing there to lose
  const auto failed = save_settings(changed());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().file, home.file);
  EXPECT_EQ(failed.error().error.os_code(), EISDIR) << failed.error().error.text();
  EXPECT_TRUE(std::filesystem::is_directory(home.file));
}

TEST(SettingsFileTest, ALastFolderThatIsNotTextIsLeftOutAndTheRestSaved) {
  PreferenceFolder home;
  Settings latin1 = changed();
  latin1.last_folder = std::filesystem::path("/home/me/caf\xE9");
  ASSERT_TRUE(save_settings(latin1));
  Settings expected = changed();
  expected.last_folder.reset();
  EXPECT_EQ(load_settings().settings, expected);
}

TEST(SettingsFileTest, ReadOnlyFolderFailsTheSaveAndKeepsTheOldFile) {
  namespace fs = std::filesystem;
  PreferenceFolder home;
  const auto& prefs = home.prefs;
  const auto& file = home.file;
  ASSERT_TRUE(save_settings(changed()));
  const std::string before = read_text(file);

  // The user's own folder, made read-only; the save runs as that user.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(prefs.c_str(), rk::testing::kUnprivilegedId, rk::testing::kUnprivilegedId),
              0);
  }
  fs::permissions(prefs, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  const int code = rk::testing::run_unprivileged([&] {
    Settings other = changed();
    other.info_opacity = 90;
    return save_settings(other) ? 1 : 0;
  });
  fs::permissions(prefs, fs::perms::owner_all, fs::perm_options::add);
  if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "root could not be given up";
  EXPECT_EQ(code, 0) << "the save reported success";
  EXPECT_EQ(read_text(file), before);
  EXPECT_FALSE(fs::exists(prefs / "settings.toml.tmp"));
}

TEST(SettingsFileTest, UsesThePreferenceFolder) {
  TestFolder folder;
  const ScopedEnv config("XDG_CONFIG_HOME", folder.path().c_str());
  EXPECT_EQ(settings_path(), folder / "LumoraViewer" / "settings.toml");
  EXPECT_EQ(load_settings().settings, Settings{});
  ASSERT_TRUE(save_settings(changed()));  // creates the folder
  EXPECT_EQ(load_settings().settings, changed());

  // A plain file where the preference folder belongs: the save fails, the loaded value stays.
  std::filesystem::remove_all(folder / "LumoraViewer");
  write_file(folder / "LumoraViewer", "not a folder");
  EXPECT_FALSE(save_settings(changed()));
  EXPECT_EQ(read_text(folder / "LumoraViewer"), "not a folder");
}

TEST(SettingsFileTest, NoPreferenceFolderMeansDefaultsAndNoSave) {
  const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(settings_path(), std::nullopt);
  EXPECT_EQ(load_settings().settings, Settings{});
  const auto failed = save_settings(changed());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().file.empty());
}

}  // namespace
}  // namespace rk::app
