#pragma once
// The front door of image decoding: the whole content of one file, already in memory, becomes a
// DecodedImage or a DecodeError. A few formats are routed by extension, HEIF and AVIF through
// libheif when that is possible and wise, everything else by sniffing through the ordered
// registry with two fallbacks. Safe to call from many threads at once; the bytes are never
// copied. A decoder that fails by throwing becomes "decoder panicked: {}". A decode whose cancel
// flag goes up answers "cancelled" soon after (decode_input.h), and tries no fallback.

#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

// The name (file name or path text) serves only for its extension.
std::expected<DecodedImage, DecodeError> decode_image(std::string_view name,
                                                      std::span<const std::uint8_t> bytes,
                                                      std::optional<ImageSize> max_size,
                                                      bool allow_preview,
                                                      const std::atomic<bool>* cancel = nullptr);

// How much of an item's start tells whether any decoder may take it.
inline constexpr std::size_t kSniffHeadBytes = 65'536;

// Whether decode_image may take an item of this name whose bytes begin with head (its first
// kSniffHeadBytes, or all of a shorter item): always for the formats routed by the name (camera
// RAW, SVG, TGA), otherwise only when a decoder of the registry recognises the head. false is
// exactly decode_image's Unsupported for every item that starts so, so a caller that got it need
// not read the rest of the item.
bool may_decode(std::string_view name, std::span<const std::uint8_t> head);

// For images without a name: the sniffed road under the failure guard, no extension routing.
std::expected<DecodedImage, DecodeError> decode_bytes(std::span<const std::uint8_t> bytes,
                                                      std::optional<ImageSize> max_size,
                                                      bool allow_preview,
                                                      const std::atomic<bool>* cancel = nullptr);

// The HEIF route, then the registry and its fallbacks (no failure guard of its own).
std::expected<DecodedImage, DecodeError> decode_sniffed(const DecodeInput& input);

// The text of a failure caught by the guard: its message when it carries text, otherwise
// "unknown panic".
std::string panic_message(std::exception_ptr failure);

// The failure guard of both entries: whatever escapes decode by throwing becomes
// Corrupt("decoder panicked: {}"), and nothing of the failed attempt survives.
template <typename F>
std::expected<DecodedImage, DecodeError> guard_decode(F&& decode) {
  try {
    return decode();
  } catch (...) {
    return std::unexpected(
        DecodeError::corrupt("decoder panicked: " + panic_message(std::current_exception())));
  }
}

// The ASCII-lower-cased extension of a name's last path component; none when the component has
// no dot, its only dot is its first character, or it is "..".
std::optional<std::string> name_extension(std::string_view name);

}  // namespace rk::decode
