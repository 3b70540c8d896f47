/*
 * Finds the EXIF block of a JPEG by walking its segments, then reads or rewrites the Orientation
 * entry in the block's own byte order. Both public functions run scan_segments first and
 * parsed_block next, and an error from either is passed on before any output is built. Positions
 * in ExifSegment and JpegLayout count from the start of the file, while those in TiffBlock count
 * from the TIFF header, so exif.tiff is added wherever the two meet. The input is never modified;
 * writing builds a new vector.
 */
#include "jpeg_orientation_patch.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace rk::decode {

namespace {

constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kApp0 = 0xE0;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kMaxSegmentLength = 0xFFFF;
// "Exif" and a zero byte open the APP1 segment of EXIF; one pad byte follows.
constexpr std::uint8_t kExifName[5] = {'E', 'x', 'i', 'f', 0};
constexpr std::size_t kExifNameSize = 6;

constexpr const char* kNotJpeg = "not a JPEG file";
constexpr const char* kDamagedSegments = "the JPEG file's segments are damaged";
constexpr const char* kDamagedExif = "the EXIF block cannot be read";
constexpr const char* kExifFull = "the EXIF block has no room for the Orientation tag";

struct ExifSegment {
  std::size_t length_at = 0;  // the segment's two length bytes
  std::size_t tiff = 0;       // the TIFF header: every EXIF offset counts from here
  std::size_t end = 0;        // one past the segment
};

struct JpegLayout {
  std::optional<ExifSegment> exif;
  std::size_t insert_at = 2;  // after the start of image and the APP0 segments that follow it
};

// Walks the marker segments up to the scan or the end of image, checking each length against the
// file before stepping over it. The first EXIF segment wins; later ones are ignored.
std::expected<JpegLayout, std::string> scan_segments(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != kMarkerPrefix || b[1] != kStartOfImage) {
    return std::unexpected(kNotJpeg);
  }
  JpegLayout layout;
  bool leading_app0 = true;
  std::size_t pos = 2;
  for (;;) {
    if (pos >= b.size() || b[pos] != kMarkerPrefix) return std::unexpected(kDamagedSegments);
    // Any number of 0xFF bytes may precede a marker code: for FF FF E1 the loop leaves at on E1,
    // and after on the length bytes.
    std::size_t at = pos;
    while (at < b.size() && b[at] == kMarkerPrefix) ++at;  // fill bytes
    if (at >= b.size()) return std::unexpected(kDamagedSegments);
    const std::uint8_t marker = b[at];
    const std::size_t after = at + 1;
    if (marker == kStartOfScan || marker == kEndOfImage) break;  // no metadata past here
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      leading_app0 = false;
      pos = after;
      continue;
    }
    if (after + 2 > b.size()) return std::unexpected(kDamagedSegments);
    const std::size_t length = std::size_t{b[after]} << 8 | b[after + 1];
    // The length includes its own two bytes, so a value below 2 is impossible, and after + length
    // is one past the segment.
    if (length < 2 || after + length > b.size()) return std::unexpected(kDamagedSegments);
    const std::size_t end = after + length;
    // Only an unbroken run of APP0 segments right after the start of image moves the insertion
    // point; an APP0 behind another marker does not.
    if (marker == kApp0 && leading_app0) {
      layout.insert_at = end;
    } else {
      leading_app0 = false;
    }
    // The minimum of 8 covers the length bytes and the six-byte name, so tiff never lies past end.
    // The pad byte after the name is not compared.
    if (marker == kApp1 && !layout.exif && length >= 2 + kExifNameSize &&
        std::memcmp(b.data() + after + 2, kExifName, sizeof kExifName) == 0) {
      layout.exif = ExifSegment{after, after + 2 + kExifNameSize, end};
    }
    pos = end;
  }
  return layout;
}

// The TIFF structure of an EXIF block, read in its own byte order.
class TiffBlock {
 public:
  // Keeps a view, so the bytes must outlive the block. The little argument matters only when
  // parse_header is not called, since that sets the order from the bytes.
  explicit TiffBlock(std::span<const std::uint8_t> bytes, bool little = true)
      : bytes_(bytes), little_(little) {}

  // Must succeed before the IFD accessors mean anything; it also establishes the bounds that later
  // entry reads rely on.
  std::expected<void, std::string> parse_header() {
    if (bytes_.size() < 8) return std::unexpected(kDamagedExif);
    if (bytes_[0] == 'I' && bytes_[1] == 'I') {
      little_ = true;
    } else if (bytes_[0] == 'M' && bytes_[1] == 'M') {
      little_ = false;
    } else {
      return std::unexpected(kDamagedExif);
    }
    if (u16(2) != 42) return std::unexpected(kDamagedExif);
    ifd0_ = u32(4);
    // Offsets below 8 would overlap the header. Comparing with the size first keeps the unsigned
    // subtraction from wrapping.
    if (ifd0_ < 8 || ifd0_ > bytes_.size() || bytes_.size() - ifd0_ < 2) {
      return std::unexpected(kDamagedExif);
    }
    // At least two bytes follow ifd0_, so the subtraction below cannot wrap. An IFD with 2 entries
    // needs 2 + 24 + 4 = 30 bytes.
    count_ = u16(ifd0_);
    // The entries and the next-IFD offset lie inside the block.
    if (bytes_.size() - ifd0_ - 2 < kEntrySize * count_ + 4) return std::unexpected(kDamagedExif);
    for (std::size_t i = 0; i < count_; ++i) {
      const std::size_t entry = ifd0_ + 2 + kEntrySize * i;
      if (u16(entry) == kOrientationTag) {
        orientation_entry_ = entry;
        break;
      }
    }
    return {};
  }

  // No bounds check here or in u32: the caller must have shown that the 2 or 4 bytes lie inside
  // the block.
  std::uint16_t u16(std::size_t at) const {
    return little_ ? std::uint16_t(bytes_[at] | bytes_[at + 1] << 8)
                   : std::uint16_t(bytes_[at] << 8 | bytes_[at + 1]);
  }
  std::uint32_t u32(std::size_t at) const {
    // Widened to 32 bits before shifting, so that a high byte moved up by 24 does not land in the
    // sign bit of an int.
    const std::uint32_t a = bytes_[at], b = bytes_[at + 1], c = bytes_[at + 2], d = bytes_[at + 3];
    return little_ ? a | b << 8 | c << 16 | d << 24 : a << 24 | b << 16 | c << 8 | d;
  }
  // Writes in the block's order: 0x0112 becomes 12 01 in a little-endian block and 01 12 in a
  // big-endian one.
  void put16(std::uint8_t* out, std::uint16_t v) const {
    out[0] = std::uint8_t(little_ ? v : v >> 8);
    out[1] = std::uint8_t(little_ ? v >> 8 : v);
  }
  void put32(std::uint8_t* out, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) {
      out[i] = std::uint8_t(v >> (little_ ? 8 * i : 8 * (3 - i)));
    }
  }

  std::size_t size() const { return bytes_.size(); }
  std::size_t ifd0() const { return ifd0_; }
  std::size_t count() const { return count_; }
  std::optional<std::size_t> orientation_entry() const { return orientation_entry_; }

  // The Orientation tag's first value when it is a SHORT.
  std::optional<std::uint16_t> orientation() const {
    if (!orientation_entry_) return std::nullopt;
    const std::size_t entry = *orientation_entry_;
    const std::uint32_t values = u32(entry + 4);
    if (u16(entry + 2) != kTypeShort || values == 0) return std::nullopt;
    // The entry's value field is four bytes, enough for two SHORTs. Three or more take at least 6
    // bytes, so the field then holds an offset from the TIFF header, which needs its own bounds
    // check.
    if (values <= 2) return u16(entry + 8);
    const std::uint32_t at = u32(entry + 8);
    if (at > bytes_.size() || bytes_.size() - at < 2) return std::nullopt;
    return u16(at);
  }

  // The 12 bytes of an Orientation entry holding one SHORT.
  std::array<std::uint8_t, kEntrySize> orientation_entry_bytes(std::uint16_t value) const {
    // Zeroed first, because the value fills only the first two bytes of the four-byte field, in
    // either byte order.
    std::array<std::uint8_t, kEntrySize> entry{};
    put16(entry.data(), kOrientationTag);
    put16(entry.data() + 2, kTypeShort);
    put32(entry.data() + 4, 1);
    put16(entry.data() + 8, value);
    return entry;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool little_ = true;
  std::size_t ifd0_ = 0;
  std::size_t count_ = 0;
  std::optional<std::size_t> orientation_entry_;
};

std::expected<TiffBlock, std::string> parsed_block(std::span<const std::uint8_t> jpeg,
                                                   const ExifSegment& segment) {
  // Cut to start at the TIFF header, so the offsets stored in the block index this view directly.
  TiffBlock block(jpeg.subspan(segment.tiff, segment.end - segment.tiff));
  if (auto parsed = block.parse_header(); !parsed) return std::unexpected(parsed.error());
  return block;
}

// A new APP1 segment whose EXIF block holds IFD 0 with the Orientation tag alone.
std::vector<std::uint8_t> orientation_only_segment(std::uint16_t value) {
  const std::uint8_t tiff_header[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Used only for its byte order when building the entry, so parse_header is not needed.
  const TiffBlock order(tiff_header, true);
  std::vector<std::uint8_t> segment = {kMarkerPrefix, kApp1, 0, 0};
  segment.insert(segment.end(), kExifName, kExifName + sizeof kExifName);
  segment.push_back(0);
  segment.insert(segment.end(), std::begin(tiff_header), std::end(tiff_header));
  segment.insert(segment.end(), {1, 0});
  const auto entry = order.orientation_entry_bytes(value);
  segment.insert(segment.end(), entry.begin(), entry.end());
  segment.insert(segment.end(), {0, 0, 0, 0});  // no next IFD
  // The marker's two bytes are not counted: the segment is 4 + 6 + 8 + 2 + 12 + 4 = 36 bytes, and
  // the stored length is 34, high byte first as in every JPEG segment.
  const std::size_t length = segment.size() - 2;
  segment[2] = std::uint8_t(length >> 8);
  segment[3] = std::uint8_t(length);
  return segment;
}

}  // namespace

std::expected<std::optional<std::uint16_t>, std::string> read_jpeg_orientation(
    std::span<const std::uint8_t> jpeg) {
  auto layout = scan_segments(jpeg);
  if (!layout) return std::unexpected(layout.error());
  if (!layout->exif) return std::optional<std::uint16_t>();
  auto block = parsed_block(jpeg, *layout->exif);
  if (!block) return std::unexpected(block.error());
  return block->orientation();
}

std::expected<std::vector<std::uint8_t>, std::string> with_jpeg_orientation(
    std::span<const std::uint8_t> jpeg, std::uint16_t orientation) {
  auto layout = scan_segments(jpeg);
  if (!layout) return std::unexpected(layout.error());
  std::vector<std::uint8_t> out;
  if (!layout->exif) {
    const auto segment = orientation_only_segment(orientation);
    out.reserve(jpeg.size() + segment.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + std::ptrdiff_t(layout->insert_at));
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(layout->insert_at), jpeg.end());
    return out;
  }
  const ExifSegment& exif = *layout->exif;
  auto block = parsed_block(jpeg, exif);
  if (!block) return std::unexpected(block.error());
  const auto entry = block->orientation_entry_bytes(orientation);

  // The entry is overwritten at its old position, so the file size, the segment length and all
  // offsets stay valid.
  if (const auto at = block->orientation_entry()) {
    out.assign(jpeg.begin(), jpeg.end());
    std::ranges::copy(entry, out.begin() + std::ptrdiff_t(exif.tiff + *at));
    return out;
  }

  // IFD 0 again at the end of the block, with the tag in its place by number.
  const std::size_t pad = block->size() % 2;  // an IFD starts on an even offset
  // Counted from the TIFF header, as the header's IFD offset is: a block of 101 bytes gets one pad
  // byte and its new IFD at 102.
  const std::size_t new_ifd = block->size() + pad;
  const std::size_t count = block->count();
  // The growth is the pad, the entry count, the old entries plus one, and the next-IFD offset.
  // With 10 old entries and no pad that is 2 + 132 + 4 = 138 bytes.
  const std::size_t grown = pad + 2 + kEntrySize * (count + 1) + 4;
  const std::size_t old_length = exif.end - exif.length_at;
  // Both the segment length and the IFD's entry count are 16-bit fields; going past either would
  // store a truncated number.
  if (old_length + grown > kMaxSegmentLength || count + 1 > 0xFFFF) {
    return std::unexpected(kExifFull);
  }
  const std::uint8_t* ifd = jpeg.data() + exif.tiff + block->ifd0();
  std::vector<std::uint8_t> copy(2);
  block->put16(copy.data(), std::uint16_t(count + 1));
  // TIFF keeps entries in ascending tag order. With tags 0x010F, 0x0110 and 0x011A, before stops
  // at 2 and the new entry goes third. No entry can equal the tag, since that case returned above.
  std::size_t before = 0;
  while (before < count && block->u16(block->ifd0() + 2 + kEntrySize * before) < kOrientationTag) {
    ++before;
  }
  copy.insert(copy.end(), ifd + 2, ifd + 2 + kEntrySize * before);
  copy.insert(copy.end(), entry.begin(), entry.end());
  // The extra 4 bytes carry over the next-IFD offset, so the IFD that follows stays reachable.
  copy.insert(copy.end(), ifd + 2 + kEntrySize * before, ifd + 2 + kEntrySize * count + 4);

  out.reserve(jpeg.size() + grown);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + std::ptrdiff_t(exif.end));
  // Pad and copy go exactly at the old end of the segment, which is where new_ifd points. The old
  // IFD 0 stays in place, but the header no longer refers to it.
  out.insert(out.end(), pad, 0);
  out.insert(out.end(), copy.begin(), copy.end());
  out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(exif.end), jpeg.end());
  const std::size_t length = old_length + grown;
  // These fields lie before the insertion point, so their input positions hold in out as well. The
  // segment length is big-endian whatever the block's order; the IFD offset at byte 4 of the TIFF
  // header follows the block.
  out[exif.length_at] = std::uint8_t(length >> 8);
  out[exif.length_at + 1] = std::uint8_t(length);
  block->put32(out.data() + exif.tiff + 4, std::uint32_t(new_ifd));
  return out;
}

}  // namespace rk::decode
