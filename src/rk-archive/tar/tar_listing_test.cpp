#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "rk-archive/archive_open.h"
#include "rk-archive/archive_test_support.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/tar/compressed_tar_listing.h"
#include "rk-archive/tar/plain_tar_listing.h"
#include "rk-archive/tar/tar_source.h"
#include "rk-archive/xz_dictionary_check.h"
#include "support/scoped_env.h"

namespace rk::archive {
namespace {

using testing::as_bytes;
using testing::MemoryReader;
using testing::quote;
using testing::read_all;
using testing::run;
using testing::TestTree;
using testing::text_bytes;
using testing::write_all;

struct Packer {
  ArchiveKind kind;
  const char* extension;
  const char* tar_flag;  // the compressor as tar runs it
};

const Packer kPackers[] = {
    {ArchiveKind::Tar, "tar", ""},
    {ArchiveKind::TarGz, "tar.gz", "--use-compress-program=gzip"},
    {ArchiveKind::TarBz2, "tar.bz2", "--use-compress-program=bzip2"},
    {ArchiveKind::TarXz, "tar.xz", "--use-compress-program=xz"},
    {ArchiveKind::TarZst, "tar.zst", "--use-compress-program=zstd"},
};

const char* kFormats[] = {"gnu", "pax", "ustar"};

std::expected<OpenedSource, ArchiveError> open(const std::filesystem::path& path,
                                               ArchiveKind kind) {
  ArchiveProgress progress;
  return archive_open_dispatch(path, kind, std::nullopt, progress);
}

// The same folder packed by tar in each format and through each compressor lists the same
// items with the same bytes.
TEST(TarFamily, ItemsAndBytesMatchWhatTarPacked) {
  TestTree tree;
  const std::string long_dir = std::string(60, 'd') + "/" + std::string(60, 'e');
  const std::map<std::string, Bytes> files = {
      {"a.jpg", text_bytes(1000, 1)},         {"clip.mp4", testing::random_bytes(300'000, 2)},
      {"sub/b.PNG", text_bytes(70'000, 3)},   {long_dir + "/long.webp", text_bytes(513, 4)},
      {"notes.txt", as_bytes("not an item")}, {"empty.gif", {}},
  };
  for (const auto& [name, bytes] : files) write_all(tree / ("in/" + name), bytes);
  for (const char* format : kFormats) {
    for (const Packer& packer : kPackers) {
      const auto archive = tree / (std::string(format) + "." + packer.extension);
      ASSERT_TRUE(run("tar -C " + quote(tree / "in") + " --format=" + format + " " +
                      packer.tar_flag + " -cf " + quote(archive) + " ."))
          << format << " " << packer.extension;
      auto opened = open(archive, packer.kind);
      ASSERT_TRUE(opened) << archive << ": " << archive_error_debug(opened.error());
      const SourceHandle& source = opened->source;
      std::vector<std::string> names;
      for (std::uint64_t i = 0; i < source->len(); ++i) {
        names.emplace_back(source->item_name(i));
        auto bytes = source->read(i);
        ASSERT_TRUE(bytes) << names.back();
        EXPECT_EQ(*bytes, files.at(names.back())) << archive << " " << names.back();
        EXPECT_EQ(source->item_size(i), files.at(names.back()).size());
      }
      const std::vector<std::string> expected = {"a.jpg", "clip.mp4", long_dir + "/long.webp",
                                                 "empty.gif", "sub/b.PNG"};
      std::vector<std::string> sorted = expected;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(names, sorted) << archive;
      EXPECT_EQ(opened->folder, archive);
      EXPECT_EQ(source->archive_path(), archive);
    }
  }
}

TEST(PlainTar, OffersItsOtherMembersAsSidecars) {
  TestTree tree;
  tree.file("in/v/clip.mp4", "video");
  tree.file("in/v/clip.srt", "1\n00:00:00,000 --> 00:00:01,000\nhi\n");
  tree.file("in/v/notes.txt", "n");
  tree.file("in/other.srt", "elsewhere");
  ASSERT_TRUE(
      run("tar -C " + quote(tree / "in") + " -cf " + quote(tree / "a.tar") + " v other.srt"));
  auto opened = open(tree / "a.tar", ArchiveKind::Tar);
  ASSERT_TRUE(opened);
  const SourceHandle& source = opened->source;
  ASSERT_EQ(source->len(), 1u);
  EXPECT_EQ(source->sidecar_names(0),
            (std::vector<std::string>{"v/clip.mp4", "v/clip.srt", "v/notes.txt"}));
  EXPECT_EQ(source->read_sidecar(0, "v/clip.srt").value(),
            as_bytes("1\n00:00:00,000 --> 00:00:01,000\nhi\n"));
  EXPECT_EQ(source->read_sidecar(0, "other.srt").error().text(),
            "sidecar is not a sibling of the item");
  EXPECT_EQ(source->read_sidecar(0, "v/none.srt").error().text(), "no such archive entry");
  EXPECT_EQ(source->read_sidecar(3, "v/clip.srt").error().text(), "item index out of range");
  EXPECT_EQ(source->read_head(0, 2).value(), as_bytes("vi"));

  // A compressed tar holds no sidecars.
  ASSERT_TRUE(run("tar -C " + quote(tree / "in") + " -czf " + quote(tree / "a.tgz") + " v"));
  auto packed = open(tree / "a.tgz", ArchiveKind::TarGz);
  ASSERT_TRUE(packed);
  EXPECT_TRUE(packed->source->sidecar_names(0).empty());
  EXPECT_EQ(packed->source->read_sidecar(7, "v/clip.srt").error().text(),
            "this source has no siblings");
}

TEST(PlainTar, LaterMemberOfTheSameNameWinsAndCutOffMembersAreLeftOut) {
  TestTree tree;
  tree.file("one/a.jpg", "first");
  tree.file("two/a.jpg", "second copy");
  tree.file("two/z.jpg", "zzzz");
  ASSERT_TRUE(run("tar -C " + quote(tree / "one") + " -cf " + quote(tree / "a.tar") + " a.jpg"));
  ASSERT_TRUE(
      run("tar -C " + quote(tree / "two") + " -rf " + quote(tree / "a.tar") + " a.jpg z.jpg"));
  auto opened = open(tree / "a.tar", ArchiveKind::Tar);
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->source->len(), 2u);
  EXPECT_EQ(opened->source->read(0).value(), as_bytes("second copy"));

  // Cut the archive inside z.jpg's data: the member is passed over at the next open, and a
  // source opened before the cut answers "archive entry truncated" for it.
  Bytes bytes = read_all(tree / "a.tar");
  const auto& listing = static_cast<const TarSource&>(*opened->source).listing();
  const std::uint64_t z_offset = listing.entries[1].offset;
  bytes.resize(z_offset + 2);
  write_all(tree / "a.tar", bytes);
  auto stale = opened->source->read(1);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(stale.error().text(), "archive entry truncated");
  auto reopened = open(tree / "a.tar", ArchiveKind::Tar);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->source->len(), 1u);
}

// The later of two members of one name wins in a compressed tar too, and the member after the
// replaced one keeps every byte.
TEST(CompressedTar, LaterMemberOfTheSameNameWinsAndItsNeighbourKeepsItsBytes) {
  TestTree tree;
  const Bytes first = text_bytes(10'000, 1), neighbour = text_bytes(9'000, 2),
              second = text_bytes(7'000, 3);
  write_all(tree / "one/a.jpg", first);
  write_all(tree / "one/b.jpg", neighbour);
  write_all(tree / "two/a.jpg", second);
  ASSERT_TRUE(
      run("tar -C " + quote(tree / "one") + " -cf " + quote(tree / "a.tar") + " a.jpg b.jpg"));
  ASSERT_TRUE(run("tar -C " + quote(tree / "two") + " -rf " + quote(tree / "a.tar") + " a.jpg"));
  ASSERT_TRUE(run("gzip -k " + quote(tree / "a.tar") + " && zstd -q " + quote(tree / "a.tar")));
  for (auto [name, kind] :
       {std::pair{"a.tar.gz", ArchiveKind::TarGz}, std::pair{"a.tar.zst", ArchiveKind::TarZst}}) {
    auto opened = open(tree / name, kind);
    ASSERT_TRUE(opened) << name;
    ASSERT_EQ(opened->source->len(), 2u) << name;
    EXPECT_EQ(opened->source->item_name(0), "a.jpg");
    EXPECT_EQ(opened->source->read(0).value(), second) << name;
    EXPECT_EQ(opened->source->read(1).value(), neighbour) << name;
  }
}

TEST(TarFamily, LongNameBeyondTheHeaderBudgetIsCorrupt) {
  TestTree tree;
  const std::string huge(600 * 1024, 'n');
  const std::string large(500 * 1024, 'n');
  const Bytes too_long = testing::TarBuilder()
                             .long_name_member(huge + ".jpg", as_bytes("x"))
                             .member("ok.jpg", as_bytes("ok"))
                             .finish();
  const Bytes long_but_within = testing::TarBuilder()
                                    .long_name_member(large + ".jpg", as_bytes("x"))
                                    .member("ok.jpg", as_bytes("ok"))
                                    .finish();
  write_all(tree / "huge.tar", too_long);
  write_all(tree / "large.tar", long_but_within);
  EXPECT_EQ(open(tree / "huge.tar", ArchiveKind::Tar).error(),
            ArchiveError::of(ArchiveErrorKind::Corrupt));
  ArchiveProgress progress;
  auto listing = list_plain_tar(tree / "huge.tar", progress, ArchiveLimits{});
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().text, "archive metadata exceeds sanity limits");
  // 500 KiB fits the budget; the name is longer than 4,096 bytes, so that member is left out.
  auto large_open = open(tree / "large.tar", ArchiveKind::Tar);
  ASSERT_TRUE(large_open);
  ASSERT_EQ(large_open->source->len(), 1u);
  EXPECT_EQ(large_open->source->item_name(0), "ok.jpg");

  ASSERT_TRUE(run("gzip -k " + quote(tree / "huge.tar")));
  EXPECT_EQ(open(tree / "huge.tar.gz", ArchiveKind::TarGz).error(),
            ArchiveError::of(ArchiveErrorKind::Corrupt));
}

// Two file names that differ only in bytes that are not UTF-8 are one item name: the member
// that comes later in the archive is the item, in every tar format and through a compressor.
// Stored paths that read as one name are one item, the later member's: a legacy path (read
// at the end of the walk) against another one and against a UTF-8 path.
TEST(TarFamily, NamesThatDecodeAlikeAreOneItemAndTheLaterMemberWins) {
  TestTree tree;
  // 0xFF is U+00A0 in code page 437, which "a\xFF.jpg" is read in (nothing else fits it).
  const std::string legacy = "a\xFF.jpg", dotted = "./a\xFF.jpg", utf8 = "a\u00a0.jpg";
  for (const auto& [first, later] : {std::pair{legacy, dotted}, std::pair{dotted, legacy},
                                     std::pair{utf8, legacy}, std::pair{legacy, utf8}}) {
    const auto archive = tree / "alike.tar";
    write_all(archive, testing::TarBuilder()
                           .member(first, as_bytes("first body"))
                           .member(later, as_bytes("later body"))
                           .finish());
    ASSERT_TRUE(run("gzip -kf " + quote(archive)));
    for (auto [path, kind] : {std::pair{archive, ArchiveKind::Tar},
                              std::pair{tree / "alike.tar.gz", ArchiveKind::TarGz}}) {
      SCOPED_TRACE(path.string() + ": " + first + ", then " + later);
      auto opened = open(path, kind);
      ASSERT_TRUE(opened) << archive_error_debug(opened.error());
      ASSERT_EQ(opened->source->len(), 1u);
      EXPECT_EQ(opened->source->item_name(0), "a\u00a0.jpg");
      EXPECT_EQ(opened->source->read(0).value(), as_bytes("later body"));
    }
  }
}

// Files whose names are the bytes of another system's code page, packed by tar in each format:
// the raw names (and the PAX records GNU tar copies them into) read as they were written.
TEST(TarFamily, NamesInALegacyCodePageReadAsTheyWereWritten) {
  struct Folder {
    const char* code_page;  // as iconv names it
    std::vector<std::string> names;
  };
  const Folder folders[] = {
      {"CP932", {"写真/写真_日本語.jpg", "東京/夜景.jpg"}},
      {"IBM866", {"Отпуск/Фото_noflag.jpg"}},
      {"CP437", {"Straße/Straße_ä.jpg"}},
      {"UTF-8", {"Фото/Фото_noflag.jpg"}},
  };
  for (const Folder& folder : folders) {
    TestTree tree;
    for (const std::string& name : folder.names) {
      write_all(tree / "in" / testing::encoded_in(folder.code_page, name), as_bytes(name));
    }
    std::vector<std::string> expected = folder.names;
    std::sort(expected.begin(), expected.end());
    for (const char* format : kFormats) {
      const auto archive = tree / (std::string(format) + ".tar");
      ASSERT_TRUE(run("cd " + quote(tree / "in") + " && tar --format=" + format + " -cf " +
                      quote(archive) + " *"));
      ASSERT_TRUE(run("gzip -kf " + quote(archive)));
      for (auto [path, kind] :
           {std::pair{archive, ArchiveKind::Tar},
            std::pair{tree / (std::string(format) + ".tar.gz"), ArchiveKind::TarGz}}) {
        SCOPED_TRACE(path.string() + " in " + folder.code_page);
        auto opened = open(path, kind);
        ASSERT_TRUE(opened) << archive_error_debug(opened.error());
        std::vector<std::string> listed;
        for (std::uint64_t i = 0; i < opened->source->len(); ++i) {
          listed.emplace_back(opened->source->item_name(i));
          EXPECT_EQ(opened->source->read(i).value(), as_bytes(listed.back()));
        }
        EXPECT_EQ(listed, expected);
      }
    }
  }
}

TEST(TarFamily, RamBudgetOfOneKilobyteIsTooLarge) {
  TestTree tree;
  write_all(tree / "in/a.jpg", text_bytes(1000, 1));
  write_all(tree / "in/b.jpg", text_bytes(1000, 2));
  ASSERT_TRUE(
      run("tar -C " + quote(tree / "in") + " -cJf " + quote(tree / "a.txz") + " a.jpg b.jpg"));
  const auto opened = [&] {
    const rk::testing::ScopedEnv budget("RK_ARCHIVE_RAM_BUDGET", "1k");
    return open(tree / "a.txz", ArchiveKind::TarXz);
  }();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), ArchiveError::too_large(2000, 1024));

  // Exactly the budget opens.
  ArchiveProgress progress;
  auto exact =
      list_compressed_tar(tree / "a.txz", ArchiveKind::TarXz, progress, 2000, ArchiveLimits{});
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->entries.size(), 2u);
  EXPECT_EQ(progress.bytes_read.load(), progress.total.load());
}

TEST(TarFamily, CancelBeforeTheFirstHeaderIsCancelled) {
  TestTree tree;
  tree.file("in/a.jpg", "a");
  ASSERT_TRUE(run("tar -C " + quote(tree / "in") + " -cf " + quote(tree / "a.tar") + " a.jpg"));
  ASSERT_TRUE(run("zstd -q -k " + quote(tree / "a.tar")));
  for (auto [path, kind] : {std::pair{tree / "a.tar", ArchiveKind::Tar},
                            std::pair{tree / "a.tar.zst", ArchiveKind::TarZst}}) {
    ArchiveProgress progress;
    progress.cancelled = true;
    auto opened = archive_open_dispatch(path, kind, std::nullopt, progress);
    EXPECT_EQ(opened.error(), ArchiveError::of(ArchiveErrorKind::Cancelled)) << path;
    EXPECT_EQ(progress.total.load(), std::filesystem::file_size(path));
  }
  ArchiveProgress plain;
  plain.cancelled = true;
  (void)list_plain_tar(tree / "a.tar", plain, ArchiveLimits{});
  EXPECT_EQ(plain.bytes_read.load(), 0u);
}

TEST(TarFamily, PassesOverWhatCannotBeAnItem) {
  TestTree tree;
  tree.dir("in/folder.jpg");
  tree.link("nowhere", "in/link.jpg");
  ASSERT_TRUE(run("tar -C " + quote(tree / "in") + " -cf " + quote(tree / "a.tar") +
                  " folder.jpg link.jpg"));
  EXPECT_EQ(open(tree / "a.tar", ArchiveKind::Tar).error(),
            ArchiveError::of(ArchiveErrorKind::Empty));
  const Bytes unsafe = testing::TarBuilder().member("../x.jpg", as_bytes("x")).finish();
  write_all(tree / "unsafe.tar", unsafe);
  EXPECT_EQ(open(tree / "unsafe.tar", ArchiveKind::Tar).error(),
            ArchiveError::of(ArchiveErrorKind::Empty));
}

TEST(PlainTar, MemberLimitsCountEveryMember) {
  TestTree tree;
  testing::TarBuilder builder;
  builder.member("dir", {}, '5');
  for (int i = 0; i < 4; ++i)
    builder.member("m" + std::to_string(i) + ".jpg", as_bytes("12345678901"));
  write_all(tree / "a.tar", builder.finish());
  ArchiveLimits limits;
  limits.max_entries = 5;
  limits.max_entry_bytes = 10;
  ArchiveProgress progress;
  auto at_limit = list_plain_tar(tree / "a.tar", progress, limits);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->entries.size(), 4u);  // listed as possible sidecars ...
  EXPECT_TRUE(at_limit->order.empty());     // ... but 11 bytes is above the member limit
  EXPECT_EQ(progress.bytes_read.load(), progress.total.load());
  limits.max_entries = 4;
  auto over = list_plain_tar(tree / "a.tar", progress, limits);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "the archive has too many entries");
}

TEST(CompressedTar, StreamsAreCheckedToTheirEnd) {
  TestTree tree;
  write_all(tree / "in/a.jpg", text_bytes(5000, 1));
  write_all(tree / "in/b.jpg", text_bytes(5000, 2));
  ASSERT_TRUE(
      run("tar -C " + quote(tree / "in") + " -cf " + quote(tree / "a.tar") + " a.jpg b.jpg"));
  // A tar stream split over two gzip members lists the members of both parts.
  Bytes tar = read_all(tree / "a.tar");
  write_all(tree / "p1", Bytes(tar.begin(), tar.begin() + 3000));
  write_all(tree / "p2", Bytes(tar.begin() + 3000, tar.end()));
  ASSERT_TRUE(run("gzip -c " + quote(tree / "p1") + " > " + quote(tree / "two.tar.gz") +
                  " && gzip -c " + quote(tree / "p2") + " >> " + quote(tree / "two.tar.gz")));
  auto two = open(tree / "two.tar.gz", ArchiveKind::TarGz);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->source->len(), 2u);

  // A wrong CRC in the gzip trailer fails the open although every member was listed.
  ASSERT_TRUE(run("gzip -c " + quote(tree / "a.tar") + " > " + quote(tree / "bad.tar.gz")));
  Bytes gz = read_all(tree / "bad.tar.gz");
  gz[gz.size() - 8] ^= 0x01;
  write_all(tree / "bad.tar.gz", gz);
  EXPECT_EQ(open(tree / "bad.tar.gz", ArchiveKind::TarGz).error(),
            ArchiveError::of(ArchiveErrorKind::Corrupt));

  // bzip2 streams one after the other.
  ASSERT_TRUE(run("bzip2 -c " + quote(tree / "p1") + " > " + quote(tree / "two.tbz") +
                  " && bzip2 -c " + quote(tree / "p2") + " >> " + quote(tree / "two.tbz")));
  auto bz = open(tree / "two.tbz", ArchiveKind::TarBz2);
  ASSERT_TRUE(bz);
  EXPECT_EQ(bz->source->len(), 2u);

  // A damaged stream in the middle is Corrupt.
  ASSERT_TRUE(run("xz -c " + quote(tree / "a.tar") + " > " + quote(tree / "bad.txz")));
  Bytes xz = read_all(tree / "bad.txz");
  xz[xz.size() / 2] ^= 0xFF;
  write_all(tree / "bad.txz", xz);
  EXPECT_EQ(open(tree / "bad.txz", ArchiveKind::TarXz).error(),
            ArchiveError::of(ArchiveErrorKind::Corrupt));
}

// A plain tar that ends inside a header or a member's data lists the members before the cut
// and says it is damaged (the cut member is passed over: its data is not in the file).
TEST(PlainTar, ACutFileListsTheMembersBeforeTheCut) {
  TestTree tree;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write_all(tree / "in" / name, text_bytes(3000, 1));
  ASSERT_TRUE(run("tar -C " + quote(tree / "in") + " -cf " + quote(tree / "a.tar") +
                  " a.jpg b.jpg c.jpg"));
  const Bytes tar = read_all(tree / "a.tar");
  // Each member: a 512-byte header and 3,072 bytes of data and padding.
  for (const std::size_t cut : {std::size_t{2 * 3584 + 100}, std::size_t{2 * 3584 + 700}}) {
    SCOPED_TRACE(cut);
    write_all(tree / "cut.tar", Bytes(tar.begin(), tar.begin() + static_cast<std::ptrdiff_t>(cut)));
    auto opened = open(tree / "cut.tar", ArchiveKind::Tar);
    ASSERT_TRUE(opened) << archive_error_debug(opened.error());
    EXPECT_EQ(opened->source->len(), 2u);
    EXPECT_TRUE(opened->damage);
  }
  write_all(tree / "cut.tar", Bytes(tar.begin(), tar.begin() + 100));
  EXPECT_EQ(open(tree / "cut.tar", ArchiveKind::Tar).error(),
            ArchiveError::of(ArchiveErrorKind::Corrupt));
  auto whole = open(tree / "a.tar", ArchiveKind::Tar);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->damage);
}

// Zeros or other data after a valid compressed stream (a tape's padding, a download's tail) are
// no part of the archive, as GNU tar, gzip -t and bzip2 -t read it: the open lists every member.
// A gzip stream of two members followed by zeros still lists both members' parts.
TEST(CompressedTar, DataAfterTheStreamIsNoPartOfTheArchive) {
  TestTree tree;
  write_all(tree / "in/a.jpg", text_bytes(5000, 1));
  write_all(tree / "in/b.jpg", text_bytes(5000, 2));
  ASSERT_TRUE(
      run("tar -C " + quote(tree / "in") + " -cf " + quote(tree / "a.tar") + " a.jpg b.jpg"));
  const Bytes tar = read_all(tree / "a.tar");
  write_all(tree / "p1", Bytes(tar.begin(), tar.begin() + 3000));
  write_all(tree / "p2", Bytes(tar.begin() + 3000, tar.end()));
  ASSERT_TRUE(run("gzip -c " + quote(tree / "a.tar") + " > " + quote(tree / "a.tar.gz") +
                  " && gzip -c " + quote(tree / "p1") + " > " + quote(tree / "two.tar.gz") +
                  " && gzip -c " + quote(tree / "p2") + " >> " + quote(tree / "two.tar.gz") +
                  " && bzip2 -c " + quote(tree / "a.tar") + " > " + quote(tree / "a.tar.bz2") +
                  " && xz -c " + quote(tree / "a.tar") + " > " + quote(tree / "a.tar.xz")));
  struct Case {
    const char* name;
    ArchiveKind kind;
    Bytes tail;
  };
  const Bytes zeros(100 * 1024, 0);
  const Bytes noise = testing::random_bytes(100 * 1024, 7);
  const Case cases[] = {
      {"a.tar.gz", ArchiveKind::TarGz, zeros},   {"a.tar.gz", ArchiveKind::TarGz, noise},
      {"two.tar.gz", ArchiveKind::TarGz, zeros}, {"two.tar.gz", ArchiveKind::TarGz, noise},
      {"a.tar.bz2", ArchiveKind::TarBz2, zeros}, {"a.tar.bz2", ArchiveKind::TarBz2, noise},
      {"a.tar.xz", ArchiveKind::TarXz, zeros},  // xz's stream padding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.tail == zeros ? " + zeros" : " + noise"));
    Bytes bytes = read_all(tree / c.name);
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    const auto padded = tree / (std::string("padded-") + c.name);
    write_all(padded, bytes);
    auto opened = open(padded, c.kind);
    EXPECT_TRUE(opened) << archive_error_debug(opened.error());
    if (!opened) continue;
    ASSERT_EQ(opened->source->len(), 2u);
    EXPECT_EQ(opened->source->read(0).value(), text_bytes(5000, 1));
    EXPECT_EQ(opened->source->read(1).value(), text_bytes(5000, 2));
  }
}

// A read of a .tar.zst that fails inside its frame, where a member's body or the frame's
// checksum is read, is damage of the stream as for the other decompressors, not the file's
// error. (Failures while a tar header is read are Corrupt whatever their cause.)
TEST(CompressedTar, AReadErrorInsideAZstdFrameIsCorrupt) {
  TestTree tree;
  write_all(tree / "in/noise.jpg", testing::random_bytes(200'000, 2));
  write_all(tree / "in/text.jpg", text_bytes(300'000, 1));
  ASSERT_TRUE(run("tar -C " + quote(tree / "in") + " -cf - noise.jpg text.jpg | zstd -q -o " +
                  quote(tree / "a.tar.zst")));
  const Bytes zst = read_all(tree / "a.tar.zst");
  const std::size_t fail_at[] = {
      // In the first member's body, in the frame's second block (the first is read whole with
      // the first header; the noise does not compress).
      150'000,
      zst.size() - 2,  // in the frame's checksum, after the last member
      zst.size(),      // nowhere: the whole file lists both members
  };
  for (const std::size_t at : fail_at) {
    SCOPED_TRACE(at);
    testing::FailingReader file(zst, at);
    ArchiveProgress progress;
    auto listing = list_compressed_tar_stream(file, tree / "a.tar.zst", ArchiveKind::TarZst,
                                              progress, kUnlimitedBytes, ArchiveLimits{});
    if (at == zst.size()) {
      ASSERT_TRUE(listing) << listing.error().text;
      EXPECT_EQ(listing->entries.size(), 2u);
      continue;
    }
    ASSERT_FALSE(listing);
    const ArchiveError error = read_error_to_archive_error(listing.error());
    EXPECT_EQ(error, ArchiveError::of(ArchiveErrorKind::Corrupt)) << archive_error_debug(error);
  }
}

TEST(XzDictionaryCheck, RefusesDictionariesAbove256MiB) {
  TestTree tree;
  write_all(tree / "a", text_bytes(4000, 1));
  ASSERT_TRUE(run("xz -k " + quote(tree / "a")));
  const Bytes xz = read_all(tree / "a.xz");
  // The first block header: size byte at 12, flags at 13, then the LZMA2 filter record
  // (id 0x21, one property byte) right after it when no sizes are stored.
  ASSERT_EQ(xz[13] & 0xC0, 0);
  ASSERT_EQ(xz[14], 0x21);
  for (auto [property, refused] :
       {std::pair{32, false}, std::pair{33, true}, std::pair{40, true}}) {
    Bytes patched = xz;
    patched[16] = static_cast<std::uint8_t>(property);
    MemoryReader source(patched);
    auto checked = check_xz_dictionary(source);
    EXPECT_EQ(!checked, refused) << property;
    if (!checked) {
      EXPECT_EQ(checked.error().text(), "xz dictionary too large");
    }
    if (checked) {
      // The bytes looked at are replayed.
      Bytes replayed(patched.size() + 10);
      std::size_t got = 0;
      while (auto n = (*checked)->read(std::span(replayed).subspan(got))) {
        if (*n == 0) break;
        got += *n;
      }
      replayed.resize(got);
      EXPECT_EQ(replayed, patched);
    }
  }
}

}  // namespace
}  // namespace rk::archive
