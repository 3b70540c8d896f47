/*
 * Finds a format by comparing a file's leading bytes, masked where needed, with a constant table,
 * and answers two fixed questions about a format already known. It keeps no state. A match covers
 * the signature alone, so the rest of the file may still be damaged.
 */
#include "rk-decode/image_format.h"

#include <array>

namespace rk::decode {
namespace {

struct Signature {
  std::string_view bytes;
  std::string_view mask;  // empty: compare plainly; bytes beyond the mask count as FF
  ImageFormat format;
};

using namespace std::string_view_literals;

// Tried in this order; the first match gives the format.
constexpr std::array<Signature, 24> kSignatures = {{
    {"\x89PNG\r\n\x1a\n"sv, {}, ImageFormat::Png},
    {"\xFF\xD8\xFF"sv, {}, ImageFormat::Jpeg},
    {"GIF89a"sv, {}, ImageFormat::Gif},
    {"GIF87a"sv, {}, ImageFormat::Gif},
    {"RIFF\0\0\0\0WEBP"sv, "\xFF\xFF\xFF\xFF\0\0\0\0"sv, ImageFormat::WebP},
    {"MM\0\x2A"sv, {}, ImageFormat::Tiff},
    {"II\x2A\0"sv, {}, ImageFormat::Tiff},
    {"MM\0\x2B"sv, {}, ImageFormat::Tiff},  // BigTIFF: 64-bit offsets, libtiff reads it too
    {"II\x2B\0"sv, {}, ImageFormat::Tiff},
    {"DDS "sv, {}, ImageFormat::Dds},
    {"BM"sv, {}, ImageFormat::Bmp},
    {"\0\0\x01\0"sv, {}, ImageFormat::Ico},
    {"#?RADIANCE"sv, {}, ImageFormat::Hdr},
    {"\0\0\0\0ftypavif"sv, "\xFF\xFF\0\0"sv, ImageFormat::Avif},
    {"\x76\x2F\x31\x01"sv, {}, ImageFormat::OpenExr},
    {"qoif"sv, {}, ImageFormat::Qoi},
    {"P1"sv, {}, ImageFormat::Pnm},
    {"P2"sv, {}, ImageFormat::Pnm},
    {"P3"sv, {}, ImageFormat::Pnm},
    {"P4"sv, {}, ImageFormat::Pnm},
    {"P5"sv, {}, ImageFormat::Pnm},
    {"P6"sv, {}, ImageFormat::Pnm},
    {"P7"sv, {}, ImageFormat::Pnm},
    {"farbfeld"sv, {}, ImageFormat::Farbfeld},
}};

// Input shorter than the signature fails before any byte is read, so empty input matches nothing.
bool matches(const Signature& s, std::span<const std::uint8_t> b) {
  if (b.size() < s.bytes.size()) return false;
  for (std::size_t i = 0; i < s.bytes.size(); ++i) {
    const std::uint8_t mask = i < s.mask.size() ? static_cast<std::uint8_t>(s.mask[i]) : 0xFF;
    // The mask is applied to the input only, so a signature byte under a zero mask must itself be
    // 0 or the entry could never match. For AVIF, bytes 0 and 1 must be 0, bytes 2 and 3 may hold
    // anything, and "ftypavif" lies beyond the mask and is compared exactly.
    if ((b[i] & mask) != static_cast<std::uint8_t>(s.bytes[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<ImageFormat> guess_image_format(std::span<const std::uint8_t> bytes) {
  for (const auto& s : kSignatures) {
    if (matches(s, bytes)) return s.format;
  }
  return std::nullopt;
}

// Works by exclusion, so a format added to the enum is accepted until it is named here.
bool is_accepted_common_format(ImageFormat format) {
  return format != ImageFormat::Jpeg && format != ImageFormat::Avif && format != ImageFormat::Pcx;
}

// The returned views point at string literals and stay valid for the whole run.
std::optional<std::string_view> relabel_format(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::Gif:
      return "GIF";
    case ImageFormat::WebP:
      return "WebP";
    case ImageFormat::Tiff:
      return "TIFF";
    case ImageFormat::Bmp:
      return "BMP";
    default:
      return std::nullopt;
  }
}

}  // namespace rk::decode
