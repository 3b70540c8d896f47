/*
 * Tests ZIP opening and reading through archive_open_dispatch, the same entry that picks the
 * source for an archive kind. The archives come from the 7zz program, from ZipBuilder where exact
 * header bytes matter, or from a helper that writes names in old code pages. Several tests then
 * patch the finished bytes to imitate damage. Each test works in its own TestTree, and some cast
 * the opened source to ZipSource to watch how many views are pooled. Since items are listed in
 * byte order of their names, the fixed indexes used below follow from the file names chosen.
 */
#include "rk-archive/zip/zip_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "rk-archive/archive_open.h"
#include "rk-archive/archive_test_support.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_listing.h"

namespace rk::archive {
namespace {

using testing::as_bytes;
using testing::quote;
using testing::read_all;
using testing::run;
using testing::TestTree;
using testing::text_bytes;
using testing::write_all;
using testing::ZipBuilder;

// Leaving out the password passes an empty optional on, which differs from passing an empty
// password.
std::expected<OpenedSource, ArchiveError> open_zip(const std::filesystem::path& path,
                                                   std::optional<std::string> password = {}) {
  ArchiveProgress progress;
  std::optional<SecureString> secret;
  if (password) secret.emplace(*password);
  return archive_open_dispatch(path, ArchiveKind::Zip, std::move(secret), progress);
}

// Adds delta to the uncompressed size that both the local and the central header record for the
// member called name.
void grow_recorded_size(Bytes& zip, std::string_view name, std::uint32_t delta) {
  // Reads a 16-bit little-endian field, here the length of a name: the bytes 09 00 give 9.
  auto at = [&zip](std::size_t i) {
    return std::uint32_t{zip[i]} | (std::uint32_t{zip[i + 1]} << 8);
  };
  // Adds to a 32-bit little-endian field in place. For 5000 plus 100 the sum 5100 is 0x13EC,
  // written back as EC 13 00 00.
  auto add32 = [&zip, delta](std::size_t i) {
    std::uint32_t v = std::uint32_t{zip[i]} | (std::uint32_t{zip[i + 1]} << 8) |
                      (std::uint32_t{zip[i + 2]} << 16) | (std::uint32_t{zip[i + 3]} << 24);
    v += delta;
    for (int k = 0; k < 4; ++k) zip[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  // Tries every byte position instead of following the directory. The fixed part of a central
  // header is 46 bytes, the longer of the two, so this bound keeps the field reads inside the
  // buffer.
  for (std::size_t i = 0; i + 46 < zip.size(); ++i) {
    const bool local = zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 3 && zip[i + 3] == 4;
    const bool central = zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2;
    // The name follows the fixed part, which is 30 bytes in a local header and 46 in a central
    // one. At positions without a signature these values mean nothing, and the condition below
    // rejects them.
    const std::size_t name_at = local ? i + 30 : i + 46;
    const std::size_t length = local ? at(i + 26) : at(i + 28);
    // The name's extent is checked against the buffer before the comparison reads it. Asking for
    // the name as well keeps signature bytes that happen to occur in packed data from being
    // patched.
    if ((local || central) && name_at + length <= zip.size() && length == name.size() &&
        std::equal(name.begin(), name.end(), zip.begin() + static_cast<std::ptrdiff_t>(name_at))) {
      add32(local ? i + 22 : i + 24);
    }
  }
}

// 7zz packs the folder in into archive with the given switches.
void pack_zip(const TestTree& tree, const std::filesystem::path& archive, const std::string& flags,
          const std::string& what = ".") {
  // flags and what go to the shell unquoted, so that one string can carry several switches. A
  // failed ASSERT leaves only this helper, and the calling test runs on. The command adds to an
  // archive that already exists, which the mixed archive below relies on.
  ASSERT_TRUE(run("cd " + quote(tree / "in") + " && 7zz a -tzip " + flags + " " + quote(archive) +
                  " " + what));
}

TEST(ZipSource, ListsMediaInByteOrderAndReadsThem) {
  TestTree tree;
  const std::map<std::string, Bytes> files = {
      {"B.jpg", text_bytes(3000, 1)},    {"a.jpg", text_bytes(200'000, 2)},
      {"img10.jpg", as_bytes("ten")},    {"img2.jpg", as_bytes("two")},
      {"a.jpg.png", text_bytes(10, 3)},  {"Photos/2021/IMG_1.JPG", text_bytes(999, 4)},
      {"clip.MKV", text_bytes(5000, 5)}, {"notes.txt", as_bytes("n")},
      {"noext", as_bytes("x")},
  };
  for (const auto& [name, bytes] : files) write_all(tree / ("in/" + name), bytes);
  pack_zip(tree, tree / "a.zip", "-mx=5");
  auto opened = open_zip(tree / "a.zip");
  ASSERT_TRUE(opened) << archive_error_debug(opened.error());
  const SourceHandle& source = opened->source;
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < source->len(); ++i) {
    names.emplace_back(source->item_name(i));
    // The expected bytes are looked up by the listed name, so a listing that paired a name with
    // another member's data would fail here.
    EXPECT_EQ(source->read(i).value(), files.at(names.back())) << names.back();
    EXPECT_EQ(source->item_size(i), files.at(names.back()).size());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"B.jpg", "Photos/2021/IMG_1.JPG", "a.jpg", "a.jpg.png",
                                             "clip.MKV", "img10.jpg", "img2.jpg"}));
  // A prefix decompresses only what is asked; beyond the size it is the whole member.
  EXPECT_EQ(source->read_head(2, 5).value(),
            Bytes(files.at("a.jpg").begin(), files.at("a.jpg").begin() + 5));
  // Item 5 is img10.jpg with three bytes, so a request for 1000 is cut to 3.
  EXPECT_EQ(source->read_head(5, 1000).value(), as_bytes("ten"));
  EXPECT_TRUE(source->read_head(5, 0).value().empty());
  // Index 7 equals len(), the first one past the end: reading it is an error, while its name is
  // merely empty.
  EXPECT_EQ(source->read(7).error().text(), "item index out of range");
  EXPECT_EQ(source->item_name(7), "");
}

// a.mp4 is the only item, so it has index 0. The file in photos/sub lies in a deeper folder and
// must not appear among the sidecars.
TEST(ZipSource, SidecarsAreTheMembersOfTheItemsFolder) {
  TestTree tree;
  tree.file("in/photos/a.mp4", "video");
  tree.file("in/photos/a.srt", "subs");
  tree.file("in/photos/sub/b.srt", "deeper");
  pack_zip(tree, tree / "a.zip", "", "photos");
  auto opened = open_zip(tree / "a.zip");
  ASSERT_TRUE(opened);
  const SourceHandle& source = opened->source;
  auto names = source->sidecar_names(0);
  // Sidecar names come in the order of the stored names, which depends on the packer, so they are
  // sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"photos/a.mp4", "photos/a.srt"}));
  // The bare name has no folder and fails the sibling check. photos/none.srt below passes that
  // check and fails only in the search, which gives NotFound instead.
  EXPECT_EQ(source->read_sidecar(0, "a.srt").error().text(),
            "sidecar is not a sibling of the item");
  EXPECT_EQ(source->read_sidecar(0, "photos/a.srt").value(), as_bytes("subs"));
  EXPECT_EQ(source->read_sidecar(0, "photos/none.srt").error().kind(), IoErrorKind::NotFound);
}

// The first two members normalise to the same a.png but have different stored names, so both stay
// as items. The subtitle and the folder record are not items, which leaves three. Item 2 does not
// find even itself among its sidecars, since its own stored name also has the backslash.
TEST(ZipSource, NamesAreNormalisedButStoredNamesKeepTheirForm) {
  TestTree tree;
  const Bytes zip = ZipBuilder()
                        .add("./a.png", as_bytes("dot"))
                        .add("/a.png", as_bytes("slash"))
                        .add("dir\\b.jpg", as_bytes("back"))
                        .add("dir\\b.srt", as_bytes("subs"))
                        .add("dir/", {})
                        .finish();
  write_all(tree / "a.zip", zip);
  auto opened = open_zip(tree / "a.zip");
  ASSERT_TRUE(opened);
  const SourceHandle& source = opened->source;
  ASSERT_EQ(source->len(), 3u);
  EXPECT_EQ(source->item_name(0), "a.png");
  EXPECT_EQ(source->item_name(1), "a.png");
  EXPECT_EQ(source->read(0).value(), as_bytes("dot"));  // central-directory order kept
  EXPECT_EQ(source->read(1).value(), as_bytes("slash"));
  EXPECT_EQ(source->item_name(2), "dir/b.jpg");
  // Stored as dir\b.srt: its folder is not dir, so it is not a sidecar of dir/b.jpg.
  EXPECT_EQ(source->sidecar_names(2), std::vector<std::string>{});
}

// short.jpg holds 5000 bytes but is made to record 5100. A whole read has to report the missing
// 100 and drop its view, while other members and short prefixes stay readable.
TEST(ZipSource, MemberShorterThanRecordedIsTruncatedAndDamageIsNotPooled) {
  TestTree tree;
  tree.file("in/good.jpg", "intact");
  write_all(tree / "in/short.jpg", text_bytes(5000, 7));
  pack_zip(tree, tree / "a.zip", "-mm=Deflate");
  Bytes zip = read_all(tree / "a.zip");
  grow_recorded_size(zip, "short.jpg", 100);
  write_all(tree / "a.zip", zip);
  auto opened = open_zip(tree / "a.zip");
  ASSERT_TRUE(opened);
  // pooled_views is not part of the ItemSource interface, so the cast relies on the ZIP kind
  // producing a ZipSource.
  const auto& source = static_cast<const ZipSource&>(*opened->source);
  EXPECT_EQ(source.item_size(1), 5100u);
  // Opening the archive has left one idle view, which the failing read below will borrow.
  EXPECT_EQ(source.pooled_views(), 1u);
  auto cut = source.read(1);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(cut.error().text(), "archive entry truncated");
  EXPECT_EQ(source.pooled_views(), 0u);  // the failed view was closed
  EXPECT_EQ(source.read(0).value(), as_bytes("intact"));
  // The pool was empty, so this read opened a new view and gave it back after succeeding.
  EXPECT_EQ(source.pooled_views(), 1u);
  // A prefix within the data still reads.
  const Bytes original = text_bytes(5000, 7);
  // Ten bytes are delivered before the data end, so the wrong recorded size is not noticed.
  EXPECT_EQ(source.read_head(1, 10).value(), Bytes(original.begin(), original.begin() + 10));
}

// The process's resident high-water mark in bytes; none where the system does not report it.
std::optional<std::uint64_t> peak_resident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The label has 6 characters, and stoull skips the blanks after it and stops at the unit. The
    // kernel counts in units of 1024 bytes, so a line with 2048 gives 2,097,152.
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> reset_peak_resident() {
  // Writing 5 to this file makes Linux set the high-water mark back to the present resident size.
  // The stream is a temporary that closes at the end of the statement, so the write is done before
  // the mark is read.
  std::ofstream("/proc/self/clear_refs") << "5";
  return peak_resident();
}

// A member that records 1 GiB but holds a few bytes costs memory only for what it delivers.
TEST(ZipSource, RecordedSizeCostsNoMemoryBeforeTheDataArrives) {
  TestTree tree;
  // 1 GiB. The read must get past the entry size limit to reach the truncation error expected
  // below, so the limit has to allow at least this much.
  constexpr std::uint32_t kRecorded = 1u << 30;
  write_all(tree / "a.zip",
            ZipBuilder().add_declared("big.jpg", as_bytes("tiny"), kRecorded).finish());
  auto opened = open_zip(tree / "a.zip");
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->source->item_size(0), kRecorded);
  const auto before = reset_peak_resident();
  // Without the /proc figures there is nothing to measure, so the test is skipped and not failed.
  if (!before) GTEST_SKIP() << "no resident high-water mark to read";
  auto read = opened->source->read(0);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "archive entry truncated");
  // The allowance is 256 MiB, a quarter of the recorded size. Filling the whole buffer at once
  // would touch about 1 GiB and exceed it, while reading by pieces touches about one piece of 1
  // MiB.
  EXPECT_LT(peak_resident().value_or(0) - *before, std::uint64_t{256} << 20);
}

// Flipping one bit of the first data byte turns 'o' into 'O'. The length stays 14, so the size
// checks pass and only the CRC comparison at the member's end can notice the change.
TEST(ZipSource, CrcIsCheckedAtTheMembersEnd) {
  TestTree tree;
  Bytes zip = ZipBuilder().add("a.jpg", as_bytes("original bytes")).finish();
  // The data lies right after the 30-byte local header and the name.
  zip[30 + 5] ^= 0x20;
  write_all(tree / "a.zip", zip);
  auto opened = open_zip(tree / "a.zip");
  ASSERT_TRUE(opened);
  auto read = opened->source->read(0);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(read.error().text(), "CRC error");
}

// Four threads each read their own member three times, which makes 12 correct reads. The sharing
// under test is that of the view pool.
TEST(ZipSource, ConcurrentReadsOpenTheirOwnViews) {
  TestTree tree;
  for (int i = 0; i < 4; ++i)
    write_all(tree / ("in/" + std::to_string(i) + ".jpg"), text_bytes(400'000, i));
  pack_zip(tree, tree / "a.zip", "-mx=1");
  auto opened = open_zip(tree / "a.zip");
  ASSERT_TRUE(opened);
  const auto& source = static_cast<const ZipSource&>(*opened->source);
  std::vector<std::thread> readers;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The other captures
    // are references, so the threads must be joined before this scope ends.
    readers.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        // value() throws when the read failed, and an exception that leaves a thread ends the
        // whole process, not just this test.
        if (source.read(static_cast<std::uint64_t>(t)).value() == text_bytes(400'000, t)) ++good;
      }
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(good.load(), 12);
  // The exact number depends on timing: one view suffices if the reads happen to follow each
  // other, and four are needed if all threads read at once.
  EXPECT_GE(source.pooled_views(), 1u);
  EXPECT_LE(source.pooled_views(), 4u);
}

// A missing password and a wrong one give the same answer, for both ZipCrypto and AES. An archive
// without a wanted member is reported as Empty.
TEST(ZipOpen, PasswordsAndEmptyArchives) {
  TestTree tree;
  tree.file("in/photo.jpg", "secret picture");
  tree.file("in/readme.txt", "plain text");
  pack_zip(tree, tree / "zipcrypto.zip", "-pright -mem=ZipCrypto", "photo.jpg");
  pack_zip(tree, tree / "aes.zip", "-pright -mem=AES256", "photo.jpg");
  pack_zip(tree, tree / "text.zip", "", "readme.txt");
  for (const char* name : {"zipcrypto.zip", "aes.zip"}) {
    EXPECT_EQ(open_zip(tree / name).error(), ArchiveError::of(ArchiveErrorKind::PasswordRequired))
        << name;
    EXPECT_EQ(open_zip(tree / name, "wrong").error(),
              ArchiveError::of(ArchiveErrorKind::PasswordRequired))
        << name;
    auto opened = open_zip(tree / name, "right");
    ASSERT_TRUE(opened) << name;
    EXPECT_EQ(opened->source->read(0).value(), as_bytes("secret picture"));
  }
  EXPECT_EQ(open_zip(tree / "text.zip").error(), ArchiveError::of(ArchiveErrorKind::Empty));

  // Encrypted text beside plain pictures: nothing wanted is encrypted, so no password.
  tree.file("in/plain.png", "png");
  // The two calls fill one archive: the first adds the text with a password, the second adds the
  // picture without one.
  pack_zip(tree, tree / "mixed.zip", "-pright", "readme.txt");
  pack_zip(tree, tree / "mixed.zip", "", "plain.png");
  auto mixed = open_zip(tree / "mixed.zip");
  ASSERT_TRUE(mixed) << archive_error_debug(mixed.error());
  EXPECT_EQ(mixed->source->len(), 1u);
}

// The member holds 4000 bytes and is made to record 4256. With the wrong password the answer must
// still be PasswordRequired; with the right one it must be Corrupt, so that the user is not asked
// again for a password that was correct.
TEST(ZipOpen, DamageUnderTheRightPasswordIsNotAPasswordQuestion) {
  TestTree tree;
  write_all(tree / "in/photo.jpg", text_bytes(4000, 9));
  // Copy stores the data without compression, so the shortage shows as missing bytes and not as a
  // decompression fault.
  pack_zip(tree, tree / "a.zip", "-pright -mem=ZipCrypto -mm=Copy", "photo.jpg");
  // Record a larger size than the member holds: decryption succeeds, the data come up short.
  Bytes zip = read_all(tree / "a.zip");
  grow_recorded_size(zip, "photo.jpg", 256);
  write_all(tree / "a.zip", zip);
  EXPECT_EQ(open_zip(tree / "a.zip", "wrong").error(),
            ArchiveError::of(ArchiveErrorKind::PasswordRequired));
  EXPECT_EQ(open_zip(tree / "a.zip", "right").error(), ArchiveError::of(ArchiveErrorKind::Corrupt));
}

// Three records lead to two items: the second a.png replaces the first, so item 0 reads "new" and
// b.png keeps its own data. The same must hold when the archive uses the ZIP64 structures.
TEST(ZipSource, ALaterRecordOfTheSameNameTakesTheEarliersPlace) {
  TestTree tree;
  for (const bool zip64 : {false, true}) {
    ZipBuilder builder;
    builder.add("a.png", as_bytes("old"))
        .add("b.png", as_bytes("bee"))
        .add("a.png", as_bytes("new"));
    if (zip64) builder.zip64();
    write_all(tree / "a.zip", builder.finish());
    auto opened = open_zip(tree / "a.zip");
    ASSERT_TRUE(opened) << zip64 << " " << archive_error_debug(opened.error());
    const SourceHandle& source = opened->source;
    ASSERT_EQ(source->len(), 2u) << zip64;
    EXPECT_EQ(source->item_name(0), "a.png");
    EXPECT_EQ(source->read(0).value(), as_bytes("new")) << zip64;
    EXPECT_EQ(source->read(1).value(), as_bytes("bee")) << zip64;
  }
}

// Bit 11 of a record's general-purpose flags, 0x0800: its name and comment are declared to be
// UTF-8.
constexpr std::uint16_t kUtf8Flag = 1 << 11;

// A stored member's description, with the given general-purpose flags.
ZipBuilder::Layout stored_layout(const Bytes& data, std::uint16_t flags, Bytes central_extra = {},
                                 Bytes comment = {}) {
  // The CRC and size are taken from the real data, so reads pass their checks and a test can vary
  // only the flags, the extra field and the comment.
  return {.flags = flags,
          .crc = arcflux::crc32(data),
          .size = static_cast<std::uint32_t>(data.size()),
          .central_extra = std::move(central_extra),
          .comment = std::move(comment)};
}

// Info-ZIP's Unicode path field: the UTF-8 name of the record whose stored name has this CRC.
Bytes unicode_path_field(std::string_view stored_name, std::string_view utf8_name) {
  // The length counts what follows the four bytes of id and length: one version byte, four CRC
  // bytes and the name. An 8-byte name gives 13, stored as 0D 00.
  const auto length = static_cast<std::uint16_t>(1 + 4 + utf8_name.size());
  // The CRC ties the field to one stored name, so a reader can tell when the record was renamed
  // and the field no longer applies.
  const std::uint32_t crc = arcflux::crc32(as_bytes(stored_name));
  Bytes field = {0x75, 0x70, static_cast<std::uint8_t>(length),
                 static_cast<std::uint8_t>(length >> 8), 1};
  for (int k = 0; k < 4; ++k) field.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
  field.insert(field.end(), utf8_name.begin(), utf8_name.end());
  return field;
}

TEST(ZipSource, StoredNamesThatOnlyDecodeAlikeAreSeparateMembers) {
  // é is 0x82 in code page 437 and C3 A9 in UTF-8: two stored names, one text. A record that
  // repeats a stored name byte for byte is a newer copy of that member and takes its place.
  const Bytes old_copy = as_bytes("code page 437, old"), utf8 = as_bytes("UTF-8"),
              new_copy = as_bytes("code page 437, new");
  TestTree tree;
  write_all(tree / "a.zip",
            ZipBuilder()
                .add_stored_bytes("\x82.jpg", old_copy, stored_layout(old_copy, 0))
                .add_stored_bytes("\xc3\xa9.jpg", utf8, stored_layout(utf8, kUtf8Flag))
                .add_stored_bytes("\x82.jpg", new_copy, stored_layout(new_copy, 0))
                .finish());
  auto opened = open_zip(tree / "a.zip");
  ASSERT_TRUE(opened) << archive_error_debug(opened.error());
  const SourceHandle& source = opened->source;
  ASSERT_EQ(source->len(), 2u);
  EXPECT_EQ(source->item_name(0), "\xc3\xa9.jpg");
  EXPECT_EQ(source->item_name(1), "\xc3\xa9.jpg");
  // The newer copy took over the first record's place, so it still comes before the UTF-8 member
  // although it was added last.
  EXPECT_EQ(source->read(0).value(), new_copy);
  EXPECT_EQ(source->read(1).value(), utf8);
}

// Packs one member for each row and compares the listed name with the row's last column.
TEST(ZipSource, NamesAreDecodedLossily) {
  struct Row {
    std::string stored;
    std::uint16_t flags;
    Bytes extra;
    Bytes comment;
    std::string name;
  };
  // The stored names start with b, c, d and so on up to g. That keeps the sorted listing in the
  // order of the rows, so item i can be compared with rows[i]; a new row has to keep this order.
  const Row rows[] = {
      // Flagged as UTF-8 but not UTF-8: the bad byte becomes U+FFFD.
      {"bad\xff.jpg", kUtf8Flag, {}, {}, "bad\xef\xbf\xbd.jpg"},
      // A flagged record whose comment is not UTF-8.
      {"c\xc3\xa9.jpg", kUtf8Flag, {}, as_bytes("note \xfe"), "c\xc3\xa9.jpg"},
      // Without the flag, bytes that read as no other code page's names are code page 437.
      {"d\x81\xe1\xff.jpg", 0, {}, {}, "d\xc3\xbc\xc3\x9f\xc2\xa0.jpg"},
      // Info-ZIP's Unicode path field names the record it matches.
      {"e\x82.jpg", 0, unicode_path_field("e\x82.jpg", "e-\xc3\xa9.jpg"), {}, "e-\xc3\xa9.jpg"},
      // ... and not one whose stored name it was not written for, nor when it is not UTF-8.
      {"f\x82.jpg", 0, unicode_path_field("other.jpg", "f-other.jpg"), {}, "f\xc3\xa9.jpg"},
      {"g.jpg", 0, unicode_path_field("g.jpg", "g\xff.jpg"), {}, "g.jpg"},
  };
  ZipBuilder builder;
  for (const Row& row : rows) {
    // The data contain the expected name, which differs in each row, so the read below also shows
    // that the name and the content belong to the same record.
    const Bytes data = as_bytes("data of " + row.name);
    builder.add_stored_bytes(row.stored, data,
                             stored_layout(data, row.flags, row.extra, row.comment));
  }
  TestTree tree;
  write_all(tree / "a.zip", builder.finish());
  auto opened = open_zip(tree / "a.zip");
  ASSERT_TRUE(opened) << archive_error_debug(opened.error());
  const SourceHandle& source = opened->source;
  ASSERT_EQ(source->len(), std::size(rows));
  for (std::uint64_t i = 0; i < source->len(); ++i) {
    EXPECT_EQ(source->item_name(i), rows[i].name);
    EXPECT_EQ(source->read(i).value(), as_bytes("data of " + rows[i].name));
  }
}

// Archives that Python's zipfile writes as the archivers of other systems do, the UTF-8 flag
// clear: each name reads as it was written, the folder as well as the file.
TEST(ZipOpen, NamesWithoutTheUtf8FlagReadInTheCodePageTheyWereWrittenIn) {
  struct Archive {
    const char* written_by;
    std::vector<std::pair<std::string, std::string>> names;  // name, Python codec
  };
  const Archive archives[] = {
      {"Linux and macOS", {{"Фото/Фото_noflag.png", "utf-8"}, {"plain.png", "utf-8"}}},
      {"Japanese Windows", {{"写真/写真_日本語.png", "cp932"}, {"plain.png", "cp932"}}},
      {"Russian Windows", {{"Отпуск/Фото_noflag.png", "cp866"}}},
      {"DOS", {{"Straße/Straße_ä.png", "cp437"}, {"Größe.png", "cp437"}}},
      // Two tools' names in one archive: the UTF-8 one as UTF-8, the other in its code page.
      {"two tools", {{"Фото/Фото_noflag.png", "utf-8"}, {"写真/写真_日本語.png", "cp932"}}},
  };
  TestTree tree;
  // The names are what is tested, so all members share this one content.
  write_all(tree / "data.bin", as_bytes("picture"));
  for (const Archive& archive : archives) {
    std::vector<testing::LegacyZipMember> members;
    for (const auto& [name, codec] : archive.names) {
      members.push_back({name, codec, tree / "data.bin"});
    }
    const auto path = tree / "legacy.zip";
    // The path is used again for each archive, so the previous one is removed first.
    std::filesystem::remove(path);
    ASSERT_TRUE(testing::write_legacy_zip(path, members)) << archive.written_by;
    auto opened = open_zip(path);
    ASSERT_TRUE(opened) << archive.written_by << " " << archive_error_debug(opened.error());
    std::vector<std::string> listed, expected;
    for (std::uint64_t i = 0; i < opened->source->len(); ++i) {
      listed.emplace_back(opened->source->item_name(i));
      EXPECT_EQ(opened->source->read(i).value(), as_bytes("picture")) << listed.back();
    }
    for (const auto& [name, codec] : archive.names) expected.push_back(name);
    // std::string compares bytes as unsigned values, which gives the same order as the listing,
    // whatever the script of the names.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected) << archive.written_by;
  }
}

// The central directory stays intact and names both members. Damage to the local header of a
// member that is not even an item must still make the open fail, with and without ZIP64.
TEST(ZipOpen, ALocalHeaderWithoutItsSignatureFailsTheWholeOpen) {
  TestTree tree;
  for (const bool zip64 : {false, true}) {
    ZipBuilder builder;
    builder.add("a.png", as_bytes("picture")).add("notes.txt", as_bytes("not an item"));
    if (zip64) builder.zip64();
    Bytes zip = builder.finish();
    write_all(tree / "good.zip", zip);
    // The undamaged archive has to open, so that the failure below can come only from the changed
    // byte.
    EXPECT_TRUE(open_zip(tree / "good.zip")) << zip64;
    // The second local header (the text file's, never listed) loses its signature.
    const std::size_t notes_header = 30 + 5 + 7;
    ASSERT_EQ(zip[notes_header], 'P');
    // The signature is P, K, 3, 4; its last byte 4 becomes 9.
    zip[notes_header + 3] = 9;
    write_all(tree / "bad.zip", zip);
    EXPECT_EQ(open_zip(tree / "bad.zip").error(), ArchiveError::of(ArchiveErrorKind::Corrupt))
        << zip64;
  }
}

// A file that exists but is no archive counts as Corrupt, whereas a file that is not there is an
// Io error.
TEST(ZipOpen, BrokenArchives) {
  TestTree tree;
  write_all(tree / "not.zip", as_bytes("this is not a zip archive at all"));
  EXPECT_EQ(open_zip(tree / "not.zip").error(), ArchiveError::of(ArchiveErrorKind::Corrupt));
  const auto missing = open_zip(tree / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ArchiveErrorKind::Io);
}

}  // namespace
}  // namespace rk::archive
