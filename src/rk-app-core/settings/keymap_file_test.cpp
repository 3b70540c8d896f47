/*
 * Runs the loader and saver on real files and compares the chord lists, the printed lines and what
 * is left on disk. Some tests hand load_keymap_from a path and collect its messages. The others
 * point XDG_CONFIG_HOME at the test folder, so that keymap_path, load_keymap and save_keymap all
 * resolve to LumoraViewer/keymap.toml inside it.
 */
#include "rk-app-core/settings/keymap_file.h"

#include <gtest/gtest.h>

#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/settings/keymap_toml.h"
#include "rk-app-core/settings/test_chords.h"

namespace rk::app {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TestFolder;
using testing::write_file;

using testing::keys;

// Overwrites the folder's keymap.toml, so one folder can serve several loads. Messages are
// appended to printed, so an empty check at the end of a test covers all its loads.
Keymap load(const TestFolder& folder, const std::string& text, std::vector<std::string>& printed) {
  write_file(folder / "keymap.toml", text);
  return load_keymap_from(folder / "keymap.toml", printed);
}

TEST(KeymapFileTest, MissingOrEmptyFilesGiveTheDefaultsSilently) {
  TestFolder folder;
  std::vector<std::string> printed;
  // The missing file has to be tried first, because the next step creates an empty one.
  EXPECT_EQ(load_keymap_from(folder / "keymap.toml", printed), default_keymap());
  EXPECT_EQ(load(folder, "", printed), default_keymap());
  EXPECT_TRUE(printed.empty());
}

TEST(KeymapFileTest, AFileTheReaderCannotUseIsKeptBeforeTheNextSave) {
  struct Case {
    std::string text;
    std::string first_line;  // what is printed before the copy is named
  };
  // The unclosed table header spoils the whole text, so even the next line's key is not applied
  // and the defaults stand.
  const Case cases[] = {
      {"[keys\nnext = 1", "Lumora Viewer keymap: ignoring config (parse error: "},
  };
  for (const Case& c : cases) {
    TestFolder folder;
    std::vector<std::string> printed;
    EXPECT_EQ(load(folder, c.text, printed), default_keymap());
    ASSERT_EQ(printed.size(), 2u) << c.text;
    // Only the beginning is compared; the parser's own description follows it.
    EXPECT_TRUE(printed[0].starts_with(c.first_line)) << printed[0];
    EXPECT_EQ(printed[1], "Lumora Viewer keymap: the file as it was is kept as " +
                              (folder / "keymap.toml.bad").string());
    EXPECT_EQ(testing::read_text(folder / "keymap.toml.bad"), c.text);
  }
}

// Bytes that are not UTF-8 text cost only their comment or their line; the rest of the file
// applies, and the file as it was is kept before the shortcut editor's next save.
TEST(KeymapFileTest, BytesThatAreNotTextCostOnlyTheirLine) {
  TestFolder folder;
  std::vector<std::string> printed;
  const std::string text =
      "# caf\xE9\n"
      "[keys]\n"
      "next = \"N\"\n"
      "prev = \"\xFF\"\n"
      "fullscreen = [\"F11\"] # pl\xE9in \xE9cran\n";
  const Keymap keymap = load(folder, text, printed);
  EXPECT_EQ(keymap.bindings(Action::Next), keys({"N"}));
  EXPECT_EQ(keymap.bindings(Action::Prev), keys({"Backspace"}));
  EXPECT_EQ(keymap.bindings(Action::Fullscreen), keys({"F", "F11"}));
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "Lumora Viewer keymap: the comment on line 1 is not UTF-8 text and is "
                         "left out",
                         "Lumora Viewer keymap: line 4 is not UTF-8 text and is left out",
                         "Lumora Viewer keymap: the comment on line 5 is not UTF-8 text and is "
                         "left out",
                         "Lumora Viewer keymap: the file as it was is kept as " +
                             (folder / "keymap.toml.bad").string(),
                     }));
  // The copy holds the original bytes, including those that were left out of the text.
  EXPECT_EQ(read_text(folder / "keymap.toml.bad"), text);
}

TEST(KeymapFileTest, CraftedFilePrintsItsLinesAndRestoresExpectedChords) {
  TestFolder folder;
  std::vector<std::string> printed;
  // One file with many kinds of mistake. Action names are case-sensitive, so "Next" is unknown;
  // the number 3 inside prev's array is skipped without a message; zoom_in has the wrong type and
  // keeps its default chords.
  const Keymap keymap = load(folder,
                             "[keys]\n"
                             "next = \"Backspace\"\n"
                             "prev = [\"Backspace\", 3]\n"
                             "zoom_in = 5\n"
                             "Next = \"N\"\n"
                             "pan_left = [\"Left\"]\n"
                             "pan_right = \"J\"\n"
                             "fullscreen = [\"F11\"]\n"
                             "slideshow = [\"Cmd+Return\", \"numpad 5\"]\n",
                             printed);
  // The messages do not follow the file's order: slideshow is written last but reported before
  // zoom_in. The shared chord comes at the end, as it is found once the lists are complete.
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "Lumora Viewer keymap: unknown action \"Next\" ignored",
                         "Lumora Viewer keymap: slideshow: unrecognized key \"numpad 5\"",
                         "Lumora Viewer keymap: zoom_in: expected a key string or array of strings",
                         "Lumora Viewer keymap: key Backspace bound to both next and prev "
                         "(keeping next)",
                     }));
  EXPECT_EQ(keymap.bindings(Action::Next), keys({"Backspace"}));
  // prev still lists Backspace although the chord runs next; losing a chord does not remove it
  // from the list.
  EXPECT_EQ(keymap.bindings(Action::Prev), keys({"Backspace"}));
  EXPECT_EQ(keymap.bindings(Action::ZoomIn), keys({"=", "NumpadAdd"}));
  // Plain Left still pans left and Shift+Left is free, so the shifted chord is added.
  EXPECT_EQ(keymap.bindings(Action::PanLeft), keys({"Left", "Shift+Left"}));
  EXPECT_EQ(keymap.bindings(Action::PanRight), keys({"J"}));  // Right no longer pans
  EXPECT_EQ(keymap.action_for_chord(keys({"Shift+Right"})[0]), std::nullopt);
  EXPECT_EQ(keymap.bindings(Action::Fullscreen), keys({"F", "F11"}));
  // "Return" is stored under the key's canonical name, and the unknown key costs only its own
  // entry.
  EXPECT_EQ(keymap.bindings(Action::Slideshow), keys({"Cmd+Enter"}));
  EXPECT_EQ(keymap.action_for_chord(keys({"F"})[0]), Action::Fullscreen);
}

TEST(KeymapFileTest, BareFReturnsOnlyWhenFreeAndFullscreenHasChords) {
  TestFolder folder;
  std::vector<std::string> printed;
  // An explicitly empty list stays empty, although F is free here.
  EXPECT_TRUE(
      load(folder, "[keys]\nfullscreen = []\n", printed).bindings(Action::Fullscreen).empty());
  // fullscreen is cut down to F11 in the same file; otherwise F would stand in two lists and bring
  // a warning.
  const Keymap taken =
      load(folder, "[keys]\nfullscreen = [\"F11\"]\nfolder_tree = \"F\"\n", printed);
  EXPECT_EQ(taken.bindings(Action::Fullscreen), keys({"F11"}));
  EXPECT_EQ(taken.action_for_chord(keys({"F"})[0]), Action::FolderTree);
  EXPECT_TRUE(printed.empty());
}

TEST(KeymapFileTest, EditedKeymapSurvivesSaveAndRestart) {
  TestFolder folder;
  const ScopedEnv config("XDG_CONFIG_HOME", folder.path().c_str());
  EXPECT_EQ(keymap_path(), folder / "LumoraViewer" / "keymap.toml");
  // Nothing has been saved yet, so this is the start without a file.
  EXPECT_EQ(load_keymap(), default_keymap());

  Keymap edited = default_keymap();
  // The defaults F, F11, Alt+Enter become Ctrl+F, F11: F is replaced and the third chord is
  // dropped, which leaves F free.
  edited.set_binding(Action::Fullscreen, 0, keys({"Ctrl+F"})[0]);
  ASSERT_TRUE(save_keymap(edited));
  EXPECT_EQ(read_text(folder / "LumoraViewer" / "keymap.toml"), keymap_to_toml(edited));
  // The restart puts the free bare F back in front.
  EXPECT_EQ(load_keymap().bindings(Action::Fullscreen), keys({"F", "Ctrl+F", "F11"}));
}

TEST(KeymapFileTest, FailedSaveLeavesTheOldFileIntact) {
  TestFolder folder;
  const ScopedEnv config("XDG_CONFIG_HOME", folder.path().c_str());
  const auto file = folder / "LumoraViewer" / "keymap.toml";
  ASSERT_TRUE(save_keymap(default_keymap()));
  const std::string before = read_text(file);
  // A directory under the temporary file's name stops the save from writing there, and keymap.toml
  // must not have been touched by then.
  std::filesystem::create_directory(folder / "LumoraViewer" / "keymap.toml.tmp");
  Keymap edited = default_keymap();
  // The edit makes the new text differ from the old, so a file overwritten in spite of the failure
  // would be noticed.
  edited.remove_binding(Action::Next, 0);
  EXPECT_FALSE(save_keymap(edited));
  EXPECT_EQ(read_text(file), before);
}

// keymap.toml kept as a link by a dotfile manager: a save writes the file the link names and the
// link stays a link, also when that file does not exist yet; the next start reads the edit.
TEST(KeymapFileTest, ASaveThroughALinkKeepsTheLink) {
  for (const bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "a link to the user's file" : "a dangling link");
    TestFolder folder;
    const ScopedEnv config("XDG_CONFIG_HOME", folder.path().c_str());
    std::filesystem::create_directories(folder / "LumoraViewer");
    std::filesystem::create_directories(folder / "dotfiles");
    const auto kept = folder / "dotfiles" / "keymap.toml";
    // In the second round this is skipped, so the link names a file that the save has to create.
    if (target_exists) write_file(kept, "[keys]\nnext = \"N\"\n");
    const auto link = folder / "LumoraViewer" / "keymap.toml";
    // A relative target is resolved from the link's own folder, so this leads from LumoraViewer to
    // the file in dotfiles.
    std::filesystem::create_symlink("../dotfiles/keymap.toml", link);

    Keymap edited = default_keymap();
    edited.set_binding(Action::Fullscreen, 0, keys({"Ctrl+F"})[0]);
    ASSERT_TRUE(save_keymap(edited));
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    // The link's text must be unchanged too; a link rewritten to an absolute path would fail here.
    EXPECT_EQ(std::filesystem::read_symlink(link), "../dotfiles/keymap.toml");
    EXPECT_EQ(read_text(kept), keymap_to_toml(edited));
    // The temporary file must be gone from both places it could have been made: beside the link
    // and beside the file it names.
    EXPECT_FALSE(std::filesystem::exists(folder / "LumoraViewer" / "keymap.toml.tmp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "dotfiles" / "keymap.toml.tmp"));
    EXPECT_EQ(load_keymap().bindings(Action::Fullscreen), keys({"F", "Ctrl+F", "F11"}));
  }
}

TEST(KeymapFileTest, NoPreferenceFolderMeansDefaultsAndNoSave) {
  const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  // By the XDG convention the configuration folder falls back to one under HOME, so both variables
  // are taken away. Loading then returns the defaults, and saving reports an error.
  const ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(load_keymap(), default_keymap());
  EXPECT_FALSE(save_keymap(default_keymap()));
}

}  // namespace
}  // namespace rk::app
