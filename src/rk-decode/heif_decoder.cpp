#include "rk-decode/heif_decoder.h"

#include <libheif/heif.h>

#include <mutex>

#include "rk-platform/env.h"

namespace rk::decode {
namespace {

void heif_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
}

}  // namespace

bool heic_backend_is_libheif() {
  static const bool libheif = [] {
    const auto value = rk::platform::env_value("RK_HEIC_BACKEND");
    if (!value || value->size() != 3) return true;
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    return !(lower((*value)[0]) == 'w' && lower((*value)[1]) == 'i' && lower((*value)[2]) == 'c');
  }();
  return libheif;
}

bool heif_av1_available() {
  static const bool available = [] {
    heif_init_once();
    return heif_have_decoder_for_format(heif_compression_AV1) != 0;
  }();
  return available;
}

// The libheif decode is not built yet: it recognises nothing.
std::expected<DecodedImage, DecodeError> decode_heif(const DecodeInput&) {
  heif_init_once();
  return std::unexpected(DecodeError::unsupported());
}

}  // namespace rk::decode
