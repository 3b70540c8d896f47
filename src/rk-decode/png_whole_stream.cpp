#include "rk-decode/png_whole_stream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "rk-decode/aligned_array.h"
#include "rk-decode/byte_reader.h"
#include "rk-decode/fit_within.h"
#include "rk-decode/row_resampler.h"

namespace rk::decode {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// libpng's own cap on an ancillary chunk's inflated size; a larger profile is left to libpng.
constexpr std::size_t kMaxProfileBytes = 8'000'000;
// Rows unfiltered between two looks at the cancel flag (a multiple of the fitted road's band).
constexpr std::uint32_t kUnfilteredRowsPerCancelCheck = 256;

bool type_is(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

struct Decompressor {
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> handle{
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor};
};

// What the chunks before and of the image data say, all checksums verified.
struct ImageDataLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;               // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  Bytes profile_stream;           // the iCCP chunk's zlib stream, empty without one
  std::vector<Bytes> image_data;  // the IDAT payloads in order
};

int channels_of(std::uint8_t colour_type) {
  switch (colour_type) {
    case 0:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    case 6:
      return 4;
    default:
      return 0;  // a palette or an invalid type
  }
}

std::optional<ImageDataLayout> read_layout(Bytes file) {
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return std::nullopt;
  ImageDataLayout layout;
  bool seen_header = false;
  bool seen_profile = false;
  std::size_t pos = 8;
  while (true) {
    if (file.size() - pos < 12) return std::nullopt;
    const std::uint32_t length = read_be32(file, pos);
    const std::uint8_t* type = file.data() + pos + 4;
    if (length > file.size() - pos - 12) return std::nullopt;
    const Bytes data = file.subspan(pos + 8, length);
    const bool is_image_data = type_is(type, "IDAT");
    if (!layout.image_data.empty() && !is_image_data) return layout;  // the rest is not read

    const bool needed = is_image_data || type_is(type, "IHDR") || type_is(type, "iCCP");
    if (needed && libdeflate_crc32(libdeflate_crc32(0, type, 4), data.data(), data.size()) !=
                      read_be32(file, pos + 8 + length))
      return std::nullopt;

    if (!seen_header) {
      if (!type_is(type, "IHDR") || length != 13) return std::nullopt;
      layout.width = read_be32(data, 0);
      layout.height = read_be32(data, 4);
      layout.channels = channels_of(data[9]);
      const bool plain = data[8] == 8 && data[10] == 0 && data[11] == 0 && data[12] == 0;
      if (!plain || layout.channels == 0 || layout.width > 0x7FFFFFFF ||
          layout.height > 0x7FFFFFFF || !size_acceptable(layout.width, layout.height))
        return std::nullopt;
      seen_header = true;
    } else if (is_image_data) {
      layout.image_data.push_back(data);
    } else if (type_is(type, "iCCP")) {
      if (seen_profile) return std::nullopt;
      seen_profile = true;
      const auto* name_end = static_cast<const std::uint8_t*>(
          std::memchr(data.data(), 0, std::min<std::size_t>(length, 80)));
      if (!name_end || name_end == data.data()) return std::nullopt;
      const std::size_t method_at = static_cast<std::size_t>(name_end - data.data()) + 1;
      if (method_at >= length || data[method_at] != 0) return std::nullopt;
      layout.profile_stream = data.subspan(method_at + 1);
    } else if (type_is(type, "PLTE")) {
      if (layout.channels < 3) return std::nullopt;  // a palette in a grey image is an error
    } else if (type_is(type, "tRNS") || (type[0] & 0x20) == 0) {
      // A transparency key, or a critical chunk out of place (IEND before the data, a second
      // IHDR) or unknown: libpng's to handle.
      return std::nullopt;
    }
    pos += 12 + std::size_t{length};
  }
}

// The ICC profile, checked as libpng checks it before it keeps one: inflates to the length its
// header states, the profile signature, a colour space matching the image's.
std::optional<std::vector<std::uint8_t>> inflate_profile(libdeflate_decompressor* d, Bytes stream,
                                                         int channels) {
  std::vector<std::uint8_t> profile(std::size_t{64} << 10);
  std::size_t inflated = 0;
  while (true) {
    const auto rc = libdeflate_zlib_decompress(d, stream.data(), stream.size(), profile.data(),
                                               profile.size(), &inflated);
    if (rc == LIBDEFLATE_SUCCESS) break;
    if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || profile.size() >= kMaxProfileBytes)
      return std::nullopt;
    profile.resize(std::min(profile.size() * 4, kMaxProfileBytes));
  }
  profile.resize(inflated);
  const char* space = channels >= 3 ? "RGB " : "GRAY";
  if (inflated < 132 || read_be32(profile, 0) != inflated ||
      std::memcmp(profile.data() + 36, "acsp", 4) != 0 ||
      std::memcmp(profile.data() + 16, space, 4) != 0)
    return std::nullopt;
  return profile;
}

std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  const int b_or_c = pb <= pc ? b : c;
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : b_or_c);
}

// Undoes one row's filter in place; `prior` is the unfiltered row above (zeros above the first).
// The pixel to the left is kept in locals: read back from the row, each byte would wait for the
// store of the one before.
template <std::size_t Bpp>
bool unfilter_row(std::uint8_t filter, std::uint8_t* __restrict row,
                  const std::uint8_t* __restrict prior, std::size_t length) {
  std::uint8_t left[Bpp] = {};
  std::uint8_t upper_left[Bpp] = {};
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (std::size_t i = 0; i < length; i += Bpp)
        for (std::size_t c = 0; c < Bpp; ++c) left[c] = row[i + c] += left[c];
      return true;
    case 2:
      for (std::size_t i = 0; i < length; ++i) row[i] += prior[i];
      return true;
    case 3:
      for (std::size_t i = 0; i < length; i += Bpp)
        for (std::size_t c = 0; c < Bpp; ++c)
          left[c] = row[i + c] += static_cast<std::uint8_t>((left[c] + prior[i + c]) >> 1);
      return true;
    case 4:
      for (std::size_t i = 0; i < length; i += Bpp)
        for (std::size_t c = 0; c < Bpp; ++c) {
          const std::uint8_t up = prior[i + c];
          left[c] = row[i + c] += paeth(left[c], up, upper_left[c]);
          upper_left[c] = up;
        }
      return true;
    default:
      return false;  // libpng: "bad adaptive filter value"
  }
}

bool unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior,
                  std::size_t length, int channels) {
  switch (channels) {
    case 1:
      return unfilter_row<1>(filter, row, prior, length);
    case 2:
      return unfilter_row<2>(filter, row, prior, length);
    case 3:
      return unfilter_row<3>(filter, row, prior, length);
    default:
      return unfilter_row<4>(filter, row, prior, length);
  }
}

void widen_row(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, int channels) {
  switch (channels) {
    case 1:
      for (std::uint32_t x = 0; x < width; ++x, out += 4)
        out[0] = out[1] = out[2] = in[x], out[3] = 0xFF;
      break;
    case 2:
      for (std::uint32_t x = 0; x < width; ++x, in += 2, out += 4)
        out[0] = out[1] = out[2] = in[0], out[3] = in[1];
      break;
    case 3: {
      // Four bytes in, four out: byte-wise copies made the compiler spill and stall.
      constexpr std::uint32_t opaque =
          std::endian::native == std::endian::little ? 0xFF000000u : 0xFFu;
      std::uint32_t x = 0;
      for (; x + 1 < width; ++x, in += 3, out += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in, 4);  // the row's last pixel is copied below: this reads past it
        pixel = std::endian::native == std::endian::little ? (pixel & 0x00FFFFFFu) | opaque
                                                           : (pixel & 0xFFFFFF00u) | opaque;
        std::memcpy(out, &pixel, 4);
      }
      out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 0xFF;
      break;
    }
    default:
      std::memcpy(out, in, std::size_t{width} * 4);
  }
}

// Where the widened rows go: the full-size image, or blocks of rows handed to a resampler that
// fits them into the box, so that a large picture shown smaller is never held at full size.
class RowSink {
 public:
  RowSink(std::uint32_t width, std::uint32_t height, std::optional<ImageSize> fitted)
      : width_(width) {
    if (fitted) {
      resampler_.emplace(width, height, fitted->width, fitted->height, false);
      block_ = AlignedArray<std::uint8_t>(std::size_t{RowResampler::kBlockRows} * width * 4);
    } else {
      full_.resize(std::size_t{width} * height * 4);
    }
  }

  std::uint8_t* row(std::uint32_t y) {
    if (!resampler_) return full_.data() + std::size_t{y} * width_ * 4;
    return block_.data() + std::size_t{y % RowResampler::kBlockRows} * width_ * 4;
  }

  // Row y is written; a full block, or the last rows, go to the resampler.
  void written(std::uint32_t y, std::uint32_t height) {
    const std::uint32_t in_block = y % RowResampler::kBlockRows + 1;
    if (resampler_ && (in_block == RowResampler::kBlockRows || y + 1 == height))
      resampler_->push(block_.data(), in_block);
  }

  PixelBuffer take() { return resampler_ ? resampler_->take() : std::move(full_); }

 private:
  std::uint32_t width_;
  std::optional<RowResampler> resampler_;
  AlignedArray<std::uint8_t> block_;
  PixelBuffer full_;
};

// The image data's zlib stream inflated piece by piece, straight from the IDAT payloads: what a
// fitted decode holds is a band of rows, never the joined stream or the whole inflated image.
class ImageDataStream {
 public:
  explicit ImageDataStream(std::span<const Bytes> parts) : parts_(parts) {
    ready_ = inflateInit(&z_) == Z_OK;
  }
  ImageDataStream(const ImageDataStream&) = delete;
  ImageDataStream& operator=(const ImageDataStream&) = delete;
  ~ImageDataStream() {
    if (ready_) inflateEnd(&z_);
  }

  // Exactly `length` more bytes into `out`; false when the stream is damaged or ends first.
  bool read(std::uint8_t* out, std::size_t length) {
    if (!ready_ || ended_) return false;
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(length);
    while (z_.avail_out > 0) {
      if (z_.avail_in == 0 && next_ < parts_.size()) {
        const Bytes part = parts_[next_++];
        z_.next_in = const_cast<Bytef*>(part.data());
        z_.avail_in = static_cast<uInt>(part.size());
        continue;
      }
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        return z_.avail_out == 0;
      }
      if (rc != Z_OK) return false;  // damaged, or out of data (Z_BUF_ERROR)
    }
    return true;
  }

  // Whether the stream ends here, its checksum verified, with nothing left to inflate.
  bool ends() {
    if (ended_) return true;
    std::uint8_t spare = 0;
    return !read(&spare, 1) && ended_ && z_.avail_out == 1;
  }

 private:
  std::span<const Bytes> parts_;
  std::size_t next_ = 0;
  z_stream z_{};
  bool ready_ = false;
  bool ended_ = false;
};

}  // namespace

std::optional<RasterImage> decode_png_whole_stream(Bytes bytes, std::optional<ImageSize> fit_box,
                                                   const std::atomic<bool>* cancel) {
  const auto layout = read_layout(bytes);
  if (!layout) return std::nullopt;
  Decompressor decompressor;
  if (!decompressor.handle) return std::nullopt;

  RasterImage image;
  if (!layout->profile_stream.empty()) {
    image.icc =
        inflate_profile(decompressor.handle.get(), layout->profile_stream, layout->channels);
    if (!image.icc) return std::nullopt;
  }

  // Fitting while decoding gives the pixels the resampler would give from the full-size image;
  // with transparency it first has to know whether any pixel is not opaque, so those images are
  // fitted afterwards.
  const bool opaque = layout->channels % 2 == 1;
  std::optional<ImageSize> fitted;
  if (fit_box && opaque) {
    const ImageSize size =
        fitted_size(layout->width, layout->height, fit_box->width, fit_box->height);
    if (size.width != layout->width || size.height != layout->height) fitted = size;
  }
  RowSink sink(layout->width, layout->height, fitted);
  const std::size_t row_bytes = std::size_t{layout->width} * layout->channels;
  const std::size_t stride = row_bytes + 1;  // each row starts with its filter type
  const auto unfilter_and_widen = [&](std::uint8_t* row, const std::uint8_t* prior,
                                      std::uint32_t y) {
    if (!unfilter_row(row[0], row + 1, prior, row_bytes, layout->channels)) return false;
    widen_row(row + 1, sink.row(y), layout->width, layout->channels);
    sink.written(y, layout->height);
    return true;
  };

  if (fitted) {
    // A band of rows at a time, inflated by zlib; the band's first row holds the unfiltered row
    // above it (zeros above the image's first).
    constexpr std::uint32_t kBandRows = RowResampler::kBlockRows;
    PixelBuffer band(stride * (kBandRows + 1));
    ImageDataStream stream(layout->image_data);
    for (std::uint32_t y = 0; y < layout->height;) {
      if (y % kUnfilteredRowsPerCancelCheck == 0 && cancel_requested(cancel)) return std::nullopt;
      const std::uint32_t rows = std::min(kBandRows, layout->height - y);
      if (!stream.read(band.data() + stride, stride * rows)) return std::nullopt;
      for (std::uint32_t r = 1; r <= rows; ++r, ++y) {
        if (!unfilter_and_widen(band.data() + r * stride, band.data() + (r - 1) * stride + 1, y))
          return std::nullopt;
      }
      std::memcpy(band.data() + 1, band.data() + rows * stride + 1, row_bytes);
    }
    if (!stream.ends()) return std::nullopt;
  } else {
    // libdeflate wants the stream in one piece; most files split it into many chunks.
    Bytes stream = layout->image_data.front();
    PixelBuffer joined;
    if (layout->image_data.size() > 1) {
      std::size_t total = 0;
      for (const Bytes part : layout->image_data) total += part.size();
      joined.resize(total);
      std::size_t at = 0;
      for (const Bytes part : layout->image_data) {
        if (!part.empty()) std::memcpy(joined.data() + at, part.data(), part.size());
        at += part.size();
      }
      stream = joined;
    }
    // libdeflate inflates the stream in one call: the flag is read before and after it.
    if (cancel_requested(cancel)) return std::nullopt;
    PixelBuffer rows(stride * layout->height);
    if (libdeflate_zlib_decompress(decompressor.handle.get(), stream.data(), stream.size(),
                                   rows.data(), rows.size(), nullptr) != LIBDEFLATE_SUCCESS)
      return std::nullopt;
    joined = {};
    const std::vector<std::uint8_t> zeros(row_bytes);
    const std::uint8_t* prior = zeros.data();
    for (std::uint32_t y = 0; y < layout->height; ++y) {
      if (y % kUnfilteredRowsPerCancelCheck == 0 && cancel_requested(cancel)) return std::nullopt;
      std::uint8_t* row = rows.data() + std::size_t{y} * stride;
      if (!unfilter_and_widen(row, prior, y)) return std::nullopt;
      prior = row + 1;
    }
  }
  image.pixels = sink.take();
  image.width = fitted ? fitted->width : layout->width;
  image.height = fitted ? fitted->height : layout->height;
  if (fitted) image.full_size = ImageSize{layout->width, layout->height};
  image.alpha = opaque ? AlphaHint::Opaque : AlphaHint::Unknown;
  return image;
}

}  // namespace rk::decode
