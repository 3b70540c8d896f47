/*
 * Tests the 7z reader from listing to extraction on archives that the 7zz program packs during the
 * run, so 7zz must be on the path. Most tests fill a temporary tree, pack it with chosen flags,
 * open the result and compare every item with the bytes that went in. Others call the thread plan,
 * the budget check and the key derivation directly, with values worked out by hand. The last test
 * reads a ready-made archive with an encrypted header from the outside test data.
 */
#include "rk-archive/sevenz/sevenz_extract.h"

#include <gtest/gtest.h>

#include "rk-archive/archive_open.h"
#include "rk-archive/archive_test_support.h"
#include "rk-archive/sevenz/lzma2_parallel.h"
#include "rk-archive/sevenz/sevenz_aes.h"
#include "rk-archive/sevenz/sevenz_archive.h"
#include "rk-archive/source_terms.h"
#include "support/scoped_env.h"
#include "support/testdata.h"

namespace rk::archive {
namespace {

using testing::as_bytes;
using testing::quote;
using testing::read_all;
using testing::run;
using testing::TestTree;
using testing::text_bytes;
using testing::write_all;

// Each file covers a case: a.jpg spans two 64 KiB pieces, c.txt is not wanted by the default
// filter, d.webp is a single byte and e.gif has no data. The seeds make the contents repeatable,
// and the static map serves both for packing and for comparing.
const std::map<std::string, Bytes>& sample_files() {
  static const std::map<std::string, Bytes> files = {
      {"a.jpg", text_bytes(120'000, 1)},
      {"dir/b.png", testing::random_bytes(40'000, 2)},
      {"c.txt", text_bytes(3000, 3)},
      {"d.webp", text_bytes(1, 4)},
      {"e.gif", {}},
  };
  return files;
}

void fill_input(const TestTree& tree) {
  for (const auto& [name, bytes] : sample_files()) write_all(tree / ("in/" + name), bytes);
}

// Packs from inside "in", so stored names are relative, such as dir/b.png. A failed ASSERT here
// leaves only this helper; the calling test goes on and fails when it opens the archive.
void pack_7z(const TestTree& tree, const std::filesystem::path& archive, const std::string& flags) {
  ASSERT_TRUE(
      run("cd " + quote(tree / "in") + " && 7zz a -t7z " + flags + " " + quote(archive) + " ."))
      << flags;
}

// Goes through the general dispatcher rather than extract_sevenz, so the default name filter and
// the RAM budget apply as in a normal open.
std::expected<OpenedSource, ArchiveError> open(const std::filesystem::path& path,
                                               std::optional<std::string> password = {}) {
  ArchiveProgress progress;
  std::optional<SecureString> secret;
  if (password) secret.emplace(*password);
  return archive_open_dispatch(path, ArchiveKind::SevenZ, std::move(secret), progress);
}

void expect_media_items(const OpenedSource& opened, const std::string& context) {
  const SourceHandle& source = opened.source;
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < source->len(); ++i) {
    names.emplace_back(source->item_name(i));
    // at() throws for a name that was never packed, so an unexpected item cannot pass unnoticed.
    EXPECT_EQ(source->read(i).value(), sample_files().at(names.back()))
        << context << " " << names.back();
  }
  // e.gif is empty: a 7z member without data is no item.
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "d.webp", "dir/b.png"})) << context;
}

// Every method and filter 7zz writes decodes to the packed bytes.
TEST(SevenZ, EveryMethodAndFilterDecodes) {
  TestTree tree;
  fill_input(tree);
  const char* methods[] = {
      "-m0=Copy",
      "-m0=LZMA -ms=off",
      "-m0=LZMA2 -mmt=2",
      "-m0=PPMd:o=8:mem=4m",
      "-m0=BZip2",
      "-m0=Deflate",
      "-m0=BCJ -m1=LZMA2",
      "-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0s0:1 -mb0s1:2 -mb0s2:3",
      "-m0=ARM64 -m1=LZMA2",
      "-m0=ARM -m1=Deflate",
      "-m0=ARMT -m1=BZip2",
      "-m0=PPC -m1=LZMA2",
      "-m0=SPARC -m1=LZMA",
      "-m0=IA64 -m1=LZMA2",
      "-m0=Delta:4 -m1=LZMA2",
  };
  int n = 0;
  for (const char* method : methods) {
    // A new name for each method, because "7zz a" adds to an archive that already exists.
    const auto archive = tree / ("m" + std::to_string(n++) + ".7z");
    pack_7z(tree, archive, method);
    auto opened = open(archive);
    ASSERT_TRUE(opened) << method << ": " << archive_error_debug(opened.error());
    expect_media_items(*opened, method);
  }
}

TEST(SevenZ, EncryptedDataAndHeaders) {
  TestTree tree;
  fill_input(tree);
  pack_7z(tree, tree / "data.7z", "-pright");
  // With -mhe=on the names are encrypted too, so a bad password already fails while the header is
  // read. In data.7z the header stays readable and the failure comes from the block.
  pack_7z(tree, tree / "headers.7z", "-pright -mhe=on");
  for (const char* name : {"data.7z", "headers.7z"}) {
    EXPECT_EQ(open(tree / name).error(), ArchiveError::of(ArchiveErrorKind::PasswordRequired))
        << name;
    // The same kind as with no password: sevenz_error_to_read_error merges the two.
    EXPECT_EQ(open(tree / name, "wrong").error(),
              ArchiveError::of(ArchiveErrorKind::PasswordRequired))
        << name;
    auto opened = open(tree / name, "right");
    ASSERT_TRUE(opened) << name << ": " << archive_error_debug(opened.error());
    expect_media_items(*opened, name);
  }
}

TEST(SevenZ, SolidBlocksGiveTheSameItemsAtAnyThreadCount) {
  TestTree tree;
  // A different seed per file, so blocks swapped between workers would show up as wrong contents.
  for (int i = 0; i < 8; ++i)
    write_all(tree / ("in/p" + std::to_string(i) + ".jpg"), text_bytes(300'000, 10 + i));
  // Eight blocks of one file each, and one block that 7zz's LZMA2 encoder split into parts
  // that decode independently.
  ASSERT_TRUE(run("cd " + quote(tree / "in") + " && 7zz a -t7z -m0=LZMA2:d=1m -ms=1f " +
                  quote(tree / "blocks.7z") + " ."));
  ASSERT_TRUE(run("cd " + quote(tree / "in") +
                  " && 7zz a -t7z -m0=LZMA2:d=64k:c=256k -mmt=4 -ms=on " +
                  quote(tree / "parts.7z") + " ."));
  {
    // parts.7z's block really is in independent parts, so the parallel decoder has work.
    auto file = rk::platform::ReadOnlyFile::open(tree / "parts.7z").value();
    SevenZKeyCache keys;
    const SevenZArchive archive = read_sevenz_archive(file, nullptr, keys).value();
    ASSERT_EQ(archive.folders.size(), 1u);
    // The raw packed stream is handed straight to split_lzma2, which works because this archive's
    // only coder is LZMA2.
    Bytes packed(archive.pack_sizes[0]);
    ASSERT_EQ(file.read_at(archive.pack_offsets[0], packed).value(), packed.size());
    auto parts = split_lzma2(packed, archive.folders[0].unpack_size());
    ASSERT_TRUE(parts);
    EXPECT_GT(parts->size(), 1u);
  }
  for (const char* name : {"blocks.7z", "parts.7z"}) {
    // For the eight blocks these counts give 1, 2, 8 and 8 workers, with two decoder threads each
    // at 16. For the single block they give one worker with 1, 2, 8 and 16 decoder threads.
    for (unsigned threads : {1u, 2u, 8u, 16u}) {
      SevenZOpenOptions options;
      options.hardware_threads = threads;
      ArchiveProgress progress;
      auto opened = extract_sevenz(tree / name, std::nullopt, &progress, 1ull << 30, options);
      ASSERT_TRUE(opened) << name << " " << threads << ": " << archive_error_debug(opened.error());
      ASSERT_EQ(opened->source->len(), 8u);
      for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(opened->source->read(i).value(), text_bytes(300'000, 10 + i)) << name << threads;
      }
      // All eight members are wanted and read to the end, so both counters reach 8 * 300,000 =
      // 2,400,000.
      EXPECT_EQ(progress.bytes_read.load(), progress.total.load());
    }
  }
}

TEST(SevenZ, ThreadPlanFollowsTheBlocksAndTheBudget) {
  struct Case {
    unsigned hw;
    std::uint64_t wanted, blocks, lzma2_need, budget;
    unsigned decoder_threads, block_workers;
  };
  // Two rows worth tracing: with 64 processors and one wanted block the decoder is capped at 16
  // threads, and 64 / 16 leaves 4 workers; with nothing wanted the division by wanted is skipped
  // and one worker remains.
  const Case cases[] = {
      {16, 1, 1, 100, 1000, 16, 1}, {16, 8, 8, 100, 1000, 2, 8}, {16, 12, 20, 100, 1000, 1, 16},
      {16, 1, 1, 0, 1000, 1, 1},     // no LZMA2: one decoding thread
      {16, 1, 1, 2000, 1000, 1, 1},  // does not fit what the budget left
      {8, 3, 3, 0, 1000, 1, 3},     {64, 1, 8, 10, 1000, 16, 4}, {4, 0, 0, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    const SevenZThreadPlan plan =
        plan_sevenz_threads(c.hw, c.wanted, c.blocks, c.lzma2_need, c.budget);
    EXPECT_EQ(plan.decoder_threads, c.decoder_threads) << c.hw << " " << c.wanted;
    EXPECT_EQ(plan.block_workers, c.block_workers) << c.hw << " " << c.wanted;
  }
}

TEST(SevenZ, NeedIsComparedWithTheBudgetBeforeDecoding) {
  TestTree tree;
  fill_input(tree);
  pack_7z(tree, tree / "a.7z", "");
  // 160,001 bytes: c.txt is not wanted and e.gif is empty, so neither adds anything.
  const std::uint64_t need = 120'000 + 40'000 + 1;
  // A need equal to the budget is accepted; one byte less, below, is refused.
  EXPECT_EQ(list_sevenz(tree / "a.7z", nullptr, need).value(), need);
  EXPECT_EQ(list_sevenz(tree / "a.7z", nullptr, need - 1).error(),
            ArchiveError::too_large(need, need - 1));
  const rk::testing::ScopedEnv budget("RK_ARCHIVE_RAM_BUDGET", "1k");
  // The variable's "1k" is read as 1024 bytes.
  EXPECT_EQ(open(tree / "a.7z").error(), ArchiveError::too_large(need, 1024));
}

TEST(SevenZ, CancelEmptyAndDamage) {
  TestTree tree;
  fill_input(tree);
  pack_7z(tree, tree / "a.7z", "-m0=LZMA2");
  ArchiveProgress cancelled;
  cancelled.cancelled = true;
  // The worker sees the flag before it claims a block, so nothing is decoded. The budget of 0 does
  // not matter here: extract_sevenz uses it only to plan decoder threads.
  EXPECT_EQ(extract_sevenz(tree / "a.7z", std::nullopt, &cancelled, 0).error(),
            ArchiveError::of(ArchiveErrorKind::Cancelled));

  tree.file("text/only.txt", "words");
  ASSERT_TRUE(run("7zz a -t7z " + quote(tree / "text.7z") + " " + quote(tree / "text/only.txt")));
  EXPECT_EQ(open(tree / "text.7z").error(), ArchiveError::of(ArchiveErrorKind::Empty));

  // A flipped byte inside the packed data: the block CRC or the decoder notices.
  Bytes bytes = read_all(tree / "a.7z");
  // The signature header takes the first 32 bytes and the packed data follows, so this hits byte
  // 1000 of the packed stream. The 40,000 random bytes do not compress, which keeps the stream
  // longer than that.
  bytes[32 + 1000] ^= 0x55;
  write_all(tree / "bad.7z", bytes);
  EXPECT_EQ(open(tree / "bad.7z").error(), ArchiveError::of(ArchiveErrorKind::Corrupt));
  // Cut short, and not an archive at all.
  bytes.resize(bytes.size() - 10);
  // A 7z header database sits at the end of the file, so losing ten bytes breaks the parsing
  // before any block is decoded.
  write_all(tree / "cut.7z", bytes);
  EXPECT_EQ(open(tree / "cut.7z").error(), ArchiveError::of(ArchiveErrorKind::Corrupt));
  write_all(tree / "not.7z", as_bytes("7z but not really, just some bytes to read"));
  EXPECT_EQ(open(tree / "not.7z").error(), ArchiveError::of(ArchiveErrorKind::Corrupt));
}

TEST(SevenZAes, KeyDerivationFollowsTheFormat) {
  // 0x3F: salt and the UTF-16 password are the key, zero-padded.
  const std::uint8_t salt[] = {1, 2};
  auto direct = derive_sevenz_key(SecureString("ab"), salt, 0x3F).value();
  // In UTF-16LE each letter is followed by a zero byte: the salt fills bytes 0 and 1, 'a' lands at
  // 2 and 'b' at 4, and the rest stays zero.
  AesKey expected{};
  expected[0] = 1;
  expected[1] = 2;
  expected[2] = 'a';
  expected[4] = 'b';
  EXPECT_EQ(direct, expected);
  // One above kMaxSevenZKeyPower, so it is refused.
  EXPECT_EQ(derive_sevenz_key(SecureString("ab"), salt, 25).error().kind,
            SevenZErrorKind::Unsupported);
  SevenZKeyCache cache;
  EXPECT_EQ(cache.key(SecureString("pw"), salt, 4).value(),
            derive_sevenz_key(SecureString("pw"), salt, 4).value());
}

// A cancelled open does not go on hashing for seconds: the strongest derivation stops at its
// first look at the flag, and the open answers Cancelled.
TEST(SevenZAes, ACancelledOpenStopsDerivingTheKey) {
  const std::uint8_t salt[] = {7};
  std::atomic<bool> cancelled{true};
  // The full derivation would take 2^24 = 16,777,216 rounds, with a look at the flag every 65,536.
  EXPECT_EQ(derive_sevenz_key(SecureString("pw"), salt, kMaxSevenZKeyPower, &cancelled).error().kind,
            SevenZErrorKind::Cancelled);
  SevenZKeyCache cache;
  cache.stop_when(&cancelled);
  EXPECT_EQ(cache.key(SecureString("pw"), salt, kMaxSevenZKeyPower).error().kind,
            SevenZErrorKind::Cancelled);
  // Nothing was kept: without the flag the same key is derived in full.
  cancelled = false;
  // Power 16 means 65,536 rounds, which keeps this full derivation short.
  EXPECT_EQ(cache.key(SecureString("pw"), salt, 16).value(),
            derive_sevenz_key(SecureString("pw"), salt, 16).value());

  const auto archive =
      rk::testing::outside_file("archives/libarchive/test_read_format_7zip_encryption_header.7z");
  ArchiveProgress progress;
  progress.cancelled = true;
  // The password need not be right: the cancelled derivation has to be reported before any
  // password can be judged.
  auto opened = archive_open_dispatch(archive, ArchiveKind::SevenZ, SecureString("any"), progress);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ArchiveErrorKind::Cancelled);
}

}  // namespace
}  // namespace rk::archive
