/*
 * Finds the output size that a grid or overlay primary image declares, reading just the boxes that
 * lead to it. The path runs from the meta box to the primary item's id, then to that item's type,
 * to the place of its data, and last to the size fields in that data. Every field goes through a
 * reader that checks its bounds, and a step that fails ends the search with no result, so callers
 * get either a complete size or none.
 */
#include "rk-decode/heif_canvas.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "rk-decode/isobmff_box.h"

namespace rk::decode {
namespace {

// Big-endian fields read one after another, each checked against the end of its data.
class FieldReader {
 public:
  // The end is clipped to the file, so a box that claims more than the file holds cannot lead to
  // reads beyond it.
  FieldReader(std::span<const std::uint8_t> bytes, std::uint64_t pos, std::uint64_t end)
      : bytes_(bytes), pos_(pos), end_(std::min<std::uint64_t>(end, bytes.size())) {}

  // A field of 0 to 8 bytes; none when it runs past the end.
  std::optional<std::uint64_t> read(std::uint32_t width) {
    // Comparing the remaining length with the width avoids a sum that could wrap, and a failed
    // read leaves the position where it was. Width 0 succeeds with value 0, which the item
    // location box relies on for fields it omits.
    if (width > 8 || end_ < pos_ || end_ - pos_ < width) return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < width; ++i) value = (value << 8) | bytes_[pos_ + i];
    pos_ += width;
    return value;
  }
  std::uint64_t pos() const { return pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_;
  std::uint64_t end_;
};

// The item's type from the item information box.
std::optional<std::uint32_t> item_type(BoxCounter& counter, std::span<const std::uint8_t> bytes,
                                       const Box& iinf, std::uint64_t item) {
  FieldReader head(bytes, iinf.payload, iinf.end);
  const auto version = head.read(1);
  // The entry count is read only to step over it; the walk below ends with the boxes instead.
  if (!version || !head.read(3) || !head.read(*version == 0 ? 2 : 4)) return std::nullopt;
  for (std::uint64_t pos = head.pos();;) {
    const auto infe = next_box(counter, bytes, pos, iinf.end);
    if (!infe || !*infe) return std::nullopt;
    // Moves on before any of the checks, so that each continue goes to the next box.
    pos = (*infe)->end;
    if (!(*infe)->is("infe")) continue;
    FieldReader entry(bytes, (*infe)->payload, (*infe)->end);
    const auto entry_version = entry.read(1);
    // Entries before version 2 are skipped, as they carry no four-character item type.
    if (!entry_version || *entry_version < 2 || !entry.read(3)) continue;
    const auto id = entry.read(*entry_version == 2 ? 2 : 4);
    const auto protection = entry.read(2);
    const auto type = entry.read(4);
    if (id && protection && type && *id == item) return std::uint32_t(*type);
  }
}

// Where the item's data begins and ends: in the file, or in the item data box.
struct ItemData {
  // Absolute file offsets, even for data inside the item data box; end is exclusive.
  std::uint64_t begin = 0, end = 0;
};

std::optional<ItemData> item_data(std::span<const std::uint8_t> bytes, const Box& iloc,
                                  const std::optional<Box>& idat, std::uint64_t item) {
  FieldReader field(bytes, iloc.payload, iloc.end);
  const auto version = field.read(1);
  const auto flags = field.read(3);
  const auto sizes = field.read(2);
  if (!version || !flags || !sizes || *version > 2) return std::nullopt;
  // Each 4-bit part is the byte width of a later field: 0x4400 means 4-byte offsets, 4-byte
  // lengths and no base offset.
  const std::uint32_t offset_size = (*sizes >> 12) & 15, length_size = (*sizes >> 8) & 15;
  const std::uint32_t base_size = (*sizes >> 4) & 15;
  const std::uint32_t index_size = *version >= 1 ? *sizes & 15 : 0;
  const auto items = field.read(*version < 2 ? 2 : 4);
  if (!items) return std::nullopt;
  for (std::uint64_t i = 0; i < *items; ++i) {
    const auto id = field.read(*version < 2 ? 2 : 4);
    // Version 0 has no construction method field; 0 stands for data addressed from the start of
    // the file.
    const auto method = *version >= 1 ? field.read(2) : std::optional<std::uint64_t>(0);
    const auto reference = field.read(2);
    const auto base = field.read(base_size);
    const auto extents = field.read(2);
    if (!id || !method || !reference || !base || !extents) return std::nullopt;
    std::optional<std::uint64_t> first_offset, first_length;
    for (std::uint64_t e = 0; e < *extents; ++e) {
      const auto index = field.read(index_size);
      const auto offset = field.read(offset_size);
      const auto length = field.read(length_size);
      if (!index || !offset || !length) return std::nullopt;
      if (e == 0) {
        first_offset = offset;
        first_length = length;
      }
    }
    // Tested only after all fields and extents are read: entries vary in length, so the next one
    // can be found only by reading through this one.
    if (*id != item) continue;
    // An item without extents, or one whose data lies in another file, gives no result.
    if (!first_offset || *reference != 0) return std::nullopt;
    const std::uint64_t construction = *method & 15;
    // The descriptor is short: its first extent holds it.
    std::uint64_t begin = 0, end = 0;
    if (construction == 0) {
      end = bytes.size();
    } else if (construction == 1 && idat) {
      begin = idat->payload;
      end = idat->end;
    } else {
      return std::nullopt;
    }
    // Base and offset can each be up to 64 bits wide, so they are checked by subtraction before
    // they are added.
    if (*base > end - begin || *first_offset > end - begin - *base) return std::nullopt;
    begin += *base + *first_offset;
    // Length 0 means up to the end of the source, and a length that reaches past it is cut there
    // too.
    if (*first_length != 0 && *first_length < end - begin) end = begin + *first_length;
    return ItemData{begin, end};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageSize> heif_derived_canvas(std::span<const std::uint8_t> bytes) {
  // One counter is passed to all box lookups of this call, so they count together.
  BoxCounter counter;
  const auto meta = find_box(counter, bytes, 0, bytes.size(), "meta");
  if (!meta || !*meta) return std::nullopt;
  // The meta box is a full box: its version and flags come before its children.
  const std::uint64_t children = (*meta)->payload + 4;
  if (children > (*meta)->end) return std::nullopt;
  const auto find = [&](std::string_view type) {
    auto box = find_box(counter, bytes, children, (*meta)->end, type);
    return box ? *box : std::nullopt;
  };
  const auto pitm = find("pitm");
  const auto iinf = find("iinf");
  const auto iloc = find("iloc");
  const auto idat = find("idat");
  // The item data box may be absent; it matters only for construction method 1.
  if (!pitm || !iinf || !iloc) return std::nullopt;
  FieldReader primary_field(bytes, pitm->payload, pitm->end);
  const auto pitm_version = primary_field.read(1);
  if (!pitm_version || !primary_field.read(3)) return std::nullopt;
  const auto primary = primary_field.read(*pitm_version == 0 ? 2 : 4);
  if (!primary) return std::nullopt;
  const auto type = item_type(counter, bytes, *iinf, *primary);
  // Other item types have no such descriptor, so their data is not looked up.
  if (!type || (*type != four_cc("grid") && *type != four_cc("iovl"))) return std::nullopt;
  const auto data = item_data(bytes, *iloc, idat, *primary);
  if (!data) return std::nullopt;

  // Version and flags; an overlay's fill colour, or a grid's rows and columns; then the output
  // size in 16-bit fields, or 32-bit ones with flag 1.
  FieldReader descriptor(bytes, data->begin, data->end);
  const auto version = descriptor.read(1);
  const auto flags = descriptor.read(1);
  if (!version || !flags) return std::nullopt;
  if (!descriptor.read(*type == four_cc("grid") ? 2 : 8)) return std::nullopt;
  // For example, the grid bytes 0, 0, 1, 1, 0x07, 0x80, 0x04, 0x38 have flag 1 clear and declare
  // 1920 x 1080.
  const std::uint32_t field = (*flags & 1) ? 4 : 2;
  const auto width = descriptor.read(field);
  const auto height = descriptor.read(field);
  if (!width || !height) return std::nullopt;
  // The fields are at most 4 bytes wide, so the casts lose nothing.
  return ImageSize{std::uint32_t(*width), std::uint32_t(*height)};
}

}  // namespace rk::decode
