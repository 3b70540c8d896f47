// Solid groups decoded during the open: the decoder window, the RAM budget, cancellation, cut-off
// and stored members, decoder refusals, and RAR 4 groups resumed member by member.

#include "rk-archive/rar/rar_solid_group.h"

#include <gtest/gtest.h>

#include <fstream>

#include "rk-archive/rar/rar_test_builders.h"
#include "rk-archive/rar/rar_test_support.h"
#include "rk-archive/source_terms.h"
#include "rk-source/test_tree.h"
#include "support/testdata.h"

namespace rk::archive {
namespace {

using testing::build_rar5;
using testing::Bytes;
using testing::bytes_of;
using testing::Rar5StreamWriter;
using testing::Rar5TestMember;

constexpr std::string_view kUnsupportedFeature =
    "this entry (or one before it in its solid group) uses a RAR feature that is not supported yet";

Rar5TestMember literal_member(std::string name, std::string_view text, bool solid) {
  Rar5StreamWriter w;
  w.literals(text);
  return {.name = std::move(name), .data = bytes_of(text), .packed = w.finish(), .solid = solid};
}

// "WXYZ", then n bytes of 'a' in 4,097-byte matches, then "WXYZ" again copied from the start:
// a stream of a few hundred bytes whose last match reaches back n + 4 bytes.
constexpr std::uint64_t kRuns = 48;
constexpr std::uint64_t kRunBytes = kRuns * 4097;

Bytes far_match_text() {
  Bytes text = bytes_of("WXYZa");
  text.insert(text.end(), kRunBytes, 'a');
  testing::append(text, bytes_of("WXYZ"));
  return text;
}

class RarSolidGroupTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const Bytes& bytes) {
    return testing::write_file(tree_ / ("g" + std::to_string(++count_) + ".rar"), bytes);
  }
  std::vector<std::string> read_texts(const std::filesystem::path& path,
                                      const testing::ListOptions& options = {}) {
    auto listing = testing::list_rar(path, options);
    EXPECT_TRUE(listing) << (listing ? "" : listing.error().text);
    if (!listing) return {};
    const RarSource source = testing::all_entries(path, std::move(*listing));
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < source.len(); ++i) {
      auto bytes = source.read(i);
      out.push_back(bytes ? std::string(bytes->begin(), bytes->end()) : bytes.error().text());
    }
    return out;
  }
  testing::TestTree tree_;
  int count_ = 0;
};

TEST_F(RarSolidGroupTest, WindowIsNotBoundByTheArchiveSize) {
  const Bytes text = far_match_text();
  // One member: the whole stream.
  Rar5StreamWriter w;
  w.literals("WXYZa");
  for (std::uint64_t i = 0; i < kRuns; ++i) w.match(4097, 1);
  w.match(4, kRunBytes + 5);
  const auto single = write(
      build_rar5({{.name = "far.jpg", .data = text, .packed = w.finish(), .dictionary_bits = 2}}));
  ASSERT_LT(std::filesystem::file_size(single), 4096u);
  EXPECT_EQ(read_texts(single), std::vector<std::string>{std::string(text.begin(), text.end())});

  // A solid group: the match of the second member reaches into the first one's output.
  Rar5StreamWriter head;
  head.literals("WXYZa");
  for (std::uint64_t i = 0; i < kRuns; ++i) head.match(4097, 1);
  Rar5StreamWriter tail;
  tail.match(4, kRunBytes + 5);
  const Bytes first_text(text.begin(), text.end() - 4);
  const auto group = write(build_rar5(
      {{.name = "a.jpg", .data = first_text, .packed = head.finish(), .dictionary_bits = 2},
       {.name = "b.jpg",
        .data = bytes_of("WXYZ"),
        .packed = tail.finish(),
        .dictionary_bits = 2,
        .solid = true}}));
  EXPECT_EQ(read_texts(group),
            (std::vector<std::string>{std::string(first_text.begin(), first_text.end()), "WXYZ"}));
}

TEST_F(RarSolidGroupTest, WindowAboveTheMemoryCapIsUnsupported) {
  // A 4 GiB dictionary over 1.5 GiB of declared output needs a window the readers do not
  // allocate: the members read as unsupported rather than as damage.
  auto a = literal_member("a.bin", "x", false);
  auto b = literal_member("b.bin", "y", true);
  a.dictionary_bits = b.dictionary_bits = 15;
  a.size_override = b.size_override = std::uint64_t{768} << 20;
  const auto path = write(build_rar5({a, b}));
  EXPECT_EQ(read_texts(path),
            (std::vector<std::string>{std::string(kUnsupportedFeature), std::string(kUnsupportedFeature)}));
}

TEST_F(RarSolidGroupTest, BudgetCountsKeptMembersAndReplacements) {
  const auto path = write(
      build_rar5({literal_member("a.jpg", "123456", false), literal_member("b.jpg", "12345", true),
                  literal_member("a.jpg", "abcdef", true)}));
  // 6 + 5, then "a.jpg" replaced by 6 more: 11 at the most.
  auto tight = testing::list_rar(path, {.budget = 10});
  ASSERT_FALSE(tight);
  EXPECT_EQ(tight.error(), ArchiveReadError::too_large(11, 10));
  EXPECT_EQ(read_texts(path, {.budget = 11}), (std::vector<std::string>{"abcdef", "12345"}));
  // A member that is not an item costs decoding, not memory.
  const auto mixed = write(build_rar5(
      {literal_member("notes.txt", "0123456789", false), literal_member("p.jpg", "pic", true)}));
  auto listing = testing::list_rar(mixed, {.budget = 3, .filter = rar_name_filter});
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->order, std::vector<std::uint64_t>{1});
  EXPECT_EQ(*std::get<RarInMemory>(listing->entries[1].data).bytes, bytes_of("pic"));
  EXPECT_EQ(std::get<RarUnavailable>(listing->entries[0].data).reason, kUnsupportedFeature);
  // Its readers share the held bytes.
  const RarSource source(mixed, std::move(*listing));
  const auto held = source.read_shared(0);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->get(), source.read_shared(0)->get());
  EXPECT_EQ(source.read_head(0, 2).value(), bytes_of("pi"));
}

TEST_F(RarSolidGroupTest, ProgressAndCancel) {
  const auto path = write(build_rar5({literal_member("a.jpg", "123456", false),
                                      literal_member("b.jpg", "12345", true),
                                      {.name = "c.jpg", .data = bytes_of("alone")}}));
  ArchiveProgress progress;
  ASSERT_TRUE(testing::list_rar(path, {.progress = &progress}));
  EXPECT_EQ(progress.total, 11u);
  EXPECT_EQ(progress.bytes_read, 11u);
  ArchiveProgress cancelled;
  cancelled.cancelled = true;
  auto listing = testing::list_rar(path, {.progress = &cancelled});
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().kind, ArchiveReadErrorKind::Cancelled);
}

TEST_F(RarSolidGroupTest, CutOffStoredAndUnsupportedMembers) {
  // The second member's data runs past the end of the file.
  Bytes cut = build_rar5({literal_member("a.jpg", "first", false),
                          literal_member("b.jpg", std::string(3000, 'b'), true)});
  cut.erase(cut.end() - 1500, cut.end());
  EXPECT_EQ(read_texts(write(cut)),
            (std::vector<std::string>{"first",
                                      "this entry is cut off (the archive ends before its data)"}));

  // A stored member upsets a solid stream; an empty one cannot.
  Rar5TestMember stored{.name = "s.jpg", .data = bytes_of("raw"), .solid = true};
  Rar5TestMember empty{.name = "e.jpg", .solid = true};
  const std::string in_solid =
      "this entry is stored inside a solid group, which cannot be unpacked reliably";
  EXPECT_EQ(read_texts(write(build_rar5({literal_member("a.jpg", "x", false), stored}))),
            (std::vector<std::string>{in_solid, in_solid}));
  EXPECT_EQ(read_texts(write(build_rar5(
                {literal_member("a.jpg", "x", false), empty, literal_member("z.jpg", "y", true)}))),
            (std::vector<std::string>{"x", "", "y"}));

  // The third member declares an ARM filter, which the decoder leaves out: the first two keep
  // their bytes, the rest of the group reads as unsupported.
  Rar5StreamWriter arm;
  arm.filter(0, 4, 3);
  arm.literals("armv");
  Rar5TestMember third{
      .name = "c.jpg", .data = bytes_of("armv"), .packed = arm.finish(), .solid = true};
  EXPECT_EQ(read_texts(write(build_rar5({literal_member("a.jpg", "one", false),
                                         literal_member("b.jpg", "two", true), third,
                                         literal_member("d.jpg", "four", true)}))),
            (std::vector<std::string>{"one", "two", std::string(kUnsupportedFeature),
                                      std::string(kUnsupportedFeature)}));
}

// rar3-solid.rar of the shared test data with an empty member spliced in before its second
// member: a compressed one (method 0x33, no data) or a stored one.
Bytes solid_rar4_with_empty_member(std::uint8_t method) {
  const auto path = rk::testing::outside_file("archives/rarfile/rar3-solid.rar");
  std::ifstream in(path, std::ios::binary);
  Bytes bytes{std::istreambuf_iterator<char>(in), {}};
  // Signature, main header, first file header and its data: the second file header follows.
  std::size_t pos = 7;
  for (int block = 0; block < 2; ++block) {
    const std::size_t head = bytes[pos + 5] | bytes[pos + 6] << 8;
    std::size_t data = 0;
    if (bytes[pos + 4] & 0x80)
      data = bytes[pos + 7] | bytes[pos + 8] << 8 | bytes[pos + 9] << 16 |
             std::size_t{bytes[pos + 10]} << 24;
    pos += head + data;
  }
  testing::Rar4TestMember empty{.name_field = bytes_of("empty.txt"),
                                .packed = Bytes{},
                                .unpacked_size = 0,
                                .crc = 0,
                                .method = method,
                                .solid = true};
  if (method == 0x30) empty.packed.reset();
  const Bytes block = testing::rar4_file_block(empty);
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pos), block.begin(), block.end());
  return bytes;
}

TEST_F(RarSolidGroupTest, EmptyMemberInsideARar4SolidGroup) {
  for (std::uint8_t method : {std::uint8_t{0x33}, std::uint8_t{0x30}}) {
    SCOPED_TRACE(method);
    const auto path = write(solid_rar4_with_empty_member(method));
    auto listing = testing::list_rar(path);
    ASSERT_TRUE(listing) << listing.error().text;
    const RarSource source = testing::all_entries(path, std::move(*listing));
    ASSERT_EQ(source.len(), 3u);
    EXPECT_EQ(source.item_name(0), "empty.txt");
    EXPECT_EQ(source.read(0)->size(), 0u);
    EXPECT_EQ(source.read(1)->size(), 2048u);  // checked against its CRC-32
    EXPECT_EQ(source.read(2)->size(), 2048u);
  }
}

TEST_F(RarSolidGroupTest, Rar4GroupMembersBeyondTheEntryLimitAreRefused) {
  const auto path = rk::testing::outside_file("archives/rarfile/rar3-solid.rar");
  ArchiveLimits limits;
  limits.max_entry_bytes = 1000;  // both members hold 2,048 bytes
  auto listing = testing::list_rar(path, {.limits = limits});
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->entries.size(), 2u);
  for (const RarEntry& entry : listing->entries)
    EXPECT_EQ(std::get<RarUnavailable>(entry.data).reason, kUnsupportedFeature);
}

}  // namespace
}  // namespace rk::archive
