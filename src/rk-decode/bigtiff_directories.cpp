/*
 * Reads the directories of a BigTIFF file and writes them again as a small classic TIFF block in
 * the same byte order. The entry point puts down an 8-byte header and has copy_directory append
 * IFD 0 behind it; that method calls itself for the EXIF, GPS and interoperability pointers, so a
 * child directory lands after its parent. The block `out` grows during this recursion, which is
 * why places in it are held as offsets and not as pointers. An entry that cannot be carried over
 * is skipped alone, while an unreadable IFD 0 ends the conversion.
 */
#include "rk-decode/bigtiff_directories.h"

#include <cstring>
#include <limits>

#include "rk-decode/byte_reader.h"

namespace rk::decode {
namespace {

constexpr std::uint16_t kExifDirectory = 34665;
constexpr std::uint16_t kGpsDirectory = 34853;
constexpr std::uint16_t kInteroperabilityDirectory = 40965;
constexpr int kMaxDepth = 3;  // IFD 0, EXIF, interoperability
constexpr std::uint64_t kMaxEntries = 4096;
constexpr std::size_t kMaxBlockBytes = std::size_t{64} << 20;  // strip offsets of a large scan fit

constexpr std::uint16_t kLong = 4, kSignedLong = 9, kIfd = 13;
constexpr std::uint16_t kLong8 = 16, kSignedLong8 = 17, kIfd8 = 18;

// Bytes a value of the TIFF type takes; 0 for a type unknown here.
unsigned type_width(std::uint16_t type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case kLong:
    case kSignedLong:
    case 11:  // FLOAT
    case kIfd:
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
    case kLong8:
    case kSignedLong8:
    case kIfd8:
      return 8;
    default:
      return 0;
  }
}

class Rewrite {
 public:
  Rewrite(std::span<const std::uint8_t> file, bool little) : file_(file), little_(little) {}

  std::vector<std::uint8_t> out;

  std::uint16_t u16(std::uint64_t at) const {
    return little_ ? read_le16(file_, at) : read_be16(file_, at);
  }
  std::uint32_t u32(std::uint64_t at) const {
    return little_ ? read_le32(file_, at) : read_be32(file_, at);
  }
  std::uint64_t u64(std::uint64_t at) const {
    const std::uint64_t first = u32(at), second = u32(at + 4);
    return little_ ? second << 32 | first : first << 32 | second;
  }
  // Subtracting only after the first test keeps a huge `at` from wrapping a sum.
  bool fits(std::uint64_t at, std::uint64_t n) const {
    return at <= file_.size() && file_.size() - at >= n;
  }

  // The directory at `at` of the file, written at the end of the block; its offset there.
  std::optional<std::uint32_t> copy_directory(std::uint64_t at, int depth) {
    // The depth limit also ends directories that point back at themselves: depths 0, 1 and 2 are
    // copied, 3 is refused.
    if (depth >= kMaxDepth || !fits(at, 8)) return std::nullopt;
    const std::uint64_t entries = u64(at);
    // The entry limit is tested before the product is formed, and it keeps the count within the
    // 16-bit field of a classic directory.
    if (entries == 0 || entries > kMaxEntries || !fits(at + 8, entries * 20)) return std::nullopt;
    if (out.size() % 2) out.push_back(0);
    if (2 + entries * 12 + 4 > kMaxBlockBytes - out.size()) return std::nullopt;
    const std::size_t directory = out.size();
    // Room for all source entries is taken before values are appended. With 3 of 5 entries kept, a
    // reader looks for the next offset at directory + 38, inside an unused slot that is still
    // zero.
    out.resize(directory + 2 + entries * 12 + 4, 0);  // the next directory's offset stays 0
    std::uint16_t kept = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::uint64_t entry = at + 8 + i * 20;
      const std::uint16_t tag = u16(entry);
      std::uint16_t type = u16(entry + 2);
      const std::uint64_t count = u64(entry + 4);
      const unsigned width = type_width(type);
      if (width == 0 || count == 0 || count > std::numeric_limits<std::uint32_t>::max() ||
          count > file_.size())
        continue;
      const std::uint64_t bytes = width * count;
      // BigTIFF keeps up to 8 bytes of value in the entry itself; longer values sit at a file
      // offset.
      const std::uint64_t from = bytes <= 8 ? entry + 12 : u64(entry + 12);
      // What would take the block past its limit is left out (values only: a directory is small).
      if (!fits(from, bytes) || bytes + 2 > kMaxBlockBytes - out.size()) continue;
      std::vector<std::uint8_t> value;
      if (tag == kExifDirectory || tag == kGpsDirectory || tag == kInteroperabilityDirectory) {
        const bool wide = type == kLong8 || type == kIfd8;
        if (!wide && type != kLong && type != kIfd) continue;
        const auto child = copy_directory(wide ? u64(from) : u32(from), depth + 1);
        if (!child) continue;
        // The pointer becomes a single 32-bit offset into the new block, stored inline.
        type = kLong;
        value = word(*child);
      } else if (width == 8 && (type == kLong8 || type == kSignedLong8 || type == kIfd8)) {
        if (!narrow(from, count, type == kSignedLong8, value)) continue;
        type = type == kLong8 ? kLong : type == kSignedLong8 ? kSignedLong : kIfd;
      } else {
        // Raw bytes can be copied unchanged since the block keeps the file's byte order.
        value.assign(file_.begin() + std::ptrdiff_t(from),
                     file_.begin() + std::ptrdiff_t(from + bytes));
      }
      // Slots go by `kept`, not `i`, so skipped entries leave no gap.
      const std::size_t slot = directory + 2 + std::size_t{kept} * 12;
      put16(slot, tag);
      put16(slot + 2, type);
      // Counted from the bytes to be written: three LONG8 values narrowed to 12 bytes of LONG give
      // 3 again.
      put32(slot + 4, static_cast<std::uint32_t>(value.size() / type_width(type)));
      // A classic entry holds 4 bytes of value, so four SHORTs, inline in BigTIFF, move out of
      // line here.
      if (value.size() <= 4) {
        std::memcpy(out.data() + slot + 8, value.data(), value.size());
      } else {
        // TIFF places values at even offsets; the pad has to go in before the offset is taken.
        if (out.size() % 2) out.push_back(0);
        put32(slot + 8, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), value.begin(), value.end());
      }
      ++kept;
    }
    put16(directory, kept);
    return static_cast<std::uint32_t>(directory);
  }

 private:
  std::vector<std::uint8_t> word(std::uint32_t v) const {
    std::vector<std::uint8_t> b(4);
    for (int i = 0; i < 4; ++i) b[little_ ? i : 3 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  }

  // 64-bit integers as 32-bit ones, when every value fits.
  bool narrow(std::uint64_t from, std::uint64_t count, bool is_signed,
              std::vector<std::uint8_t>& value) const {
    value.reserve(count * 4);
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint64_t v = u64(from + k * 8);
      const auto s = static_cast<std::int64_t>(v);
      // A signed value in range survives the cut to its low 32 bits: -1 becomes 0xFFFFFFFF. One
      // value out of range drops the whole entry.
      if (is_signed ? s < std::numeric_limits<std::int32_t>::min() ||
                          s > std::numeric_limits<std::int32_t>::max()
                    : v > std::numeric_limits<std::uint32_t>::max())
        return false;
      const auto w = word(static_cast<std::uint32_t>(v));
      value.insert(value.end(), w.begin(), w.end());
    }
    return true;
  }

  void put16(std::size_t at, std::uint16_t v) {
    out[at + (little_ ? 0 : 1)] = static_cast<std::uint8_t>(v);
    out[at + (little_ ? 1 : 0)] = static_cast<std::uint8_t>(v >> 8);
  }
  void put32(std::size_t at, std::uint32_t v) {
    const auto w = word(v);
    std::memcpy(out.data() + at, w.data(), 4);
  }

  std::span<const std::uint8_t> file_;
  bool little_;
};

}  // namespace

bool is_bigtiff(std::span<const std::uint8_t> file) {
  static constexpr std::uint8_t little[8] = {'I', 'I', 0x2B, 0, 8, 0, 0, 0};
  static constexpr std::uint8_t big[8] = {'M', 'M', 0, 0x2B, 0, 8, 0, 0};
  // 16 bytes also cover the 8-byte offset of IFD 0, which the caller reads at 8.
  return file.size() >= 16 &&
         (std::memcmp(file.data(), little, 8) == 0 || std::memcmp(file.data(), big, 8) == 0);
}

std::optional<std::vector<std::uint8_t>> bigtiff_directories_as_classic(
    std::span<const std::uint8_t> file) {
  if (!is_bigtiff(file)) return std::nullopt;
  const bool little = file[0] == 'I';
  Rewrite rewrite(file, little);
  rewrite.out = {file[0], file[1], 0, 0, 0, 0, 0, 0};
  rewrite.out[little ? 2 : 3] = 42;
  rewrite.out[little ? 4 : 7] = 8;
  const auto first = rewrite.copy_directory(rewrite.u64(8), 0);
  // The header written above already names offset 8 as the place of IFD 0.
  if (!first || *first != 8) return std::nullopt;
  return std::move(rewrite.out);
}

}  // namespace rk::decode
