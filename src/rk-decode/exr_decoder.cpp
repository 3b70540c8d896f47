// OpenEXR through the OpenEXR 3 library: the first part's RGBA (luminance and chroma files
// included) over the display window, the data window placed inside it and read in bands so no
// full-size float copy is held (the cancel flag is read between bands). The samples are linear
// light; they are clipped at SDR white and stored sRGB-encoded.

#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "rk-decode/exr_header_check.h"
#include "rk-decode/raster_decoders.h"
#include "rk-decode/srgb.h"

namespace rk::decode {
namespace {

// The caller's bytes as an OpenEXR stream, read in place.
class MemoryStream final : public Imf::IStream {
 public:
  explicit MemoryStream(std::span<const std::uint8_t> bytes)
      : Imf::IStream("memory"), bytes_(bytes) {}

  // Not offered as memory-mapped: on damaged files the library's mapped reading path reads past
  // the data it asked for, while every copying read below is bounds-checked.
  bool isMemoryMapped() const override { return false; }

  bool read(char c[], int n) override {
    std::memcpy(c, take(n), static_cast<std::size_t>(n));
    return pos_ < bytes_.size();
  }

  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos; }

 private:
  const char* take(int n) {
    if (n < 0 || pos_ > bytes_.size() || static_cast<std::uint64_t>(n) > bytes_.size() - pos_) {
      throw std::runtime_error(std::string(kUnexpectedEndOfExr));
    }
    const char* p = reinterpret_cast<const char*>(bytes_.data() + pos_);
    pos_ += static_cast<std::uint64_t>(n);
    return p;
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

std::uint8_t alpha_byte(float a) {
  return static_cast<std::uint8_t>(std::clamp(a, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The library's own header check, set once per process: sides beyond what the decoding limit
// could ever allow are refused before it sizes any line or tile buffer.
void limit_header_sizes_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    Imf::Header::setMaxImageSize(65536, 65536);
    Imf::Header::setMaxTileSize(8192, 8192);
  });
}

// The picture is the display window with the data window placed inside it: what the data leaves
// open is transparent, what lies beyond the display window is not shown. A display window past
// the decoding limit (or an empty one) gives way to the data window alone.
Imath::Box2i picture_window(const Imath::Box2i& data, const Imath::Box2i& display) {
  const std::int64_t w = std::int64_t{display.max.x} - display.min.x + 1;
  const std::int64_t h = std::int64_t{display.max.y} - display.min.y + 1;
  if (w <= 0 || h <= 0 ||
      !size_acceptable(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) {
    return data;
  }
  return display;
}

RasterResult decode(std::span<const std::uint8_t> bytes, const std::atomic<bool>* cancel) {
  if (const auto fault = exr_header_fault(bytes)) {
    return std::unexpected(DecodeError::corrupt(std::string(*fault)));
  }
  limit_header_sizes_once();
  MemoryStream stream(bytes);
  Imf::RgbaInputFile file(stream, 0);
  const Imath::Box2i data = file.dataWindow();
  const std::int64_t w = std::int64_t{data.max.x} - data.min.x + 1;
  const std::int64_t h = std::int64_t{data.max.y} - data.min.y + 1;
  if (w <= 0 || h <= 0) return std::unexpected(DecodeError::corrupt("zero-size image"));
  const Imath::Box2i canvas = picture_window(data, file.displayWindow());
  const std::int64_t cw = std::int64_t{canvas.max.x} - canvas.min.x + 1;
  const std::int64_t ch = std::int64_t{canvas.max.y} - canvas.min.y + 1;
  if (auto refusal = refuse_size(static_cast<std::uint64_t>(cw), static_cast<std::uint64_t>(ch))) {
    return std::unexpected(*refusal);
  }
  RasterImage image = make_raster(static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch));
  // The part of the data window that lands on the picture.
  const std::int64_t x0 = std::max(data.min.x, canvas.min.x),
                     x1 = std::min(data.max.x, canvas.max.x);
  const std::int64_t y0 = std::max(data.min.y, canvas.min.y),
                     y1 = std::min(data.max.y, canvas.max.y);
  const bool has_alpha = (file.channels() & Imf::WRITE_A) != 0;
  const bool covered =
      x0 == canvas.min.x && x1 == canvas.max.x && y0 == canvas.min.y && y1 == canvas.max.y;
  image.alpha = has_alpha || !covered ? AlphaHint::Unknown : AlphaHint::Opaque;
  if (x0 > x1 || y0 > y1) return image;

  constexpr std::int64_t kBand = 32;
  Imf::Array2D<Imf::Rgba> band(kBand, w);
  for (std::int64_t y = y0; y <= y1; y += kBand) {
    if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
    const std::int64_t rows = std::min(kBand, y1 - y + 1);
    // The frame buffer is addressed by absolute data-window coordinates; computed on integers,
    // as the origin may lie far outside the band.
    const std::intptr_t offset =
        (std::intptr_t{data.min.x} + y * w) * static_cast<std::intptr_t>(sizeof(Imf::Rgba));
    auto* base =
        reinterpret_cast<Imf::Rgba*>(reinterpret_cast<std::intptr_t>(&band[0][0]) - offset);
    file.setFrameBuffer(base, 1, static_cast<std::size_t>(w));
    file.readPixels(static_cast<int>(y), static_cast<int>(y + rows - 1));
    for (std::int64_t r = 0; r < rows; ++r) {
      std::uint8_t* out =
          image.pixels.data() +
          static_cast<std::size_t>(((y + r - canvas.min.y) * cw + (x0 - canvas.min.x)) * 4);
      for (std::int64_t x = x0; x <= x1; ++x, out += 4) {
        const Imf::Rgba& p = band[r][x - data.min.x];
        out[0] = linear_to_srgb8(p.r);
        out[1] = linear_to_srgb8(p.g);
        out[2] = linear_to_srgb8(p.b);
        out[3] = has_alpha ? alpha_byte(p.a) : 255;
      }
    }
  }
  return image;
}

}  // namespace

RasterResult decode_exr_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel) {
  try {
    return decode(bytes, cancel);
  } catch (const std::exception& e) {
    return std::unexpected(DecodeError::corrupt(e.what()));
  }
}

}  // namespace rk::decode
