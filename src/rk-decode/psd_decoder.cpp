#include "rk-decode/psd_decoder.h"

#include <cstring>
#include <new>

#include "rk-decode/byte_reader.h"
#include "rk-decode/decode_entry.h"
#include "rk-decode/image_build.h"
#include "rk-decode/raster_image.h"

namespace rk::decode {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint16_t kVersionInfo = 0x0421;
constexpr std::uint16_t kThumbnail = 0x040C;
constexpr std::uint16_t kThumbnailPhotoshop4 = 0x0409;
// A thumbnail resource's header before its JPEG data; its first field is the format.
constexpr std::uint64_t kThumbnailHeader = 28;
constexpr std::uint32_t kThumbnailJpeg = 1;

// Where the image resources are: from 34 + L1 to the end of the section or of the file.
struct ResourceSection {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

std::optional<ResourceSection> resource_section(Bytes b) {
  if (b.size() < 30) return std::nullopt;
  const std::uint64_t length_at = 30 + static_cast<std::uint64_t>(read_be32(b, 26));
  if (length_at + 4 > b.size()) return std::nullopt;
  const std::uint64_t begin = length_at + 4;
  return ResourceSection{begin, std::min<std::uint64_t>(begin + read_be32(b, length_at), b.size())};
}

struct Resource {
  std::uint16_t id;
  std::uint64_t data;  // offset of the data in the file
  std::uint32_t size;
};

// Calls visit for each image resource block in order until it answers false.
template <typename Visit>
void walk_resources(Bytes b, Visit visit) {
  const auto section = resource_section(b);
  if (!section) return;
  std::uint64_t at = section->begin;
  while (at + 6 <= section->end) {
    if (std::memcmp(&b[at], "8BIM", 4) != 0) return;
    const std::uint16_t id = read_be16(b, at + 4);
    // The name: a Pascal string padded to an even length together with its length byte.
    if (at + 7 > b.size()) return;
    const std::uint64_t name = 1 + static_cast<std::uint64_t>(b[at + 6]);
    const std::uint64_t size_at = at + 6 + name + (name & 1);
    if (size_at + 4 > b.size()) return;
    const std::uint32_t size = read_be32(b, size_at);
    if (!visit(Resource{id, size_at + 4, size})) return;
    const std::uint64_t next = size_at + 4 + size + (size & 1);
    if (next <= at) return;
    at = next;
  }
}

// The file's version info says it was saved without a composite.
bool saved_without_composite(Bytes b) {
  bool without = false;
  walk_resources(b, [&](const Resource& r) {
    if (r.id != kVersionInfo) return true;
    // A u32 version, then the has-real-merged-data flag.
    without = r.data + 4 < b.size() && b[r.data + 4] == 0;
    return false;
  });
  return without;
}

// The merged composite as RGBA8; none whenever the file has none of a kind read here.
std::optional<RasterImage> read_composite(Bytes b, const std::atomic<bool>* cancel) {
  if (b.size() < 26 || std::memcmp(b.data(), "8BPS", 4) != 0 || read_be16(b, 4) != 1) {
    return std::nullopt;
  }
  const std::uint32_t channels = read_be16(b, 12);
  const std::uint32_t height = read_be32(b, 14);
  const std::uint32_t width = read_be32(b, 18);
  const std::uint32_t depth = read_be16(b, 22);
  const std::uint32_t mode = read_be16(b, 24);
  if (mode != 1 && mode != 3) return std::nullopt;
  if (depth != 8 && depth != 16) return std::nullopt;
  const std::uint32_t sample_bytes = depth / 8;
  if (channels < 1 || channels > (mode == 1 ? 2u : 4u)) return std::nullopt;
  // Sizes beyond the decoding limit are refused before the planes are unpacked.
  if (!size_acceptable(width, height, std::max(4u, channels * sample_bytes))) return std::nullopt;

  // Colour mode data, image resources, layer and mask information: three length-prefixed
  // sections, then the compression field.
  std::uint64_t at = 26;
  for (int section = 0; section < 3; ++section) {
    if (at + 4 > b.size()) return std::nullopt;
    at += 4 + static_cast<std::uint64_t>(read_be32(b, at));
  }
  if (at + 2 > b.size()) return std::nullopt;
  const std::uint16_t compression = read_be16(b, at);
  const Bytes data = b.subspan(at + 2);
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  const std::size_t plane_bytes = pixels * sample_bytes;

  RasterImage image;
  image.width = width;
  image.height = height;
  if (compression == 0) {
    if (data.size() < plane_bytes * channels) return std::nullopt;
    image.pixels = psd_planes_to_rgba(data.first(plane_bytes * channels), pixels, channels,
                                      sample_bytes, cancel);
  } else if (compression == 1) {
    auto planes = unpack_psd_rle(data, channels, height,
                                 static_cast<std::size_t>(width) * sample_bytes, cancel);
    if (!planes) return std::nullopt;
    image.pixels = psd_planes_to_rgba(*planes, pixels, channels, sample_bytes, cancel);
  } else {
    return std::nullopt;
  }
  if (image.pixels.empty()) return std::nullopt;  // cancelled
  image.alpha = channels == 2 || channels == 4 ? AlphaHint::Unknown : AlphaHint::Opaque;
  return image;
}

std::expected<DecodedImage, DecodeError> decode_thumbnail(Bytes b, const DecodeInput& input) {
  std::optional<Bytes> jpeg;
  walk_resources(b, [&](const Resource& r) {
    if ((r.id != kThumbnail && r.id != kThumbnailPhotoshop4) || r.size <= kThumbnailHeader) {
      return true;
    }
    if (r.data + 4 > b.size() || r.data + r.size > b.size()) return false;
    if (read_be32(b, r.data) != kThumbnailJpeg) return true;
    jpeg = b.subspan(r.data + kThumbnailHeader, r.size - kThumbnailHeader);
    return false;
  });
  // A thumbnail that is itself a document is never followed: each level would recurse through
  // the whole registry again, as deep as a hostile file nests them.
  if (jpeg && jpeg->size() >= 4 && std::memcmp(jpeg->data(), "8BPS", 4) == 0) jpeg.reset();
  if (!jpeg) {
    return std::unexpected(
        DecodeError::corrupt("psd: no merged composite and no embedded thumbnail"));
  }
  return decode_bytes(*jpeg, input.max_size, false, input.cancel);
}

}  // namespace

std::optional<PixelBuffer> unpack_psd_rle(Bytes data, std::uint32_t channels, std::uint32_t height,
                                          std::size_t row_bytes, const std::atomic<bool>* cancel) {
  const std::uint64_t rows = static_cast<std::uint64_t>(channels) * height;
  if (data.size() < rows * 2) return std::nullopt;
  PixelBuffer out;
  try {
    out = PixelBuffer(rows * row_bytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  std::size_t in = rows * 2;
  std::uint8_t* dst = out.data();
  for (std::uint64_t r = 0; r < rows; ++r) {
    if (cancel_requested(cancel)) return std::nullopt;
    const std::size_t n = read_be16(data, r * 2);
    if (n > data.size() - in) return std::nullopt;
    const std::uint8_t* src = data.data() + in;
    const std::uint8_t* const row_end = src + n;
    std::size_t written = 0;
    while (written < row_bytes) {
      if (src >= row_end) return std::nullopt;
      const std::uint8_t h = *src++;
      if (h < 128) {
        const std::size_t count = h + 1u;
        if (count > static_cast<std::size_t>(row_end - src) || count > row_bytes - written) {
          return std::nullopt;
        }
        std::memcpy(dst + written, src, count);
        src += count;
        written += count;
      } else if (h > 128) {
        const std::size_t count = 257u - h;
        if (src >= row_end || count > row_bytes - written) return std::nullopt;
        std::memset(dst + written, *src++, count);
        written += count;
      }
    }
    dst += row_bytes;
    in += n;
  }
  return out;
}

PixelBuffer psd_planes_to_rgba(Bytes planes, std::size_t pixel_count, std::uint32_t channels,
                               std::uint32_t sample_bytes, const std::atomic<bool>* cancel) {
  PixelBuffer out(pixel_count * 4);
  const std::size_t plane = pixel_count * sample_bytes;
  // For 16-bit samples the most significant (first) byte of each sample is kept.
  auto sample = [&](std::uint32_t c, std::size_t i) {
    return planes[c * plane + i * sample_bytes];
  };
  std::uint8_t* p = out.data();
  for (std::size_t i = 0; i < pixel_count; ++i, p += 4) {
    if (cancel_due(i, cancel)) return {};
    switch (channels) {
      case 1:
        p[0] = p[1] = p[2] = sample(0, i);
        p[3] = 255;
        break;
      case 2:
        p[0] = p[1] = p[2] = sample(0, i);
        p[3] = sample(1, i);
        break;
      case 3:
        p[0] = sample(0, i);
        p[1] = sample(1, i);
        p[2] = sample(2, i);
        p[3] = 255;
        break;
      default:
        p[0] = sample(0, i);
        p[1] = sample(1, i);
        p[2] = sample(2, i);
        p[3] = sample(3, i);
        break;
    }
  }
  return out;
}

std::expected<DecodedImage, DecodeError> decode_psd(const DecodeInput& input) {
  const Bytes b = input.bytes;
  if (!saved_without_composite(b)) {
    auto composite = read_composite(b, input.cancel);
    if (!composite && cancel_requested(input.cancel)) {
      return std::unexpected(DecodeError::cancelled());
    }
    if (composite) {
      return build_decoded_image(std::move(composite->pixels), composite->width, composite->height,
                                 ImageBuild{.orientation = 1,
                                            .format_label = "PSD",
                                            .max_size = input.max_size,
                                            .is_preview = false,
                                            .alpha = composite->alpha,
                                            .stored_full_size = std::nullopt,
                                            .cancel = input.cancel});
    }
  }
  return decode_thumbnail(b, input);
}

}  // namespace rk::decode
