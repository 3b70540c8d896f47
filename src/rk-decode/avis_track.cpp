/*
 * Reads the boxes of an ISO-BMFF file in place and turns one picture track into an AvisTrack; no
 * picture is decoded. The top level is walked first for the brand and the moov box, then the
 * tracks are tried in file order until one reads completely. For a track, durations, sizes and
 * chunk tables are gathered in a SampleTables and joined into byte ranges at the end. That order
 * matters: the sizes are limited by the durations already read, and placing needs the final count.
 * Failures travel upwards as text, and all box lookups of a parse share one counter.
 */
#include "rk-decode/avis_track.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "rk-decode/byte_reader.h"
#include "rk-decode/colour_description.h"
#include "rk-decode/isobmff_box.h"

namespace rk::decode {
namespace {

// A step gives its value or an error text. Value types differ between steps, so callers move the
// error text into a new std::unexpected instead of returning the failed result itself.
template <typename T>
using Step = std::expected<T, std::string>;

// The result converts to a Step of any value type, so the same call works in every reader below.
std::unexpected<std::string> fail(const char* text) { return std::unexpected(std::string(text)); }

// Where each sample lies and how long it plays, before they are placed in chunks.
struct SampleTables {
  // One value a sample, expanded from the runs of stts and capped at kMaxAvisSamples; its length
  // also limits count.
  std::vector<std::uint64_t> durations;
  std::uint32_t fixed_size = 0;          // non-zero: every sample has this size
  std::optional<BeArray> sizes;          // otherwise one size a sample
  std::uint64_t count = 0;               // samples used
  // Kept flat: entry e takes the values 3e, 3e + 1 and 3e + 2, and first chunks are numbered from
  // 1.
  std::optional<BeArray> chunk_map;      // stsc: (first chunk, samples, description) each
  std::optional<BeArray> chunk_offsets;  // stco or co64
};

// Holds a view of the caller's bytes, not a copy, so they must outlive the reader. The one
// counter_ is passed to every box lookup, across all the tracks tried.
class TrackReader {
 public:
  explicit TrackReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  Step<AvisTrack> parse();

 private:
  // The first box of the type in [start, end), or the missing text when there is none.
  Step<Box> require(std::uint64_t start, std::uint64_t end, const char* type, const char* missing) {
    // Two layers of result: the outer one fails when the box walk itself breaks, the inner one is
    // empty when the walk went well but met no such box. Only the second gives the missing text.
    auto box = find_box(counter_, bytes_, start, end, type);
    if (!box) return std::unexpected(std::move(box.error()));
    if (!*box) return fail(missing);
    return **box;
  }
  Step<Box> require_in(const Box& parent, const char* type, const char* missing) {
    return require(parent.payload, parent.end, type, missing);
  }
  // A full box's version byte.
  Step<std::uint8_t> full_box_version(const Box& box) const {
    // Four bytes are asked for although one is read, because the version is followed by three
    // bytes of flags and the fields begin after those.
    if (box.payload_size() < 4) return fail("truncated full box");
    return bytes_[box.payload];
  }
  // The 32-bit field after a full box's version and flags (an entry count or a size).
  Step<std::uint32_t> first_field(const Box& box) const {
    if (auto version = full_box_version(box); !version) {
      return std::unexpected(std::move(version.error()));
    }
    return read_u32_at(bytes_, box.payload + 4);
  }

  Step<AvisTrack> parse_picture_track(const Box& mdia);
  Step<std::uint32_t> read_timescale(const Box& mdia);
  Step<Box> read_sample_entry(const Box& stbl);
  Step<void> read_colour(const Box& entry, std::uint64_t children, AvisTrack& track);
  Step<void> read_durations(const Box& stbl, SampleTables& tables, bool& truncated);
  Step<void> read_sizes(const Box& stbl, SampleTables& tables, bool& truncated);
  Step<void> read_chunks(const Box& stbl, SampleTables& tables);
  Step<void> place_samples(const SampleTables& tables, AvisTrack& track);

  std::span<const std::uint8_t> bytes_;
  BoxCounter counter_;
};

// The whole top level is walked before a track is read, so a broken box after moov still fails the
// file, and ftyp and moov may come in either order. Of several moov boxes the last one is used.
Step<AvisTrack> TrackReader::parse() {
  bool avis_brand = false;
  std::optional<Box> moov;
  for (std::uint64_t pos = 0;;) {
    auto box = next_box(counter_, bytes_, pos, bytes_.size());
    if (!box) return std::unexpected(std::move(box.error()));
    if (!*box) break;
    const Box& b = **box;
    if (b.is("ftyp")) {
      // Major brand, minor version, compatible brands: every word but the second is a brand.
      for (std::uint64_t at = b.payload, word = 0; b.end - at >= 4; at += 4, ++word) {
        if (word != 1 && std::memcmp(&bytes_[at], "avis", 4) == 0) avis_brand = true;
      }
    } else if (b.is("moov")) {
      moov = b;
    } else if (b.is("moof")) {
      // In a fragmented file the moof boxes describe samples too, so the tables in moov alone
      // would not give the full list.
      return fail("fragmented (moof) not supported");
    }
    pos = b.end;
  }
  if (!avis_brand) return fail("no avis brand");
  if (!moov) return fail("no moov box");

  // A track's error is kept, not returned, so that a later track can still succeed. An error in
  // walking moov itself ends the parse at once.
  std::optional<std::string> last_error;
  for (std::uint64_t pos = moov->payload;;) {
    auto box = next_box(counter_, bytes_, pos, moov->end);
    if (!box) return std::unexpected(std::move(box.error()));
    if (!*box) break;
    const Box trak = **box;
    // Moved on before any of the checks below, since each continue would otherwise meet the same
    // box again without end.
    pos = trak.end;
    if (!trak.is("trak")) continue;
    auto mdia = find_box(counter_, bytes_, trak.payload, trak.end, "mdia");
    if (!mdia) {
      last_error = std::move(mdia.error());
      continue;
    }
    if (!*mdia) continue;
    auto hdlr = find_box(counter_, bytes_, (*mdia)->payload, (*mdia)->end, "hdlr");
    if (!hdlr) {
      last_error = std::move(hdlr.error());
      continue;
    }
    // The handler type lies 8 bytes into the payload, after the version, flags and one more 32-bit
    // field, hence the 12 bytes. Other tracks, such as an alpha track with the handler "auxv", are
    // passed over without an error.
    if (!*hdlr || (*hdlr)->payload_size() < 12 ||
        std::memcmp(&bytes_[(*hdlr)->payload + 8], "pict", 4) != 0) {
      continue;
    }
    auto track = parse_picture_track(**mdia);
    if (track) return track;
    last_error = std::move(track.error());
  }
  if (last_error) return std::unexpected(std::move(*last_error));
  return fail("no av01 pict track");
}

Step<AvisTrack> TrackReader::parse_picture_track(const Box& mdia) {
  AvisTrack track;
  auto timescale = read_timescale(mdia);
  if (!timescale) return std::unexpected(std::move(timescale.error()));
  track.timescale = *timescale;

  auto minf = require_in(mdia, "minf", "no minf");
  if (!minf) return std::unexpected(std::move(minf.error()));
  auto stbl = require_in(*minf, "stbl", "no stbl");
  if (!stbl) return std::unexpected(std::move(stbl.error()));
  auto entry = read_sample_entry(*stbl);
  if (!entry) return std::unexpected(std::move(entry.error()));
  // The av01 entry's own fields take 78 bytes, the picture's width and height at 24 and 26;
  // its child boxes follow.
  track.width = read_be16(bytes_, entry->payload + 24);
  // read_be16 reports no failure, so both reads rely on read_sample_entry having checked for 78
  // bytes of payload.
  track.height = read_be16(bytes_, entry->payload + 26);
  const std::uint64_t children = entry->payload + 78;
  auto av1c = require(children, entry->end, "av1C", "no av1C box");
  if (!av1c) return std::unexpected(std::move(av1c.error()));
  // A payload of exactly 4 bytes passes and leaves config empty.
  if (av1c->payload_size() < 4) return fail("truncated av1C");
  track.config.assign(bytes_.begin() + av1c->payload + 4, bytes_.begin() + av1c->end);
  if (auto colour = read_colour(*entry, children, track); !colour) {
    return std::unexpected(std::move(colour.error()));
  }

  // Durations come first because read_sizes compares its count with them; place_samples comes last
  // because it uses all the tables.
  SampleTables tables;
  if (auto durations = read_durations(*stbl, tables, track.truncated); !durations) {
    return std::unexpected(std::move(durations.error()));
  }
  if (auto sizes = read_sizes(*stbl, tables, track.truncated); !sizes) {
    return std::unexpected(std::move(sizes.error()));
  }
  if (auto chunks = read_chunks(*stbl, tables); !chunks) {
    return std::unexpected(std::move(chunks.error()));
  }
  if (auto placed = place_samples(tables, track); !placed) {
    return std::unexpected(std::move(placed.error()));
  }
  return track;
}

Step<std::uint32_t> TrackReader::read_timescale(const Box& mdia) {
  auto mdhd = require_in(mdia, "mdhd", "no mdhd");
  if (!mdhd) return std::unexpected(std::move(mdhd.error()));
  auto version = full_box_version(*mdhd);
  if (!version) return std::unexpected(std::move(version.error()));
  // After the version and flags come the creation and modification times, 32 or 64 bits.
  if (*version > 1) return fail("unsupported mdhd version");
  // Version 0 has 4 + 4 + 4 = 12 bytes before the timescale, version 1 has 4 + 8 + 8 = 20.
  auto timescale = read_u32_at(bytes_, mdhd->payload + (*version == 0 ? 12 : 20));
  if (!timescale) return timescale;
  if (*timescale == 0) return fail("mdhd timescale is zero");
  return timescale;
}

Step<Box> TrackReader::read_sample_entry(const Box& stbl) {
  auto stsd = require_in(stbl, "stsd", "no stsd");
  if (!stsd) return stsd;
  auto entries = first_field(*stsd);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // With a single description the only valid index in stsc is 1, which place_samples checks for
  // each chunk it uses.
  if (*entries != 1) return fail("multiple sample descriptions");
  auto entry = next_box(counter_, bytes_, stsd->payload + 8, stsd->end);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (!*entry) return fail("empty stsd");
  // Tested before the av01 check so that an encrypted track gets its own error text.
  if ((*entry)->is("encv")) return fail("encrypted track");
  if (!(*entry)->is("av01")) return fail("sample entry is not av01");
  if ((*entry)->payload_size() < 78) return fail("truncated av01 sample entry");
  return **entry;
}

// Colour is optional: without a colr box, or with one of another kind, the track keeps its
// defaults and still reads. Only the first colr box counts.
Step<void> TrackReader::read_colour(const Box& entry, std::uint64_t children, AvisTrack& track) {
  auto colr = find_box(counter_, bytes_, children, entry.end, "colr");
  if (!colr) return std::unexpected(std::move(colr.error()));
  if (!*colr) return {};
  const Box& box = **colr;
  if (box.payload_size() < 4) return fail("truncated colr");
  const std::uint8_t* kind = &bytes_[box.payload];
  if (std::memcmp(kind, "nclx", 4) == 0) {
    std::uint16_t fields[3];
    for (int i = 0; i < 3; ++i) {
      // The three 16-bit fields lie at 4, 6 and 8 in the payload; the byte at 10 holds the range
      // flag in its top bit.
      auto field = read_u16_at(bytes_, box.payload + 4 + 2 * i);
      if (!field) return std::unexpected(std::move(field.error()));
      fields[i] = *field;
    }
    if (box.payload + 10 >= bytes_.size()) return fail("truncated nclx");
    const auto primaries = static_cast<std::uint8_t>(fields[0]);
    const auto transfer = static_cast<std::uint8_t>(fields[1]);
    const auto matrix = static_cast<std::uint8_t>(fields[2]);
    const bool full_range = (bytes_[box.payload + 10] & 0x80) != 0;
    // In the CICP code points 16 is PQ and 18 is HLG. Either one refuses the whole track, not just
    // its colour.
    if (transfer == 16 || transfer == 18) return fail("hdr transfer (pq/hlg)");
    track.colour = colour_transform_from_cicp(primaries, transfer, matrix, full_range);
    track.nclx_primaries = primaries;
    track.nclx_transfer = transfer;
    track.nclx_matrix = matrix;
    track.nclx_full_range = full_range ? 1 : 0;
  } else if (std::memcmp(kind, "rICC", 4) == 0 || std::memcmp(kind, "prof", 4) == 0) {
    // An ICC profile begins with its own length as a big-endian 32-bit number, which is compared
    // with the bytes left in the box. On a mismatch colour stays empty and the track is still
    // accepted.
    const std::uint64_t start = box.payload + 4;
    if (box.end - start < 4) return fail("truncated u32");
    // A profile whose own size disagrees with the box is not trusted.
    if (read_u32_at(bytes_, start).value_or(0) == box.end - start) {
      track.colour = colour_transform_from_icc(bytes_.subspan(start, box.end - start));
    }
  }
  return {};
}

Step<void> TrackReader::read_durations(const Box& stbl, SampleTables& tables, bool& truncated) {
  auto stts = require_in(stbl, "stts", "no stts");
  if (!stts) return std::unexpected(std::move(stts.error()));
  auto count = first_field(*stts);
  if (!count) return std::unexpected(std::move(count.error()));
  // The position given is that of the entry count, not of the first value, as in the other table
  // reads here. The count is widened before doubling, since 0x80000000 * 2 would wrap to 0 in 32
  // bits.
  auto entries = read_be_u32_array(bytes_, stts->payload + 4, std::uint64_t{*count} * 2);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t samples = (*entries)[2 * i];
    const std::uint64_t room = kMaxAvisSamples - tables.durations.size();
    // Each entry is a run: (3, 100) adds 100 three times. Taking no more than the room left keeps
    // a huge run count from filling memory.
    tables.durations.insert(tables.durations.end(), std::min(samples, room), (*entries)[2 * i + 1]);
    // With a cap of 2048, a single run of 5000 exceeds the room of 2048 and counts as cut, while a
    // run of exactly 2048 does not. Later entries with zero samples do not count as cut either.
    if (tables.durations.size() == kMaxAvisSamples) {
      // Cut when anything is left of this entry or of those after it.
      for (std::uint64_t j = i; j < *count && !truncated; ++j) {
        truncated = (*entries)[2 * j] > (j == i ? room : 0);
      }
      break;
    }
  }
  if (tables.durations.empty()) return fail("no samples in stts");
  return {};
}

Step<void> TrackReader::read_sizes(const Box& stbl, SampleTables& tables, bool& truncated) {
  auto stz2 = find_box(counter_, bytes_, stbl.payload, stbl.end, "stz2");
  if (!stz2) return std::unexpected(std::move(stz2.error()));
  if (*stz2) return fail("compact stz2 not supported");
  auto stsz = require_in(stbl, "stsz", "no stsz");
  if (!stsz) return std::unexpected(std::move(stsz.error()));
  auto fixed = first_field(*stsz);
  if (!fixed) return std::unexpected(std::move(fixed.error()));
  auto count = read_u32_at(bytes_, stsz->payload + 8);
  if (!count) return std::unexpected(std::move(count.error()));
  if (*count == 0) return fail("no samples in stsz");
  tables.fixed_size = *fixed;
  // The size list is present only when the common size is 0; otherwise the count field ends the
  // table.
  if (*fixed == 0) {
    auto sizes = read_be_u32_array(bytes_, stsz->payload + 8, *count);
    if (!sizes) return std::unexpected(std::move(sizes.error()));
    tables.sizes = *sizes;
  }
  // With 3 sizes and 2 durations, 2 samples are used and the list counts as cut. Fewer sizes than
  // durations also shorten the list, but set no flag here.
  tables.count = std::min<std::uint64_t>(tables.durations.size(), *count);
  if (*count > tables.durations.size()) truncated = true;
  return {};
}

Step<void> TrackReader::read_chunks(const Box& stbl, SampleTables& tables) {
  auto stsc = require_in(stbl, "stsc", "no stsc");
  if (!stsc) return std::unexpected(std::move(stsc.error()));
  auto entries = first_field(*stsc);
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (*entries == 0) return fail("empty stsc");
  auto map = read_be_u32_array(bytes_, stsc->payload + 4, std::uint64_t{*entries} * 3);
  if (!map) return std::unexpected(std::move(map.error()));
  tables.chunk_map = *map;

  auto stco = find_box(counter_, bytes_, stbl.payload, stbl.end, "stco");
  if (!stco) return std::unexpected(std::move(stco.error()));
  std::optional<Box> offsets = *stco;
  std::uint32_t width = 4;
  if (!offsets) {
    auto co64 = find_box(counter_, bytes_, stbl.payload, stbl.end, "co64");
    if (!co64) return std::unexpected(std::move(co64.error()));
    if (!*co64) return fail("no stco/co64");
    offsets = *co64;
    width = 8;
  }
  auto count = first_field(*offsets);
  if (!count) return std::unexpected(std::move(count.error()));
  // The 8 bytes are the version, flags and count. An stco that claims 2 offsets but holds one
  // needs 8 + 2 * 4 = 16 bytes and has 12, so it fails here.
  if (8 + std::uint64_t{*count} * width > offsets->payload_size()) {
    return fail(width == 4 ? "stco count overruns box" : "co64 count overruns box");
  }
  // Both widths end up in the same array type, so placing need not know which box they came from.
  auto values = width == 4 ? read_be_u32_array(bytes_, offsets->payload + 4, *count)
                           : read_be_u64_array(bytes_, offsets->payload + 4, *count);
  if (!values) return std::unexpected(std::move(values.error()));
  if (*count == 0) return fail("no chunks");
  tables.chunk_offsets = *values;
  return {};
}

// Needs the tables complete: at least one map entry, one chunk offset and a count above 0, all of
// which the readers before it ensure.
Step<void> TrackReader::place_samples(const SampleTables& tables, AvisTrack& track) {
  const BeArray& map = *tables.chunk_map;
  const BeArray& offsets = *tables.chunk_offsets;
  const std::uint64_t entries = map.size() / 3;
  // The entry in force for chunk c is the last one in table order whose first chunk is at
  // most c; walking the entries in the order of their first chunks finds it for every chunk
  // in one pass, however the table is ordered.
  std::vector<std::uint32_t> by_first_chunk(entries);
  std::iota(by_first_chunk.begin(), by_first_chunk.end(), 0u);
  std::stable_sort(by_first_chunk.begin(), by_first_chunk.end(),
                   [&map](std::uint32_t a, std::uint32_t b) { return map[3 * a] < map[3 * b]; });

  std::uint64_t next_entry = 0;
  std::optional<std::uint64_t> in_force;
  for (std::uint64_t chunk = 1; chunk <= offsets.size() && track.samples.size() < tables.count;
       ++chunk) {
    for (; next_entry < entries && map[3 * by_first_chunk[next_entry]] <= chunk; ++next_entry) {
      // The larger table index wins. With first chunks 1, 5, 3 in table order, chunk 3 brings
      // entry 2 into force, and at chunk 5 entry 1 is reached but entry 2 stays.
      in_force = std::max<std::uint64_t>(in_force.value_or(0), by_first_chunk[next_entry]);
    }
    // Passing this at chunk 1 also means in_force is set for all later chunks, which use it
    // unchecked.
    if (chunk == 1 && (!in_force || map[3 * *in_force] != 1)) {
      return fail("stsc does not start at chunk 1");
    }
    if (map[3 * *in_force + 2] != 1) return fail("sample_description_index out of range");
    std::uint64_t offset = offsets[chunk - 1];
    const std::uint64_t per_chunk = map[3 * *in_force + 1];
    // Samples lie back to back in a chunk: sizes 10, 20, 30 from offset d start at d, d + 10 and d
    // + 30. The loop also stops at the count, so a chunk may promise more samples than are used.
    for (std::uint64_t s = 0; s < per_chunk && track.samples.size() < tables.count; ++s) {
      const std::size_t index = track.samples.size();
      const std::uint64_t size = tables.fixed_size ? tables.fixed_size : (*tables.sizes)[index];
      if (size == 0) return fail("empty sample");
      // Must come before the range check, because the sum could wrap: an offset of UINT64_MAX - 5
      // plus a size of 10 gives 4, which would look in range.
      if (offset > UINT64_MAX - size) return fail("sample range overflow");
      if (offset + size > bytes_.size()) return fail("sample out of range");
      track.samples.push_back({offset, size, tables.durations[index]});
      offset += size;
    }
  }
  // One chunk of 2 samples cannot hold a count of 3; this is an error and not a shortened list.
  if (track.samples.size() < tables.count) {
    return fail("sample table inconsistent (chunks exhausted)");
  }
  return {};
}

}  // namespace

std::expected<AvisTrack, std::string> parse_avis_track(std::span<const std::uint8_t> bytes) {
  return TrackReader(bytes).parse();
}

}  // namespace rk::decode
