#pragma once
// Sound output: one stream to the default output device, fed by queueing samples (SDL2 audio in
// queue mode). The stream is opened stopped; its owner starts, stops and clears it. At most
// `buffer_frames()` frames (200 ms) are meant to wait in the queue. Frames leave the queue for
// the device's own buffer before they are heard: the clock of what has been played is the
// frames written less `unplayed_frames()`.
//
//   auto out = AudioOutput::open_source_format(48'000, 2, std::nullopt);
//   out->write(bytes);   // interleaved, in out->format() with its channel order
//   out->start();
//
// Two ways to open: in the source's own format (`direct`; the sound system converts what the
// device cannot take) or in the device's preferred format (the caller converts). Channels go in
// the sound system's order, which `channel_slots` gives for a source layout. One thread owns an
// output; different outputs may live on different threads.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rk::platform {

enum class SampleKind : std::uint8_t { F32 = 0, I16 = 1, I32 = 2 };

struct SinkFormat {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  SampleKind kind = SampleKind::F32;
  bool operator==(const SinkFormat&) const = default;
};

std::uint32_t bytes_per_sample(SampleKind kind);

// Where each source channel goes in a frame of `sink_channels`: -1 drops it. The source's
// speakers come from its channel mask (bits in the usual WAVE / FFmpeg order), or from the
// usual layout of its channel count without one. A mono source gets slot 0; its caller also
// copies it to slot 1 so it plays on both front speakers.
std::vector<int> channel_slots(std::uint16_t source_channels, std::optional<std::uint64_t> mask,
                               std::uint16_t sink_channels);
// How many output channels a source's layout needs in the sound system's order (a 3-channel
// front left, right, centre layout needs 6: that order has no 3-channel layout with a centre).
std::uint16_t sink_channels_for(std::uint16_t source_channels, std::optional<std::uint64_t> mask);

// The default output device's own rate (48,000 when the sound system does not say). Error: the
// sound system cannot start ("SDL audio init: {}").
std::expected<std::uint32_t, std::string> default_output_rate();

class AudioOutput {
 public:
  // The source's format: float samples at `rate`, channels laid out for the source's speakers.
  // Errors: "zero source format", or the sound system's refusal.
  static std::expected<AudioOutput, std::string> open_source_format(
      std::uint32_t rate, std::uint16_t channels, std::optional<std::uint64_t> mask);
  // The device's own rate, channel count and sample kind (float, 16-bit or 32-bit).
  static std::expected<AudioOutput, std::string> open_mix_format();

  AudioOutput(AudioOutput&& other) noexcept;
  AudioOutput& operator=(AudioOutput&& other) noexcept;
  ~AudioOutput();

  const SinkFormat& format() const { return format_; }
  bool direct() const { return direct_; }
  std::uint32_t buffer_frames() const { return buffer_frames_; }
  std::uint32_t queued_frames() const;
  // The device's buffer, in frames: what it takes from the queue at a time and plays after.
  std::uint32_t device_buffer_frames() const { return device_buffer_frames_; }
  // Written and not yet played: the queue and the device's buffer.
  std::uint32_t unplayed_frames() const { return queued_frames() + device_buffer_frames_; }

  // Queues whole frames in format(). Error "SDL audio: {}".
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  // Playing or stopped; a stopped output keeps its queue.
  std::expected<void, std::string> start();
  void stop();
  // Drops everything queued.
  void reset();

 private:
  AudioOutput(std::uint32_t device, SinkFormat format, bool direct,
              std::uint32_t device_buffer_frames);
  void close();

  std::uint32_t device_ = 0;
  SinkFormat format_;
  std::uint32_t buffer_frames_ = 0;
  std::uint32_t device_buffer_frames_ = 0;
  bool direct_ = false;
};

}  // namespace rk::platform
