// Damaged and hostile archives: every truncation and many corruptions of real archives, and
// headers at the size limits. Each damaged copy must end in a clean error, or list members that
// read as an error or as exactly the bytes the undamaged archive holds under that name (the test
// binary also runs under AddressSanitizer and UndefinedBehaviorSanitizer).

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "rk-archive/rar/rar5_chain.h"
#include "rk-archive/rar/rar_test_builders.h"
#include "rk-archive/rar/rar_test_support.h"
#include "rk-archive/source_terms.h"
#include "rk-source/test_tree.h"
#include "support/testdata.h"

namespace rk::archive {
namespace {

using testing::Bytes;

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using MemberBytes = std::map<std::string, Bytes>;

// What one copy of an archive came to: its listing's error, or each member's bytes or error.
struct Outcome {
  std::optional<std::string> listing_error;
  MemberBytes read;                           // members that read
  std::map<std::string, std::string> failed;  // members that answered an error
};

// Writes the bytes as a new file (rewriting one file in place makes some file systems flush it
// every time), lists it with the password and reads every entry.
Outcome open_and_read(const testing::TestTree& tree, const Bytes& bytes,
                      std::optional<std::string_view> password) {
  static int counter = 0;
  const auto path = testing::write_file(tree / ("v" + std::to_string(++counter) + ".rar"), bytes);
  Outcome outcome;
  auto listing = testing::list_rar(path, {.password = password, .budget = 64 << 20});
  if (!listing) {
    outcome.listing_error = listing.error().text;
  } else {
    const RarSource source = testing::all_entries(path, std::move(*listing));
    for (std::uint64_t i = 0; i < source.len(); ++i) {
      const std::string name(source.item_name(i));
      auto read = source.read(i);
      if (read) {
        outcome.read[name] = std::move(*read);
      } else {
        outcome.failed[name] = read.error().text();
      }
    }
  }
  std::filesystem::remove(path);
  return outcome;
}

// A damaged copy ends in an error, or in the original bytes: no member the original lacks, and
// no member that reads as anything but its original bytes. Answers the first fault found.
std::optional<std::string> fault_of(const Outcome& damaged, const MemberBytes& original) {
  if (damaged.listing_error) return std::nullopt;
  for (const auto& [name, error] : damaged.failed) {
    if (!original.contains(name)) return "a member the archive does not hold: " + name;
  }
  for (const auto& [name, bytes] : damaged.read) {
    const auto it = original.find(name);
    if (it == original.end()) return "a member the archive does not hold: " + name;
    if (bytes != it->second) {
      return name + " reads " + std::to_string(bytes.size()) + " bytes that are not its own";
    }
  }
  return std::nullopt;
}

// The undamaged archive must list and read whole, or the comparison would prove nothing.
MemberBytes original_members(const testing::TestTree& tree, const Bytes& whole,
                             std::optional<std::string_view> password) {
  const Outcome outcome = open_and_read(tree, whole, password);
  EXPECT_FALSE(outcome.listing_error) << *outcome.listing_error;
  EXPECT_TRUE(outcome.failed.empty())
      << outcome.failed.begin()->first << ": " << outcome.failed.begin()->second;
  EXPECT_FALSE(outcome.read.empty());
  return outcome.read;
}

struct Sample {
  std::filesystem::path path;
  std::optional<std::string_view> password;
};

std::vector<Sample> samples(const std::filesystem::path& dir) {
  const auto shared = [](const char* name) {
    return rk::testing::outside_file(std::filesystem::path("archives") / name);
  };
  // A hand-made encrypted solid group with a cheap key derivation, with encrypted headers.
  testing::TestEncryption enc{.count = 0, .check = false};
  testing::Rar5StreamWriter a, b;
  a.literals("first member ");
  b.literals("second member");
  const Bytes encrypted = testing::build_rar5({{.name = "a.jpg",
                                                .data = testing::bytes_of("first member "),
                                                .packed = a.finish(),
                                                .encryption = enc},
                                               {.name = "b.jpg",
                                                .data = testing::bytes_of("second member"),
                                                .packed = b.finish(),
                                                .solid = true,
                                                .encryption = enc}},
                                              enc);
  return {
      {shared("rarfile/rar5-solid.rar"), {}},
      {shared("rarfile/rar3-solid.rar"), {}},
      {shared("libarchive/test_read_format_rar5_multiple_files_solid.rar"), {}},
      {shared("libarchive/test_read_format_rar5_solid.rar"), {}},
      {testing::write_file(dir / "encrypted.rar", encrypted), "password"},
  };
}

TEST(RarHostile, EveryTruncation) {
  testing::TestTree tree;
  for (const Sample& sample : samples(tree.root())) {
    SCOPED_TRACE(sample.path.filename().string());
    const Bytes whole = read_bytes(sample.path);
    const MemberBytes original = original_members(tree, whole, sample.password);
    std::size_t members_read = 0;  // how far the truncations let the readers get
    for (std::size_t size = 0; size < whole.size(); ++size) {
      const Outcome outcome = open_and_read(
          tree, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)),
          sample.password);
      const auto fault = fault_of(outcome, original);
      ASSERT_FALSE(fault) << "cut at " << size << " of " << whole.size() << ": " << *fault;
      members_read += outcome.read.size();
    }
    EXPECT_GT(members_read, 0u) << "no truncation kept a member readable";
  }
}

TEST(RarHostile, CorruptedBytes) {
  testing::TestTree tree;
  for (const Sample& sample : samples(tree.root())) {
    SCOPED_TRACE(sample.path.filename().string());
    const Bytes whole = read_bytes(sample.path);
    const MemberBytes original = original_members(tree, whole, sample.password);
    // Every byte of the first 600 replaced by a value that breaks lengths, flags or checks.
    for (std::size_t at = 0; at < std::min<std::size_t>(whole.size(), 600); ++at) {
      const std::uint8_t values[] = {0x00, 0xFF, static_cast<std::uint8_t>(whole[at] ^ 0x40)};
      Bytes bytes = whole;
      bytes[at] = values[at % 3];
      if (bytes[at] == whole[at]) continue;  // not damaged after all
      const auto fault = fault_of(open_and_read(tree, bytes, sample.password), original);
      ASSERT_FALSE(fault) << "byte " << at << " set to " << int{bytes[at]} << ": " << *fault;
    }
  }
}

// A RAR 5 archive holding one service header of the given header size.
Bytes service_header_archive(std::uint64_t header_size) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  Bytes header(header_size, 0);
  header[0] = 3;  // service header, no flags
  Bytes crc_input;
  testing::put_vint(crc_input, header.size());
  testing::append(crc_input, header);
  testing::put_le(out, arcflux::crc32(crc_input), 4);
  testing::append(out, crc_input);
  return out;
}

TEST(RarHostile, HeaderSizeLimit) {
  testing::TestTree tree;
  auto at_limit = testing::list_rar(
      testing::write_file(tree / "limit.rar", service_header_archive(kMaxRar5HeaderBytes)));
  ASSERT_TRUE(at_limit);
  EXPECT_TRUE(at_limit->entries.empty());
  auto beyond = testing::list_rar(
      testing::write_file(tree / "beyond.rar", service_header_archive(kMaxRar5HeaderBytes + 1)));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().text, "RAR header too large");
}

TEST(RarHostile, MemberCountAndNameLimits) {
  testing::TestTree tree;
  std::vector<testing::Rar5TestMember> members;
  for (int i = 0; i < 5; ++i)
    members.push_back({.name = "m" + std::to_string(i) + ".jpg", .data = {1}});
  const auto path = testing::write_file(tree / "many.rar", testing::build_rar5(members));
  ArchiveLimits few;
  few.max_entries = 4;
  auto counted = testing::list_rar(path, {.limits = few});
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().text, "the archive has too many entries");
  ArchiveLimits short_names;
  short_names.max_metadata_bytes = 20;  // five names of 6 bytes
  EXPECT_EQ(testing::list_rar(path, {.limits = short_names}).error().text,
            "the archive has too many entries");
  ArchiveLimits small_total;
  small_total.max_total_bytes = 1;
  testing::Rar5StreamWriter a, b;
  a.literals("ab");
  b.literals("cd");
  const auto group = testing::write_file(
      tree / "group.rar",
      testing::build_rar5({{.name = "a.jpg", .data = testing::bytes_of("ab"), .packed = a.finish()},
                           {.name = "b.jpg",
                            .data = testing::bytes_of("cd"),
                            .packed = b.finish(),
                            .solid = true}}));
  EXPECT_EQ(testing::list_rar(group, {.limits = small_total}).error().text,
            "the archive expands past the sanity limit");
}

}  // namespace
}  // namespace rk::archive
