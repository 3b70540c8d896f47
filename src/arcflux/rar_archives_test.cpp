// Real archives of the shared test data, decoded member by member straight through the library
// and checked against the CRC-32 or BLAKE2sp their headers carry.
#include <blake2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "arcflux/crc32.h"
#include "arcflux/decoder_reader.h"
#include "arcflux/rar3_decoder.h"
#include "arcflux/rar5_decoder.h"
#include "arcflux/rar_test_archive.h"
#include "support/testdata.h"
#include "arcflux/test_streams.h"

namespace arcflux {
namespace {

namespace fs = std::filesystem;
using testing::RarArchive;
using testing::RarMember;

fs::path archives_dir() { return rk::testing::outside_folder("archives"); }

using testing::SpanSource;

// The walkers list a member before they check that its data fits in the file, so the range is cut
// at the end of the archive. A truncated member gives a shorter span, and one that starts past the
// end gives an empty span.
std::span<const std::uint8_t> packed_of(const RarArchive& archive, const RarMember& m) {
  std::uint64_t end =
      std::min<std::uint64_t>(m.packed_offset + m.packed_size, archive.bytes.size());
  if (m.packed_offset >= end) return {};
  return std::span(archive.bytes).subspan(m.packed_offset, end - m.packed_offset);
}

// BLAKE2sp wins when a member carries both checksums. The hash is unkeyed: a null key of length 0.
bool checksum_matches(const RarMember& m, std::span<const std::uint8_t> data) {
  if (m.blake2sp) {
    std::array<std::uint8_t, 32> hash{};
    blake2sp(hash.data(), data.data(), nullptr, hash.size(), data.size(), 0);
    return hash == *m.blake2sp;
  }
  if (m.crc32) return crc32(data) == *m.crc32;
  // A member with no checksum counts as a match, so only its decode status and size can fail a
  // test.
  return true;
}

// The checksum as rarfile's listings print it.
std::string checksum_text(const RarMember& m) {
  char text[80];
  if (m.blake2sp) {
    std::string hex = "blake2sp=";
    for (std::uint8_t b : *m.blake2sp) {
      // Two digits per byte keep leading zeros, which the text search in the listing depends on.
      std::snprintf(text, sizeof text, "%02x", b);
      hex += text;
    }
    return hex;
  }
  // Without any checksum this gives crc=0x00000000.
  std::snprintf(text, sizeof text, "crc=0x%08x", m.crc32.value_or(0));
  return text;
}

// What decoding one member gave: its bytes or the decoder's error.
struct Outcome {
  // Points into the archive's member list, so it may be used only while that RarArchive is alive
  // and its list unchanged.
  const RarMember* member;
  std::expected<std::vector<std::uint8_t>, DecompressError> data;
};

// Split members are refused because one volume holds just a part of their data; join_volume_set
// clears the flag once the parts are together.
bool decodable(const RarMember& m) {
  return !m.stored && !m.directory && !m.encrypted && !m.split && m.supported_version;
}

// A member on its own, through the reader adapter, read in small pieces.
template <class Decoder>
std::expected<std::vector<std::uint8_t>, DecompressError> read_all(Decoder decoder,
                                                                   std::span<const std::uint8_t> in,
                                                                   std::uint64_t limit) {
  DecoderReader reader(std::move(decoder), SpanSource{in, 5000});
  std::vector<std::uint8_t> out;
  // A member longer than this buffer comes out over several reads: 7000 bytes take at least three,
  // plus the one that returns 0.
  std::vector<std::uint8_t> buf(3000);
  for (;;) {
    auto n = reader.read(buf);
    if (!n) return std::unexpected(*n.error().decompress_error());
    if (*n == 0) return out;
    out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(*n));
    // Stops runaway output. The result keeps the excess, up to one buffer beyond the limit, so a
    // size comparison still sees that the member was too long.
    if (out.size() > limit) return out;
  }
}

// An unsigned sum that wraps is smaller than its operands: 2^64 - 1 plus 2 gives 1, which is below
// a, so the result becomes kUnknownSize.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a + b < a ? kUnknownSize : a + b;
}

// RAR 5 members: a member by itself through the reader; a solid group as one stream whose output
// is cut by the members' sizes.
std::vector<Outcome> decode_rar5(const RarArchive& archive) {
  std::vector<Outcome> outcomes;
  // Consecutive members that share one decoder: the first opens the group and the solid ones after
  // it join.
  std::vector<const RarMember*> group;
  // Decodes the collected group and leaves it empty on every path. An empty group does nothing, so
  // the call before the first member is harmless.
  auto flush = [&] {
    if (group.empty()) return;
    std::uint64_t dictionary = 0, total = 0;
    for (auto* m : group) {
      // One decoder serves the whole group, so it needs the largest dictionary that a member asks
      // for and the sum of all sizes.
      dictionary = std::max(dictionary, m->dictionary_size);
      total = saturating_add(total, m->unpacked_size);
    }
    auto decoder = Rar5Decoder::create(dictionary, total);
    if (!decoder) {
      // Without a decoder no member can be decoded, so each gets the same error and the number of
      // outcomes still equals the number of members.
      for (auto* m : group) outcomes.push_back({m, std::unexpected(decoder.error())});
      group.clear();
      return;
    }
    if (group.size() == 1) {
      outcomes.push_back(
          {group[0], read_all(std::move(*decoder), packed_of(archive, *group[0]), total)});
      group.clear();
      return;
    }
    std::uint64_t start = 0;
    for (auto* m : group) {
      // Tells the decoder where each member begins in the joined output, before any input goes in.
      // Sizes 100, 50 and 70 give starts 0, 100 and 150.
      decoder->add_member_start(start);
      start = saturating_add(start, m->unpacked_size);
    }
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buf(4096);
    std::expected<void, DecompressError> status;
    for (auto* m : group) {
      // The packed data of the members is fed in archive order without resetting the decoder,
      // because later members may refer back to earlier output.
      auto in = packed_of(archive, *m);
      while (status && !in.empty()) {
        // The 7000-byte input pieces and the 4096-byte output buffer are independent, so a step
        // may take only part of a piece; consumed decides where the next one starts.
        auto chunk = in.subspan(0, std::min<std::size_t>(in.size(), 7000));
        auto step = decoder->decompress(chunk, buf);
        if (!step)
          status = std::unexpected(step.error());
        else {
          out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(step->produced));
          in = in.subspan(step->consumed);
          // A step that neither takes input nor gives output would repeat forever. The break
          // leaves only this member's input; the next member is still fed.
          if (step->consumed == 0 && step->produced == 0) break;
        }
      }
    }
    // Output may still be pending after the last input, so finish is called until it reports
    // Finished. An error here fails the group as well.
    while (status) {
      auto step = decoder->finish(buf);
      if (!step) {
        status = std::unexpected(step.error());
        break;
      }
      out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(step->produced));
      if (step->status == DecompressStatus::Finished) break;
    }
    std::size_t at = 0;
    for (auto* m : group) {
      // The group is one stream, so an error anywhere is reported for every member, even for those
      // whose bytes had already come out.
      if (!status) {
        outcomes.push_back({m, std::unexpected(status.error())});
        continue;
      }
      // Short output never makes the cut run past the end: sizes 100 and 50 with 120 bytes of
      // output give 100 and 20, and the size check then shows the loss.
      std::size_t n = std::min<std::size_t>(m->unpacked_size, out.size() - at);
      outcomes.push_back({m, std::vector<std::uint8_t>(out.begin() + std::ptrdiff_t(at),
                                                       out.begin() + std::ptrdiff_t(at + n))});
      at += n;
    }
    group.clear();
  };
  for (const auto& m : archive.members) {
    // Members that cannot be decoded here are passed over without closing the group.
    if (!decodable(m)) continue;
    // A member without the solid flag starts afresh, so the group before it must be decoded first.
    if (!m.solid) flush();
    group.push_back(&m);
  }
  // No later member closes the last group, so it is decoded here.
  flush();
  return outcomes;
}

// RAR 4 members: a member by itself through the reader; a solid group through one decoder
// re-armed for each member.
std::vector<Outcome> decode_rar4(const RarArchive& archive) {
  std::vector<Outcome> outcomes;
  // The decoder carried from member to member in a solid archive. While it is empty, the next
  // member gets a new one.
  std::optional<Rar3Decoder> solid;
  for (const auto& m : archive.members) {
    if (!decodable(m)) {
      // A skipped compressed member leaves a gap in the history that later solid members build on,
      // so the decoder is dropped. Stored members and directories leave it in place.
      if (!m.stored && !m.directory) solid.reset();
      continue;
    }
    auto in = packed_of(archive, m);
    if (!archive.solid) {
      outcomes.push_back({&m, read_all(Rar3Decoder(m.unpacked_size, false), in, m.unpacked_size)});
      continue;
    }
    // The order of the tests matters: start_member is called only when a decoder exists and the
    // member is solid. If it refuses, a new decoder takes over.
    if (!m.solid || !solid || !solid->start_member(m.unpacked_size))
      solid.emplace(m.unpacked_size, true);
    std::vector<std::uint8_t> out, buf(4096);
    std::expected<void, DecompressError> status;
    while (status && !in.empty()) {
      auto step = solid->decompress(in.subspan(0, std::min<std::size_t>(in.size(), 6000)), buf);
      if (!step)
        status = std::unexpected(step.error());
      else
        in = in.subspan(step->consumed);
    }
    while (status) {
      auto step = solid->finish(buf);
      if (!step) {
        status = std::unexpected(step.error());
        break;
      }
      out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(step->produced));
      if (step->status == DecompressStatus::Finished) break;
    }
    if (status) {
      outcomes.push_back({&m, std::move(out)});
    } else {
      outcomes.push_back({&m, std::unexpected(status.error())});
      // A failed decoder is not re-armed; the next member finds none and starts with a new one.
      solid.reset();
    }
  }
  return outcomes;
}

// Every format other than 5 takes the RAR 4 path. A file in which no signature was found has no
// members, so it gives an empty result.
std::vector<Outcome> decode_archive(const RarArchive& archive) {
  return archive.format == 5 ? decode_rar5(archive) : decode_rar4(archive);
}

std::string describe(const Outcome& o) {
  if (!o.data) return o.member->name + ": " + std::string(decompress_error_text(o.data.error()));
  return o.member->name + ": " + std::to_string(o.data->size()) + " bytes";
}

// Archives whose every compressed member must decode to the bytes its checksum names; the number
// is how many members that is (so a walker that finds nothing cannot pass).
const std::map<std::string, int> kGoodArchives = {
    {"libarchive/test_read_format_rar3_lowdist_reset.rar", 1},
    {"libarchive/test_read_format_rar5_blake2.rar", 1},
    {"libarchive/test_read_format_rar5_compressed.rar", 1},
    {"libarchive/test_read_format_rar5_extra_field_version.rar", 2},
    {"libarchive/test_read_format_rar5_multiarchive_solid.part01.rar", 8},
    {"libarchive/test_read_format_rar5_multiple_files.rar", 4},
    {"libarchive/test_read_format_rar5_multiple_files_solid.rar", 4},
    {"libarchive/test_read_format_rar5_solid.rar", 7},
    {"libarchive/test_read_format_rar5_win32.rar", 7},
    {"libarchive/test_read_format_rar_binary_data.rar", 2},
    {"libarchive/test_read_format_rar_compress_best.rar", 3},
    {"libarchive/test_read_format_rar_compress_normal.rar", 3},
    {"libarchive/test_read_format_rar_encryption_partially.rar", 1},
    {"libarchive/test_read_format_rar_filter.rar", 1},
    {"libarchive/test_read_format_rar_multi_lzss_blocks.rar", 1},
    {"libarchive/test_read_format_rar_multivolume.part0004.rar", 2},
    {"libarchive/test_read_format_rar_ppmd_lzss_conversion.rar", 1},
    {"libarchive/test_read_format_rar_unicode.rar", 1},
    {"rarfile/rar3-comment-plain.rar", 2},
    {"rarfile/rar3-solid.rar", 2},
    {"rarfile/rar5-blake.rar", 1},
    {"rarfile/rar5-crc.rar", 1},
    {"rarfile/rar5-dups.rar", 1},
    {"rarfile/rar5-hlink.rar", 1},
    {"rarfile/rar5-quick-open.rar", 2},
    {"rarfile/rar5-solid.rar", 2},
    {"rarfile/rar5-solid-qo.rar", 4},
    {"rarfile/rar5-times.rar", 1},
    {"rarfile/seektest.rar", 1},
    {"rarfile/unicode.rar", 2},
};

// The parameter is the value type of the map, with its const key, so that ValuesIn can take
// kGoodArchives directly.
class GoodArchiveTest : public ::testing::TestWithParam<std::pair<const std::string, int>> {};

TEST_P(GoodArchiveTest, EveryMemberDecodesByteExact) {
  const auto& [name, expected_members] = GetParam();
  fs::path path = archives_dir() / name;
  if (!fs::exists(path)) FAIL() << "missing test data file " << path;
  RarArchive archive = testing::walk_rar_archive(path);
  // The walker sets a format only when it finds a signature.
  ASSERT_NE(archive.format, 0);
  // rarfile's listing names every member's checksum as its own tool read it.
  std::string exp;
  // The listing is optional. Without it exp stays empty and the text comparison below is skipped.
  if (std::ifstream in(path.string() + ".exp"); in)
    exp.assign(std::istreambuf_iterator<char>(in), {});
  auto outcomes = decode_archive(archive);
  // A lower bound: more decodable members than listed are fine, but each of them must still pass
  // the checks below.
  EXPECT_GE(int(outcomes.size()), expected_members);
  for (const auto& o : outcomes) {
    ASSERT_TRUE(o.data.has_value()) << describe(o);
    // A header may leave the size open, and then there is no number to compare with.
    if (o.member->unpacked_size != kUnknownSize) {
      EXPECT_EQ(o.data->size(), o.member->unpacked_size) << describe(o);
    }
    EXPECT_TRUE(checksum_matches(*o.member, *o.data)) << describe(o);
    if (!exp.empty()) {
      // Compares the checksum that the walker read with an independent listing, so a misread
      // header cannot vouch for itself.
      EXPECT_NE(exp.find(checksum_text(*o.member)), std::string::npos) << describe(o);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, GoodArchiveTest, ::testing::ValuesIn(kGoodArchives),
                         [](const auto& info) {
                           std::string n = fs::path(info.param.first).stem().string();
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique: rarfile/rar5-solid-qo.rar becomes
                           // rar5_solid_qo. Folders are dropped, so two archives with the same
                           // stem would clash.
                           std::replace_if(
                               n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return n;
                         });

// Members split across the volumes of a set, their packed parts joined in order.
TEST(RarArchives, MembersAcrossVolumesDecodeByteExact) {
  struct Set {
    const char* pattern;  // printf pattern of a volume's name
    // Both ends are included: 1 to 8 means eight volumes.
    int first, last;
    // The least number of joined members that must be decoded.
    int members;
  };
  const Set sets[] = {
      {"libarchive/test_read_format_rar5_multiarchive.part%02d.rar", 1, 8, 2},
      {"libarchive/test_read_format_rar_multivolume.part%04d.rar", 1, 4, 2},
  };
  for (const auto& set : sets) {
    std::vector<fs::path> volumes;
    for (int i = set.first; i <= set.last; ++i) {
      char name[128];
      std::snprintf(name, sizeof name, set.pattern, i);
      volumes.push_back(archives_dir() / name);
    }
    // Only the first volume is looked for. A later one that is missing reads as empty and adds no
    // parts.
    if (!fs::exists(volumes.front())) FAIL() << "missing test data file " << volumes.front();
    int checked = 0;
    for (const auto& joined : testing::join_volume_set(volumes)) {
      const RarMember& m = joined.member;
      // The 230 MB member of the RAR 4 set is decoded from its one-volume twin already.
      if (!decodable(m) || m.unpacked_size > (64u << 20)) continue;
      std::expected<std::vector<std::uint8_t>, DecompressError> out;
      if (m.format == 5) {
        // value() throws if the decoder cannot be created, which also fails the test.
        out = read_all(Rar5Decoder::create(m.dictionary_size, m.unpacked_size).value(),
                       joined.packed, m.unpacked_size);
      } else {
        out = read_all(Rar3Decoder(m.unpacked_size, false), joined.packed, m.unpacked_size);
      }
      ASSERT_TRUE(out.has_value()) << m.name << ": " << decompress_error_text(out.error());
      EXPECT_EQ(out->size(), m.unpacked_size) << m.name;
      EXPECT_TRUE(checksum_matches(m, *out)) << m.name;
      ++checked;
    }
    // Keeps a join that finds nothing from passing with no checks made.
    EXPECT_GE(checked, set.members) << set.pattern;
  }
}

// Damaged and hostile archives whose headers still name a member: decoding it gives this error.
TEST(RarArchives, HostileMembersGiveTheirError) {
  struct Case {
    const char* name;
    DecompressError error;
  };
  const Case cases[] = {
      {"libarchive/test_read_format_rar_invalid1.rar", DecompressError::UnexpectedEnd},
      {"libarchive/test_read_format_rar_unbound_staticdata.rar", DecompressError::Corrupt},
      {"libarchive/test_read_format_rar5_loop_bug.rar", DecompressError::Corrupt},
      {"libarchive/test_read_format_rar5_bad_tables.rar", DecompressError::InvalidHuffmanTree},
      {"libarchive/test_read_format_rar5_arm.rar", DecompressError::Unsupported},
  };
  for (const auto& c : cases) {
    fs::path path = archives_dir() / c.name;
    if (!fs::exists(path)) FAIL() << "missing test data file " << path;
    // The archive is a temporary that ends with this statement, so the checks below use only the
    // data of the outcomes and take the name from the case.
    auto outcomes = decode_archive(testing::walk_rar_archive(path));
    // Exactly one outcome also makes the index 0 below valid.
    ASSERT_EQ(outcomes.size(), 1u) << c.name;
    ASSERT_FALSE(outcomes[0].data.has_value()) << c.name;
    EXPECT_EQ(outcomes[0].data.error(), c.error) << c.name;
  }
}

// Every RAR file of the shared data, damaged and hostile ones included: each member ends in a
// clean error or in bytes the caller's checksum judges; nothing crashes, hangs or grows without
// bound (the sanitizers watch).
TEST(RarArchives, EveryFileEndsCleanly) {
  int files = 0, errors = 0;
  for (const auto& entry : fs::recursive_directory_iterator(archives_dir())) {
    auto ext = entry.path().extension().string();
    if (ext != ".rar" && ext != ".r00" && ext != ".r01") continue;
    ++files;
    RarArchive archive = testing::walk_rar_archive(entry.path());
    for (const auto& o : decode_archive(archive)) {
      // Failures are counted, not asserted, because damaged files may end either way.
      if (!o.data || !checksum_matches(*o.member, *o.data)) ++errors;
    }
    // The whole file as if it were packed data, for the files whose headers are too damaged
    // to name any member.
    auto raw = std::span<const std::uint8_t>(archive.bytes);
    // Tries both a zero dictionary and one of 4 MiB, with the output size left unknown.
    for (std::uint64_t dictionary : {std::uint64_t{0}, std::uint64_t{4} << 20}) {
      auto r5 = Rar5Decoder::create(dictionary, kUnknownSize);
      ASSERT_TRUE(r5.has_value());
      // read_all stops soon after 64 MiB of output, so garbage that keeps producing bytes cannot
      // fill memory.
      if (!read_all(std::move(*r5), raw, 64 << 20)) ++errors;
    }
    // Covers a stated size of 1 MiB and an unknown one; for the latter the decoder gets a 16 MiB
    // limit, below the one of read_all.
    for (std::uint64_t size : {std::uint64_t{1} << 20, kUnknownSize}) {
      Rar3Decoder r3(size, false);
      r3.set_unknown_size_limit(16 << 20);
      if (!read_all(std::move(r3), raw, 64 << 20)) ++errors;
    }
  }
  // Guards against a nearly empty data folder.
  EXPECT_GT(files, 100);
  // The set holds damaged files, so a run without a single error would mean that they were not
  // really exercised.
  EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace arcflux
