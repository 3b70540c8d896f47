#pragma once
// Internal to rk-decode: an OpenEXR file's headers walked before OpenEXR reads them. OpenEXR
// sizes a text, list or unknown attribute's buffer from the length the attribute declares and
// only then reads it, so a few bytes declaring gigabytes would cost that much memory. The walk
// reads every attribute as OpenEXR will (its fixed-size types by their own size, the channel
// list and the preview by their structure), so that it stays where OpenEXR's reading is, and
// refuses a file where a declared length runs past the end or disagrees with what the type
// holds. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rk::decode {

inline constexpr std::string_view kUnexpectedEndOfExr = "unexpected end of EXR data";
inline constexpr std::string_view kDamagedExrHeader = "damaged EXR header";

// None when every header reads whole; otherwise one of the two texts above.
std::optional<std::string_view> exr_header_fault(std::span<const std::uint8_t> bytes);

}  // namespace rk::decode
