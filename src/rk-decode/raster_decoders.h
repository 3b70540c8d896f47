#pragma once
// Internal to rk-decode: one decoder a format, each in its own file, each refusing hostile sizes
// before it allocates. Any thread.

#include <atomic>
#include <cstdint>
#include <span>

#include "rk-decode/raster_image.h"

namespace rk::decode {

// Each reads the decode's cancel flag (decode_input.h) at its own points (rows, strips, tiles,
// bands, data appended) and then stops with "cancelled".

// libpng; with a box, the pixels may come fitted into it (RasterImage::full_size).
RasterResult decode_png_raster(std::span<const std::uint8_t> bytes,
                               std::optional<ImageSize> fit_box = {},
                               const std::atomic<bool>* cancel = nullptr);
RasterResult decode_gif_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel = nullptr);  // giflib
RasterResult decode_webp_raster(std::span<const std::uint8_t> bytes,
                                const std::atomic<bool>* cancel = nullptr);  // libwebp
RasterResult decode_tiff_raster(std::span<const std::uint8_t> bytes,
                                const std::atomic<bool>* cancel = nullptr);  // libtiff
RasterResult decode_exr_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel = nullptr);  // OpenEXR
RasterResult decode_bmp_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel = nullptr);  // BMP / DIB files
RasterResult decode_ico_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel = nullptr);
RasterResult decode_tga_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel = nullptr);
RasterResult decode_dds_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel = nullptr);
RasterResult decode_hdr_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel = nullptr);  // Radiance RGBE
RasterResult decode_farbfeld_raster(std::span<const std::uint8_t> bytes,
                                    const std::atomic<bool>* cancel = nullptr);
RasterResult decode_pnm_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel = nullptr);  // P1..P7
RasterResult decode_qoi_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel = nullptr);

// A BMP device-independent bitmap without its file header (as ICO entries store them); the
// height is the stored one, which ICO doubles for the AND mask.
RasterResult decode_dib_raster(std::span<const std::uint8_t> dib, bool in_icon,
                               const std::atomic<bool>* cancel = nullptr);

}  // namespace rk::decode
