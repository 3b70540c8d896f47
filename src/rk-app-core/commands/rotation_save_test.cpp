// Saving a view rotation into JPEG files whose EXIF ExifTool wrote, and undoing it: the turn
// table, every byte outside the EXIF segment kept, the maker note kept, the refusals and the
// failures that leave the file as it was.

#include "rk-app-core/commands/rotation_save.h"

#include <gtest/gtest.h>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-decode/exif_fields.h"
#include "rk-decode/exif_test_fixtures.h"
#include "rk-decode/jpeg_orientation_patch.h"
#include "support/unprivileged.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using rk::decode::testing::ExifFixture;
using testing::CommandRig;

struct TurnCase {
  const char* what;
  ExifFixture exif;
  std::uint8_t turns;
  const char* saved;   // ExifTool's reading after the save
  const char* undone;  // and after the undo
};

TEST(RotationSave, TheTurnTableOverExifToolFilesAndUndo) {
  const TurnCase cases[] = {
      {"orientation 1, one turn", {1, false, false}, 1, "6", "1"},
      {"orientation 6, three turns", {6, true, true}, 3, "1", "6"},
      {"mirrored 2, one turn", {2, false, false}, 1, "7", "2"},
      {"mirrored 5, two turns", {5, false, false}, 2, "7", "5"},
      {"EXIF without the tag, one turn", {std::nullopt, true, true}, 1, "6", "1"},
      {"no EXIF, one turn", {}, 1, "6", "1"},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestFolder folder;
    const fs::path jpeg = rk::decode::testing::exiftool_jpeg(folder.path(), "IMG_0042.JPG", c.exif);
    const auto before = rk::decode::testing::file_bytes(jpeg);
    CommandRig rig(testing::opened_paths({jpeg}, folder.path()));
    AppCore& core = rig.core;
    rig.show(0, 64, 48);
    core.item_rotations[0] = c.turns;
    ASSERT_TRUE(core.can_save_rotation());
    const auto content = core.content_gen;
    core.run_action(Action::SaveRotation);
    EXPECT_EQ(core.toast->text, "Saved rotation");
    EXPECT_EQ(core.toast->icon, ToastIcon::Saved);
    EXPECT_EQ(rk::decode::testing::exiftool_value(jpeg, "Orientation"), c.saved);
    const auto after = rk::decode::testing::file_bytes(jpeg);
    EXPECT_EQ(rk::decode::testing::outside_exif_segment(after),
              rk::decode::testing::outside_exif_segment(before));
    if (c.exif.maker_note) {
      EXPECT_EQ(rk::decode::testing::command_output("exiftool -b -MakerNotes " + jpeg.string()),
                rk::decode::testing::kMakerNote);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
              c.exif.maker_note ? 2 : 1)
        << "no working copy is left (beside the fixture's maker note file)";
    // Shown again from the file: no view rotation, the picture as it looked before the save.
    EXPECT_FALSE(core.item_rotations.contains(0));
    EXPECT_FALSE(core.can_save_rotation());
    EXPECT_GT(core.content_gen, content);
    ASSERT_TRUE(core.displayed_info.has_value());
    const bool upright_is_tall = std::stoi(c.saved) >= 5;  // 5..8 swap the stored 64 x 48
    EXPECT_EQ(core.displayed_info->full_width, upright_is_tall ? 48u : 64u);

    ASSERT_EQ(core.undo_stack.size(), 1u);
    EXPECT_EQ(undo_menu_label(core.undo_stack.back()), "Undo Rotate IMG_0042.JPG");
    core.run_action(Action::Undo);
    EXPECT_EQ(core.toast->text, "Rotation undone");
    EXPECT_EQ(rk::decode::testing::exiftool_value(jpeg, "Orientation"), c.undone);
    if (c.exif.orientation) {
      EXPECT_EQ(rk::decode::testing::file_bytes(jpeg), before);
    }
  }
}

// The Orientation row of the Details page and of "Copy Image Details", as the file says.
std::string orientation_row(const std::vector<InfoRow>& rows) {
  for (const InfoRow& row : rows) {
    const auto* pair = std::get_if<InfoPair>(&row);
    if (pair && pair->label == "Orientation") return "Orientation: " + pair->value;
  }
  return "no Orientation row";
}
std::string file_orientation_row(const fs::path& jpeg) {
  for (const auto& [tag, value] : rk::decode::exif_fields(rk::decode::testing::file_bytes(jpeg))) {
    if (tag == "Orientation") return "Orientation: " + value;
  }
  return "no Orientation row";
}

// The open Details page and the details copy read the file again after a save and after its
// undo, instead of the Orientation they read before.
TEST(RotationSave, TheDetailsFollowTheSaveAndTheUndo) {
  testing::TestFolder folder;
  const fs::path jpeg =
      rk::decode::testing::exiftool_jpeg(folder.path(), "a.jpg", {1, true, false});
  CommandRig rig(testing::opened_paths({jpeg}, folder.path()));
  AppCore& core = rig.core;
  rig.show(0, 64, 48);
  core.run_action(Action::FullExif);
  // The page asks for the file's fields at a tick, and shows the read's answer.
  const auto page_read = [&] {
    testing::tick_at(core, core.frame_time);
    ASSERT_TRUE(core.media_probe_job) << "the page did not ask";
    testing::tick_until(core, [&] { return !core.media_probe_job; });
  };
  ASSERT_NO_FATAL_FAILURE(page_read());
  const std::string upright = file_orientation_row(jpeg);
  ASSERT_EQ(orientation_row(core.details_panel_rows()), upright);

  const auto copied = [&] {
    core.shell_requests.clear();
    core.run_action(Action::CopyImageDetails);
    const auto* copy = testing::last_text_copy(core);
    return copy ? copy->text : std::string("no copy");
  };
  core.run_action(Action::RotateCw);
  core.run_action(Action::SaveRotation);
  ASSERT_EQ(core.toast->text, "Saved rotation");
  ASSERT_NO_FATAL_FAILURE(page_read());
  const std::string turned = file_orientation_row(jpeg);
  ASSERT_NE(turned, upright);
  EXPECT_EQ(orientation_row(core.details_panel_rows()), turned);
  EXPECT_NE(copied().find(turned), std::string::npos);

  core.run_action(Action::Undo);
  ASSERT_EQ(core.toast->text, "Rotation undone");
  ASSERT_NO_FATAL_FAILURE(page_read());
  EXPECT_EQ(orientation_row(core.details_panel_rows()), upright);
  EXPECT_NE(copied().find(upright), std::string::npos);
}

TEST(RotationSave, RefusalsChangeNothing) {
  struct Refusal {
    const char* name;
    bool has_path;
    std::uint8_t turns;
    const char* toast;
  };
  const Refusal refusals[] = {
      {"photo.jpg", true, 0, "No rotation to save"},
      {"inside.jpg", false, 1, "Can't save rotation here"},
      {"holiday.mov", true, 1, "Can't save rotation for video"},
      {"comics.cbz", true, 1, "Can't save rotation for an archive"},
      {"photo.png", true, 1, "Save rotation: JPEG only"},
      {".jpg", true, 1, "Save rotation: JPEG only"},
      {"photo", true, 1, "Save rotation: JPEG only"},
  };
  for (const Refusal& r : refusals) {
    std::vector<testing::TestItem> items = {
        {r.name,
         {},
         r.has_path ? std::optional<fs::path>(fs::path("/nowhere") / r.name) : std::nullopt,
         false}};
    CommandRig rig(testing::opened_items(std::make_shared<testing::TestItemSource>(items)));
    rig.show(0);
    if (r.turns) rig.core.item_rotations[0] = r.turns;
    rig.core.run_action(Action::SaveRotation);
    ASSERT_TRUE(rig.core.toast.has_value()) << r.name;
    EXPECT_EQ(rig.core.toast->text, r.toast) << r.name;
    EXPECT_TRUE(rig.core.undo_stack.empty());
  }
}

TEST(RotationSave, JpegNamesAndWorkingCopies) {
  for (const char* name : {"photo.jpeg", "photo.JFIF", "photo.Jpe", "clip.mp4.jpg", "a.JPG"}) {
    EXPECT_TRUE(has_jpeg_extension(fs::path("/p") / name)) << name;
  }
  for (const char* name : {"photo.png", ".jpg", "photo", "..", "jpg"}) {
    EXPECT_FALSE(has_jpeg_extension(fs::path("/p") / name)) << name;
  }
  EXPECT_EQ(working_copy_path("/p/IMG_0042.JPG", 0), fs::path("/p/IMG_0042.rksave.JPG"));
  EXPECT_EQ(working_copy_path("/p/IMG_0042.JPG", 2), fs::path("/p/IMG_0042.rksave-2.JPG"));
  EXPECT_EQ(working_copy_path("/p/photo", 0), fs::path("/p/photo.rksave.jpg"));
  EXPECT_EQ(turned_orientation(0, 1), 6u);
  EXPECT_EQ(turned_orientation(9, 4), 1u);
  EXPECT_EQ(turned_orientation(6, 3), 1u);
}

// A file the user keeps under the working copy's name is never touched; a JPEG whose EXIF does
// not parse is refused with "Save failed" and stays byte for byte; an orientation outside 1..8
// counts as 1 and comes back on undo.
TEST(RotationSave, FailuresAndOddValuesLeaveTheUsersFilesAlone) {
  testing::TestFolder folder;
  const fs::path jpeg =
      rk::decode::testing::exiftool_jpeg(folder.path(), "a.jpg", {1, true, false});
  testing::write_file(folder / "a.rksave.jpg", "the user's own file");
  auto nine = rk::decode::with_jpeg_orientation(rk::decode::testing::file_bytes(jpeg), 9);
  ASSERT_TRUE(nine.has_value());
  testing::write_bytes(jpeg, *nine);

  CommandRig rig(testing::opened_paths({jpeg, folder / "broken.jpg"}, folder.path()));
  AppCore& core = rig.core;
  rig.show(0, 64, 48);
  core.item_rotations[0] = 1;
  core.run_action(Action::SaveRotation);
  EXPECT_EQ(core.toast->text, "Saved rotation");
  EXPECT_EQ(rk::decode::testing::exiftool_value(jpeg, "Orientation"), "6");
  EXPECT_EQ(testing::read_text(folder / "a.rksave.jpg"), "the user's own file");
  ASSERT_EQ(core.undo_stack.size(), 1u);
  EXPECT_EQ(std::get<RevertRotation>(core.undo_stack.back()).orientation, 9u);
  core.run_action(Action::Undo);
  EXPECT_EQ(rk::decode::testing::exiftool_value(jpeg, "Orientation"), "9");

  // EXIF whose byte-order mark is damaged.
  auto damaged = rk::decode::testing::file_bytes(jpeg);
  for (std::size_t i = 0; i + 8 < damaged.size(); ++i) {
    if (std::memcmp(&damaged[i], "Exif\0\0", 6) == 0) {
      damaged[i + 6] = 'X';
      break;
    }
  }
  testing::write_bytes(folder / "broken.jpg", damaged);
  rig.show(1, 64, 48);
  core.item_rotations[1] = 1;
  core.run_action(Action::SaveRotation);
  EXPECT_EQ(core.toast->text, "Save failed");
  EXPECT_NE(rig.diagnostics().find("save rotation failed: " + (folder / "broken.jpg").string() +
                                   ": the EXIF block cannot be read\n"),
            std::string::npos);
  EXPECT_EQ(rk::decode::testing::file_bytes(folder / "broken.jpg"), damaged);
  EXPECT_EQ(core.item_rotations[1], 1u) << "the unsaved rotation stays";
  EXPECT_TRUE(core.undo_stack.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

TEST(RotationSave, AnUndoOfAFileMovedAwayFailsAndForgetsTheEntry) {
  testing::TestFolder folder;
  const fs::path jpeg =
      rk::decode::testing::exiftool_jpeg(folder.path(), "a.jpg", {1, false, false});
  CommandRig rig(testing::opened_paths({jpeg}, folder.path()));
  rig.show(0, 64, 48);
  rig.core.item_rotations[0] = 1;
  rig.core.run_action(Action::SaveRotation);
  ASSERT_EQ(rig.core.undo_stack.size(), 1u);
  fs::rename(jpeg, folder / "moved.jpg");
  rig.core.run_action(Action::Undo);
  EXPECT_EQ(rig.core.toast->text, "Undo failed");
  EXPECT_NE(rig.diagnostics().find("undo rotation failed: " + jpeg.string() + ": "),
            std::string::npos);
  EXPECT_TRUE(rig.core.undo_stack.empty());
}

// A picture the user made read-only is not rewritten, though the folder would let a rename swap
// it: "Save failed" with the system's reason, the file byte for byte as it was, no copy left.
TEST(RotationSave, AReadOnlyFileIsNotRewritten) {
  testing::TestFolder folder;
  const fs::path jpeg =
      rk::decode::testing::exiftool_jpeg(folder.path(), "a.jpg", {1, true, false});
  const auto before = rk::decode::testing::file_bytes(jpeg);
  for (const fs::path& path : {folder.path(), jpeg}) {
    // As root the child becomes another user, who then owns the folder and the picture.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(path.c_str(), rk::testing::kUnprivilegedId, rk::testing::kUnprivilegedId),
                0);
    }
  }
  fs::permissions(jpeg, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  CommandRig rig(testing::opened_paths({jpeg}, folder.path()));
  AppCore& core = rig.core;
  rig.show(0, 64, 48);
  core.item_rotations[0] = 1;
  const int code = rk::testing::run_unprivileged([&] {
    core.run_action(Action::SaveRotation);
    if (!core.toast || core.toast->text != "Save failed") return 1;
    if (rig.diagnostics() !=
        "save rotation failed: " + jpeg.string() + ": Permission denied (os error 13)\n") {
      return 2;
    }
    return core.undo_stack.empty() && core.item_rotations[0] == 1 ? 0 : 3;
  });
  if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "root could not be given up";
  EXPECT_EQ(code, 0) << "1: another toast, 2: another stderr line, 3: the save was recorded";
  EXPECT_EQ(rk::decode::testing::file_bytes(jpeg), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// A picture with another hard link stays one file under both names: its Orientation tag is
// rewritten in place, for the save and for its undo; a file without the tag, which would need a
// new file, is refused and left as it was.
TEST(RotationSave, AFileWithAnotherHardLinkStaysOneFile) {
  testing::TestFolder folder;
  const fs::path jpeg =
      rk::decode::testing::exiftool_jpeg(folder.path(), "a.jpg", {1, true, false});
  const auto before = rk::decode::testing::file_bytes(jpeg);
  fs::create_directories(folder / "album");
  const fs::path other = folder / "album" / "same.jpg";
  fs::create_hard_link(jpeg, other);
  const fs::path bare = rk::decode::testing::exiftool_jpeg(folder.path(), "bare.jpg", {});
  const auto bare_before = rk::decode::testing::file_bytes(bare);
  fs::create_hard_link(bare, folder / "album" / "bare.jpg");

  CommandRig rig(testing::opened_paths({jpeg, bare}, folder.path()));
  AppCore& core = rig.core;
  rig.show(0, 64, 48);
  core.item_rotations[0] = 1;
  core.run_action(Action::SaveRotation);
  EXPECT_EQ(core.toast->text, "Saved rotation");
  EXPECT_TRUE(fs::equivalent(jpeg, other));
  EXPECT_EQ(fs::hard_link_count(jpeg), 2u);
  EXPECT_EQ(rk::decode::testing::exiftool_value(other, "Orientation"), "6");
  EXPECT_EQ(rk::decode::testing::outside_exif_segment(rk::decode::testing::file_bytes(other)),
            rk::decode::testing::outside_exif_segment(before));
  core.run_action(Action::Undo);
  EXPECT_EQ(core.toast->text, "Rotation undone");
  EXPECT_TRUE(fs::equivalent(jpeg, other));
  EXPECT_EQ(rk::decode::testing::file_bytes(other), before);

  rig.show(1, 64, 48);
  core.item_rotations[1] = 1;
  core.run_action(Action::SaveRotation);
  EXPECT_EQ(core.toast->text, "Save failed");
  EXPECT_NE(rig.diagnostics().find("save rotation failed: " + bare.string() +
                                   ": the file has other hard links\n"),
            std::string::npos)
      << rig.diagnostics();
  EXPECT_EQ(rk::decode::testing::file_bytes(bare), bare_before);
  EXPECT_TRUE(fs::equivalent(bare, folder / "album" / "bare.jpg"));
  EXPECT_EQ(core.item_rotations[1], 1u) << "the unsaved rotation stays";
  EXPECT_TRUE(core.undo_stack.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3)
      << "no working copy is left";
}

}  // namespace
}  // namespace rk::app
