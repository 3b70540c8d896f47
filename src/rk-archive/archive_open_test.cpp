/*
 * Checks that secure strings own and wipe their bytes, and that opening an archive gives the
 * expected source, error or password. The zip, 7z and tar fixtures are made by command-line tools
 * in a temporary tree, then opened by an explicitly given kind and read back through the item
 * source, so results are compared with bytes the test itself wrote. Those tests need 7zz and tar
 * on the path, and stop at the ASSERT on the command when a tool fails.
 */
#include "rk-archive/archive_open.h"

#include <gtest/gtest.h>

#include "rk-archive/archive_test_support.h"
#include "rk-archive/source_terms.h"
#include "rk-source/secure_string.h"

namespace rk::archive {
namespace {

using testing::quote;
using testing::run;
using testing::TestTree;

TEST(SecureString, CopiesOwnTheirBuffersAndMovesLeaveNothing) {
  SecureString a("hunter2");
  SecureString b = a;
  EXPECT_EQ(b.view(), "hunter2");
  EXPECT_NE(static_cast<const void*>(a.c_str()), static_cast<const void*>(b.c_str()));
  // The address is taken before the move, because afterwards b no longer holds this buffer.
  const char* buffer = b.c_str();
  SecureString c = std::move(b);
  // Two const char pointers are compared by address here, so this holds only if the move handed
  // over the buffer itself instead of copying the characters.
  EXPECT_EQ(c.c_str(), buffer);
  // Reading b after the move is deliberate: a moved-from string must be empty and still give a
  // non-null, terminated c_str.
  EXPECT_TRUE(b.empty());
  EXPECT_STREQ(b.c_str(), "");
  c.clear();
  EXPECT_TRUE(c.empty());
  EXPECT_STREQ(SecureString().c_str(), "");
}

TEST(SecureString, WipeZeroesInPlace) {
  char bytes[] = "secret";
  // sizeof counts the terminator, so seven bytes are wiped and the loop checks all seven.
  wipe_bytes(bytes, sizeof bytes);
  for (char b : bytes) EXPECT_EQ(b, 0);
}

TEST(ArchiveOpen, PerfLineNamesKindTimeAndOutcome) {
  const std::expected<OpenedSource, ArchiveError> failed =
      std::unexpected(ArchiveError::too_large(10, 5));
  // TooLarge carries its two numbers into the line; the password error below prints as its bare
  // name.
  EXPECT_EQ(archive_open_perf_line(ArchiveKind::SevenZ, 12, failed),
            "[perf] archive open (SevenZ) in 12 ms -> TooLarge { needed: 10, budget: 5 }");
  const std::expected<OpenedSource, ArchiveError> password =
      std::unexpected(ArchiveError::of(ArchiveErrorKind::PasswordRequired));
  EXPECT_EQ(archive_open_perf_line(ArchiveKind::Rar, 0, password),
            "[perf] archive open (Rar) in 0 ms -> PasswordRequired");
}

TEST(ArchiveOpen, RarGoesToTheRarListing) {
  TestTree tree;
  tree.file("a.rar", "Rar!");  // too short for a RAR signature
  ArchiveProgress progress;
  auto opened = archive_open_dispatch(tree / "a.rar", ArchiveKind::Rar, std::nullopt, progress);
  // error() may be called only on a failed result, so the test must stop here if the open
  // succeeds.
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ArchiveErrorKind::Corrupt);
}

// Members held in memory since the open (7z, compressed tar) are handed to every reader as the
// very bytes held; read and read_head make copies of their own.
TEST(ArchiveOpen, MembersHeldInMemoryAreSharedByTheirReaders) {
  TestTree tree;
  // The fixed seed makes the same bytes on every run. They are plain words, so the member counts
  // as a picture without holding real image data.
  const Bytes picture = testing::text_bytes(100'000, 5);
  testing::write_all(tree / "in/a.jpg", picture);
  // Changing into the folder first stores the member as plain a.jpg, with no directory before it,
  // and ../ puts the archives beside that folder.
  ASSERT_TRUE(run("cd " + quote(tree / "in") + " && 7zz a -bd ../a.7z a.jpg && tar czf " +
                  "../a.tar.gz a.jpg && tar cJf ../a.tar.xz a.jpg"));
  for (const auto& [name, kind] :
       {std::pair{"a.7z", ArchiveKind::SevenZ}, std::pair{"a.tar.gz", ArchiveKind::TarGz},
        std::pair{"a.tar.xz", ArchiveKind::TarXz}}) {
    SCOPED_TRACE(name);
    ArchiveProgress progress;
    auto opened = archive_open_dispatch(tree / name, kind, std::nullopt, progress);
    ASSERT_TRUE(opened);
    const ItemSource& source = *opened->source;
    const auto first = source.read_shared(0);
    const auto second = source.read_shared(0);
    ASSERT_TRUE(first && second);
    // Both handles are still alive, so equal addresses mean one shared buffer and not a freed one
    // that was used again.
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ(**first, picture);
    const auto copy = source.read(0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, picture);
    EXPECT_NE(copy->data(), (*first)->data());
    EXPECT_EQ(source.read_head(0, 10).value(), Bytes(picture.begin(), picture.begin() + 10));
  }
}

TEST(ArchiveOpen, RemembersWhichPasswordOpened) {
  TestTree tree;
  tree.file("in/photo.jpg", "picture");
  tree.file("in/notes.txt", "words");
  // The two archives take different passwords: p2 for the zip, p1 for the 7z. With p1 first in the
  // list below, the zip opens only if the search goes on after a password that fails.
  ASSERT_TRUE(run("cd " + quote(tree / "in") + " && 7zz a -tzip -pp2 " + quote(tree / "a.zip") +
                  " photo.jpg"));
  ASSERT_TRUE(run("cd " + quote(tree / "in") + " && 7zz a -t7z -pp1 -mhe=on " +
                  quote(tree / "t.7z") + " notes.txt"));
  const std::vector<SecureString> remembered = {SecureString("p1"), SecureString("p2")};

  ArchiveProgress progress;
  progress.bytes_read = 77;
  auto zip = open_archive_with_passwords(tree / "a.zip", ArchiveKind::Zip, remembered, progress);
  ASSERT_TRUE(zip.outcome) << archive_error_debug(zip.outcome.error());
  ASSERT_TRUE(zip.password);
  EXPECT_EQ(zip.password->view(), "p2");
  EXPECT_EQ(zip.outcome->source->read(0).value(), testing::as_bytes("picture"));

  // p1 opens the 7z whose headers it encrypts, but it holds no picture: Empty, with p1.
  auto text = open_archive_with_passwords(tree / "t.7z", ArchiveKind::SevenZ, remembered, progress);
  EXPECT_EQ(text.outcome.error(), ArchiveError::of(ArchiveErrorKind::Empty));
  ASSERT_TRUE(text.password);
  EXPECT_EQ(text.password->view(), "p1");

  // A list with no fitting password ends in PasswordRequired, the same error as for a missing
  // password, and reports no password.
  auto none =
      open_archive_with_passwords(tree / "a.zip", ArchiveKind::Zip, {SecureString("x")}, progress);
  EXPECT_EQ(none.outcome.error(), ArchiveError::of(ArchiveErrorKind::PasswordRequired));
  EXPECT_FALSE(none.password);

  // The same archive and list opened above, so the flag alone explains the different outcome. It
  // is set last because all these calls share one progress object.
  progress.cancelled = true;
  auto cancelled =
      open_archive_with_passwords(tree / "a.zip", ArchiveKind::Zip, remembered, progress);
  EXPECT_EQ(cancelled.outcome.error(), ArchiveError::of(ArchiveErrorKind::Cancelled));
}

}  // namespace
}  // namespace rk::archive
