// The 7z header database: the signature header, the streams info (packed streams, folders,
// sub-streams) and the files info, and the encoded (compressed, often encrypted) header that
// wraps it.

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "rk-archive/little_endian.h"
#include "rk-archive/sevenz/sevenz_archive.h"
#include "rk-archive/sevenz/sevenz_folder_reader.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/utf16_text.h"
#include "rk-source/archive_limits.h"
#include "rk-source/item_source.h"

namespace rk::archive {

namespace {

// Ids of the header's records. How an unknown id is met depends on the place: pack, unpack and
// sub-stream info skip it by the length that follows, files info ignores its bytes, while streams
// info and the header itself refuse it.
enum Property : std::uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kName = 0x11,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
  kDummy = 0x19,
};

constexpr std::uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// The decoded header of a huge archive can be large, but not without bound.
constexpr std::uint64_t kMaxHeaderBytes = 256ull << 20;
// Limits the coders of a folder and also its inputs and outputs in total. This keeps the 32-bit
// sums in read_folder far from overflow and bounds the recursion of SevenZFolderReader, which goes
// no deeper than the coder count.
constexpr std::uint32_t kMaxCoders = 64;
constexpr int kMaxHeaderNesting = 4;
// The member limit of every archive open.
constexpr std::uint64_t kSevenZMaxMembers = ArchiveLimits{}.max_entries;

SevenZError bad(std::string_view what) {
  return SevenZError::corrupt("7z header: " + std::string(what));
}

// A read position in the header bytes. Reading past the end sets `failed` and answers zeros,
// so a parser checks once per structure instead of after every field.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool failed() const { return failed_; }
  // pos_ does not pass bytes_.size(), so this cannot wrap; each reader below tests before it
  // moves.
  std::size_t remaining() const { return bytes_.size() - pos_; }

  std::uint8_t byte() {
    // The 0 given past the end equals kEnd. Loops over records therefore test failed() before
    // kEnd, or a header cut short would pass for a complete one.
    if (pos_ >= bytes_.size()) return failed_ = true, 0;
    return bytes_[pos_++];
  }
  std::uint32_t u32() {
    // A short read also jumps to the end, so that later reads fail too and do not pick up the
    // leftover bytes as if they were the next field.
    if (remaining() < 4) return failed_ = true, pos_ = bytes_.size(), 0;
    const std::uint32_t v = le32(bytes_.data() + pos_);
    pos_ += 4;
    return v;
  }
  std::uint64_t u64() {
    if (remaining() < 8) return failed_ = true, pos_ = bytes_.size(), 0;
    const std::uint64_t v = le64(bytes_.data() + pos_);
    pos_ += 8;
    return v;
  }
  // 7z's variable-length number: the first byte's leading one bits count the extra bytes.
  std::uint64_t number() {
    // Extra bytes come low byte first, and the bits left in the first byte go on top. For 81 34
    // the first mask bit is set, so 0x34 is taken; the next is clear, so the low six bits of 0x81,
    // which are 1, go in at bit 8 and the result is 0x134, or 308. A first byte below 0x80 is the
    // number itself.
    const std::uint8_t first = byte();
    std::uint8_t mask = 0x80;
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        const std::uint64_t high = first & (mask - 1u);
        return value | (high << (8 * i));
      }
      value |= std::uint64_t{byte()} << (8 * i);
      mask >>= 1;
    }
    // Reached when the first byte is 0xFF: all eight bytes that follow form the value.
    return value;
  }
  // A number used as a count of things that each take at least `bytes_each` bytes of what
  // follows: larger counts fail before anything is allocated for them.
  std::uint64_t count(std::uint64_t bytes_each = 1) {
    const std::uint64_t n = number();
    // Dividing avoids the overflow that n * bytes_each could have. With 9 bytes left and 2 each, 4
    // passes and 5 fails. A failed count answers 0, so loops and allocations sized by it do
    // nothing.
    if (bytes_each != 0 && n > remaining() / bytes_each) failed_ = true;
    return failed_ ? 0 : n;
  }
  std::span<const std::uint8_t> take(std::uint64_t n) {
    // The full 64-bit n is compared before it is narrowed to size_t. The span returned points into
    // the header bytes and is valid only as long as they are.
    if (n > remaining())
      return failed_ = true, pos_ = bytes_.size(), std::span<const std::uint8_t>{};
    auto part = bytes_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return part;
  }
  void skip(std::uint64_t n) { take(n); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// Bits run from the top of each byte: 0xA0 marks items 0 and 2. Ten items take two bytes. The
// vector is allocated before anything is read, so the caller must have bounded n.
std::vector<bool> read_bits(Cursor& c, std::size_t n) {
  std::vector<bool> bits(n);
  std::uint8_t b = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 8 == 0) b = c.byte();
    bits[i] = (b & (0x80 >> (i % 8))) != 0;
  }
  return bits;
}

// "All defined" byte, else a bit vector, then a CRC for each defined item.
std::vector<std::optional<std::uint32_t>> read_digests(Cursor& c, std::size_t n) {
  // Even the short form needs one bit per item, so a larger n cannot be real and is turned down
  // before the vectors are allocated. Skipping one byte more than remains is how the cursor is
  // made to fail; callers see that through failed().
  if (n > c.remaining() * 8) {
    c.skip(c.remaining() + 1);
    return {};
  }
  const bool all = c.byte() != 0;
  const std::vector<bool> defined = all ? std::vector<bool>(n, true) : read_bits(c, n);
  std::vector<std::optional<std::uint32_t>> crcs(n);
  for (std::size_t i = 0; i < n && !c.failed(); ++i) {
    if (defined[i]) crcs[i] = c.u32();
  }
  return crcs;
}

// What a streams info record says, before it is tied to the file. Folders take the entries of
// pack_sizes in order, each as many as it has packed inputs. stream_sizes and stream_crcs run in
// parallel, one entry per sub-stream.
struct StreamsInfo {
  // Counted from the end of the 32-byte start header, not from the start of the file;
  // place_streams adds the 32.
  std::uint64_t pack_pos = 0;
  std::vector<std::uint64_t> pack_sizes;
  std::vector<SevenZFolder> folders;
  // Sub-streams: sizes and CRCs of the members' data, in folder order.
  std::vector<std::uint64_t> stream_sizes;
  std::vector<std::optional<std::uint32_t>> stream_crcs;
};

std::expected<void, SevenZError> read_pack_info(Cursor& c, StreamsInfo& info) {
  info.pack_pos = c.number();
  // Each packed stream needs at least one byte for its size, so count() bounds n before the resize
  // below.
  const std::uint64_t n = c.count();
  for (;;) {
    const std::uint8_t type = c.byte();
    if (c.failed()) return std::unexpected(bad("pack info is cut short"));
    if (type == kEnd) break;
    if (type == kSize) {
      info.pack_sizes.resize(n);
      for (auto& size : info.pack_sizes) size = c.number();
    } else if (type == kCrc) {
      read_digests(c, n);  // checked by the coders' own checksums and the folder CRCs
    } else {
      c.skip(c.number());
    }
  }
  // The size record can be absent only when there are no packed streams.
  if (info.pack_sizes.size() != n) return std::unexpected(bad("pack sizes are missing"));
  return {};
}

// Reads one folder: its coders, then the pairs that bind outputs to inputs, then the inputs that
// are fed by packed streams. On success each input has exactly one source and exactly one output
// is left unbound, which the graph walk in SevenZFolderReader depends on.
std::expected<SevenZFolder, SevenZError> read_folder(Cursor& c) {
  SevenZFolder folder;
  const std::uint64_t coders = c.count(1);
  if (coders == 0 || coders > kMaxCoders) return std::unexpected(bad("bad coder count"));
  std::uint32_t total_in = 0, total_out = 0;
  for (std::uint64_t i = 0; i < coders; ++i) {
    const std::uint8_t flags = c.byte();
    if (flags & 0x80)
      return std::unexpected(SevenZError::unsupported(
          "This 7z archive uses alternative coder methods, which are not supported."));
    SevenZCoder coder;
    // The low four bits give the length of the method id. Flags 0x23 mean a 3-byte id, no stream
    // counts, and properties, since 0x20 is set and 0x10 is not.
    auto id = c.take(flags & 0x0F);
    coder.method.assign(id.begin(), id.end());
    if (flags & 0x10) {
      // The two initializers run in this order. As arguments of one call the reads could be
      // swapped.
      const std::uint64_t in = c.number(), out = c.number();
      if (in == 0 || in > kMaxCoders || out == 0 || out > kMaxCoders) {
        return std::unexpected(bad("bad coder stream counts"));
      }
      coder.in_streams = static_cast<std::uint32_t>(in);
      coder.out_streams = static_cast<std::uint32_t>(out);
    }
    if (flags & 0x20) {
      auto props = c.take(c.number());
      coder.properties.assign(props.begin(), props.end());
    }
    // Inputs and outputs are numbered through the folder, not per coder. After a first coder with
    // four inputs and one output, the next one has first_in 4 and first_out 1. Bind pairs use
    // these numbers.
    coder.first_in = total_in;
    coder.first_out = total_out;
    total_in += coder.in_streams;
    total_out += coder.out_streams;
    if (total_in > kMaxCoders || total_out > kMaxCoders) {
      return std::unexpected(bad("too many coder streams"));
    }
    folder.coders.push_back(std::move(coder));
  }
  if (c.failed()) return std::unexpected(bad("folder is cut short"));
  // Every output but one feeds another coder. A four-input coder fed by three simple ones has 7
  // inputs and 4 outputs, so 3 bind pairs, and 4 inputs remain for packed streams.
  const std::uint32_t bind_pairs = total_out - 1;
  if (bind_pairs > total_in) return std::unexpected(bad("bad bind pairs"));
  std::vector<bool> in_bound(total_in), out_bound(total_out);
  for (std::uint32_t i = 0; i < bind_pairs; ++i) {
    const std::uint64_t in = c.number(), out = c.number();
    // Testing the range first keeps the bit lookups in bounds. Refusing a second use gives each
    // input one source and each output one consumer.
    if (in >= total_in || out >= total_out || in_bound[in] || out_bound[out]) {
      return std::unexpected(bad("bad bind pair"));
    }
    in_bound[in] = out_bound[out] = true;
    folder.bind_pairs.push_back({static_cast<std::uint32_t>(in), static_cast<std::uint32_t>(out)});
  }
  const std::uint32_t packed = total_in - bind_pairs;
  // A single packed input is not listed in the header; it is the one input that no bind pair
  // names. Reading a number here would take a byte of the next record.
  if (packed == 1) {
    for (std::uint32_t i = 0; i < total_in; ++i) {
      if (!in_bound[i]) folder.packed_in_streams.push_back(i);
    }
  } else {
    for (std::uint32_t i = 0; i < packed; ++i) {
      const std::uint64_t in = c.number();
      if (in >= total_in || in_bound[in]) return std::unexpected(bad("bad packed stream"));
      // Marking the input as taken also stops it from being listed twice.
      in_bound[in] = true;
      folder.packed_in_streams.push_back(static_cast<std::uint32_t>(in));
    }
  }
  if (folder.packed_in_streams.size() != packed) return std::unexpected(bad("bad packed streams"));
  // There are total_out - 1 distinct bound outputs, so exactly one index passes this test.
  for (std::uint32_t i = 0; i < total_out; ++i) {
    if (!out_bound[i]) folder.main_out = i;
  }
  // One check at the end is enough for the pairs and packed inputs: the zeros read past the end
  // went through the same range tests as real numbers.
  if (c.failed()) return std::unexpected(bad("folder is cut short"));
  return folder;
}

std::expected<void, SevenZError> read_unpack_info(Cursor& c, StreamsInfo& info) {
  if (c.byte() != kFolder) return std::unexpected(bad("folders expected"));
  // A folder takes at least two bytes, one for the coder count and one for the flags of its first
  // coder.
  const std::uint64_t n = c.count(2);
  if (c.byte() != 0) {
    return std::unexpected(SevenZError::unsupported(
        "This 7z archive keeps its folder records outside the header, which is not supported."));
  }
  if (c.failed()) return std::unexpected(bad("folders are cut short"));
  info.folders.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    auto folder = read_folder(c);
    if (!folder) return std::unexpected(folder.error());
    info.folders.push_back(std::move(*folder));
  }
  if (c.byte() != kCodersUnpackSize) return std::unexpected(bad("unpack sizes expected"));
  // The sizes follow after all folder records, so they need a second pass in the same order. There
  // is one per output, bound ones included, and the folder reader looks them up by output number.
  for (auto& folder : info.folders) {
    std::uint32_t outs = 0;
    for (const auto& coder : folder.coders) outs += coder.out_streams;
    folder.unpack_sizes.resize(outs);
    for (auto& size : folder.unpack_sizes) size = c.number();
  }
  for (;;) {
    const std::uint8_t type = c.byte();
    if (c.failed()) return std::unexpected(bad("unpack info is cut short"));
    if (type == kEnd) break;
    if (type == kCrc) {
      auto crcs = read_digests(c, info.folders.size());
      // Looping over crcs.size() and not over the folders matters: read_digests answers with an
      // empty list when it fails, and the next round then reports the failure.
      for (std::size_t i = 0; i < crcs.size(); ++i) info.folders[i].crc = crcs[i];
    } else {
      c.skip(c.number());
    }
  }
  return {};
}

// Splits each folder's output into the data of its members. It works from the folders already in
// info, so unpack info has to come before this record. type holds the id read last, and each part
// below moves it on only if it used that record.
std::expected<void, SevenZError> read_substreams(Cursor& c, StreamsInfo& info,
                                                 std::uint64_t max_streams) {
  std::uint8_t type = c.byte();
  std::uint64_t total = info.folders.size();
  if (type == kNumUnpackStream) {
    total = 0;
    for (auto& folder : info.folders) {
      folder.unpack_streams = c.number();
      // The first test keeps the sum from wrapping: both total and the number added are at most
      // max_streams when the addition is made.
      if (folder.unpack_streams > max_streams || (total += folder.unpack_streams) > max_streams) {
        return std::unexpected(SevenZError::corrupt(std::string(kTooManyEntries)));
      }
    }
    type = c.byte();
  }
  info.stream_sizes.clear();
  info.stream_sizes.reserve(total);
  for (const auto& folder : info.folders) {
    // A folder without sub-streams must not add a size, or the later entries would shift against
    // their members.
    if (folder.unpack_streams == 0) continue;
    std::uint64_t sum = 0;
    // The header leaves out the last size of each folder, since it is what remains. For an output
    // of 100 bytes and three streams, 30 and 50 are read and 20 is worked out. A folder of one
    // stream reads no size at all, which is why a missing size record matters only here.
    for (std::uint64_t j = 1; j < folder.unpack_streams; ++j) {
      if (type != kSize) return std::unexpected(bad("sub-stream sizes are missing"));
      const std::uint64_t size = c.number();
      if (__builtin_add_overflow(sum, size, &sum)) return std::unexpected(bad("bad sizes"));
      info.stream_sizes.push_back(size);
      // Tested on each round so that a header cut short ends the loop at once and does not add
      // empty streams up to the limit.
      if (c.failed()) return std::unexpected(bad("sub-streams are cut short"));
    }
    if (sum > folder.unpack_size()) return std::unexpected(bad("sub-streams exceed their folder"));
    info.stream_sizes.push_back(folder.unpack_size() - sum);
  }
  // If no size record was present, type already holds the id that comes next and must not be read
  // over.
  if (type == kSize) type = c.byte();

  // CRCs: a folder of one stream with a folder CRC has it already; the rest are listed.
  std::uint64_t unknown = 0;
  for (const auto& folder : info.folders) {
    // This has to count the same streams as the loop that hands the CRCs out, because the length
    // of the digest list in the header depends on it.
    if (!(folder.unpack_streams == 1 && folder.crc)) unknown += folder.unpack_streams;
  }
  info.stream_crcs.assign(info.stream_sizes.size(), std::nullopt);
  while (type != kEnd) {
    if (c.failed()) return std::unexpected(bad("sub-streams are cut short"));
    if (type == kCrc) {
      auto crcs = read_digests(c, unknown);
      // k counts the listed digests and s all sub-streams. With a one-stream folder that has a CRC
      // followed by a folder of two, unknown is 2: stream 0 takes the folder's CRC, and streams 1
      // and 2 take the listed ones.
      std::size_t k = 0, s = 0;
      for (const auto& folder : info.folders) {
        if (folder.unpack_streams == 1 && folder.crc) {
          info.stream_crcs[s++] = folder.crc;
          continue;
        }
        for (std::uint64_t j = 0; j < folder.unpack_streams; ++j, ++s) {
          if (k < crcs.size()) info.stream_crcs[s] = crcs[k++];
        }
      }
    } else {
      c.skip(c.number());
    }
    type = c.byte();
  }
  if (c.failed()) return std::unexpected(bad("sub-streams are cut short"));
  return {};
}

std::expected<StreamsInfo, SevenZError> read_streams_info(Cursor& c, std::uint64_t max_streams) {
  StreamsInfo info;
  bool have_substreams = false;
  for (;;) {
    const std::uint8_t type = c.byte();
    if (c.failed()) return std::unexpected(bad("streams info is cut short"));
    if (type == kEnd) break;
    std::expected<void, SevenZError> step;
    if (type == kPackInfo) {
      step = read_pack_info(c, info);
    } else if (type == kUnpackInfo) {
      step = read_unpack_info(c, info);
    } else if (type == kSubStreamsInfo) {
      step = read_substreams(c, info, max_streams);
      have_substreams = true;
    } else {
      return std::unexpected(bad("unknown streams property"));
    }
    if (!step) return std::unexpected(step.error());
  }
  // Without a sub-streams record each folder holds one stream, as large as its output and with the
  // folder's own CRC.
  if (!have_substreams) {
    for (const auto& folder : info.folders) {
      info.stream_sizes.push_back(folder.unpack_size());
      info.stream_crcs.push_back(folder.crc);
    }
  }
  return info;
}

// Places the packed streams in the file and checks that every folder's packed streams exist.
std::expected<void, SevenZError> place_streams(const StreamsInfo& info, SevenZArchive& archive) {
  // archive.file_size must be set before this call, as each stream is held against it. Packed
  // streams lie back to back: with pack_pos 0 and sizes 100 and 50 the offsets are 32 and 132.
  std::uint64_t offset = 0;
  if (__builtin_add_overflow(info.pack_pos, std::uint64_t{32}, &offset)) {
    return std::unexpected(bad("bad pack position"));
  }
  for (const std::uint64_t size : info.pack_sizes) {
    std::uint64_t end = 0;
    if (__builtin_add_overflow(offset, size, &end) || end > archive.file_size) {
      return std::unexpected(SevenZError::corrupt("7z packed stream lies outside the file"));
    }
    archive.pack_offsets.push_back(offset);
    archive.pack_sizes.push_back(size);
    offset = end;
  }
  std::uint64_t next = 0;
  archive.folders = info.folders;
  for (auto& folder : archive.folders) {
    folder.first_pack_stream = next;
    next += folder.packed_in_streams.size();
    // Because of this check the folder reader can index pack_sizes and pack_offsets by
    // first_pack_stream + k without a test of its own.
    if (next > archive.pack_sizes.size()) {
      return std::unexpected(bad("folders name more packed streams than there are"));
    }
  }
  return {};
}

std::expected<void, SevenZError> read_files_info(Cursor& c, const StreamsInfo& streams,
                                                 SevenZArchive& archive) {
  const std::uint64_t n = c.number();
  // n sizes several vectors below, so it is held against the member limit and the bytes left
  // before any of them is allocated.
  if (n > kSevenZMaxMembers || n > c.remaining() * 8 + 8) {
    return std::unexpected(SevenZError::corrupt(std::string(kTooManyEntries)));
  }
  std::vector<bool> empty_stream(n), empty_file, is_dir_attr(n);
  std::vector<std::string> names;
  std::size_t empty_count = 0;
  for (;;) {
    const std::uint8_t type = c.byte();
    if (c.failed()) return std::unexpected(bad("files info is cut short"));
    if (type == kEnd) break;
    const std::uint64_t size = c.number();
    // Each property is parsed through a cursor of its own that covers just its bytes. Whatever a
    // case leaves unread, c already stands at the next property.
    Cursor part(c.take(size));
    if (c.failed()) return std::unexpected(bad("file property is cut short"));
    switch (type) {
      case kEmptyStream:
        empty_stream = read_bits(part, n);
        empty_count =
            static_cast<std::size_t>(std::count(empty_stream.begin(), empty_stream.end(), true));
        // The empty-file bits number only the members without data, so this record has to come
        // before kEmptyFile; until then empty_count is 0 and no bits would be read.
        empty_file.assign(empty_count, false);
        break;
      case kEmptyFile:
        empty_file = read_bits(part, empty_count);
        break;
      case kName: {
        if (part.byte() != 0) {
          return std::unexpected(SevenZError::unsupported(
              "This 7z archive keeps its names outside the header, which is not supported."));
        }
        auto bytes = part.take(part.remaining());
        std::size_t start = 0;
        // Names are UTF-16LE, each ended by a zero unit. Moving by two keeps to unit borders, so
        // the zeros in the middle of 41 00 00 41 do not end a name. For 61 00 00 00 62 00 00 00
        // the name "a" is cut at i = 2, start becomes 4, and "b" is cut at i = 6. Names beyond n
        // are ignored.
        for (std::size_t i = 0; i + 1 < bytes.size() && names.size() < n; i += 2) {
          if (bytes[i] == 0 && bytes[i + 1] == 0) {
            names.push_back(utf16le_to_utf8(bytes.subspan(start, i - start)));
            start = i + 2;
          }
        }
        break;
      }
      case kWinAttributes: {
        const std::vector<bool> defined =
            part.byte() != 0 ? std::vector<bool>(n, true) : read_bits(part, n);
        if (part.byte() != 0) break;  // external: attributes are not needed
        for (std::uint64_t i = 0; i < n && !part.failed(); ++i) {
          // Only members marked as defined have a value stored, so u32() must not be called for
          // the others. 0x10 is the Windows directory attribute.
          if (defined[i]) is_dir_attr[i] = (part.u32() & 0x10) != 0;
        }
        break;
      }
      default:
        break;  // times, start positions, padding: not needed
    }
    if (part.failed()) return std::unexpected(bad("file property is cut short"));
  }
  // Also catches a last name without its ending zero, which the loop above does not add.
  if (names.size() != n) return std::unexpected(bad("names do not match the file count"));

  archive.members.resize(n);
  archive.folder_members.assign(archive.folders.size(), {0, 0});
  // Members with data take the sub-streams in order. stream counts through the archive, in_folder
  // and offset within the current folder, and empty_index counts the members without data.
  std::size_t stream = 0, folder = 0, in_folder = 0, empty_index = 0;
  std::uint64_t offset = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    SevenZMember& m = archive.members[i];
    m.name = std::move(names[i]);
    if (empty_stream[i]) {
      // A member without data is a directory unless the empty-file bits name it as a file. If
      // members 1 and 2 have no data, empty_file[0] belongs to member 1 and empty_file[1] to
      // member 2.
      const bool file = empty_index < empty_file.size() && empty_file[empty_index];
      ++empty_index;
      m.is_folder = !file || is_dir_attr[i];
      continue;
    }
    // The next folder that holds members.
    while (folder < archive.folders.size() && in_folder >= archive.folders[folder].unpack_streams) {
      // Passing over a full folder also passes over folders that hold no sub-streams. The offset
      // starts again because it counts within one folder's output.
      ++folder;
      in_folder = 0;
      offset = 0;
    }
    if (folder >= archive.folders.size() || stream >= streams.stream_sizes.size()) {
      return std::unexpected(bad("more files with data than streams"));
    }
    // The pair holds the index of the first member with data and the number of such members.
    // Members without data may lie between them, so the pair is not a range of indexes.
    if (in_folder == 0) archive.folder_members[folder] = {i, 0};
    ++archive.folder_members[folder].second;
    m.has_data = true;
    m.size = streams.stream_sizes[stream];
    m.crc = streams.stream_crcs[stream];
    m.folder = static_cast<std::uint32_t>(folder);
    // Where the member starts in the decoded folder: members of 10 and 20 bytes start at 0 and 10.
    m.folder_offset = offset;
    offset += m.size;
    ++stream;
    ++in_folder;
  }
  return {};
}

// Reads the range in as many steps as the file needs. The size is allocated up front, so callers
// bound it first.
std::expected<Bytes, SevenZError> read_exact_at(const rk::platform::ReadOnlyFile& file,
                                                std::uint64_t offset, std::uint64_t size) {
  Bytes bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::unexpected(SevenZError::of(SevenZErrorKind::OutOfMemory));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto got = file.read_at(offset + done, std::span(bytes).subspan(done));
    if (!got) return std::unexpected(SevenZError::from_io(got.error()));
    if (*got == 0) return std::unexpected(SevenZError::corrupt("7z archive is cut short"));
    done += *got;
  }
  return bytes;
}

// An encoded header: the streams info of a folder whose output is the real header.
std::expected<Bytes, SevenZError> decode_header(Cursor& c, const rk::platform::ReadOnlyFile& file,
                                                SevenZArchive& archive,
                                                const SecureString* password,
                                                SevenZKeyCache& keys) {
  auto streams = read_streams_info(c, kSevenZMaxMembers);
  if (!streams) return std::unexpected(streams.error());
  // A separate archive for the header's own streams, so that they do not mix with those of the
  // members. The folder reader borrows it, so it has to be declared before the reader and outlive
  // it.
  SevenZArchive wrapper;
  wrapper.file_size = archive.file_size;
  if (auto placed = place_streams(*streams, wrapper); !placed) {
    return std::unexpected(placed.error());
  }
  if (wrapper.folders.empty()) return std::unexpected(bad("encoded header without a folder"));
  const SevenZFolder& folder = wrapper.folders[0];
  // Checked before the buffer is allocated, because the size is only what the header claims.
  if (folder.unpack_size() > kMaxHeaderBytes) {
    return std::unexpected(bad("the header is too large"));
  }
  if (folder.has_method(sevenz_method::kAes)) archive.headers_encrypted = true;
  SevenZDecodeOptions options;
  options.password = password;
  options.keys = &keys;
  auto reader = SevenZFolderReader::open(file, wrapper, 0, options);
  if (!reader) return std::unexpected(reader.error());
  Bytes header;
  try {
    header.resize(static_cast<std::size_t>(folder.unpack_size()));
  } catch (const std::bad_alloc&) {
    return std::unexpected(SevenZError::of(SevenZErrorKind::OutOfMemory));
  }
  // Asks for the whole output, so the read that completes it also compares the folder's CRC when
  // there is one.
  auto got = (*reader)->read_exact(header);
  if (!got) return std::unexpected(got.error());
  return header;
}

}  // namespace

// Joins the id bytes with the first one on top: 03 01 01 becomes 0x030101. An empty id gives 0.
std::uint64_t method_id(const std::vector<std::uint8_t>& method) {
  std::uint64_t id = 0;
  for (const std::uint8_t b : method) id = (id << 8) | b;
  // An id longer than eight bytes would lose its first bytes in the shifts and could then equal a
  // known method, so it gets all ones instead.
  return method.size() > 8 ? ~std::uint64_t{0} : id;
}

bool SevenZFolder::has_method(std::uint64_t id) const {
  return std::any_of(coders.begin(), coders.end(),
                     [id](const SevenZCoder& c) { return method_id(c.method) == id; });
}

std::expected<SevenZArchive, SevenZError> read_sevenz_archive(
    const rk::platform::ReadOnlyFile& file, const SecureString* password, SevenZKeyCache& keys) {
  SevenZArchive archive;
  auto size = file.size();
  if (!size) return std::unexpected(SevenZError::from_io(size.error()));
  archive.file_size = *size;
  // Ensures that the start header can be read whole, and that every fixed offset below lies inside
  // it.
  if (archive.file_size < 32) return std::unexpected(SevenZError::corrupt("not a 7z archive"));
  auto start = read_exact_at(file, 0, 32);
  if (!start) return std::unexpected(start.error());
  const std::uint8_t* s = start->data();
  if (std::memcmp(s, kSignature, 6) != 0) {
    return std::unexpected(SevenZError::corrupt("not a 7z archive"));
  }
  // Every 7z format so far has major version 0 (newer ones raise the minor version only).
  if (s[6] != 0) return std::unexpected(SevenZError::corrupt("unknown 7z format version"));
  // Covers bytes 12 to 31, which are the offset, size and CRC of the next header, so these are
  // verified before they are used.
  if (crc32(0, s + 12, 20) != le32(s + 8)) {
    return std::unexpected(SevenZError::corrupt("7z start header CRC mismatch"));
  }
  const std::uint64_t next_offset = le64(s + 12);
  const std::uint64_t next_size = le64(s + 20);
  const std::uint32_t next_crc = le32(s + 28);
  if (next_size == 0) return archive;  // an empty archive
  std::uint64_t header_end = 0;
  // 32 + next_size can wrap for a huge next_size, but such a value then fails the last test.
  // next_offset counts from the end of the start header.
  if (__builtin_add_overflow(next_offset, 32 + next_size, &header_end) ||
      header_end > archive.file_size || next_size > kMaxHeaderBytes) {
    return std::unexpected(SevenZError::corrupt("7z header lies outside the file"));
  }
  auto bytes = read_exact_at(file, 32 + next_offset, next_size);
  if (!bytes) return std::unexpected(bytes.error());
  // The limit of 256 MiB checked above makes the cast to zlib's uInt lossless.
  if (crc32(0, bytes->data(), static_cast<uInt>(bytes->size())) != next_crc) {
    return std::unexpected(SevenZError::corrupt("7z header CRC mismatch"));
  }

  // Each round parses what bytes holds now. A plain header ends the loop; an encoded one is
  // decoded into bytes and parsed again, with a new cursor since the old one points at the
  // replaced data.
  for (int nesting = 0;; ++nesting) {
    Cursor c(*bytes);
    const std::uint8_t type = c.byte();
    if (type == kHeader) {
      std::optional<StreamsInfo> main;
      for (;;) {
        const std::uint8_t t = c.byte();
        if (c.failed()) return std::unexpected(bad("header is cut short"));
        if (t == kEnd) break;
        if (t == kArchiveProperties) {
          for (std::uint8_t p = c.byte(); p != kEnd && !c.failed(); p = c.byte())
            c.skip(c.number());
        } else if (t == kAdditionalStreamsInfo) {
          // Parsed just to move the cursor past the record; the result is dropped.
          auto extra = read_streams_info(c, kSevenZMaxMembers);
          if (!extra) return std::unexpected(extra.error());
        } else if (t == kMainStreamsInfo) {
          auto streams = read_streams_info(c, kSevenZMaxMembers);
          if (!streams) return std::unexpected(streams.error());
          if (auto placed = place_streams(*streams, archive); !placed) {
            return std::unexpected(placed.error());
          }
          main = std::move(*streams);
        } else if (t == kFilesInfo) {
          // Without main streams before it, files info gets an empty list, and then a member that
          // has data is refused.
          const StreamsInfo none;
          if (auto files = read_files_info(c, main ? *main : none, archive); !files) {
            return std::unexpected(files.error());
          }
        } else {
          return std::unexpected(bad("unknown header property"));
        }
      }
      // A header without files info leaves folder_members unsized; this gives each folder an entry
      // with no members.
      if (archive.folder_members.size() != archive.folders.size()) {
        archive.folder_members.assign(archive.folders.size(), {0, 0});
      }
      return archive;
    }
    // Layers are decoded at nesting 0 to 3, so four encoded headers may wrap the real one and a
    // fifth is refused. Without a limit, a header that decodes to another encoded one could keep
    // this going.
    if (type != kEncodedHeader || nesting >= kMaxHeaderNesting) {
      return std::unexpected(bad("unknown header type"));
    }
    auto decoded = decode_header(c, file, archive, password, keys);
    if (!decoded) return std::unexpected(decoded.error());
    *bytes = std::move(*decoded);
  }
}

}  // namespace rk::archive
