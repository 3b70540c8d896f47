#pragma once
// Internal to rk-decode: the animation chunks of an APNG file (acTL, fcTL, fdAT), read by our
// own chunk walk because libpng has no interface for them. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace rk::decode {

inline constexpr std::uint8_t kApngDisposeNone = 0;
inline constexpr std::uint8_t kApngDisposeBackground = 1;
inline constexpr std::uint8_t kApngDisposePrevious = 2;
inline constexpr std::uint8_t kApngBlendSource = 0;
inline constexpr std::uint8_t kApngBlendOver = 1;

// One fcTL chunk: the frame's area on the canvas, its delay and how it is composed.
struct ApngFrameControl {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint16_t delay_numerator = 0;    // seconds = numerator / denominator
  std::uint16_t delay_denominator = 0;  // 0 stands for 100
  std::uint8_t dispose = kApngDisposeNone;
  std::uint8_t blend = kApngBlendSource;
};

struct ApngFrame {
  ApngFrameControl control;
  // The frame's zlib stream in pieces: IDAT payloads, or fdAT payloads after their sequence
  // number; borrowed from the file.
  std::vector<std::span<const std::uint8_t>> data;
};

struct ApngFile {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> header;  // the IHDR payload (13 bytes)
  // Whole chunks (length, type, payload, CRC) that every frame's image needs: PLTE and tRNS.
  std::vector<std::span<const std::uint8_t>> shared_chunks;
  std::uint32_t play_count = 0;  // acTL num_plays, 0 = endlessly
  // In display order, at most max_frames of them.
  std::vector<ApngFrame> frames;
};

// Reads the chunk structure, keeping at most max_frames frames (and at most acTL's frame
// count). Errors: "truncated PNG chunk", "PNG without IHDR", "APNG chunks out of sequence",
// "invalid APNG frame control", "APNG frame outside the canvas", "fdAT without a frame".
std::expected<ApngFile, std::string> read_apng_chunks(std::span<const std::uint8_t> bytes,
                                                      std::size_t max_frames);

}  // namespace rk::decode
