#pragma once
// Test-only: JPEG files made by real encoders: libjpeg-turbo through rk-decode's encoder, and
// an EXIF block with an embedded thumbnail written by Exiv2.

#include <cmath>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <vector>

#include "rk-decode/jpeg_encoder.h"

namespace rk::app::testing {

inline std::vector<std::uint8_t> gradient_rgba(std::uint32_t w, std::uint32_t h,
                                               std::uint32_t seed = 0) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>((x * 255 / std::max(1u, w - 1) + seed * 37) & 0xFF);
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, h - 1));
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.05 + y * 0.03 + seed));
      p[3] = 255;
    }
  }
  return px;
}

inline std::vector<std::uint8_t> plain_jpeg(std::uint32_t w, std::uint32_t h,
                                            std::uint32_t seed = 0) {
  return rk::decode::encode_jpeg(gradient_rgba(w, h, seed), w, h, 85).value();
}

// A w x h JPEG whose EXIF block holds the orientation and a tw x th thumbnail.
inline std::vector<std::uint8_t> jpeg_with_exif_thumbnail(std::uint32_t w, std::uint32_t h,
                                                          std::uint32_t tw, std::uint32_t th,
                                                          std::uint16_t orientation = 1) {
  const auto main = plain_jpeg(w, h);
  const auto thumb = plain_jpeg(tw, th, 7);
  auto image = Exiv2::ImageFactory::open(main.data(), static_cast<long>(main.size()));
  image->readMetadata();
  Exiv2::ExifData exif;
  exif["Exif.Image.Orientation"] = orientation;
  Exiv2::ExifThumb writer(exif);
  writer.setJpegThumbnail(thumb.data(), static_cast<long>(thumb.size()));
  image->setExifData(exif);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
  return {buffer.pData_, buffer.pData_ + buffer.size_};
}

}  // namespace rk::app::testing
