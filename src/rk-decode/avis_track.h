#pragma once
// The picture track of an AVIF image sequence (brand "avis"), read from the file's ISO-BMFF
// boxes by our own reader: the AV1 configuration, the colour description and the samples'
// byte ranges and durations. Only progressive, single-description, unencrypted SDR picture
// tracks are accepted. Pure: reads only the bytes; any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rk-decode/colour_transform.h"

namespace rk::decode {

inline constexpr std::size_t kMaxAvisSamples = 2048;

struct AvisSample {
  std::uint64_t offset = 0;    // byte offset in the file
  std::uint64_t size = 0;      // bytes, never 0
  std::uint64_t duration = 0;  // in timescale units
};

struct AvisTrack {
  // The av1C configuration OBUs (the box's payload after its first 4 bytes).
  std::vector<std::uint8_t> config;
  // In decoding order, at most kMaxAvisSamples; each range lies within the file.
  std::vector<AvisSample> samples;
  // 0 or 1 from an nclx colour box; 2 when the track has none.
  std::uint8_t nclx_full_range = 2;
  std::uint8_t nclx_primaries = 0;
  std::uint8_t nclx_transfer = 0;
  std::uint8_t nclx_matrix = 0;
  // From the nclx box or an embedded ICC profile.
  std::optional<ColourTransform> colour;
  // The media timescale; never 0.
  std::uint32_t timescale = 1;
  // The picture size its av01 sample entry states (what the decoder is expected to give).
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  // The sample list was cut: more sample durations than kMaxAvisSamples, or more sample sizes
  // than durations.
  bool truncated = false;
};

// The first picture track that reads completely, or the error text of the last one that did
// not ("no av01 pict track" when the file has none). The texts name what is wrong in the
// box structure, such as "no avis brand", "no stts" or "sample out of range".
std::expected<AvisTrack, std::string> parse_avis_track(std::span<const std::uint8_t> bytes);

}  // namespace rk::decode
