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
  const auto name = [&](unsigned attempt) {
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
      dir_ / "folder.jpg", [&](unsigned) { return dir_ / "copy.jpg"; }, bytes);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(fs::exists(dir_ / "copy.jpg"));
  // A target that is gone is refused before a copy is made.
  const auto gone = replace_file_through_working_copy(
      dir_ / "missing.jpg", [&](unsigned) { return dir_ / "copy.jpg"; }, bytes);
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
    const auto result =
        replace_file_through_working_copy(target, [&](unsigned) { return dir_ / "copy.jpg"; }, bytes);
    if (result) return 1;
    return result.error().kind() == IoErrorKind::PermissionDenied ? 0 : 2;
  });
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "root could not be given up";
  EXPECT_EQ(code, 0) << "1: written anyway, 2: another kind";
  EXPECT_EQ(text(read_file(target).value()), "old");
  EXPECT_FALSE(fs::exists(dir_ / "copy.jpg"));
}

}  // namespace
}  // namespace rk::platform
