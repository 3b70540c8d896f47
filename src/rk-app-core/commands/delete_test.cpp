// Deleting files into a Trash in a test folder ($XDG_DATA_HOME points there), the permanent
// delete behind the Confirm Delete dialog, retries of a blocked delete, the removal from the
// list, and undo of a Trash move.

#include <gtest/gtest.h>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-source/path_list_source.h"
#include "support/unprivileged.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CommandRig;

std::vector<std::string> item_names(const AppCore& core) {
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < core.item_count(); ++i) {
    names.push_back(core.source->item_path(i)->filename().string());
  }
  return names;
}

std::vector<fs::path> make_files(const fs::path& folder, const std::vector<std::string>& names) {
  fs::create_directories(folder);
  std::vector<fs::path> paths;
  for (const std::string& name : names) {
    paths.push_back(folder / name);
    testing::write_file(paths.back(), "bytes of " + name);
  }
  return paths;
}

class Deleting : public ::testing::Test {
 protected:
  explicit Deleting(std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg", "d.jpg",
                                                      "e.jpg"})
      : photos(work.path() / "photos"),
        rig(testing::opened_paths(make_files(photos, names), photos)) {}

  fs::path trash() const { return work.path() / "data" / "Trash"; }
  // The displayed item is deleted with the Delete key's action, and its removal is applied.
  void delete_shown(Action action = Action::Delete) {
    rig.core.run_action(action);
    settle();
  }
  void settle() {
    rig.core.frame_time += 170ms;
    rig.core.tick();
  }
  std::string shown_name() const {
    return rig.core.source->item_path(rig.core.playlist.current)->filename().string();
  }

  testing::TestFolder work;
  rk::testing::ScopedEnv data_home{"XDG_DATA_HOME", (work.path() / "data").c_str()};
  rk::testing::ScopedEnv config_home{"XDG_CONFIG_HOME", (work.path() / "config").c_str()};
  fs::path photos;
  CommandRig rig;
};

TEST_F(Deleting, ATrashMoveWritesItsInfoFileAndUndoPutsTheFileBackAtItsIndex) {
  AppCore& core = rig.core;
  rig.show(2);
  core.run_action(Action::Delete);
  EXPECT_FALSE(fs::exists(photos / "c.jpg"));
  EXPECT_EQ(testing::read_text(trash() / "files" / "c.jpg"), "bytes of c.jpg");
  const std::string info = testing::read_text(trash() / "info" / "c.jpg.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (photos / "c.jpg").string() +
                               "\nDeletionDate="))
      << info;
  ASSERT_TRUE(core.toast.has_value());
  EXPECT_EQ(core.toast->icon, ToastIcon::MovedToRecycleBin);
  EXPECT_EQ(core.toast->text, "");
  // The deleted picture stays on screen for 160 ms.
  core.frame_time += 100ms;
  core.tick();
  EXPECT_EQ(core.item_count(), 5u);
  settle();
  EXPECT_EQ(item_names(core), (std::vector<std::string>{"a.jpg", "b.jpg", "d.jpg", "e.jpg"}));
  EXPECT_EQ(shown_name(), "d.jpg") << "the next file takes its place";

  core.run_action(Action::Undo);
  EXPECT_EQ(testing::read_text(photos / "c.jpg"), "bytes of c.jpg");
  EXPECT_FALSE(fs::exists(trash() / "info" / "c.jpg.trashinfo"));
  EXPECT_EQ(item_names(core),
            (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}));
  EXPECT_EQ(core.playlist.current, 2u);
  EXPECT_EQ(core.toast->text, "Restored c.jpg");
  EXPECT_EQ(core.toast->icon, ToastIcon::Undone);
  core.run_action(Action::Undo);
  EXPECT_EQ(core.toast->text, "Nothing to undo");
}

TEST_F(Deleting, ThreeDeletesComeBackNewestFirstEachAtItsFormerIndex) {
  AppCore& core = rig.core;
  rig.show(1);
  delete_shown();  // b
  rig.show(3);
  delete_shown();  // e, the last: the new last shows
  EXPECT_EQ(shown_name(), "d.jpg");
  rig.show(0);
  delete_shown();  // a
  EXPECT_EQ(item_names(core), (std::vector<std::string>{"c.jpg", "d.jpg"}));
  ASSERT_EQ(core.undo_stack.size(), 3u);
  EXPECT_EQ(undo_menu_label(core.undo_stack.back()), "Undo Delete a.jpg");
  core.run_action(Action::Undo);
  EXPECT_EQ(shown_name(), "a.jpg");
  core.run_action(Action::Undo);
  EXPECT_EQ(shown_name(), "e.jpg");
  core.run_action(Action::Undo);
  EXPECT_EQ(shown_name(), "b.jpg");
  EXPECT_EQ(item_names(core),
            (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}));
}

// A second press within the 160 ms first takes the first file out of the list; then the file
// that took its place is deleted. An undo within the 160 ms also removes first.
TEST_F(Deleting, APressWithinTheRemovalDelayAppliesTheRemovalFirst) {
  AppCore& core = rig.core;
  rig.show(1);
  core.run_action(Action::Delete);  // b
  core.frame_time += 50ms;
  core.run_action(Action::Delete);  // b leaves the list first; c, in its place, is deleted
  EXPECT_FALSE(fs::exists(photos / "c.jpg"));
  EXPECT_TRUE(fs::exists(photos / "d.jpg"));
  EXPECT_EQ(item_names(core), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg", "e.jpg"}));
  core.frame_time += 50ms;
  core.run_action(Action::Undo);
  EXPECT_EQ(item_names(core), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg", "e.jpg"}))
      << "c removed first, then restored once at its index";
  EXPECT_EQ(core.playlist.current, 1u);
}

// A move made while a deleted picture is still up (within its 160 ms) lands where it was aimed:
// the removal then takes the file out from under it and keeps the item moved to. a is pinned,
// c is deleted, and the move comes 50 ms later.
struct MoveAfterDelete {
  const char* what;
  void (*move)(AppCore&);
  const char* lands_on;
};
void PrintTo(const MoveAfterDelete& move, std::ostream* out) { *out << move.what; }

class MovesWithinTheRemovalDelay : public Deleting,
                                   public ::testing::WithParamInterface<MoveAfterDelete> {};

TEST_P(MovesWithinTheRemovalDelay, AreNotUndoneByTheRemoval) {
  AppCore& core = rig.core;
  rig.show(0);
  core.run_action(Action::ComparePin);
  rig.show(2);
  core.run_action(Action::Delete);
  core.frame_time += 50ms;
  GetParam().move(core);
  settle();
  EXPECT_EQ(item_names(core), (std::vector<std::string>{"a.jpg", "b.jpg", "d.jpg", "e.jpg"}));
  EXPECT_EQ(shown_name(), GetParam().lands_on);
  EXPECT_EQ(core.target, core.playlist.current);
  EXPECT_EQ(core.pinned_item, 0u) << "the pin follows a";
}

INSTANTIATE_TEST_SUITE_P(
    Deleting, MovesWithinTheRemovalDelay,
    ::testing::Values(
        MoveAfterDelete{"Prev", [](AppCore& core) { core.run_action(Action::Prev); }, "b.jpg"},
        MoveAfterDelete{"Next", [](AppCore& core) { core.run_action(Action::Next); }, "d.jpg"},
        MoveAfterDelete{"ThumbnailClick", [](AppCore& core) { core.go_to_item(4); }, "e.jpg"},
        MoveAfterDelete{"CompareJump",
                        [](AppCore& core) { core.run_action(Action::CompareToggle); }, "a.jpg"},
        MoveAfterDelete{"StayingPut", [](AppCore&) {}, "d.jpg"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Deleting, TheOnlyItemEmptiesTheListAndUndoBringsItBack) {
  AppCore& core = rig.core;
  for (int i = 0; i < 5; ++i) {
    rig.show(0);
    delete_shown();
  }
  EXPECT_EQ(core.item_count(), 0u);
  EXPECT_FALSE(core.displayed.has_value());
  EXPECT_EQ(core.undo_stack.size(), 5u) << "emptying the list keeps the undo history";
  core.run_action(Action::Undo);
  EXPECT_EQ(item_names(core), (std::vector<std::string>{"e.jpg"}));
}

// The dialog deletes the file it named, even when the list was rebuilt before the answer and
// another file now sits at that index; a cancel deletes nothing.
TEST_F(Deleting, AConfirmedPermanentDeleteRemovesTheNamedFileAfterARebuild) {
  AppCore& core = rig.core;
  rig.show(1);
  core.shell_requests.clear();
  core.run_action(Action::DeletePermanent);
  ASSERT_EQ(core.shell_requests.size(), 1u);
  EXPECT_EQ(std::get<shell::ConfirmPermanentDelete>(core.shell_requests[0]).file_name, "b.jpg");
  EXPECT_TRUE(fs::exists(photos / "b.jpg")) << "nothing goes before the answer";

  core.rebuild_playlist(rk::source::path_list_source({photos / "a.jpg", photos / "c.jpg",
                                                      photos / "b.jpg"}),
                        photos, std::nullopt, false, 0);
  core.handle_event(event::Dialog{dialog::DeleteAnswered{true}});
  EXPECT_FALSE(fs::exists(photos / "b.jpg"));
  EXPECT_TRUE(fs::exists(photos / "c.jpg"));
  EXPECT_FALSE(fs::exists(trash() / "files" / "b.jpg")) << "gone for good, not in the Trash";
  EXPECT_EQ(core.toast->icon, ToastIcon::DeletedPermanently);
  EXPECT_TRUE(core.undo_stack.empty());
  settle();
  EXPECT_EQ(item_names(core), (std::vector<std::string>{"a.jpg", "c.jpg"}))
      << "the removal takes out the file by its path";

  rig.show(0);
  core.run_action(Action::DeletePermanent);
  core.handle_event(event::Dialog{dialog::DeleteAnswered{false}});
  EXPECT_TRUE(fs::exists(photos / "a.jpg"));
  EXPECT_FALSE(core.awaiting_delete_confirmation.has_value());
}

// A removal still waiting when the list is rebuilt under it takes out its own file, never the
// one that moved to its index.
TEST_F(Deleting, AWaitingRemovalFindsItsFileInARebuiltList) {
  AppCore& core = rig.core;
  rig.show(1);
  core.run_action(Action::Delete);  // b
  core.rebuild_playlist(rk::source::path_list_source({photos / "a.jpg", photos / "d.jpg",
                                                      photos / "b.jpg", photos / "e.jpg"}),
                        photos, std::nullopt, false, 1);
  settle();
  EXPECT_EQ(item_names(core), (std::vector<std::string>{"a.jpg", "d.jpg", "e.jpg"}));
}

// A Trash that cannot be used: the question names the reason in the system's words, so that
// the Enter it takes (Delete holds the focus) is an informed choice; nothing goes before the
// answer, and a confirmed answer deletes for good. Each way of breaking it binds root too.
struct UnusableTrash {
  const char* what;
  const char* data_home;   // XDG_DATA_HOME, under the test folder
  const char* plain_file;  // a file made there first, where a folder must be
  const char* log_error;   // how the stderr line ends: the system's error
};
void PrintTo(const UnusableTrash& trash, std::ostream* out) { *out << trash.what; }

class UnusableTrashes : public Deleting, public ::testing::WithParamInterface<UnusableTrash> {};

TEST_P(UnusableTrashes, AreNamedInTheQuestionBeforeAPermanentDelete) {
  AppCore& core = rig.core;
  const fs::path plain_file = work.path() / GetParam().plain_file;
  fs::create_directories(plain_file.parent_path());
  testing::write_file(plain_file, "not a folder");
  rk::testing::ScopedEnv broken_home{"XDG_DATA_HOME", (work.path() / GetParam().data_home).c_str()};
  rig.show(3);
  core.shell_requests.clear();
  core.run_action(Action::Delete);
  const std::string log = rig.diagnostics();
  EXPECT_TRUE(
      log.starts_with("trash refused, offering permanent delete: " + (photos / "d.jpg").string() +
                      ": this drive has no Trash that can be used: "))
      << log;
  EXPECT_TRUE(log.ends_with(std::string(GetParam().log_error) + "\n")) << log;
  ASSERT_EQ(core.shell_requests.size(), 1u);
  const auto& asked = std::get<shell::ConfirmPermanentDelete>(core.shell_requests[0]);
  EXPECT_EQ(asked.file_name, "d.jpg");
  EXPECT_EQ(asked.reason, "The Trash can't be used on this drive (Not a directory).");
  EXPECT_TRUE(fs::exists(photos / "d.jpg")) << "nothing goes before the answer";

  core.handle_event(event::Dialog{dialog::DeleteAnswered{true}});
  EXPECT_FALSE(fs::exists(photos / "d.jpg"));
  EXPECT_EQ(core.toast->icon, ToastIcon::DeletedPermanently);
  EXPECT_TRUE(core.undo_stack.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Deleting, UnusableTrashes,
    ::testing::Values(UnusableTrash{"DataHomeUnderAFile", "blocker/data", "blocker",
                                    "mkdir: Not a directory (os error 20)"},
                      UnusableTrash{"AFileWhereTheTrashGoes", "shared", "shared/Trash",
                                    "/shared/Trash: not a folder of its own"}),
    [](const auto& info) { return std::string(info.param.what); });

// A file in a folder the user may not change: the Trash cannot take it, and the question says
// so (a permanent delete is refused as well). Permissions bind only a user other than root, so
// the delete runs as one.
TEST_F(Deleting, AFolderTheUserMayNotChangeIsNamedInTheQuestion) {
  AppCore& core = rig.core;
  const fs::path data = work.path() / "user-data";
  fs::create_directories(data);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(data.c_str(), rk::testing::kUnprivilegedId, rk::testing::kUnprivilegedId), 0);
  }
  rk::testing::ScopedEnv user_home{"XDG_DATA_HOME", data.c_str()};
  rig.show(3);
  core.shell_requests.clear();
  fs::permissions(photos, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  const int code = rk::testing::run_unprivileged([&] {
    core.run_action(Action::Delete);
    if (core.shell_requests.size() != 1) return 1;
    const auto* asked = std::get_if<shell::ConfirmPermanentDelete>(&core.shell_requests[0]);
    if (!asked || asked->reason != "No permission to move it to the Trash (Permission denied).") {
      return 2;
    }
    core.handle_event(event::Dialog{dialog::DeleteAnswered{true}});
    return core.toast && core.toast->text == "Delete failed" ? 0 : 3;
  });
  fs::permissions(photos, fs::perms::owner_write, fs::perm_options::add);
  if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "root could not be given up";
  EXPECT_EQ(code, 0) << "1: no question, 2: another reason, 3: the permanent delete went on";
  EXPECT_EQ(testing::read_text(photos / "d.jpg"), "bytes of d.jpg");
}

TEST_F(Deleting, AFolderScanNeverBringsADeletedFileBack) {
  AppCore& core = rig.core;
  auto [sender, receiver] = rk::platform::Channel<rk::source::ScanBatch>::unbounded();
  core.listing_job.begin(1, std::move(receiver), std::make_shared<rk::source::ScanProgress>(),
                         "photos", core.frame_time);
  rig.show(2);
  core.run_action(Action::Delete);  // c, while the scan still lists the folder
  // A snapshot listed before the delete arrives within the 160 ms.
  rk::source::OpenedSource snapshot = testing::opened_paths(
      {photos / "a.jpg", photos / "b.jpg", photos / "c.jpg", photos / "d.jpg", photos / "e.jpg",
       photos / "f.jpg"},
      photos);
  snapshot.listed_folder = core.cur_scan_root;
  sender.send(rk::source::ScanBatch{1, std::move(snapshot)});
  core.poll_scan();
  settle();
  const auto names = item_names(core);
  EXPECT_EQ(std::ranges::count(names, "c.jpg"), 0);
  EXPECT_EQ(std::ranges::count(names, "f.jpg"), 1) << "the snapshot was taken";
}

// A video still held by its reader: tried again 6 times, 300 ms apart, silently; then "Delete
// failed". A retry that succeeds deletes as the first attempt would have.
TEST_F(Deleting, ABlockedVideoDeleteIsRetriedSixTimesThenFails) {
  AppCore& core = rig.core;
  std::vector<Instant> attempts;
  int refusals = 100;
  core.file_deletion.move_to_trash = [&](const fs::path& path)
      -> std::expected<std::optional<rk::platform::TrashEntry>, TrashRefusal> {
    attempts.push_back(core.frame_time);
    if (refusals-- > 0) return std::unexpected(TrashRefusal{"Device or resource busy", ""});
    return FileDeletion::system().move_to_trash(path);
  };
  const fs::path clip = photos / "clip.mp4";
  testing::write_file(clip, "a video");
  core.rebuild_playlist(rk::source::path_list_source({photos / "a.jpg", clip}), photos,
                        std::nullopt, false, 1);
  rig.show(1);
  core.shell_requests.clear();
  core.run_action(Action::Delete);
  EXPECT_FALSE(core.toast.has_value() && !core.toast->text.empty()) << "no message yet";
  for (int i = 0; i < 60; ++i) {
    core.frame_time += 50ms;
    core.tick();
  }
  ASSERT_EQ(attempts.size(), 7u) << "the first attempt and 6 retries";
  for (std::size_t i = 1; i < attempts.size(); ++i) EXPECT_EQ(attempts[i] - attempts[i - 1], 300ms);
  EXPECT_EQ(core.toast->text, "Delete failed");
  const std::string log = rig.diagnostics();
  EXPECT_NE(log.find("delete blocked (retrying while the reader retires): " + clip.string() +
                     ": Device or resource busy\n"),
            std::string::npos);
  EXPECT_NE(log.find("delete failed: " + clip.string() + ": Device or resource busy\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(clip));
  EXPECT_EQ(core.item_count(), 2u) << "the item stays in the list";
  for (const ShellRequest& r : core.shell_requests) {
    EXPECT_FALSE(std::holds_alternative<shell::ConfirmPermanentDelete>(r))
        << "a retry never asks about a permanent delete";
  }

  attempts.clear();
  refusals = 2;
  core.run_action(Action::Delete);
  for (int i = 0; i < 20; ++i) {
    core.frame_time += 50ms;
    core.tick();
  }
  EXPECT_EQ(attempts.size(), 3u);
  EXPECT_FALSE(fs::exists(clip));
  EXPECT_EQ(item_names(core), (std::vector<std::string>{"a.jpg"}));
  EXPECT_EQ(undo_menu_label(core.undo_stack.back()), "Undo Delete clip.mp4");
}

TEST(DeleteRefusals, AnItemWithoutAFileCannotBeDeleted) {
  CommandRig rig(3);  // items inside an archive have no path
  rig.show(0);
  for (Action action : {Action::Delete, Action::DeletePermanent}) {
    rig.core.shell_requests.clear();
    rig.core.run_action(action);
    EXPECT_EQ(rig.core.toast->text, "Can't delete this");
    EXPECT_TRUE(rig.core.shell_requests.empty()) << "no dialog";
  }
}

TEST(UndoMenu, NamesAreShortenedToThirtyTwoCharacters) {
  EXPECT_EQ(shorten_for_menu(""), "");
  const std::string exact(32, 'x');
  EXPECT_EQ(shorten_for_menu(exact), exact);
  EXPECT_EQ(shorten_for_menu("abcdefghijklmnopqrstuvw-middle-12345678"),
            "abcdefghijklmnopqrstuvw\u202612345678");
  // Characters, not bytes: 33 two-byte letters.
  std::string greek;
  for (int i = 0; i < 33; ++i) greek += "\u03b1";
  const std::string shortened = shorten_for_menu(greek);
  EXPECT_EQ(shortened.size(), 31u * 2 + 3);
  EXPECT_EQ(undo_menu_label(RevertRotation{"/p/IMG_0042.JPG", 1}), "Undo Rotate IMG_0042.JPG");
}

}  // namespace
}  // namespace rk::app
