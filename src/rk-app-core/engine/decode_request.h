#pragma once
// What the engine asks the decode pool for: one DecodeRequest per entry of the wanted list, most
// wanted first. The pool keeps at most one job per key (item, kind, representation).
//
// Plain values; built on the main thread and copied into the pool's jobs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "rk-core/fit_mode.h"
#include "rk-decode/decode_input.h"

namespace rk::app {

using rk::core::FitMode;

enum class DecodeKind : std::uint8_t {
  Image = 0,      // the main view
  Thumbnail = 1,  // the thumbnail strip: whole item read, an EXIF thumbnail preferred
  Poster = 2,     // a video's poster frames
};

// The size asked for.
struct DecodeTarget {
  bool fit = false;  // decode into the box; false asks for full resolution
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static DecodeTarget full() { return {}; }
  static DecodeTarget box(std::uint32_t width, std::uint32_t height) {
    return {true, width, height};
  }
  // The box as the decoders take it; none for full resolution.
  std::optional<rk::decode::ImageSize> max_size() const {
    if (!fit) return std::nullopt;
    return rk::decode::ImageSize{width, height};
  }
  bool operator==(const DecodeTarget&) const = default;
};

// The two position values an earlier poster selection chose.
using PosterHint = std::pair<std::int64_t, std::int64_t>;

struct DecodeKey {
  std::uint64_t item = 0;
  DecodeKind kind = DecodeKind::Image;
  FitMode rep = FitMode::Fit;
  bool operator==(const DecodeKey&) const = default;
  auto operator<=>(const DecodeKey&) const = default;
};

struct DecodeRequest {
  std::optional<PosterHint> poster_hint;  // Poster requests only
  std::uint64_t item = 0;
  DecodeTarget target;
  bool preview = false;  // a quick preview (an EXIF thumbnail, a placeholder) will do
  // Poster: false makes the selection speculative. Not used by the other kinds.
  bool needed = false;
  bool foreground = false;  // Poster: the selection is for what is shown now
  DecodeKind kind = DecodeKind::Image;

  // A Poster is always Fit; the other kinds are Fit with a box and Original without.
  FitMode rep() const {
    return kind == DecodeKind::Poster || target.fit ? FitMode::Fit : FitMode::Original;
  }
  DecodeKey key() const { return {item, kind, rep()}; }
};

}  // namespace rk::app

template <>
struct std::hash<rk::app::DecodeKey> {
  std::size_t operator()(const rk::app::DecodeKey& key) const noexcept {
    const std::uint64_t mixed = (key.item * 8 + static_cast<std::uint64_t>(key.kind) * 2 +
                                 static_cast<std::uint64_t>(key.rep)) *
                                0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed ^ (mixed >> 29));
  }
};
