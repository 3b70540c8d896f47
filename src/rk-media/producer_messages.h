#pragma once
// What a playing video's session and its producer thread say to each other over their two
// channels: DecoderCommand one way (credits, seeks, stop), ProducerMessage the other (one
// header, then frames, end marks, or the last word, a failure). Every message carries the
// session id; frames and ends carry the generation of the last seek obeyed, so late output of
// an earlier seek is dropped on arrival. Plain values, moved through the channels.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "rk-decode/colour_transform.h"
#include "rk-decode/pixel_buffer.h"

namespace rk::media {

// The byte layout of a frame's pixels.
enum class VideoPixelFormat : std::uint8_t {
  Rgba8 = 0,    // R, G, B, A (255); rows of width x 4 bytes
  Rgba16F = 1,  // four half floats a pixel; accepted by the session, never produced here
  Nv12 = 2,     // Y plane, then interleaved U, V at half size; no row padding; even sides
  P010 = 3,     // the same with 16-bit little-endian samples, 10 bits in the upper bits
};

// Matrix and transfer codes of a frame.
inline constexpr std::uint8_t kMatrixBt601 = 0;
inline constexpr std::uint8_t kMatrixBt709 = 1;
inline constexpr std::uint8_t kMatrixBt2020 = 2;
inline constexpr std::uint8_t kTransferSdr = 0;
inline constexpr std::uint8_t kTransferPq = 2;
inline constexpr std::uint8_t kTransferHlg = 3;

// Permission to decode and send one more frame.
struct CreditCommand {};
// Stamp everything after with `generation`; decode from `position` (measured from the video's
// first frame, as frame times are).
struct SeekCommand {
  std::uint64_t generation = 0;
  std::chrono::nanoseconds position{0};
};
struct StopCommand {};
using DecoderCommand = std::variant<CreditCommand, SeekCommand, StopCommand>;

struct ProducerHeader {
  std::optional<std::chrono::nanoseconds> duration;
  std::uint64_t session = 0;
  std::uint64_t frame_bytes = 0;  // of every frame's pixels
  std::uint32_t width = 0;        // the output size negotiated
  std::uint32_t height = 0;
  bool has_audio = false;
};

struct ProducerFrame {
  rk::decode::PixelBuffer pixels;    // exactly frame_bytes, in format's layout
  std::chrono::nanoseconds time{0};  // from the video's first frame, never below 0
  std::optional<std::array<std::uint8_t, 3>> colour_codes_override;  // never set here
  rk::decode::ColourTransform colour;
  float peak = 1.0f;  // the signal's peak relative to SDR white
  bool full_range = false;
  std::uint8_t matrix = kMatrixBt709;
  std::uint8_t transfer = kTransferSdr;
  std::uint64_t session = 0;
  std::uint64_t generation = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  VideoPixelFormat format = VideoPixelFormat::Rgba8;
  // Frames decoded since the frame before and passed over as late (video_playhead.h).
  std::uint32_t passed_over = 0;
};

// The stream ended; a later seek may bring more frames.
struct ProducerEnd {
  std::uint64_t session = 0;
  std::uint64_t generation = 0;
};

// Always the last message.
struct ProducerFailed {
  std::string message;
  std::uint64_t session = 0;
};

using ProducerMessage = std::variant<ProducerHeader, ProducerFrame, ProducerEnd, ProducerFailed>;

}  // namespace rk::media
