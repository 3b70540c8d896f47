// The copy and reveal commands: what each hands the shell, and the toasts when there is nothing
// to hand over.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/engine/item_images.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-decode/exif_test_fixtures.h"
#include "rk-hud/format_thousands.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using testing::CommandRig;

// Walks the queue from its newest end, so after several commands a test sees the latest request of
// type T, or null when none is queued. The pointer leads into shell_requests itself: fetch it
// again after a further command, and don't use it once the queue is cleared.
template <typename T>
const T* last_request(const AppCore& core) {
  for (auto it = core.shell_requests.rbegin(); it != core.shell_requests.rend(); ++it) {
    if (const auto* found = std::get_if<T>(&*it)) return found;
  }
  return nullptr;
}

// Only the newest clipboard request counts: if that one holds an image, the result is null, even
// with an older text copy behind it.
const shell::TextCopy* text_copy(const AppCore& core) {
  const auto* copy = last_request<shell::CopyToClipboard>(core);
  return copy ? std::get_if<shell::TextCopy>(&copy->payload) : nullptr;
}

TEST(CopyCommands, ThePathOfAFileOrTheNameOfAMember) {
  testing::TestFolder folder;
  const fs::path file = folder / "a b.jpg";
  testing::write_file(file, "x");
  CommandRig files(testing::opened_paths({file}, folder.path()));
  files.show(0);
  files.core.run_action(Action::CopyPath);
  // Stops the test here on null, since the lines below dereference the pointer.
  ASSERT_NE(text_copy(files.core), nullptr);
  EXPECT_EQ(text_copy(files.core)->text, file.string());
  EXPECT_EQ(text_copy(files.core)->toast, "Copied file path");
  EXPECT_EQ(text_copy(files.core)->file, file);

  CommandRig members(2);  // items inside an archive
  members.show(1);
  members.core.run_action(Action::CopyPath);
  EXPECT_EQ(text_copy(members.core)->text, "item1.jpg");
  // item_path gives nothing for a member, so copy_file_path falls back on the item's name and
  // leaves the file empty.
  EXPECT_EQ(text_copy(members.core)->file, std::nullopt);
  members.core.run_action(Action::Reveal);
  EXPECT_EQ(members.core.toast->text, "Nothing to reveal");
  EXPECT_EQ(last_request<shell::RevealInExplorer>(members.core), nullptr);

  files.core.run_action(Action::Reveal);
  ASSERT_NE(last_request<shell::RevealInExplorer>(files.core), nullptr);
  EXPECT_EQ(last_request<shell::RevealInExplorer>(files.core)->path, file.string());
}

TEST(CopyCommands, NothingDisplayed) {
  CommandRig rig(0);
  rig.core.run_action(Action::Copy);
  rig.core.run_action(Action::CopyPath);
  EXPECT_EQ(last_request<shell::CopyToClipboard>(rig.core), nullptr);
  // Has to come before the next two commands: Copy and CopyPath return silently with nothing
  // displayed, while those two each set a toast.
  EXPECT_FALSE(rig.core.toast.has_value());
  rig.core.run_action(Action::CopyImageDetails);
  EXPECT_EQ(rig.core.toast->text, "Nothing to copy");
  rig.core.run_action(Action::Reveal);
  EXPECT_EQ(rig.core.toast->text, "Nothing to reveal");
}

// The picture on the clipboard is turned as the view shows it, with its file beside it.
TEST(CopyCommands, TheImageCopyIsTurnedByTheViewRotation) {
  testing::TestFolder folder;
  const fs::path jpeg = rk::decode::testing::exiftool_jpeg(folder.path(), "a.jpg", {});
  testing::write_file(folder / "broken.jpg", "no picture");
  CommandRig rig(testing::opened_paths({jpeg, folder / "broken.jpg"}, folder.path()));
  rig.show(0, 64, 48);
  rig.core.run_action(Action::Copy);
  const auto* upright = last_request<shell::CopyToClipboard>(rig.core);
  ASSERT_NE(upright, nullptr);
  // Taken by value, because the next Copy adds to the same queue and these pixels are still needed
  // for the comparison below.
  const shell::ImageCopy first = std::get<shell::ImageCopy>(upright->payload);
  EXPECT_EQ(first.width, 64u);
  EXPECT_EQ(first.height, 48u);
  EXPECT_EQ(first.path, jpeg);

  // copy_image looks the turn up by item when the command runs: one quarter turn makes 64 × 48
  // into 48 × 64.
  rig.core.item_rotations[0] = 1;
  rig.core.run_action(Action::Copy);
  const auto& turned =
      std::get<shell::ImageCopy>(last_request<shell::CopyToClipboard>(rig.core)->payload);
  EXPECT_EQ(turned.width, 48u);
  EXPECT_EQ(turned.height, 64u);
  // Size alone can't tell a turn one way from a turn the other way, as both give 48 × 64; the
  // bytes can.
  EXPECT_EQ(turned.rgba, rotate_rgba_quarter_turns(first.rgba, 64, 48, 1).bytes);

  rig.show(1);
  // Without this the two earlier image copies would still be found, and the null check below would
  // fail.
  rig.core.shell_requests.clear();
  rig.core.run_action(Action::Copy);
  EXPECT_EQ(rig.core.toast->text, "Copy failed");
  EXPECT_EQ(last_request<shell::CopyToClipboard>(rig.core), nullptr);
  EXPECT_NE(rig.diagnostics().find("copy: decode failed: broken.jpg: "), std::string::npos);
}

TEST(CopyCommands, TheDetailsLeaveOutMakerNotesAndLongValues) {
  testing::TestFolder folder;
  const fs::path jpeg = rk::decode::testing::exiftool_jpeg(folder.path(), "a.jpg", {6, true, true});
  // One value on each side of kMaxDetailValueBytes: the test there is "greater than", so 256 bytes
  // stay and a row of 257 is dropped whole.
  const std::string fits(256, 'f'), too_long(257, 'L');
  ASSERT_EQ(std::system(("exiftool -q -q -overwrite_original -ImageDescription=" + fits +
                         " -Copyright=" + too_long + " " + jpeg.string())
                            .c_str()),
            0);
  CommandRig rig(testing::opened_paths({jpeg}, folder.path()));
  rig.show(0, 64, 48);
  // copy_image_details prints these fields as they stand, so the text must read 48 × 64 and JPEG.
  rig.core.displayed_info = ItemInfo{.format_label = "JPEG", .full_width = 48, .full_height = 64};
  rig.core.run_action(Action::CopyImageDetails);
  // The copy waits for the photo's read, and is made with its answer.
  ASSERT_NO_FATAL_FAILURE(testing::tick_until(rig.core, [&] { return !rig.core.media_probe_job; }));
  const auto* copy = text_copy(rig.core);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->toast, "Copied details");
  const std::string& text = copy->text;
  EXPECT_TRUE(text.starts_with("a.jpg\nDimensions: 48 \u00d7 64\nCodec: JPEG\nFile Size: "))
      << text;
  // The expected size is read from disk after exiftool has rewritten the file, so it matches what
  // the probe saw.
  EXPECT_NE(
      text.find(fmt::format("File Size: {} bytes", rk::hud::format_thousands(fs::file_size(jpeg)))),
      std::string::npos);
  EXPECT_NE(text.find("Make: Acme\n"), std::string::npos) << text;
  EXPECT_NE(text.find(fits), std::string::npos) << "256 bytes are copied";
  EXPECT_EQ(text.find(too_long.substr(0, 257)), std::string::npos) << "257 bytes are not";
  // Label and content are looked for separately, so the note's data can't slip through under
  // another label.
  EXPECT_EQ(text.find("MakerNote"), std::string::npos);
  EXPECT_EQ(text.find(rk::decode::testing::kMakerNote), std::string::npos);
  // Each line after the first brings its own newline in front, so none is left at the end.
  EXPECT_FALSE(text.ends_with("\n"));
}

TEST(CopyCommands, NoDetailsToCopy) {
  std::vector<testing::TestItem> items = {{"dir/unreadable.jpg", {}, std::nullopt, true}};
  CommandRig rig(testing::opened_items(std::make_shared<testing::TestItemSource>(items)));
  rig.show(0);
  // With no displayed_info there are no dimension or codec lines, and an unreadable probe adds no
  // rows. Only the title remains, and a single line counts as no details.
  rig.core.displayed_info.reset();
  rig.core.run_action(Action::CopyImageDetails);
  ASSERT_NO_FATAL_FAILURE(testing::tick_until(rig.core, [&] { return !rig.core.media_probe_job; }));
  ASSERT_TRUE(rig.core.toast);
  EXPECT_EQ(rig.core.toast->text, "No EXIF data");
  // The title by itself is not worth a copy: the command returns after the toast, before anything
  // is queued.
  EXPECT_EQ(last_request<shell::CopyToClipboard>(rig.core), nullptr);
}

}  // namespace
}  // namespace rk::app
