#pragma once
// Test-only helpers of rk-decode's tests: patterns, files made by real encoders (TurboJPEG,
// ImageMagick's convert) in a temporary folder, and pixel comparisons.

#include <fmt/format.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "rk-decode/decoded_image.h"

namespace rk::decode::testing {

// A per-process scratch folder, removed at exit.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("rk-decode-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("rk-decode-tests-" + std::to_string(::getpid())),
                                  ec);
    });
    return d;
  }();
  return dir;
}

// Appends bytes by resize and copy (GCC 12 warns falsely about vector::insert here).
inline void append(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> bytes) {
  const std::size_t at = to.size();
  to.resize(at + bytes.size());
  if (!bytes.empty()) std::memcpy(to.data() + at, bytes.data(), bytes.size());
}
inline void append(std::vector<std::uint8_t>& to, const char* text, std::size_t n) {
  append(to, {reinterpret_cast<const std::uint8_t*>(text), n});
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A smooth colour pattern with a distinct corner marker, RGBA8, opaque.
inline std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, h - 1));
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.05 + y * 0.03));
      p[3] = 255;
    }
  }
  return px;
}

// TurboJPEG encode of RGBA pixels with the given subsampling (TJSAMP_*), or grey.
inline std::vector<std::uint8_t> turbo_jpeg(const std::vector<std::uint8_t>& rgba, int w, int h,
                                            int subsampling, int quality = 90, int flags = 0) {
  tjhandle t = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(t, rgba.data(), w, 0, h, TJPF_RGBA, &out, &size, subsampling, quality, flags);
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(t);
  return bytes;
}

// Runs ImageMagick's convert with the arguments; the output file's bytes (empty on failure).
inline std::vector<std::uint8_t> magick(const std::string& args, const std::string& out_name) {
  const auto out = scratch_dir() / out_name;
  const std::string cmd = fmt::format("convert {} '{}' 2>/dev/null", args, out.string());
  if (std::system(cmd.c_str()) != 0) return {};
  return read_bytes(out);
}

// The mean absolute difference of two equally sized RGBA8 buffers, per channel value.
inline double mean_abs_diff(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(a.size());
}

// One random damage of a file: a few flipped bytes, a truncation, a stretched size field near
// the start, or a run of bytes copied elsewhere.
inline std::vector<std::uint8_t> mutate(const std::vector<std::uint8_t>& original,
                                        std::mt19937& rng) {
  std::vector<std::uint8_t> b = original;
  switch (rng() % 4) {
    case 0:  // flip a few bytes
      for (int i = 0; i < 4; ++i) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
      break;
    case 1:  // truncate
      b.resize(rng() % b.size());
      break;
    case 2: {  // stretch what may be a size field in the header
      const std::size_t at = rng() % std::min<std::size_t>(b.size(), 64);
      b[at] = 0xFF;
      if (at + 1 < b.size()) b[at + 1] = 0x7F;
      break;
    }
    default: {  // a byte run copied elsewhere
      const std::size_t from = rng() % b.size(), to = rng() % b.size();
      const std::size_t n = std::min({b.size() - from, b.size() - to, std::size_t{16}});
      std::copy_n(original.begin() + from, n, b.begin() + to);
      break;
    }
  }
  return b;
}

inline const std::uint8_t* pixel_at(const DecodedImage& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
}

}  // namespace rk::decode::testing

#include <lcms2.h>
#include <zlib.h>

#include <exiv2/exiv2.hpp>

namespace rk::decode::testing {

// The bytes of a JPEG file with `segment` (marker and payload) inserted right after SOI.
inline std::vector<std::uint8_t> with_segment(const std::vector<std::uint8_t>& jpeg,
                                              std::uint8_t marker,
                                              const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out;
  append(out, std::span(jpeg).first(2));
  const std::size_t length = payload.size() + 2;
  const std::uint8_t head[4] = {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                                static_cast<std::uint8_t>(length & 0xFF)};
  append(out, head);
  append(out, payload);
  append(out, std::span(jpeg).subspan(2));
  return out;
}

// An APP1 "Exif" payload made by Exiv2 from the given data.
inline std::vector<std::uint8_t> exif_payload(const Exiv2::ExifData& data) {
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
  std::vector<std::uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
  append(payload, blob);
  return payload;
}

// The bytes of a profile made by Little CMS, which is closed.
inline std::vector<std::uint8_t> saved_profile(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

// An RGB ICC profile with the given primaries (white D65) and the sRGB curve, made by Little
// CMS; gamma > 0 gives a pure gamma curve instead.
inline std::vector<std::uint8_t> rgb_profile(const cmsCIExyYTRIPLE& primaries, double gamma = 0.0) {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve =
      gamma > 0 ? cmsBuildGamma(nullptr, gamma) : cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  std::vector<std::uint8_t> bytes = saved_profile(cmsCreateRGBProfile(&d65, &primaries, curves));
  cmsFreeToneCurve(curve);
  return bytes;
}

// A grey ICC profile with a pure gamma curve (white D50), made by Little CMS.
inline std::vector<std::uint8_t> grey_profile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  std::vector<std::uint8_t> bytes = saved_profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return bytes;
}

// The JPEG with an ICC profile embedded after SOI in as many APP2 ICC_PROFILE segments as it
// needs, in order.
inline std::vector<std::uint8_t> with_icc_profile(const std::vector<std::uint8_t>& jpeg,
                                                  const std::vector<std::uint8_t>& profile) {
  constexpr std::size_t kChunk = 60'000;
  static constexpr char kMarker[] = "ICC_PROFILE";  // with its terminating zero
  const std::size_t count = (profile.size() + kChunk - 1) / kChunk;
  std::vector<std::uint8_t> out = jpeg;
  // Each insertion lands right after SOI: the last chunk goes in first.
  for (std::size_t i = count; i-- > 0;) {
    std::vector<std::uint8_t> payload(kMarker, kMarker + sizeof kMarker);
    payload.push_back(static_cast<std::uint8_t>(i + 1));
    payload.push_back(static_cast<std::uint8_t>(count));
    append(payload,
           std::span(profile).subspan(i * kChunk, std::min(kChunk, profile.size() - i * kChunk)));
    out = with_segment(out, 0xE2, payload);
  }
  return out;
}

inline const cmsCIExyYTRIPLE kSrgbPrimaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
inline const cmsCIExyYTRIPLE kP3Primaries = {
    {0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};

// One PNG chunk: its length, type, data and CRC.
inline std::vector<std::uint8_t> png_chunk(const char* type,
                                           const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> c = {
      static_cast<std::uint8_t>(data.size() >> 24), static_cast<std::uint8_t>(data.size() >> 16),
      static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
  append(c, type, 4);
  append(c, data);
  const uLong crc = crc32(crc32(0, nullptr, 0), c.data() + 4, static_cast<uInt>(c.size() - 4));
  c.insert(c.end(), {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                     static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
  return c;
}

// The PNG with `chunks` (whole chunks, one after another) put right after its header.
inline std::vector<std::uint8_t> with_png_chunks(const std::vector<std::uint8_t>& png,
                                                 const std::vector<std::uint8_t>& chunks) {
  std::vector<std::uint8_t> out(png.begin(), png.begin() + 33);  // the signature and IHDR
  append(out, chunks);
  append(out, std::span(png).subspan(33));
  return out;
}

// An iCCP chunk carrying `profile`.
inline std::vector<std::uint8_t> iccp_chunk(const std::vector<std::uint8_t>& profile) {
  uLongf packed_size = compressBound(profile.size());
  std::vector<std::uint8_t> packed(packed_size);
  compress(packed.data(), &packed_size, profile.data(), profile.size());
  std::vector<std::uint8_t> data = {'s', 'R', 'G', 'B', 0, 0};
  append(data, std::span(packed).first(packed_size));
  return png_chunk("iCCP", data);
}

}  // namespace rk::decode::testing
