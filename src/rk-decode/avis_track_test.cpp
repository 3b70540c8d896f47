/*
 * Tests the track reader on small files put together in memory, box by box, so no encoder is
 * needed. TrackParts and FileParts start out as a file of three samples that reads without error;
 * a test edits some parts and then builds, which works out the box sizes and hands the position of
 * the sample data to the chunk offsets. Two tables of edits cover the error texts and the accepted
 * variants, and the other tests cover track choice, the sample cap, colour and cut-off files. Some
 * results are also checked through animation_kind.
 */
#include "rk-decode/avis_track.h"

#include <gtest/gtest.h>

#include <functional>

#include "rk-decode/animation.h"
#include "rk-decode/colour_description.h"
#include "rk-decode/isobmff_box.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- an ISO-BMFF writer for hand-built sequences ----

Bytes be(std::uint64_t v, int bytes) {
  Bytes out;
  // Highest byte first, as ISO-BMFF stores numbers: be(0x0102, 2) gives 01 02. Bits above the
  // asked width are dropped.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}
Bytes u16(std::uint64_t v) { return be(v, 2); }
Bytes u32(std::uint64_t v) { return be(v, 4); }
Bytes u64(std::uint64_t v) { return be(v, 8); }
// Takes exactly four characters and leaves out the terminator, so four_cc must not be shorter.
Bytes text(const char* four_cc) { return Bytes(four_cc, four_cc + 4); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) testing::append(out, p);
  return out;
}

Bytes box(const char* type, const Bytes& payload) {
  // The size field counts its own 8-byte header, so an empty box states 8.
  return cat({u32(payload.size() + 8), text(type), payload});
}
Bytes full_box(const char* type, std::uint8_t version, const Bytes& payload) {
  // The version byte is followed by three bytes of flags, here zero.
  return box(type, cat({Bytes{version, 0, 0, 0}, payload}));
}

// The boxes of one track; each can be replaced or left out (empty) by a test.
struct TrackParts {
  // Two times, the timescale of 1000, the duration and a last word for language and padding. The
  // duration of 300 matches three samples of 100.
  Bytes mdhd = full_box("mdhd", 0, cat({u32(0), u32(0), u32(1000), u32(300), u32(0)}));
  // The handler type must stay the second word after version and flags, since the reader looks for
  // it 8 bytes into the payload.
  Bytes hdlr = full_box("hdlr", 0, cat({u32(0), text("pict"), u32(0), u32(0), u32(0), {0}}));
  // The reader drops the first four bytes; the last three are what comes back as config.
  Bytes av1c = box("av1C", {0x81, 0x20, 0x00, 0x00, 0x0A, 0x0B, 0x00});
  Bytes colr;
  Bytes entry_extra;  // more children of the sample entry
  const char* entry_type = "av01";
  // Written as zero bytes, so the width and height of these tracks read as 0.
  std::size_t entry_fields = 78;
  // Stated apart from what is written: a test can claim 2 entries while build writes one.
  std::uint32_t entry_count = 1;
  bool has_entry = true;
  Bytes stts = full_box("stts", 0, cat({u32(1), u32(3), u32(100)}));
  // A common size of 0 announces a list, here of three sizes that add up to the 60 bytes of
  // sample_data.
  Bytes stsz = full_box("stsz", 0, cat({u32(0), u32(3), u32(10), u32(20), u32(30)}));
  // From chunk 1 on, 3 samples a chunk, all with description 1.
  Bytes stsc = full_box("stsc", 0, cat({u32(1), u32(1), u32(3), u32(1)}));
  // The chunk offset box; by default one chunk at the start of the sample data.
  std::function<Bytes(std::uint64_t data)> chunk_offsets = [](std::uint64_t data) {
    return full_box("stco", 0, cat({u32(1), u32(data)}));
  };
  Bytes stbl_extra;
  bool has_mdia = true, has_minf = true, has_stbl = true;

  // An emptied part adds no bytes and so vanishes from its parent, whose size is worked out
  // afterwards. The offset comes in as an argument because it depends on the length of ftyp, which
  // a test may change.
  Bytes build(std::uint64_t data_offset) const {
    Bytes entry;
    if (has_entry) {
      entry = box(entry_type, cat({Bytes(entry_fields, 0), av1c, colr, entry_extra}));
    }
    const Bytes stsd = full_box("stsd", 0, cat({u32(entry_count), entry}));
    // The chunk offset box is last in stbl as long as stbl_extra is empty; the variant with a box
    // of size 0 depends on that.
    const Bytes stbl =
        box("stbl", cat({stsd, stts, stsz, stsc, chunk_offsets(data_offset), stbl_extra}));
    const Bytes minf = box("minf", has_stbl ? stbl : Bytes{});
    const Bytes mdia = box("mdia", cat({mdhd, hdlr, has_minf ? minf : Bytes{}}));
    return box("trak", has_mdia ? mdia : Bytes{});
  }
};

struct FileParts {
  Bytes ftyp = box("ftyp", cat({text("avis"), u32(0), text("avis"), text("msf1")}));
  Bytes sample_data = Bytes(60, 0xA5);
  std::vector<TrackParts> tracks = {TrackParts{}};
  bool has_moov = true;
  // Raw bytes, not necessarily a whole box, so that a test can break the top-level walk.
  Bytes after_moov;

  Bytes build() const {
    // Only ftyp and the 8-byte header of mdat come before the data: 24 + 8 = 32 by default. With
    // mdat ahead of moov, the offset does not depend on how large the tracks become.
    const std::uint64_t data_offset = ftyp.size() + 8;
    Bytes traks;
    for (const TrackParts& t : tracks) testing::append(traks, t.build(data_offset));
    return cat(
        {ftyp, box("mdat", sample_data), has_moov ? box("moov", traks) : Bytes{}, after_moov});
  }
};

std::string error_of(const FileParts& parts) {
  auto track = parse_avis_track(parts.build());
  // A file that reads by mistake shows up as "parsed" in the failed comparison.
  return track ? "parsed" : track.error();
}

// ---------------------------------------------------------------------------

TEST(AvisTrack, ReadsTheSampleTableOfAHandBuiltSequence) {
  FileParts parts;
  // Primaries 1, transfer 13 and matrix 1, then the range byte with its top bit set for full
  // range.
  parts.tracks[0].colr = box("colr", cat({text("nclx"), u16(1), u16(13), u16(1), {0x80}}));
  const Bytes file = parts.build();
  auto track = parse_avis_track(file);
  ASSERT_TRUE(track) << track.error();
  EXPECT_EQ(track->timescale, 1000u);
  EXPECT_EQ(track->config, (Bytes{0x0A, 0x0B, 0x00}));
  ASSERT_EQ(track->samples.size(), 3u);
  // The one chunk starts here, and the sizes 10, 20 and 30 put the later samples 10 and 30 bytes
  // further on.
  const std::uint64_t data = parts.ftyp.size() + 8;
  EXPECT_EQ(track->samples[0].offset, data);
  EXPECT_EQ(track->samples[1].offset, data + 10);
  EXPECT_EQ(track->samples[2].offset, data + 30);
  EXPECT_EQ(track->samples[2].size, 30u);
  EXPECT_EQ(track->samples[1].duration, 100u);
  EXPECT_FALSE(track->truncated);
  EXPECT_EQ(track->nclx_full_range, 1);
  EXPECT_EQ(track->nclx_primaries, 1);
  EXPECT_EQ(track->nclx_transfer, 13);
  EXPECT_EQ(track->nclx_matrix, 1);
  ASSERT_TRUE(track->colour);
  EXPECT_EQ(*track->colour, colour_transform_from_cicp(1, 13, 1, true));
  EXPECT_EQ(animation_kind(file), AnimationKind::Avis);
}

// Every error of the box walk and of the track, from a file broken in one place.
TEST(AvisTrack, BoxTreeErrorTexts) {
  struct Case {
    const char* text;
    std::function<void(FileParts&, TrackParts&)> edit;
  };
  const Bytes stco_size_0 = cat({u32(0), text("stco"), u32(0), u32(1), u32(0)});
  const std::vector<Case> cases = {
      // The box walk.
      {"box size too small",
       [](FileParts& f, TrackParts&) {
         // A size of 4 is less than the 8-byte header itself.
         f.after_moov = cat({u32(4), text("free")});
       }},
      {"largesize too small",
       [](FileParts& f, TrackParts&) {
         // A size field of 1 means that a 64-bit size follows, which makes the header 16 bytes
         // long; 8 cannot cover it.
         f.after_moov = cat({u32(1), text("free"), u64(8)});
       }},
      {"truncated largesize header",
       [](FileParts& f, TrackParts&) {
         // Only 4 of the 8 bytes of the 64-bit size are there.
         f.after_moov = cat({u32(1), text("free"), u32(0)});
       }},
      {"truncated box header", [](FileParts& f, TrackParts&) { f.after_moov = Bytes(7, 0); }},
      {"box overruns container",
       [](FileParts& f, TrackParts&) {
         // Claims 64 bytes where the file has 8 left.
         f.after_moov = cat({u32(64), text("free")});
       }},
      {"box size overflow",
       [](FileParts& f, TrackParts&) {
         // The box starts well past byte 8, so its start plus this size does not fit in 64 bits.
         f.after_moov = cat({u32(1), text("free"), u64(UINT64_MAX - 8)});
       }},
      {"box walk limit exceeded",
       [](FileParts& f, TrackParts&) {
         // Each of these boxes is valid by itself; their number alone makes the walk stop.
         for (int i = 0; i < 5000; ++i) testing::append(f.after_moov, box("free", {}));
       }},
      // The file and its tracks.
      {"fragmented (moof) not supported",
       [](FileParts& f, TrackParts&) { f.after_moov = box("moof", {}); }},
      {"no avis brand",
       [](FileParts& f, TrackParts&) {
         // Here "avis" is the second word, which the reader skips as the version number, and
         // neither real brand matches.
         f.ftyp = box("ftyp", cat({text("avif"), text("avis"), text("mif1")}));  // minor version
       }},
      {"no moov box", [](FileParts& f, TrackParts&) { f.has_moov = false; }},
      {"no av01 pict track",
       [](FileParts&, TrackParts& t) {
         // The payload is long enough to be read, so the track is passed over for its type alone
         // and leaves no error of its own.
         t.hdlr = full_box("hdlr", 0, cat({u32(0), text("auxv"), u32(0)}));
       }},
      {"no av01 pict track", [](FileParts&, TrackParts& t) { t.has_mdia = false; }},
      {"no mdhd", [](FileParts&, TrackParts& t) { t.mdhd.clear(); }},
      {"truncated full box",
       [](FileParts&, TrackParts& t) {
         t.mdhd = box("mdhd", {0, 0});
       }},
      {"unsupported mdhd version",
       [](FileParts&, TrackParts& t) { t.mdhd = full_box("mdhd", 2, Bytes(28, 0)); }},
      {"mdhd timescale is zero",
       [](FileParts&, TrackParts& t) { t.mdhd = full_box("mdhd", 0, Bytes(20, 0)); }},
      {"no minf", [](FileParts&, TrackParts& t) { t.has_minf = false; }},
      {"no stbl", [](FileParts&, TrackParts& t) { t.has_stbl = false; }},
      {"multiple sample descriptions", [](FileParts&, TrackParts& t) { t.entry_count = 2; }},
      {"empty stsd", [](FileParts&, TrackParts& t) { t.has_entry = false; }},
      {"encrypted track", [](FileParts&, TrackParts& t) { t.entry_type = "encv"; }},
      {"sample entry is not av01", [](FileParts&, TrackParts& t) { t.entry_type = "avc1"; }},
      {"truncated av01 sample entry",
       [](FileParts&, TrackParts& t) {
         // The av1C box has to go as well: its 15 bytes would bring the payload to 85, past the 78
         // asked for, and this error would not be reached.
         t.entry_fields = 70;
         t.av1c.clear();
       }},
      {"no av1C box", [](FileParts&, TrackParts& t) { t.av1c.clear(); }},
      {"truncated av1C",
       [](FileParts&, TrackParts& t) {
         t.av1c = box("av1C", {0x81, 0x20});
       }},
      {"truncated colr",
       [](FileParts&, TrackParts& t) {
         t.colr = box("colr", {'n', 'c'});
       }},
      {"hdr transfer (pq/hlg)",
       [](FileParts&, TrackParts& t) {
         t.colr = box("colr", cat({text("nclx"), u16(9), u16(16), u16(9), {0}}));
       }},
      {"hdr transfer (pq/hlg)",
       [](FileParts&, TrackParts& t) {
         t.colr = box("colr", cat({text("nclx"), u16(9), u16(18), u16(9), {0}}));
       }},
      {"no stts", [](FileParts&, TrackParts& t) { t.stts.clear(); }},
      {"no samples in stts",
       [](FileParts&, TrackParts& t) { t.stts = full_box("stts", 0, u32(0)); }},
      {"truncated u32",
       [](FileParts&, TrackParts& t) { t.stts = full_box("stts", 0, u32(0x4000'0000)); }},
      {"compact stz2 not supported",
       [](FileParts&, TrackParts& t) { t.stbl_extra = full_box("stz2", 0, u32(0)); }},
      {"no stsz", [](FileParts&, TrackParts& t) { t.stsz.clear(); }},
      {"no samples in stsz",
       [](FileParts&, TrackParts& t) {
         t.stsz = full_box("stsz", 0, cat({u32(0), u32(0)}));
       }},
      {"empty sample",
       [](FileParts&, TrackParts& t) {
         // The zero that matters is the second listed size; the one in front only says that a list
         // follows.
         t.stsz = full_box("stsz", 0, cat({u32(0), u32(3), u32(10), u32(0), u32(30)}));
       }},
      {"no stsc", [](FileParts&, TrackParts& t) { t.stsc.clear(); }},
      {"empty stsc", [](FileParts&, TrackParts& t) { t.stsc = full_box("stsc", 0, u32(0)); }},
      {"stsc does not start at chunk 1",
       [](FileParts&, TrackParts& t) {
         // No entry covers chunk 1, so no samples a chunk are known for it.
         t.stsc = full_box("stsc", 0, cat({u32(1), u32(2), u32(3), u32(1)}));
       }},
      {"sample_description_index out of range",
       [](FileParts&, TrackParts& t) {
         t.stsc = full_box("stsc", 0, cat({u32(1), u32(1), u32(3), u32(2)}));
       }},
      {"no stco/co64",
       [](FileParts&, TrackParts& t) { t.chunk_offsets = [](std::uint64_t) { return Bytes{}; }; }},
      {"stco count overruns box",
       [](FileParts&, TrackParts& t) {
         // Claims two offsets and holds one: 8 + 2 * 4 = 16 bytes against a payload of 12.
         t.chunk_offsets = [](std::uint64_t d) {
           return full_box("stco", 0, cat({u32(2), u32(d)}));
         };
       }},
      {"co64 count overruns box",
       [](FileParts&, TrackParts& t) {
         // One 64-bit offset is claimed but only 4 bytes follow: 8 + 8 = 16 against 12.
         t.chunk_offsets = [](std::uint64_t d) {
           return full_box("co64", 0, cat({u32(1), u32(d)}));
         };
       }},
      {"no chunks",
       [](FileParts&, TrackParts& t) {
         t.chunk_offsets = [](std::uint64_t) { return full_box("stco", 0, u32(0)); };
       }},
      {"sample out of range",
       [](FileParts&, TrackParts& t) {
         // The whole file is shorter than 1000 bytes, so the first sample already ends past it.
         t.chunk_offsets = [](std::uint64_t d) {
           return full_box("stco", 0, cat({u32(1), u32(d + 1000)}));
         };
       }},
      {"sample range overflow",
       [](FileParts&, TrackParts& t) {
         // Needs the 64-bit box, because a 32-bit offset is too small for the sum with a sample
         // size to overflow.
         t.chunk_offsets = [](std::uint64_t) {
           return full_box("co64", 0, cat({u32(1), u64(UINT64_MAX - 5)}));
         };
       }},
      {"sample table inconsistent (chunks exhausted)",
       [](FileParts&, TrackParts& t) {
         // The only chunk holds two samples while stts and stsz list three.
         t.stsc = full_box("stsc", 0, cat({u32(1), u32(1), u32(2), u32(1)}));
       }},
  };
  for (const Case& c : cases) {
    // New parts for each case keep an edit from reaching the next one. The edit gets a reference
    // into parts.tracks, so it must not add or remove tracks.
    FileParts parts;
    c.edit(parts, parts.tracks[0]);
    EXPECT_EQ(error_of(parts), c.text);
  }
}

TEST(AvisTrack, AcceptedVariantsOfTheBoxTree) {
  struct Case {
    const char* what;
    std::function<void(FileParts&, TrackParts&)> edit;
  };
  const std::vector<Case> cases = {
      {"avis only as a compatible brand",
       [](FileParts& f, TrackParts&) {
         f.ftyp = box("ftyp", cat({text("mif1"), u32(0), text("miaf"), text("avis")}));
       }},
      {"a size-0 box at the end of stbl spans to its end",
       [](FileParts&, TrackParts& t) {
         // A size of 0 lets a box run to the end of its container, which fits here because nothing
         // follows it in stbl.
         t.chunk_offsets = [](std::uint64_t d) {
           return cat({u32(0), text("stco"), u32(0), u32(1), u32(d)});
         };
       }},
      {"64-bit chunk offsets",
       [](FileParts&, TrackParts& t) {
         t.chunk_offsets = [](std::uint64_t d) {
           return full_box("co64", 0, cat({u32(1), u64(d)}));
         };
       }},
      {"a 64-bit box size",
       [](FileParts& f, TrackParts&) {
         // 16 bytes of header and 4 of payload make the stated 20.
         f.after_moov = cat({u32(1), text("free"), u64(20), u32(0)});
       }},
      {"mdhd version 1",
       [](FileParts&, TrackParts& t) {
         // The 64-bit times move the timescale from 12 to 20 bytes into the payload.
         t.mdhd = full_box("mdhd", 1, cat({u64(0), u64(0), u32(1000), u64(300), u32(0)}));
       }},
      {"one sample a chunk in three chunks",
       [](FileParts&, TrackParts& t) {
         // Three chunks of one sample, placed where the default single chunk would have put the
         // samples.
         t.stsc = full_box("stsc", 0, cat({u32(1), u32(1), u32(1), u32(1)}));
         t.chunk_offsets = [](std::uint64_t d) {
           return full_box("stco", 0, cat({u32(3), u32(d), u32(d + 10), u32(d + 30)}));
         };
       }},
      {"a fixed sample size",
       [](FileParts&, TrackParts& t) {
         // Three samples of 20 bytes fill the same 60 bytes, with no size list.
         t.stsz = full_box("stsz", 0, cat({u32(20), u32(3)}));
       }},
  };
  for (const Case& c : cases) {
    FileParts parts;
    c.edit(parts, parts.tracks[0]);
    auto track = parse_avis_track(parts.build());
    ASSERT_TRUE(track) << c.what << ": " << track.error();
    EXPECT_EQ(track->samples.size(), 3u) << c.what;
  }
}

TEST(AvisTrack, PictureTrackIsChosenAmongSeveral) {
  // An alpha track before the picture track.
  FileParts alpha_first;
  // The default picture track moves to index 1, so index 0 below is the alpha track. The
  // durations, 7 against 100, tell which track was read.
  alpha_first.tracks.insert(alpha_first.tracks.begin(), TrackParts{});
  alpha_first.tracks[0].hdlr = full_box("hdlr", 0, cat({u32(0), text("auxv"), u32(0)}));
  alpha_first.tracks[0].stts = full_box("stts", 0, cat({u32(1), u32(3), u32(7)}));
  auto track = parse_avis_track(alpha_first.build());
  ASSERT_TRUE(track) << track.error();
  EXPECT_EQ(track->samples[0].duration, 100u);

  // Two picture tracks, the first without av1C: the second is used.
  FileParts two;
  two.tracks.push_back(TrackParts{});
  // The first track fails with "no av1C box", an error that must be dropped once the second track
  // reads.
  two.tracks[0].av1c.clear();
  two.tracks[1].stts = full_box("stts", 0, cat({u32(1), u32(3), u32(42)}));
  track = parse_avis_track(two.build());
  ASSERT_TRUE(track) << track.error();
  EXPECT_EQ(track->samples[0].duration, 42u);
  // Both fail: the second one's error is reported.
  two.tracks[1].stts.clear();
  EXPECT_EQ(error_of(two), "no stts");
}

TEST(AvisTrack, SampleListIsCutAtTheSampleCap) {
  // One count above the cap and one equal to it: both give 2048 samples, but only the first leaves
  // samples out.
  for (const std::uint32_t count : {5000u, 2048u}) {
    FileParts parts;
    // Enough data for 5000 samples of one byte, so that no sample range fails before the cap
    // matters.
    parts.sample_data.assign(5000, 0x11);
    TrackParts& t = parts.tracks[0];
    t.stts = full_box("stts", 0, cat({u32(1), u32(count), u32(100)}));
    t.stsz = full_box("stsz", 0, cat({u32(1), u32(count)}));
    t.stsc = full_box("stsc", 0, cat({u32(1), u32(1), u32(count), u32(1)}));
    auto track = parse_avis_track(parts.build());
    ASSERT_TRUE(track) << track.error();
    EXPECT_EQ(track->samples.size(), kMaxAvisSamples);
    EXPECT_EQ(track->truncated, count > kMaxAvisSamples) << count;
  }
  // More sizes than durations: the durations decide, and the table counts as cut.
  FileParts extra;
  // stsz still lists three sizes, one more than there are durations.
  extra.tracks[0].stts = full_box("stts", 0, cat({u32(1), u32(2), u32(100)}));
  auto track = parse_avis_track(extra.build());
  ASSERT_TRUE(track) << track.error();
  EXPECT_EQ(track->samples.size(), 2u);
  EXPECT_TRUE(track->truncated);
}

TEST(AvisTrack, ColourFromAnIccProfileOnlyWhenItsSizeAgrees) {
  const Bytes profile = testing::rgb_profile(testing::kP3Primaries);
  FileParts parts;
  parts.tracks[0].colr = box("colr", cat({text("prof"), profile}));
  auto track = parse_avis_track(parts.build());
  ASSERT_TRUE(track) << track.error();
  ASSERT_TRUE(track->colour);
  EXPECT_TRUE(track->colour->needs_conversion);
  EXPECT_EQ(track->nclx_full_range, 2);  // no nclx box

  Bytes wrong_size = profile;
  // Byte 3 is the lowest byte of the length at the start of the profile, so the stated length is
  // now off by one while the box keeps its real size. The track must still read, only without a
  // colour.
  wrong_size[3] ^= 1;
  parts.tracks[0].colr = box("colr", cat({text("rICC"), wrong_size}));
  track = parse_avis_track(parts.build());
  ASSERT_TRUE(track) << track.error();
  EXPECT_FALSE(track->colour);
}

TEST(AvisTrack, HdrAndBrokenFilesAreNoAnimations) {
  FileParts hdr;
  hdr.tracks[0].colr = box("colr", cat({text("nclx"), u16(9), u16(16), u16(9), {0}}));
  // The nclx transfer of 16 makes the track reader refuse the file, and no animation kind is
  // expected for it.
  EXPECT_EQ(animation_kind(hdr.build()), std::nullopt);
  // Every truncation of a good file fails cleanly.
  const Bytes good = FileParts{}.build();
  // The full length is left out, as that file reads. moov is the last box, so any shorter cut
  // leaves it incomplete or missing, and a cut inside an earlier box fails there.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(parse_avis_track(std::span(good).first(n))) << n;
  }
}

}  // namespace
}  // namespace rk::decode
