/*
 * Tests how a list of paths becomes an OpenedSource: what is kept, in which order, where it starts
 * and which folder it reports. Most cases use made-up paths, since the names decide there; the
 * refusal test builds real files because a FIFO shows only in the file's type. The Live Photo
 * tests call the pairing functions directly.
 */
#include "rk-source/opened_source.h"

#include <gtest/gtest.h>

#include "rk-source/media_names.h"
#include "rk-source/named_files.h"
#include "rk-source/test_tree.h"

namespace rk::source {
namespace {

using Paths = std::vector<std::filesystem::path>;

// Reads the names through the source itself, so the tests see what the viewer would be given, not
// the list that went in.
std::vector<std::string> names_of(const OpenedSource& opened) {
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < opened.source->len(); ++i) {
    names.emplace_back(opened.source->item_name(i));
  }
  return names;
}

OpenPlan list_plan(Paths paths, std::optional<std::filesystem::path> focus = std::nullopt) {
  return OpenPlan{OpenMode::List, false, std::move(paths), std::move(focus)};
}

TEST(StartSource, ExplicitListsKeepTheirOrder) {
  const auto opened = open_start_source(list_plan({"/p/b.jpg", "/p/a.jpg"}), false);
  EXPECT_EQ(names_of(opened), (std::vector<std::string>{"b.jpg", "a.jpg"}));
  EXPECT_EQ(opened.start_index, 0u);
  EXPECT_EQ(opened.folder, "/p");
  EXPECT_FALSE(opened.listed_folder.has_value());
  EXPECT_FALSE(opened.recursive);

  // The doubled slash still finds the second item, because the focus is matched by component and
  // not as a string.
  const auto focused = open_start_source(list_plan({"/p/b.jpg", "/p/a.jpg"}, "/p//a.jpg"), false);
  EXPECT_EQ(focused.start_index, 1u);
}

TEST(StartSource, WhatAListKeeps) {
  struct Case {
    Paths paths;
    bool show_archives;
    std::vector<std::string> names;
  };
  // The photo rows fix the pairing rule: a .mov or .qt is hidden beside a photo of the same folder
  // and stem, whatever the case, Ä and ä included. An .mp4 or a movie in another folder stays.
  // ".jpg" is dropped because a leading dot starts a hidden name, not an extension.
  const Case cases[] = {
      {{"/p/sub1", "/p/x.jpg"}, false, {"x.jpg"}},  // folders are not expanded
      {{"/p/photo.jpg", "/p/photo.mov"}, false, {"photo.jpg"}},
      {{"/p/PHOTO.JPG", "/p/photo.Mov"}, false, {"PHOTO.JPG"}},
      {{"/p/photo.jpg", "/p/photo.mp4"}, false, {"photo.jpg", "photo.mp4"}},
      {{"/p/photo.jpg", "/q/photo.mov"}, false, {"photo.jpg", "photo.mov"}},
      {{"/p/\xC3\x84pfel.heic", "/p/\xC3\xA4PFEL.qt"}, false, {"\xC3\x84pfel.heic"}},
      {{"/p/.jpg", "/p/noext", "/p/dot.", "/p/x.jpg"}, false, {"x.jpg"}},
      {{"/p/archive.cbz", "/p/x.jpg"}, false, {"x.jpg"}},
      {{"/p/archive.cbz", "/p/x.jpg"}, true, {"archive.cbz", "x.jpg"}},
  };
  for (const auto& c : cases) {
    const auto opened = open_start_source(list_plan(c.paths), c.show_archives);
    EXPECT_EQ(names_of(opened), c.names) << c.paths.front();
    // Holds even where the first path was dropped, as with /p/sub1, because the folder comes from
    // the list as given.
    EXPECT_EQ(opened.folder, "/p");
  }
}

// A list of nothing the viewer shows keeps its first named file, whose load then says why; a
// FIFO is told by its type, never opened (the read would wait for a writer).
TEST(StartSource, AListOfNothingShownKeepsItsFirstFileToSayWhy) {
  const testing::TestTree tree;
  tree.file("a.png");
  tree.file("notes.txt");
  tree.file("split.7z.001");
  tree.file("comic.cb7");
  // The name alone would pass as a picture, so only the type check can refuse it.
  tree.fifo("pipe.png");
  // When a list holds nothing to show, only its first file is kept: comic.cb7 is dropped although
  // it is refused for the same reason as split.7z.001.
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> kept;
  } cases[] = {
      {{"notes.txt"}, {"notes.txt"}},
      {{"split.7z.001", "comic.cb7"}, {"split.7z.001"}},
      {{"pipe.png"}, {"pipe.png"}},
      {{"pipe.png", "a.png"}, {"a.png"}},  // left out beside what is shown
      {{"notes.txt", "a.png"}, {"a.png"}},
  };
  for (const auto& c : cases) {
    Paths paths;
    for (const auto& name : c.names) paths.push_back(tree / name);
    const auto opened = open_start_source(list_plan(paths), false);
    EXPECT_EQ(names_of(opened), c.kept) << c.names.front();
    // The kept file is read only when it is one the viewer shows.
    for (std::uint64_t i = 0; i < opened.source->len(); ++i) {
      // a.png is the one file here that passes both the name and the type check, so each other
      // kept item must carry the refusal text.
      const bool refused = c.kept[i] != "a.png";
      EXPECT_EQ(refused_item_text(*opened.source, i),
                refused ? std::optional(not_viewable_text(c.kept[i])) : std::nullopt);
    }
  }
  EXPECT_EQ(not_viewable_text("notes.txt"), "Not a picture, video or archive: notes.txt");
}

TEST(StartSource, FolderOfTheList) {
  // A bare name has no parent folder to report, so the default "." remains.
  EXPECT_EQ(open_start_source(list_plan({"a.jpg"}), false).folder, ".");
  const auto empty = open_start_source(list_plan({}), false);
  EXPECT_EQ(empty.folder, ".");
  EXPECT_TRUE(empty.source->is_empty());
  EXPECT_EQ(empty.start_index, 0u);

  const auto start = empty_start_source();
  EXPECT_EQ(start.folder, ".");
  EXPECT_FALSE(start.listed_folder.has_value());
  EXPECT_TRUE(start.source->is_empty());
}

TEST(LivePhotos, TheFocusIsNeverHidden) {
  const Paths both{"/p/photo.jpg", "/p/photo.mov"};
  // The same pair gives both results: with the movie as focus nothing is hidden, without a focus
  // the movie goes.
  EXPECT_EQ(hide_live_photo_companions(both, std::filesystem::path("/p/photo.mov")), both);
  EXPECT_EQ(hide_live_photo_companions(both, std::nullopt), Paths{"/p/photo.jpg"});

  PairingKeySet keys;
  keys.insert(*pairing_key("/p/IMG_1.HEIC"));
  // The key made from IMG_1.HEIC matches img_1.MOV, so it ignores the extension, the case and the
  // doubled slash. The extension is still checked apart from the key, as the .mp4 below shows.
  EXPECT_TRUE(is_live_photo_motion(std::nullopt, keys, "/p//img_1.MOV"));
  EXPECT_FALSE(is_live_photo_motion(std::nullopt, keys, "/p/img_1.mp4"));
  EXPECT_FALSE(is_live_photo_motion(std::nullopt, keys, "/p/img_2.mov"));
  // A name that is not valid UTF-8 has no key and so can never pair; callers must test the result
  // before using it.
  EXPECT_FALSE(pairing_key("/p/\xFF.mov").has_value());
}

TEST(MakeOpenedSource, StartsAtTheFocus) {
  const auto opened =
      make_opened_source({"/d/a.jpg", "/d/b.jpg"}, std::filesystem::path("/d/b.jpg"), "/d",
                         std::filesystem::path("/d"), true);
  EXPECT_EQ(opened.start_index, 1u);
  EXPECT_EQ(opened.listed_folder, std::filesystem::path("/d"));
  EXPECT_TRUE(opened.recursive);
  // A focus that has gone from the list falls back to the first item instead of failing.
  EXPECT_EQ(make_opened_source({"/d/a.jpg"}, std::filesystem::path("/d/gone.jpg"), "/d",
                               std::nullopt, false)
                .start_index,
            0u);
}

}  // namespace
}  // namespace rk::source
