#include "rk-platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "rk-platform/read_only_file.h"
#include "support/unprivileged.h"

namespace rk::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rk-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  fs::path write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }
  static std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
  }
  fs::path dir_;
};

TEST_F(FilesTest, ReadsWholeFileAndHead) {
  const auto path = write("a.bin", std::string("hello\0world", 11));
  EXPECT_EQ(text(read_file(path).value()), std::string("hello\0world", 11));
  EXPECT_EQ(text(read_file_head(path, 5).value()), "hello");
  EXPECT_EQ(text(read_file_head(path, 100).value()), std::string("hello\0world", 11));
  EXPECT_TRUE(read_file(write("empty", "")).value().empty());
}

TEST_F(FilesTest, FailuresCarryKindAndText) {
  const auto missing = read_file(dir_ / "missing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(missing.error().os_code(), ENOENT);
  EXPECT_EQ(missing.error().text(), "open: No such file or directory (os error 2)");

  const auto folder = read_file(dir_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().os_code(), EISDIR);
}

TEST_F(FilesTest, FifoAndDevicesAreRefusedWithoutWaiting) {
  // A FIFO with no writer would block the open, and the read after it, for good.
  const auto fifo = dir_ / "settings.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {fifo, fs::path("/dev/zero")}) {
    for (const auto& result : {read_file(path), read_file_head(path, 16)}) {
      ASSERT_FALSE(result) << path;
      EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidInput) << path;
      EXPECT_EQ(result.error().text(), "not a regular file") << path;
    }
    const auto archive = ReadOnlyFile::open(path);
    ASSERT_FALSE(archive) << path;
    EXPECT_EQ(archive.error().text(), "not a regular file") << path;
  }
}

TEST_F(FilesTest, UnreadableFileIsPermissionDenied) {
  const auto path = write("locked.jpg", "data");
  fs::permissions(path, fs::perms::none);
  const int code = rk::testing::run_unprivileged([&] {
    const auto result = read_file(path);
    if (result) return 1;
    if (result.error().kind() != IoErrorKind::PermissionDenied) return 2;
    return result.error().text() == "open: Permission denied (os error 13)" ? 0 : 3;
  });
  if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "root could not be given up";
  EXPECT_EQ(code, 0) << "1: read anyway, 2: another kind, 3: another text";
}

TEST_F(FilesTest, SizeLimitRefusesBeforeReading) {
  const auto path = write("ten.bin", "0123456789");
  EXPECT_EQ(read_file(path, 10).value().size(), 10u) << "a file of exactly the limit is read";
  const auto refused = read_file(path, 9);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IoErrorKind::OutOfMemory);
  EXPECT_EQ(refused.error().text(), "file too large to read");
}

TEST_F(FilesTest, AtomicReplaceWritesNewContentAndLeavesNoTemporary) {
  const auto path = write("settings.toml", "old");
  ASSERT_TRUE(replace_file_atomically(path, std::string_view("new content")));
  EXPECT_EQ(text(read_file(path).value()), "new content");
  EXPECT_FALSE(fs::exists(dir_ / "settings.toml.tmp"));
  ASSERT_TRUE(replace_file_atomically(dir_ / "fresh.toml", std::string_view("x")));
  EXPECT_EQ(text(read_file(dir_ / "fresh.toml").value()), "x");
}

TEST_F(FilesTest, AtomicReplaceFailureKeepsOldFile) {
  const auto path = write("settings.toml", "old");
  // A folder in the temporary file's place makes the write fail.
  fs::create_directory(dir_ / "settings.toml.tmp");
  const auto result = replace_file_atomically(path, std::string_view("new"));
  ASSERT_FALSE(result);
  EXPECT_EQ(text(read_file(path).value()), "old");

  const auto no_folder = replace_file_atomically(dir_ / "none" / "x.toml", std::string_view("x"));
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().kind(), IoErrorKind::NotFound);
}

TEST_F(FilesTest, AtomicReplaceKeepsPermissions) {
  const auto path = write("keymap.toml", "old");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(replace_file_atomically(path, std::string_view("new")));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The working copy never opens a file that exists: a file of the preferred name (and a link in
// the next one's place) keep their contents, the target takes the new bytes with its own
// permissions, and no copy is left behind.
TEST_F(FilesTest, WorkingCopyReplaceNeverTouchesAnExistingFile) {
  const auto target = write("IMG.JPG", "old picture");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto users = write("IMG.rksave.JPG", "the user's own file");
  fs::create_symlink(users, dir_ / "IMG.rksave-1.JPG");
  const auto name = [&](const fs::path&, unsigned attempt) {
    return attempt == 0 ? dir_ / "IMG.rksave.JPG"
                        : dir_ / ("IMG.rksave-" + std::to_string(attempt) + ".JPG");
  };
  const std::string_view bytes = "new picture";
  ASSERT_TRUE(replace_file_through_working_copy(
      target, name, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  EXPECT_EQ(text(read_file(target).value()), "new picture");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(text(read_file(users).value()), "the user's own file");
  EXPECT_TRUE(fs::is_symlink(dir_ / "IMG.rksave-1.JPG"));
  EXPECT_FALSE(fs::exists(dir_ / "IMG.rksave-2.JPG"));
}

TEST_F(FilesTest, AFailedWorkingCopyReplaceLeavesTheTargetAndNoCopy) {
  const auto target = write("a.jpg", "old");
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  // A target that is no regular file is refused before anything is made.
  fs::create_directory(dir_ / "folder.jpg");
  const auto refused = replace_file_through_working_copy(
      dir_ / "folder.jpg", [&](const fs::path&, unsigned) { return dir_ / "copy.jpg"; }, bytes);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(fs::exists(dir_ / "copy.jpg"));
  // A target that is gone is refused before a copy is made.
  const auto gone = replace_file_through_working_copy(
      dir_ / "missing.jpg", [&](const fs::path&, unsigned) { return dir_ / "copy.jpg"; }, bytes);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), IoErrorKind::NotFound);
  EXPECT_FALSE(fs::exists(dir_ / "copy.jpg"));
  // A folder the user may not write to: the copy cannot be made and the target stays.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // As root the child becomes another user, for whom the folder is not writable; otherwise the
  // owner takes its own write permission away.
  if (::geteuid() != 0) fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
  const int code = rk::testing::run_unprivileged([&] {
    const auto result = replace_file_through_working_copy(
        target, [&](const fs::path&, unsigned) { return dir_ / "copy.jpg"; }, bytes);
    if (result) return 1;
    return result.error().kind() == IoErrorKind::PermissionDenied ? 0 : 2;
  });
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "root could not be given up";
  EXPECT_EQ(code, 0) << "1: written anyway, 2: another kind";
  EXPECT_EQ(text(read_file(target).value()), "old");
  EXPECT_FALSE(fs::exists(dir_ / "copy.jpg"));
}

// A preference file kept as a link by a dotfile manager stays a link: the file the chain of links
// ends at takes the new bytes, through a temporary file beside it, with its own permissions.
TEST_F(FilesTest, AtomicReplaceThroughLinksKeepsThemAndReplacesTheirTarget) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // (link, its text), in the chain
    std::string target;  // where the chain ends, below the test folder
    bool target_exists;
  };
  const Case cases[] = {
      {"an absolute link",
       {{"config/settings.toml", "@/dots/settings.toml"}},
       "dots/settings.toml",
       true},
      {"a relative link, read from its own folder",
       {{"config/settings.toml", "../dots/settings.toml"}},
       "dots/settings.toml",
       true},
      {"a chain: relative, then absolute, then relative",
       {{"config/settings.toml", "../hop/one.toml"},
        {"hop/one.toml", "@/hop/deeper/two.toml"},
        {"hop/deeper/two.toml", "../../dots/settings.toml"}},
       "dots/settings.toml",
       true},
      {"a dangling link: its target is made",
       {{"config/settings.toml", "../dots/new.toml"}},
       "dots/new.toml",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    for (const char* folder : {"config", "dots", "hop/deeper"})
      fs::create_directories(dir_ / folder);
    const fs::path target = dir_ / c.target;
    if (c.target_exists) {
      write(c.target, "old");
      fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    }
    for (const auto& [link, points_to] : c.links) {
      // "@/" stands for the test folder, which is known only now.
      const std::string resolved =
          points_to.starts_with('@') ? (dir_ / points_to.substr(2)).string() : points_to;
      fs::create_symlink(resolved, dir_ / link);
    }

    ASSERT_TRUE(
        replace_file_atomically(dir_ / "config" / "settings.toml", std::string_view("new")));
    for (const auto& link : c.links) {
      ASSERT_TRUE(fs::is_symlink(dir_ / link.first)) << link.first << " is no longer a link";
    }
    const auto written = read_file(target);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(text(*written), "new");
    if (c.target_exists) {
      EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      EXPECT_FALSE(entry.path().native().ends_with(".tmp")) << entry.path() << " was left";
    }
  }
}

// The kernel's limit: a chain of 40 links is followed, one of 41 and a loop are refused, and
// nothing is written anywhere.
TEST_F(FilesTest, AtomicReplaceRefusesALoopAndAChainBeyondTheLimit) {
  const auto chain = [&](const std::string& prefix, unsigned links) {
    write(prefix + "-end.toml", "old");
    for (unsigned i = 0; i < links; ++i) {
      const std::string next =
          i + 1 == links ? prefix + "-end.toml" : prefix + "-" + std::to_string(i + 1);
      fs::create_symlink(next, dir_ / (prefix + "-" + std::to_string(i)));
    }
    return dir_ / (prefix + "-0");
  };
  ASSERT_TRUE(replace_file_atomically(chain("forty", kMaxLinkHops), std::string_view("new")));
  EXPECT_EQ(text(read_file(dir_ / "forty-end.toml").value()), "new");

  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  for (const fs::path& start : {chain("long", kMaxLinkHops + 1), dir_ / "loop-a"}) {
    const auto refused = replace_file_atomically(start, std::string_view("new"));
    ASSERT_FALSE(refused) << start;
    EXPECT_EQ(refused.error().os_code(), ELOOP) << start;
    EXPECT_EQ(refused.error().text(), "readlink: Too many levels of symbolic links (os error 40)");
  }
  EXPECT_EQ(text(read_file(dir_ / "long-end.toml").value()), "old");
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_TRUE(fs::is_symlink(entry.symlink_status()) ||
                entry.path().filename().native().ends_with("-end.toml"))
        << entry.path() << " was made";
  }
}

// A link to a picture stays a link when the picture is replaced through a working copy: the copy
// is named after the file the link names, in that file's folder.
TEST_F(FilesTest, WorkingCopyReplaceThroughALinkKeepsTheLink) {
  fs::create_directories(dir_ / "store");
  fs::create_directories(dir_ / "album");
  const auto file = write("store/IMG.JPG", "old picture");
  fs::create_symlink("../store/IMG.JPG", dir_ / "album" / "link.jpg");
  std::vector<fs::path> named_after;
  const std::string_view bytes = "new picture";
  ASSERT_TRUE(replace_file_through_working_copy(
      dir_ / "album" / "link.jpg",
      [&](const fs::path& of, unsigned) {
        named_after.push_back(of);
        return of.parent_path() / "IMG.rksave.JPG";
      },
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  ASSERT_TRUE(fs::is_symlink(dir_ / "album" / "link.jpg"));
  EXPECT_EQ(fs::read_symlink(dir_ / "album" / "link.jpg"), "../store/IMG.JPG");
  EXPECT_EQ(text(read_file(file).value()), "new picture");
  ASSERT_EQ(named_after.size(), 1u);
  EXPECT_TRUE(fs::equivalent(named_after[0], file));
  EXPECT_FALSE(fs::exists(dir_ / "store" / "IMG.rksave.JPG"));
  EXPECT_FALSE(fs::exists(dir_ / "album" / "IMG.rksave.JPG"));
}

// The user's own file made read-only, in the user's own writable folder: the rename alone would
// swap it, but it is refused with the system's reason and stays as it was; no copy is left. The
// in-place overwrite refuses it the same way.
TEST_F(FilesTest, AReadOnlyFileIsNotRewritten) {
  const auto file = write("locked.jpg", "old picture");
  const auto also = write("also.jpg", "old picture");
  for (const fs::path& path : {dir_, file, also}) {
    // As root the child becomes another user, who then owns the folder and the files.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(path.c_str(), rk::testing::kUnprivilegedId, rk::testing::kUnprivilegedId),
                0);
    }
  }
  fs::permissions(dir_, fs::perms::owner_all);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(also, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  const int code = rk::testing::run_unprivileged([&] {
    const auto replaced = replace_file_through_working_copy(
        file, [&](const fs::path&, unsigned) { return dir_ / "copy.jpg"; }, bytes);
    if (replaced) return 1;
    if (replaced.error().kind() != IoErrorKind::PermissionDenied) return 2;
    if (replaced.error().text() != "Permission denied (os error 13)") return 3;
    const auto overwritten = overwrite_file_in_place(also, 0, bytes);
    if (overwritten) return 4;
    return overwritten.error().text() == "Permission denied (os error 13)" ? 0 : 5;
  });
  if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "root could not be given up";
  EXPECT_EQ(code, 0) << "1: rewritten anyway, 2: another kind, 3: another text, "
                        "4: overwritten anyway, 5: another text";
  EXPECT_EQ(text(read_file(file).value()), "old picture");
  EXPECT_EQ(text(read_file(also).value()), "old picture");
  EXPECT_FALSE(fs::exists(dir_ / "copy.jpg"));
}

// A file the user made read-only, as whoever runs sees it: a mode that lets no one write binds
// root too; a file that only another user may write counts as read-only for this user.
TEST_F(FilesTest, AReadOnlyFileIsOneTheModeOrThisUserForbidsWriting) {
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const auto owners = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read;
  const auto locked = write("locked.toml", "x");
  fs::permissions(locked, read_only);
  const auto open = write("open.toml", "x");
  fs::permissions(open, owners);
  fs::create_symlink("locked.toml", dir_ / "link.toml");
  fs::create_directory(dir_ / "folder");
  fs::permissions(dir_ / "folder", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(is_read_only_file(locked));
  EXPECT_TRUE(is_read_only_file(dir_ / "link.toml"));  // its link followed
  EXPECT_FALSE(is_read_only_file(open));
  EXPECT_FALSE(is_read_only_file(dir_ / "missing.toml"));
  EXPECT_FALSE(is_read_only_file(dir_ / "folder"));  // no file: the write says what is wrong

  // Root's file that only its owner may write, seen by another user: read-only for them. Only
  // root can make a file that another user then looks at.
  if (::geteuid() != 0) return;
  const int code = rk::testing::run_unprivileged([&] { return is_read_only_file(open) ? 0 : 1; });
  if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "root could not be given up";
  EXPECT_EQ(code, 0) << "another user's file was taken as writable";
}

// The in-place overwrite changes the one file every hard link names, and never its length.
TEST_F(FilesTest, InPlaceOverwriteReachesEveryHardLink) {
  const auto first = write("a.jpg", "0123456789");
  const auto second = dir_ / "b.jpg";
  EXPECT_EQ(count_hard_links(first).value(), 1u);
  fs::create_hard_link(first, second);
  EXPECT_EQ(count_hard_links(first).value(), 2u);
  fs::create_symlink("a.jpg", dir_ / "link.jpg");
  EXPECT_EQ(count_hard_links(dir_ / "link.jpg").value(), 2u) << "the link is followed";

  const std::uint8_t patch[] = {'X', 'Y'};
  ASSERT_TRUE(overwrite_file_in_place(dir_ / "link.jpg", 3, patch));
  EXPECT_EQ(text(read_file(first).value()), "012XY56789");
  EXPECT_EQ(text(read_file(second).value()), "012XY56789");
  EXPECT_TRUE(fs::equivalent(first, second));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.jpg"));

  for (const std::uint64_t offset : {9u, 11u}) {
    const auto refused = overwrite_file_in_place(first, offset, patch);
    ASSERT_FALSE(refused) << offset;
    EXPECT_EQ(refused.error().kind(), IoErrorKind::InvalidInput) << offset;
  }
  EXPECT_EQ(text(read_file(first).value()), "012XY56789");
  EXPECT_FALSE(overwrite_file_in_place(dir_ / "gone.jpg", 0, patch));
  EXPECT_FALSE(fs::exists(dir_ / "gone.jpg"));
  EXPECT_FALSE(count_hard_links(dir_ / "gone.jpg"));
}

}  // namespace
}  // namespace rk::platform
