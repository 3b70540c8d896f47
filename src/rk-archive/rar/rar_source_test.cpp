/*
 * Builds small RAR 4 and RAR 5 archives in a temporary tree, opens them, and checks which members
 * become items, in what order, and what each read returns. Tests of the whole open go through
 * open_rar_archive, while those that need single entries or read errors take a listing from
 * list_rar and wrap it in a RarSource. The last tests call the member reader's functions directly,
 * with a path that does not exist or a fake packed stream, to pin down its limits.
 */
#include "rk-archive/rar/rar_source.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rk-archive/rar/rar_member_reader.h"
#include "rk-archive/rar/rar_open.h"
#include "rk-archive/rar/rar_test_builders.h"
#include "rk-archive/rar/rar_test_support.h"
#include "rk-archive/source_terms.h"
#include "rk-source/test_tree.h"

namespace rk::archive {
namespace {

using testing::build_rar4;
using testing::build_rar5;
using testing::Bytes;
using testing::bytes_of;
using testing::Rar4TestMember;
using testing::Rar5TestMember;

class RarSourceTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const Bytes& bytes) {
    return testing::write_file(tree_ / name, bytes);
  }
  testing::TestTree tree_;
};

TEST_F(RarSourceTest, ItemsAreMediaMembersInNameOrder) {
  // Six members give three items: the text file, the directory and the name that climbs out with
  // ".." are left out. The upper-case extension of "b/c.PNG" still counts as an image, and the
  // items come sorted by name although "z.jpg" is stored first.
  const auto path = write("a.rar", build_rar5({{.name = "z.jpg", .data = bytes_of("zz")},
                                               {.name = "notes.txt", .data = bytes_of("t")},
                                               {.name = "dir", .directory = true},
                                               {.name = "b/c.PNG", .data = bytes_of("png!")},
                                               {.name = "../evil.jpg", .data = bytes_of("e")},
                                               {.name = "clip.mp4", .data = bytes_of("mp4")}}));
  ArchiveProgress progress;
  auto opened = open_rar_archive(path, std::nullopt, progress);
  ASSERT_TRUE(opened) << archive_error_debug(opened.error());
  EXPECT_EQ(opened->folder, path);
  EXPECT_EQ(opened->start_index, 0u);
  const ItemSource& source = *opened->source;
  ASSERT_EQ(source.len(), 3u);
  EXPECT_EQ(source.item_name(0), "b/c.PNG");
  EXPECT_EQ(source.item_name(1), "clip.mp4");
  EXPECT_EQ(source.item_name(2), "z.jpg");
  // Index 3 equals len(), the first one out of range: the name is empty here, the size below is
  // absent, and read returns NotFound.
  EXPECT_EQ(source.item_name(3), "");
  EXPECT_EQ(source.archive_path(), path);
  EXPECT_FALSE(source.item_path(0));
  EXPECT_EQ(*source.read(0), bytes_of("png!"));
  EXPECT_EQ(*source.read_head(0, 2), bytes_of("pn"));
  // A max above the member's size is no error: asking for 10 bytes of a 4-byte member returns the
  // 4.
  EXPECT_EQ(*source.read_head(0, 10), bytes_of("png!"));
  EXPECT_EQ(source.item_size(2), 2u);
  EXPECT_FALSE(source.item_size(3));
  EXPECT_EQ(source.read(3).error().text(), "item index out of range");
  EXPECT_EQ(source.read(3).error().kind(), IoErrorKind::NotFound);
  EXPECT_TRUE(source.sidecar_names(1).empty());
  EXPECT_EQ(source.read_sidecar(1, "clip.srt").error().text(), "this source has no siblings");
  EXPECT_TRUE(source.is_ready());
}

TEST_F(RarSourceTest, OpenFailures) {
  ArchiveProgress progress;
  auto missing = open_rar_archive(tree_ / "missing.rar", std::nullopt, progress);
  EXPECT_EQ(missing.error().kind, ArchiveErrorKind::Io);
  EXPECT_FALSE(missing.error().text.empty());
  // The archive itself is sound, but its only member is no image or video, so the open fails with
  // Empty instead of returning a source without items.
  auto text_only = open_rar_archive(write("t.rar", build_rar5({{.name = "a.txt", .data = {1}}})),
                                    std::nullopt, progress);
  EXPECT_EQ(text_only.error().kind, ArchiveErrorKind::Empty);
  auto junk =
      open_rar_archive(write("j.rar", bytes_of("PK\x03\x04 not a rar")), std::nullopt, progress);
  EXPECT_EQ(junk.error().kind, ArchiveErrorKind::Corrupt);
}

TEST_F(RarSourceTest, Signatures) {
  struct Case {
    Bytes bytes;
    ArchiveReadErrorKind kind;
    std::string text;
  };
  // The first two are cut short or differ in the fourth byte, so they are no RAR at all. The last
  // two share the six leading bytes of both known signatures but then bring 0x01 without the
  // closing 0x00 of RAR 5, or 0x02, and are reported as an unsupported version.
  const Case cases[] = {
      {bytes_of("Rar!\x1A"), ArchiveReadErrorKind::Corrupt, "not a RAR archive"},
      {bytes_of("Rar?\x1A\x07\x00"), ArchiveReadErrorKind::Corrupt, "not a RAR archive"},
      {{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01},
       ArchiveReadErrorKind::Unsupported,
       "This RAR archive uses a format version that is not supported yet."},
      {{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x02, 0x00},
       ArchiveReadErrorKind::Unsupported,
       "This RAR archive uses a format version that is not supported yet."},
  };
  for (const Case& c : cases) {
    auto listing = testing::list_rar(write("s.rar", c.bytes));
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().kind, c.kind);
    EXPECT_EQ(listing.error().text, c.text);
  }
  // A bare RAR 4 marker lists nothing.
  auto bare = testing::list_rar(write("b.rar", {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->entries.empty());
}

// Stored names that read the same after normalisation are one member: the later one.
TEST_F(RarSourceTest, LaterMemberOfTheSameNameWins) {
  // Five members shrink to two: "./a.jpg" reads as "a.jpg", and the backslash in "s\b.jpg" as a
  // slash. Position in the archive decides, not the spelling, so the fifth member beats both the
  // first and the second.
  const auto path = write("d.rar", build_rar5({{.name = "a.jpg", .data = bytes_of("old")},
                                               {.name = "./a.jpg", .data = bytes_of("other")},
                                               {.name = "s\\b.jpg", .data = bytes_of("back")},
                                               {.name = "s/b.jpg", .data = bytes_of("slash")},
                                               {.name = "a.jpg", .data = bytes_of("new")}}));
  auto listing = testing::list_rar(path);
  ASSERT_TRUE(listing);
  const RarSource source = testing::all_entries(path, std::move(*listing));
  ASSERT_EQ(source.len(), 2u);
  EXPECT_EQ(source.item_name(0), "a.jpg");
  EXPECT_EQ(*source.read(0), bytes_of("new"));
  EXPECT_EQ(source.item_name(1), "s/b.jpg");
  EXPECT_EQ(*source.read(1), bytes_of("slash"));
}

// RAR 4 names without the Unicode flag are in the OEM code page of the writer's system: each
// archive's read in its own.
TEST_F(RarSourceTest, Rar4OemNamesReadInTheCodePageTheyWereWrittenIn) {
  struct Archive {
    std::vector<std::pair<std::string, std::string>> names;  // as stored, as they read
  };
  // In code page 932 the second byte of a character can be plain ASCII: \x90^, \x96{ and \x8ci are
  // each one character, so the names cannot be split or converted byte by byte. The German literal
  // is broken up because a hex escape takes in every hex digit after it, and the "e" would
  // otherwise join \xe1.
  const Archive archives[] = {
      // Japanese Windows (code page 932)
      {{{"\x8e\xca\x90^/\x8e\xca\x90^_\x93\xfa\x96{\x8c\xea.jpg", "写真/写真_日本語.jpg"},
        {"\x93\x8c\x8b\x9e/\x96\xe9\x8ci.jpg", "東京/夜景.jpg"}}},
      // Russian Windows (IBM866)
      {{{"\x8e\xe2\xaf\xe3\xe1\xaa/\x94\xae\xe2\xae_noflag.jpg", "Отпуск/Фото_noflag.jpg"}}},
      // Western Windows and DOS (code page 437)
      {{{"Stra\xe1"
         "e/Stra\xe1"
         "e_\x84.jpg",
         "Straße/Straße_ä.jpg"}}},
  };
  for (const Archive& archive : archives) {
    std::vector<Rar4TestMember> members;
    for (const auto& [stored, text] : archive.names) {
      // Each member's data is its expected name in UTF-8, so the read below also proves that a
      // name was not paired with another member's bytes.
      members.push_back({.name_field = bytes_of(stored), .data = bytes_of(text)});
    }
    const auto path = write("oem.rar", build_rar4(members));
    ArchiveProgress progress;
    auto opened = open_rar_archive(path, std::nullopt, progress);
    ASSERT_TRUE(opened) << archive_error_debug(opened.error());
    std::vector<std::string> listed, expected;
    for (std::uint64_t i = 0; i < opened->source->len(); ++i) {
      listed.emplace_back(opened->source->item_name(i));
      EXPECT_EQ(*opened->source->read(i), bytes_of(listed.back()));
    }
    for (const auto& [stored, text] : archive.names) expected.push_back(text);
    // Items come in the byte order of their UTF-8 names, which is how std::string compares, so the
    // expected names are sorted the same way.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
  }
}

TEST_F(RarSourceTest, Rar4NamesDecodeUnicodeAndTheLaterOfNamesThatReadAlikeWins) {
  const Bytes oem_cafe = {'c', 'a', 'f', 0x82, '.', 'j', 'p', 'g'};  // code page 437's é
  const auto path =
      write("n.rar", build_rar4({
                         {.name_field = testing::rar4_unicode_field("??.jpg", u"日本.jpg"),
                          .unicode_flag = true,
                          .data = bytes_of("japan")},
                         {.name_field = testing::rar4_unicode_field("??.jpg", u"中国.jpg"),
                          .unicode_flag = true,
                          .data = bytes_of("china")},
                         {.name_field = oem_cafe, .data = bytes_of("oem")},
                         {.name_field = testing::rar4_unicode_field("caf?.jpg", u"café.jpg"),
                          .unicode_flag = true,
                          .data = bytes_of("unicode")},
                         {.name_field = bytes_of("dup.jpg"), .data = bytes_of("old")},
                         {.name_field = bytes_of("dup.jpg"), .data = bytes_of("new")},
                     }));
  ArchiveProgress progress;
  auto opened = open_rar_archive(path, std::nullopt, progress);
  ASSERT_TRUE(opened);
  const ItemSource& source = *opened->source;
  ASSERT_EQ(source.len(), 4u);
  // The OEM name reads café.jpg, as the Unicode one does: the later member is the item.
  EXPECT_EQ(source.item_name(0), "café.jpg");
  EXPECT_EQ(*source.read(0), bytes_of("unicode"));
  EXPECT_EQ(source.item_name(1), "dup.jpg");
  EXPECT_EQ(*source.read(1), bytes_of("new"));
  // In UTF-8 中 starts with 0xE4 and 日 with 0xE6, so both sort after the names in Latin letters,
  // and 中国 comes first although it is stored second.
  EXPECT_EQ(source.item_name(2), "中国.jpg");
  EXPECT_EQ(*source.read(2), bytes_of("china"));
  EXPECT_EQ(source.item_name(3), "日本.jpg");
  EXPECT_EQ(*source.read(3), bytes_of("japan"));
}

TEST_F(RarSourceTest, Rar4EncryptedAndOldFormatMembersAreUnavailable) {
  const auto path = write(
      "e.rar",
      build_rar4({{.name_field = bytes_of("locked.jpg"), .data = bytes_of("x"), .encrypted = true},
                  {.name_field = bytes_of("plain.jpg"), .data = bytes_of("ok")}}));
  // The old-format member: build_rar4 writes version 29; patch it to RAR 2.0's 20.
  Bytes bytes = build_rar4({{.name_field = bytes_of("old.jpg"),
                             .packed = Bytes{1, 2, 3},
                             .unpacked_size = 3,
                             .method = 0x33}});
  // The file header follows the 7-byte signature and the 13-byte main header, so it starts at
  // offset 20.
  const std::size_t file_header = 7 + 13;
  bytes[file_header + 24] = 20;
  // The patched version byte breaks the header's checksum, which has to be made right again for
  // the version to be what the reader objects to. It covers the header after its own 2-byte field,
  // 32 fixed bytes plus the 7 of "old.jpg" less 2, which is 37; the low 16 bits are stored, low
  // byte first.
  const std::uint32_t crc = arcflux::crc32(std::span(bytes).subspan(file_header + 2, 32 + 7 - 2));
  bytes[file_header] = static_cast<std::uint8_t>(crc);
  bytes[file_header + 1] = static_cast<std::uint8_t>(crc >> 8);
  const auto old = write("old.rar", bytes);

  auto listing = testing::list_rar(path);
  ASSERT_TRUE(listing);
  const RarSource source = testing::all_entries(path, std::move(*listing));
  EXPECT_EQ(source.read(0).error().text(),
            "this entry is password protected, and RAR4 encryption is not supported");
  EXPECT_EQ(source.read(0).error().kind(), IoErrorKind::Unsupported);
  // The size is known from the header, so it is reported even for a member that cannot be read.
  EXPECT_EQ(source.item_size(0), 1u);
  EXPECT_EQ(*source.read(1), bytes_of("ok"));

  auto old_listing = testing::list_rar(old);
  ASSERT_TRUE(old_listing);
  const RarSource old_source = testing::all_entries(old, std::move(*old_listing));
  EXPECT_EQ(old_source.read(0).error().text(),
            "this entry (or one before it in its solid group) uses a RAR feature that is not "
            "supported yet");
}

TEST_F(RarSourceTest, ChecksumAbsentOrWrong) {
  const auto path = write(
      "c.rar", build_rar5({{.name = "bad.jpg", .data = bytes_of("abcd"), .crc_override = 1234},
                           {.name = "nocrc.jpg", .data = bytes_of("abcd"), .with_crc = false}}));
  // The open succeeds in spite of the wrong checksum: a single member is tested when it is read.
  // Without a stored checksum there is nothing to compare, and the bytes are returned as they are.
  auto listing = testing::list_rar(path);
  ASSERT_TRUE(listing);
  const RarSource source = testing::all_entries(path, std::move(*listing));
  EXPECT_EQ(source.read(0).error().text(), "this entry is damaged (checksum mismatch)");
  EXPECT_EQ(source.read(0).error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(*source.read(1), bytes_of("abcd"));
}

TEST_F(RarSourceTest, ArchiveTruncatedAfterTheOpen) {
  Bytes bytes = build_rar5({{.name = "a.jpg", .data = Bytes(5000, 7)}});
  const auto path = write("t.rar", bytes);
  auto listing = testing::list_rar(path);
  ASSERT_TRUE(listing);
  const RarSource source = testing::all_entries(path, std::move(*listing));
  // The source keeps the listing made from the full file, but each read opens the file again and
  // so meets the shorter one.
  bytes.erase(bytes.end() - 3000, bytes.end());
  write("t.rar", bytes);
  EXPECT_EQ(source.read(0).error().text(), "archive entry truncated");
  EXPECT_EQ(source.read(0).error().kind(), IoErrorKind::UnexpectedEof);
}

TEST_F(RarSourceTest, CutOffSingleMemberIsLeftOut) {
  Bytes bytes = build_rar5(
      {{.name = "a.jpg", .data = bytes_of("keep")}, {.name = "b.jpg", .data = Bytes(4000, 1)}});
  bytes.erase(bytes.end() - 2000, bytes.end());  // inside b.jpg's data
  auto listing = testing::list_rar(write("c.rar", bytes));
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->entries.size(), 1u);
  EXPECT_EQ(listing->entries[0].name, "a.jpg");
}

TEST(RarMemberReader, SizeLimitIsTestedBeforeTheFile) {
  // The path does not exist, so an InvalidData error for one byte above the limit shows that the
  // size was refused before any attempt to open the file.
  RarOnDisk disk;
  disk.stored = true;
  auto read =
      read_rar_member(std::filesystem::path("/nonexistent/x.rar"), disk, kMaxEntryBytes + 1, {});
  EXPECT_EQ(read.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(read.error().text(), "archive entry too large");
  // At the limit the file is opened.
  EXPECT_EQ(read_rar_member(std::filesystem::path("/nonexistent/x.rar"), disk, kMaxEntryBytes, {})
                .error()
                .kind(),
            IoErrorKind::NotFound);
}

// Packed data that brings a few bytes and ends, noting the largest room it was handed.
struct ShortPackedData : ByteReader {
  std::size_t largest_room = 0;
  bool given = false;
  std::expected<std::size_t, rk::platform::IoError> read(std::span<std::uint8_t> buffer) override {
    largest_room = std::max(largest_room, buffer.size());
    // Returning 0 means the end of the data. It also comes back when the room is under 10 bytes,
    // so the fill below cannot run past the buffer.
    if (given || buffer.size() < 10) return 0;
    given = true;
    std::fill_n(buffer.begin(), 10, std::uint8_t{'x'});
    return 10;
  }
};

// A member that declares a large size but brings little fills no more of its output than
// arrived (a hostile archive must not make every read commit its declared size).
TEST(RarMemberReader, OutputGrowsWithTheBytesThatArrive) {
  const std::uint64_t declared = 256 << 20;
  ShortPackedData packed;
  Bytes output;
  // Reserving sets aside capacity but leaves the size at 0, so the size checked below counts only
  // what the decoder put in.
  output.reserve(declared);
  // Ending early is not a failure at this level: the call succeeds with 10 of the declared
  // 268,435,456 bytes, so a caller has to compare the output's size itself.
  ASSERT_TRUE(decode_rar_member(true, declared, false, 0, packed, output));
  EXPECT_EQ(output, Bytes(10, 'x'));
  // Each request for packed data is at most 1 MiB, however large the declared size.
  EXPECT_LE(packed.largest_room, std::size_t{1} << 20);
}

TEST(RarMemberReader, WindowFollowsDictionaryAndOutput) {
  // The window is the smaller of dictionary and output, but at least 128 KiB. A 32 MiB dictionary
  // shrinks to the 3,000,000 bytes of output, an output of 1,000 bytes is raised to 131,072, and 1
  // GiB of output stays within its 131,072-byte dictionary.
  EXPECT_EQ(rar5_window_for(32 << 20, 3'000'000), 3'000'000u);  // the decoder rounds to 4 MiB
  EXPECT_EQ(rar5_window_for(32 << 20, 1000), 131'072u);
  EXPECT_EQ(rar5_window_for(131'072, 1 << 30), 131'072u);
}

}  // namespace
}  // namespace rk::archive
