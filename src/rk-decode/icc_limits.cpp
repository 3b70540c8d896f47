#include "rk-decode/icc_limits.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "rk-decode/byte_reader.h"
#include "rk-decode/colour_description.h"

namespace rk::decode {
namespace {

constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kTagEntryBytes = 12;
// Lookup tables may have at most 16 input channels; the grid sizes take 16 bytes.
constexpr std::size_t kMaxGridInputs = 16;

// One tag or element of a profile: reads past its end give none.
class Block {
 public:
  explicit Block(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint8_t> u8(std::size_t at) const {
    if (at >= bytes_.size()) return std::nullopt;
    return bytes_[at];
  }
  std::optional<std::uint16_t> be16(std::size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 2) return std::nullopt;
    return read_be16(bytes_, at);
  }
  std::optional<std::uint32_t> be32(std::size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 4) return std::nullopt;
    return read_be32(bytes_, at);
  }
  std::string_view type() const {
    if (bytes_.size() < 4) return {};
    return {reinterpret_cast<const char*>(bytes_.data()), 4};
  }
  // The bytes from `at` on (none when it lies past the end).
  Block from(std::size_t at) const {
    return Block(at < bytes_.size() ? bytes_.subspan(at) : std::span<const std::uint8_t>{});
  }
  // `size` bytes from `at`, or none when they do not lie inside.
  std::optional<Block> part(std::size_t at, std::size_t size) const {
    if (at > bytes_.size() || bytes_.size() - at < size) return std::nullopt;
    return Block(bytes_.subspan(at, size));
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// outputs x the product of the grid sizes, stopping once it passes the limit.
std::uint64_t lookup_entries(std::uint64_t outputs, std::span<const std::uint8_t> grid) {
  std::uint64_t entries = outputs;
  for (const std::uint8_t points : grid) {
    entries *= points;
    if (entries > kMaxLookupTableEntries) return kMaxLookupTableEntries + 1;
  }
  return entries;
}

// The same with one grid size for every input (the lut8 and lut16 types).
std::uint64_t lookup_entries(std::uint64_t outputs, std::uint8_t points, std::size_t inputs) {
  std::array<std::uint8_t, 256> grid{};
  std::fill_n(grid.begin(), std::min<std::size_t>(inputs, grid.size()), points);
  return lookup_entries(outputs, std::span(grid).first(std::min<std::size_t>(inputs, grid.size())));
}

bool lookup_within(std::uint64_t entries) { return entries <= kMaxLookupTableEntries; }
bool curve_within(std::uint64_t points) { return points <= kMaxToneCurveEntries; }

// A "curv" or "para" element starting a block: whether it is within the limits, and its length
// rounded up to 4 bytes (none when it cannot be measured: the walk of a sequence ends there).
struct CurveElement {
  bool within = true;
  std::optional<std::size_t> length;
};

CurveElement curve_element(const Block& curve) {
  if (curve.type() == "curv") {
    const auto count = curve.be32(8);
    if (!count) return {};
    if (!curve_within(*count)) return {false, std::nullopt};
    return {true, (12 + std::size_t{*count} * 2 + 3) & ~std::size_t{3}};
  }
  if (curve.type() == "para") {
    constexpr std::array<std::size_t, 5> kParameters = {1, 3, 4, 5, 7};
    const auto function = curve.be16(8);
    if (!function || *function >= kParameters.size()) return {};
    return {true, 12 + kParameters[*function] * 4};
  }
  return {};
}

// `count` curve elements one after the other from `at` (the curve sets of lutAtoB / lutBtoA).
bool curve_sequence_within(const Block& tag, std::uint32_t at, std::size_t count) {
  if (at == 0) return true;
  std::size_t offset = at;
  for (std::size_t i = 0; i < count && offset < tag.size(); ++i) {
    const CurveElement element = curve_element(tag.from(offset));
    if (!element.within) return false;
    if (!element.length) return true;
    offset += *element.length;
  }
  return true;
}

// lut8Type ("mft1") and lut16Type ("mft2"): one grid size for all inputs; lut16 also declares
// the lengths of its input and output curves.
bool lut_within(const Block& tag) {
  const auto inputs = tag.u8(8), outputs = tag.u8(9), points = tag.u8(10);
  if (!inputs || !outputs || !points) return true;
  if (!lookup_within(lookup_entries(*outputs, *points, *inputs))) return false;
  if (tag.type() == "mft2") {
    for (const std::size_t at : {48, 50}) {
      if (const auto entries = tag.be16(at); entries && !curve_within(*entries)) return false;
    }
  }
  return true;
}

// lutAtoBType ("mAB ") and lutBtoAType ("mBA "): a grid size for each input, and three sets of
// curves, with `inputs` or `outputs` curves each.
bool lut_ab_within(const Block& tag) {
  const auto inputs = tag.u8(8), outputs = tag.u8(9);
  if (!inputs || !outputs) return true;
  const auto b = tag.be32(12), m = tag.be32(20), clut = tag.be32(24), a = tag.be32(28);
  if (clut && *clut != 0) {
    if (const auto grid = tag.part(*clut, kMaxGridInputs)) {
      std::array<std::uint8_t, kMaxGridInputs> sizes{};
      const std::size_t n = std::min<std::size_t>(*inputs, kMaxGridInputs);
      for (std::size_t i = 0; i < n; ++i) sizes[i] = *grid->u8(i);
      if (!lookup_within(lookup_entries(*outputs, std::span(sizes).first(n)))) return false;
    }
  }
  const bool a_to_b = tag.type() == "mAB ";
  const std::size_t b_count = a_to_b ? *outputs : *inputs;
  const std::size_t a_count = a_to_b ? *inputs : *outputs;
  return (!b || curve_sequence_within(tag, *b, b_count)) &&
         (!m || curve_sequence_within(tag, *m, b_count)) &&
         (!a || curve_sequence_within(tag, *a, a_count));
}

// A segmented curve ("curf") of a curve set element: its sampled segments ("samf") declare
// their point counts.
bool segmented_curve_within(const Block& curve) {
  if (curve.type() != "curf") return true;
  const auto segments = curve.be16(8);
  if (!segments || *segments == 0) return true;
  std::size_t offset = 12 + (std::size_t{*segments} - 1) * 4;  // past the break points
  for (std::size_t i = 0; i < *segments && offset < curve.size(); ++i) {
    const Block segment = curve.from(offset);
    if (segment.type() == "samf") {
      const auto count = segment.be32(8);
      if (!count) return true;
      if (!curve_within(*count)) return false;
      offset += 12 + std::size_t{*count} * 4;
    } else if (segment.type() == "parf") {
      constexpr std::array<std::size_t, 3> kParameters = {4, 5, 5};
      const auto function = segment.be16(8);
      if (!function || *function >= kParameters.size()) return true;
      offset += 12 + kParameters[*function] * 4;
    } else {
      return true;
    }
  }
  return true;
}

// multiProcessElementsType ("mpet"): its CLUT elements declare a grid size for each input, its
// curve set elements hold segmented curves.
bool multi_process_within(const Block& tag) {
  const auto count = tag.be32(12);
  if (!count) return true;
  for (std::size_t i = 0; i < *count; ++i) {
    const auto at = tag.be32(16 + i * 8);
    if (!at) return true;  // the position table ends with the profile
    const Block element = tag.from(*at);
    const auto inputs = element.be16(8), outputs = element.be16(10);
    if (!inputs || !outputs) continue;
    if (element.type() == "clut") {
      const auto grid = element.part(12, kMaxGridInputs);
      if (!grid) continue;
      std::array<std::uint8_t, kMaxGridInputs> sizes{};
      const std::size_t n = std::min<std::size_t>(*inputs, kMaxGridInputs);
      for (std::size_t k = 0; k < n; ++k) sizes[k] = *grid->u8(k);
      if (!lookup_within(lookup_entries(*outputs, std::span(sizes).first(n)))) return false;
    } else if (element.type() == "cvst") {
      for (std::size_t k = 0; k < *inputs; ++k) {
        const auto curve_at = element.be32(12 + k * 8);
        if (!curve_at) break;
        if (!segmented_curve_within(element.from(*curve_at))) return false;
      }
    }
  }
  return true;
}

bool tag_within(const Block& tag) {
  const std::string_view type = tag.type();
  if (type == "curv") return curve_element(tag).within;
  if (type == "mft1" || type == "mft2") return lut_within(tag);
  if (type == "mAB " || type == "mBA ") return lut_ab_within(tag);
  if (type == "mpet") return multi_process_within(tag);
  return true;
}

}  // namespace

bool icc_within_limits(std::span<const std::uint8_t> bytes) {
  const Block whole(bytes);
  const auto declared = whole.be32(0);
  const auto tag_count = whole.be32(kHeaderBytes);
  if (!declared || !tag_count) return true;  // not a profile: the colour library refuses it
  // The profile is as long as its header says, unless the bytes end sooner.
  const Block profile(bytes.first(std::min<std::size_t>(*declared, bytes.size())));
  const std::size_t table = kHeaderBytes + 4;
  for (std::size_t i = 0; i < *tag_count; ++i) {
    const std::size_t entry = table + i * kTagEntryBytes;
    const auto at = profile.be32(entry + 4), size = profile.be32(entry + 8);
    if (!at || !size) break;  // the table ends with the profile
    // Tags said to lie outside the profile are never read; the others are read from their
    // start to wherever their own offsets point, which may be past their declared size.
    if (!profile.part(*at, *size)) continue;
    if (!tag_within(profile.from(*at))) return false;
  }
  return true;
}

}  // namespace rk::decode
