/*
 * Exercises moving files to a trash folder, finding them again, restoring them, refusing a move
 * and deleting for good, all against real files in a scratch folder. Most cases go through a
 * fixture whose home trash lies inside that folder. The shared round-trip check gathers its
 * findings in a string instead of asserting, so it can run equally in the test process and in a
 * forked child. That child mounts a tmpfs to act as a second volume and sends its string back
 * through a pipe, where empty means success. Path encoding and the wording of refusals are checked
 * separately with tables.
 */
#include "rk-platform/trash.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "rk-platform/file_uri.h"
#include "rk-platform/linux_texts.h"
#include "rk-platform/test_processes.h"

namespace rk::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Reads byte for byte. A file that can't be opened gives an empty string, the same as an empty
// file, so the tests compare against non-empty text.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Creates missing parent folders and overwrites a file already there. The temporary stream closes
// at the end of the statement, so the text can be read back by the next line.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Looks at a link itself, not its target. The mask keeps the sticky, setuid and setgid bits too,
// so a folder with mode 01700 would not pass as 0700. When lstat fails the zeroed struct gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A file's whole trash round trip: moved with a valid info file, found, put back.
// Returns what went wrong, or nothing. (Also run inside the mount-namespace child below.)
std::string round_trip(const Trash& trash, const fs::path& file, const fs::path& expect_folder,
                       const std::string& expect_path_value) {
  std::ostringstream problems;
  // Read before the move, because afterwards there is nothing left at this path to compare with.
  const std::string content = contents(file);
  auto entry = trash.move_to_trash(file);
  if (!entry) return "move: " + entry.error().text();
  // symlink_status does not follow links, so a dangling link left behind would still count as
  // present.
  if (fs::exists(fs::symlink_status(file))) problems << "file still there; ";
  if (entry->trash_folder != expect_folder) problems << "folder " << entry->trash_folder << "; ";
  if (entry->original_path != file) problems << "original " << entry->original_path << "; ";
  if (contents(entry->trashed_file()) != content) problems << "trashed content differs; ";
  if (mode_of(expect_folder) != 0700) problems << "trash folder mode " << mode_of(expect_folder);
  if (mode_of(entry->info_file()) != 0600) problems << "info mode; ";
  const std::string info = contents(entry->info_file());
  // "[Trash Info]", "Path=...", "DeletionDate=YYYY-MM-DDThh:mm:ss", one a line.
  const std::string head = "[Trash Info]\nPath=" + expect_path_value + "\nDeletionDate=";
  // The 20 is 19 characters of date plus the closing newline. Checking the exact size first also
  // keeps substr in range when the info text is shorter than the head; the empty date then fails
  // the shape check.
  const std::string date = info.size() == head.size() + 20 ? info.substr(head.size(), 19) : "";
  // Checks the shape, not the calendar: the counter gives each character its position, so
  // 2030-01-01T00:00:00 passes with dashes at 4 and 7, T at 10 and colons at 13 and 16, but a
  // month of 99 would pass as well.
  const bool date_shaped =
      date.size() == 19 && std::all_of(date.begin(), date.end(), [i = 0](char c) mutable {
        const int at = i++;
        if (at == 4 || at == 7) return c == '-';
        if (at == 10) return c == 'T';
        if (at == 13 || at == 16) return c == ':';
        return c >= '0' && c <= '9';
      });
  // The order matters: an empty info text already fails starts_with, so back() is not reached on
  // an empty string.
  if (!info.starts_with(head) || !date_shaped || info.back() != '\n') {
    problems << "info text: " << info << "; ";
  }
  // Must come before the restore, which takes the entry out of the trash; the same lookup is
  // expected to find nothing at the end.
  const auto found = trash.find_entry(file);
  if (!found || *found != *entry) problems << "find_entry; ";
  if (auto restored = trash.restore(*entry); !restored) {
    problems << "restore: " << restored.error().text() << "; ";
  }
  if (contents(file) != content) problems << "restored content differs; ";
  // Both halves of the entry have to go. An info file left alone would describe a file that is no
  // longer in the trash.
  if (fs::exists(entry->info_file()) || fs::exists(entry->trashed_file()))
    problems << "leftovers; ";
  if (trash.find_entry(file)) problems << "still listed; ";
  return problems.str();
}

// GoogleTest builds a new fixture object for each test, so entries held by one test's objects are
// not shared with the next.
class TrashTest : public ::testing::Test {
 protected:
  fs::path home_trash() const { return scratch_ / "data" / "Trash"; }
  // Calling this again with the same name puts new content at the same path, which tests use to
  // stage a second deletion or a newcomer.
  fs::path photo(const std::string& name, const std::string& content = "jpeg bytes") const {
    write_text(scratch_ / "photos" / name, content);
    return scratch_ / "photos" / name;
  }

  // Has to be declared before trash_: members are initialised in this order, and the initialiser
  // of trash_ calls home_trash(), which reads scratch_.
  ScratchFolder scratch_{"trash"};
  Trash trash_{home_trash()};
};

TEST_F(TrashTest, HomeVolumeFileTakesTheRoundTripThroughTheHomeTrash) {
  const fs::path file = photo("a b.jpg");
  EXPECT_EQ(round_trip(trash_, file, home_trash(), percent_encode_path(file.native())), "");
}

TEST(FileUriTest, PathsArePercentEncoded) {
  struct Case {
    std::string bytes, encoded;
  };
  // Each row is checked in both directions. Encoding works on bytes, not characters: é is the two
  // bytes C3 A9 and becomes %C3%A9, and a lone FF, which is not valid UTF-8, becomes %FF. Slashes
  // stay, so the result is still a path.
  const Case cases[] = {
      {"/photos/plain-name_1.2~.jpg", "/photos/plain-name_1.2~.jpg"},
      {"/a b/100%.jpg", "/a%20b/100%25.jpg"},
      {"/caf\xC3\xA9\n\xFF.png", "/caf%C3%A9%0A%FF.png"},
      {"/q?&=#+;.png", "/q%3F%26%3D%23%2B%3B.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode_path(c.bytes), c.encoded);
    EXPECT_EQ(percent_decode(c.encoded), c.bytes);
  }
  EXPECT_EQ(percent_decode("/50%/%zz/%4"), "/50%/%zz/%4");  // not escapes: kept
  // Lower-case hex digits are accepted when decoding, although encoding writes upper-case ones.
  EXPECT_EQ(percent_decode("/%c3%a9"), "/\xC3\xA9");
  EXPECT_EQ(file_uri("/a b/\xC3\xA9.png"), "file:///a%20b/%C3%A9.png");
  // A relative path is first made absolute against the current directory.
  EXPECT_EQ(file_uri("rel.png"),
            "file://" + percent_encode_path((fs::current_path() / "rel.png").native()));
}

TEST_F(TrashTest, NamesThatNeedEscapingSurviveTheRoundTrip) {
  // The newline is the hard part: written raw, it would split the Path= line of the info file in
  // two. The FF byte shows that names need not be valid UTF-8.
  const fs::path file = photo("100% caf\xC3\xA9\n\xFF.jpg");
  EXPECT_EQ(round_trip(trash_, file, home_trash(), percent_encode_path(file.native())), "");
}

TEST_F(TrashTest, SameNameFromTwoFoldersGetsTwoEntries) {
  const fs::path first = photo("a.jpg", "first");
  write_text(scratch_ / "other" / "a.jpg", "second");
  const fs::path second = scratch_ / "other" / "a.jpg";
  auto one = trash_.move_to_trash(first);
  auto two = trash_.move_to_trash(second);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->name, "a.jpg");
  // The number goes before the extension, so the trashed file keeps its type: a.jpg is taken, the
  // next is a.2.jpg.
  EXPECT_EQ(two->name, "a.2.jpg");
  // Lookup goes by the original path, not the trashed name, so the renamed second entry is still
  // found from its own folder.
  EXPECT_EQ(trash_.find_entry(first), *one);
  EXPECT_EQ(trash_.find_entry(second), *two);
  ASSERT_TRUE(trash_.restore(*one));
  ASSERT_TRUE(trash_.restore(*two));
  EXPECT_EQ(contents(first), "first");
  EXPECT_EQ(contents(second), "second");
}

TEST_F(TrashTest, NewestOfTwoDeletionsFromOnePathIsFound) {
  const fs::path file = photo("a.jpg", "old");
  auto old_entry = trash_.move_to_trash(file);
  photo("a.jpg", "new");
  auto new_entry = trash_.move_to_trash(file);
  ASSERT_TRUE(old_entry && new_entry);
  // Deletion dates hold whole seconds, so these two moves can easily carry the same date; the
  // later one must still win.
  EXPECT_EQ(trash_.find_entry(file), *new_entry);
  // The expected list has the older deletion first, and vector comparison makes that order part of
  // the check.
  EXPECT_EQ(trash_.entries_in(home_trash()), (std::vector<TrashEntry>{*old_entry, *new_entry}));
  // Case matters on Linux: another spelling is another file.
  EXPECT_FALSE(trash_.find_entry(scratch_ / "photos" / "A.jpg"));
}

TEST_F(TrashTest, RestoreNeverReplacesAFileAtTheOriginalPath) {
  const fs::path file = photo("a.jpg", "trashed");
  auto entry = trash_.move_to_trash(file);
  ASSERT_TRUE(entry);
  photo("a.jpg", "newcomer");
  auto refused = trash_.restore(*entry);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IoErrorKind::AlreadyExists);
  EXPECT_EQ(contents(file), "newcomer");
  // A refused restore leaves both halves of the entry in place, which is what lets the same entry
  // be restored further down once the path is free.
  EXPECT_EQ(contents(entry->trashed_file()), "trashed");
  EXPECT_TRUE(fs::exists(entry->info_file()));

  fs::remove(file);
  ASSERT_TRUE(trash_.restore(*entry));
  EXPECT_EQ(contents(file), "trashed");
}

TEST_F(TrashTest, RestoreRecreatesAMissingFolderAndReportsAnEmptiedEntry) {
  const fs::path file = photo("a.jpg");
  auto entry = trash_.move_to_trash(file);
  ASSERT_TRUE(entry);
  // Takes the parent folder away, so the restore has to create it again before it can put the file
  // back.
  fs::remove_all(scratch_ / "photos");
  ASSERT_TRUE(trash_.restore(*entry));
  EXPECT_EQ(contents(file), "jpeg bytes");

  auto again = trash_.move_to_trash(file);
  ASSERT_TRUE(again);
  fs::remove(again->trashed_file());  // the user emptied the trash
  auto gone = trash_.restore(*again);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(gone.error().text(), texts::kTrashEntryGone);
}

TEST_F(TrashTest, LinkIsTrashedItselfNotItsTarget) {
  const fs::path target = photo("target.jpg");
  fs::create_symlink(target, scratch_ / "photos" / "link.jpg");
  auto entry = trash_.move_to_trash(scratch_ / "photos" / "link.jpg");
  ASSERT_TRUE(entry);
  // is_symlink examines the entry without following it, so a copy of the target's content would
  // fail here.
  EXPECT_TRUE(fs::is_symlink(entry->trashed_file()));
  EXPECT_EQ(contents(target), "jpeg bytes");
}

TEST_F(TrashTest, MissingFileAndDamagedInfoFiles) {
  auto missing = trash_.move_to_trash(scratch_ / "photos" / "none.jpg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);

  const fs::path file = photo("a.jpg");
  auto good = trash_.move_to_trash(file);
  ASSERT_TRUE(good);
  const fs::path info = home_trash() / "info";
  // The explicit length of 3 is needed because the text starts with a zero byte; built from the
  // literal alone, the string would be empty.
  write_text(info / "garbage.trashinfo", std::string("\x00\xFF\x01", 3));
  write_text(info / "no-date.trashinfo", "[Trash Info]\nPath=" + file.native() + "\n");
  write_text(info / "bad-date.trashinfo",
             "[Trash Info]\nPath=" + file.native() + "\nDeletionDate=yesterday\n");
  // Apart from its group name this file is well formed, with the path of the good entry and a
  // fixed date, so accepting it would show up in the list below.
  write_text(info / "other-group.trashinfo",
             "[Something]\nPath=" + file.native() + "\nDeletionDate=2030-01-01T00:00:00\n");
  write_text(info / "climbs.trashinfo",
             "[Trash Info]\nPath=../../etc/passwd\nDeletionDate=2030-01-01T00:00:00\n");
  // Valid content under the wrong suffix: files not ending in .trashinfo are not taken as entries.
  write_text(info / "not-info.txt", "[Trash Info]\nPath=/x\nDeletionDate=2030-01-01T00:00:00\n");
  EXPECT_EQ(trash_.entries_in(home_trash()), std::vector<TrashEntry>{*good});
  EXPECT_EQ(trash_.find_entry(file), *good);
}

TEST_F(TrashTest, LongNamesLeaveRoomForTheInfoSuffix) {
  // 240 + 4 + 5 = 249 bytes is a legal name, but .trashinfo adds 10 and makes 259, over the 255
  // checked below. At least 4 bytes must go, and from before the extension, which has to survive.
  const std::string long_name = std::string(240, 'x') + "\xC3\xA9\xC3\xA9" + ".jpeg";  // 249 bytes
  const fs::path file = photo(long_name);
  auto entry = trash_.move_to_trash(file);
  ASSERT_TRUE(entry) << entry.error().text();
  EXPECT_LE(entry->info_file().filename().native().size(), 255u);
  EXPECT_TRUE(entry->name.ends_with(".jpeg"));
  EXPECT_EQ(trash_.find_entry(file), *entry);
}

// A home trash that cannot be made, in ways that bind root too: the file stays, and the refusal
// says the Trash can't be used, in the system's words.
TEST_F(TrashTest, HomeTrashThatCannotBeMadeRefusesAndKeepsTheFile) {
  // Two different obstacles: here a parent of the trash folder is a file, while in the next line
  // the trash folder's own path is one. Both give ENOTDIR.
  write_text(scratch_ / "blocker", "a file where a folder must be");
  write_text(scratch_ / "shared" / "Trash", "a file where the trash folder must be");
  const Trash under_a_file(scratch_ / "blocker" / "data" / "Trash");
  const Trash trash_is_a_file(scratch_ / "shared" / "Trash");
  for (const Trash* trash : {&under_a_file, &trash_is_a_file}) {
    SCOPED_TRACE(trash->home_trash());
    const fs::path file = photo("a.jpg", "keep me");
    auto refused = trash->move_to_trash(file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), IoErrorKind::Unsupported) << refused.error().text();
    EXPECT_EQ(refused.error().os_code(), ENOTDIR) << refused.error().text();
    EXPECT_EQ(trash_refusal_reason(refused.error()),
              "The Trash can't be used on this drive (Not a directory).");
    EXPECT_EQ(contents(file), "keep me");
  }
}

// The sentence the user reads for each way the Trash can refuse a file, the system's words in
// brackets: the volume's trash can't be used; the file may not be moved; anything else.
TEST(TrashRefusalReason, SaysWhyInTheSystemsWords) {
  struct Case {
    IoError error;
    const char* reason;
  };
  // The error kind is decided before the code: the Unsupported row names the drive whatever its
  // errno. The brackets hold the system's text for the code, not the error's longer message; only
  // the last row, which has no code, shows its own message.
  const Case cases[] = {
      {IoError::from_errno(EACCES, "rename"),
       "No permission to move it to the Trash (Permission denied)."},
      {IoError::from_errno(EPERM, "rename"),
       "No permission to move it to the Trash (Operation not permitted)."},
      {IoError::from_errno(EROFS, "open"),
       "No permission to move it to the Trash (Read-only file system)."},
      {IoError::from_errno(ENOSPC, "write"),
       "It can't be moved to the Trash (No space left on device)."},
      {IoError::from_errno(ENOENT, "lstat"),
       "It can't be moved to the Trash (No such file or directory)."},
      {IoError(IoErrorKind::Unsupported, "this drive has no Trash that can be used: rename: ...",
               EXDEV),
       "The Trash can't be used on this drive (Invalid cross-device link)."},
      {IoError(IoErrorKind::Other, "the Trash is busy"),
       "It can't be moved to the Trash (the Trash is busy)."},
  };
  for (const Case& c : cases) EXPECT_EQ(trash_refusal_reason(c.error), c.reason) << c.error.text();
}

TEST_F(TrashTest, PermanentDeleteRemovesFilesOnly) {
  const fs::path file = photo("a.jpg");
  ASSERT_TRUE(delete_permanently(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(delete_permanently(file).error().kind(), IoErrorKind::NotFound);
  // The folder is empty by now, so this refusal comes from it being a folder, not from it having
  // content.
  EXPECT_FALSE(delete_permanently(scratch_ / "photos"));
  EXPECT_TRUE(fs::is_directory(scratch_ / "photos"));
}

// ---- a second volume: a tmpfs mounted in a private mount namespace of a child process ----

// Runs body in a forked child whose own mount namespace has a fresh tmpfs at mount_point, and
// returns body's report (empty when all was well), or nullopt when mounts are not permitted.
std::optional<std::string> on_second_volume(const fs::path& mount_point,
                                            const std::function<std::string()>& body) {
  // The child has its own copy of memory, so the pipe is the way its result gets back: index 0 is
  // the read end, 1 the write end.
  int report[2];
  if (::pipe(report) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    // Stays in place unless all three calls below succeed, and is distinct from both an empty
    // report and readable text.
    std::string result = "\x01";  // "no mount"
    // The order matters: first an own mount namespace, then private propagation for the whole
    // tree, and only then the tmpfs. Without the second step the new mount could spread to the
    // namespace the test was started from.
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("rk-test", mount_point.c_str(), "tmpfs", 0, "mode=0755") == 0) {
      // Runs in the child, so changes it makes to captured variables are lost to the parent; only
      // the returned string crosses over.
      result = body();
    }
    (void)!::write(report[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(report[1]);
  // The parent closed its write end first, otherwise the loop below would never see end of file.
  // It also reads before waiting: a report larger than the pipe's buffer would block the child
  // while the parent waited for it to exit.
  std::string result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) result.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (result == "\x01") return std::nullopt;
  return result;
}

TEST_F(TrashTest, FilesOnAnotherVolumeUseThatVolumesOwnTrash) {
  const fs::path volume = scratch_ / "volume";
  // The mount point has to exist before the child mounts on it.
  fs::create_directories(volume);
  const std::string uid = std::to_string(::geteuid());
  auto report = on_second_volume(volume, [&]() -> std::string {
    std::string problems;
    // No shared .Trash: $topdir/.Trash-$uid, and Path= relative to the volume's top.
    write_text(volume / "sub dir" / "a.jpg", "on the stick");
    // Path= is relative to the volume's top here, unlike the home trash, where the round trip
    // expects the full path.
    problems += round_trip(trash_, volume / "sub dir" / "a.jpg", volume / (".Trash-" + uid),
                           "sub%20dir/a.jpg");
    // The administrator's sticky .Trash: .Trash/$uid inside it.
    fs::create_directory(volume / ".Trash");
    ::chmod((volume / ".Trash").c_str(), 01777);
    write_text(volume / "b.jpg", "b");
    // The .Trash-uid folder from the first round trip still exists, so this also shows that a
    // sticky .Trash is preferred over it.
    problems += round_trip(trash_, volume / "b.jpg", volume / ".Trash" / uid, "b.jpg");
    // A .Trash without the sticky bit is not used.
    ::chmod((volume / ".Trash").c_str(), 0777);
    write_text(volume / "c.jpg", "c");
    problems += round_trip(trash_, volume / "c.jpg", volume / (".Trash-" + uid), "c.jpg");
    if (fs::exists(home_trash() / "info")) problems += "the home trash was used; ";
    return problems;
  });
  if (!report) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_EQ(*report, "");
}

TEST_F(TrashTest, VolumeWithoutAUsableTrashRefusesAndKeepsTheFile) {
  const fs::path volume = scratch_ / "volume";
  fs::create_directories(volume);
  const std::string uid = std::to_string(::geteuid());
  auto report = on_second_volume(volume, [&]() -> std::string {
    std::string problems;
    // Each refusal says why: the reason the user is shown, or what came instead.
    const auto refused = [&](const std::string& what, const std::string& reason) {
      // Gives an empty string when the move was refused with the expected kind and sentence, so a
      // passing step adds nothing to the report.
      auto moved = trash_.move_to_trash(volume / "a.jpg");
      if (moved) return what + " used; ";
      if (moved.error().kind() != IoErrorKind::Unsupported ||
          trash_refusal_reason(moved.error()) != reason) {
        return what + ": " + moved.error().text() + "; ";
      }
      return std::string();
    };
    // Someone planted a link, or a file, where our trash folder goes.
    write_text(volume / "a.jpg", "keep me");
    // The link leads to a real folder, so following it would let the move go ahead; a refusal
    // shows that the link itself was examined.
    fs::create_directory_symlink(scratch_.path(), volume / (".Trash-" + uid));
    problems += refused("link", "The Trash can't be used on this drive (Not a directory).");
    fs::remove(volume / (".Trash-" + uid));
    write_text(volume / (".Trash-" + uid), "a file");
    problems += refused("file", "The Trash can't be used on this drive (Not a directory).");
    // Cleared so that the read-only mount is the one remaining obstacle, and done now because
    // nothing can be removed after the remount.
    fs::remove(volume / (".Trash-" + uid));
    // A read-only volume.
    if (::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return problems + "remount failed; ";
    }
    problems += refused("ro", "The Trash can't be used on this drive (Read-only file system).");
    if (contents(volume / "a.jpg") != "keep me") problems += "file lost; ";
    return problems;
  });
  if (!report) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_EQ(*report, "");
}

}  // namespace
}  // namespace rk::platform
