/*
 * Opens an SDL2 output device in queue mode and keeps it, with its format, in a move-only
 * AudioOutput. Both open functions start the audio subsystem, open a device and hand its id to the
 * private constructor; the subsystem reference taken then stays with the output until close()
 * gives it back. A device_ of 0 marks an output that owns nothing, which is how a moved-from
 * object avoids a second close. After opening, the owner queues bytes with write() and uses
 * start(), stop() and reset() on the same device.
 */
#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "rk-platform/audio_output.h"

namespace rk::platform {

namespace {

// The queue holds at most 200 ms; the device takes 10 ms at a time (an exact number of
// milliseconds, so the disk driver used by tests keeps real time).
constexpr std::uint32_t kQueueMillis = 200;
constexpr std::uint32_t kPeriodDivisor = 100;

std::mutex audio_init_mutex;  // SDL's subsystem counts are not guarded by SDL itself

// SDL counts these starts, so a success here must be matched by one quit_audio(); a failure owes
// none.
std::expected<void, std::string> init_audio() {
  std::lock_guard lock(audio_init_mutex);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return std::unexpected(fmt::format("SDL audio init: {}", SDL_GetError()));
  }
  return {};
}

void quit_audio() {
  std::lock_guard lock(audio_init_mutex);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Empty for a format outside these three, including samples in the other byte order, since the SYS
// names mean the machine's own order.
std::optional<SampleKind> kind_of(SDL_AudioFormat format) {
  switch (format) {
    case AUDIO_F32SYS:
      return SampleKind::F32;
    case AUDIO_S16SYS:
      return SampleKind::I16;
    case AUDIO_S32SYS:
      return SampleKind::I32;
    default:
      return std::nullopt;
  }
}

SDL_AudioFormat sdl_format(SampleKind kind) {
  switch (kind) {
    case SampleKind::I16:
      return AUDIO_S16SYS;
    case SampleKind::I32:
      return AUDIO_S32SYS;
    case SampleKind::F32:
      break;
  }
  return AUDIO_F32SYS;
}

SDL_AudioSpec wanted(std::uint32_t rate, std::uint16_t channels, SampleKind kind) {
  SDL_AudioSpec spec{};
  spec.freq = static_cast<int>(rate);
  spec.format = sdl_format(kind);
  spec.channels = static_cast<Uint8>(channels);
  // At 48,000 Hz this asks for 480 frames; at 4,000 Hz the 40 frames of 10 ms are raised to 64.
  spec.samples = static_cast<Uint16>(std::max<std::uint32_t>(rate / kPeriodDivisor, 64));
  spec.callback = nullptr;  // queue mode
  return spec;
}

// The default device's preferred rate and channel count, when the driver tells.
std::optional<std::pair<std::uint32_t, std::uint16_t>> preferred_format() {
  SDL_AudioSpec preferred{};
  // Asks about playback (the last 0), and must run between init_audio() and quit_audio(). A zero
  // rate or channel count is treated like no answer, so callers use their fallback.
  if (SDL_GetDefaultAudioInfo(nullptr, &preferred, 0) != 0 || preferred.freq <= 0 ||
      preferred.channels == 0) {
    return std::nullopt;
  }
  return std::pair{static_cast<std::uint32_t>(preferred.freq), std::uint16_t{preferred.channels}};
}

constexpr std::uint32_t kFallbackRate = 48'000;

}  // namespace

std::expected<std::uint32_t, std::string> default_output_rate() {
  if (auto ok = init_audio(); !ok) return std::unexpected(ok.error());
  const auto preferred = preferred_format();
  quit_audio();
  return preferred ? preferred->first : kFallbackRate;
}

// Takes over the device and its subsystem reference. The queue limit follows from the rate: 48,000
// * 200 / 1000 = 9,600 frames.
AudioOutput::AudioOutput(std::uint32_t device, SinkFormat format, bool direct,
                         std::uint32_t device_buffer_frames)
    : device_(device),
      format_(format),
      buffer_frames_(std::max<std::uint32_t>(format.rate * kQueueMillis / 1000, 1)),
      device_buffer_frames_(device_buffer_frames),
      direct_(direct) {}

AudioOutput::AudioOutput(AudioOutput&& other) noexcept
    : device_(std::exchange(other.device_, 0)),
      format_(other.format_),
      buffer_frames_(other.buffer_frames_),
      device_buffer_frames_(other.device_buffer_frames_),
      direct_(other.direct_) {}

AudioOutput& AudioOutput::operator=(AudioOutput&& other) noexcept {
  if (this != &other) {
    // Releases the device held so far before its id is overwritten; the self-assignment test keeps
    // this from closing the device about to be kept.
    close();
    device_ = std::exchange(other.device_, 0);
    format_ = other.format_;
    buffer_frames_ = other.buffer_frames_;
    device_buffer_frames_ = other.device_buffer_frames_;
    direct_ = other.direct_;
  }
  return *this;
}

AudioOutput::~AudioOutput() { close(); }

void AudioOutput::close() {
  if (device_ == 0) return;
  // The device is closed while the subsystem is still up, because dropping the last reference
  // shuts SDL audio down.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  quit_audio();
}

std::expected<AudioOutput, std::string> AudioOutput::open_source_format(
    std::uint32_t rate, std::uint16_t channels, std::optional<std::uint64_t> mask) {
  if (rate == 0 || channels == 0) return std::unexpected(std::string("zero source format"));
  if (auto ok = init_audio(); !ok) return std::unexpected(ok.error());
  // May exceed the source's count, so written frames have this many channels: a source laid out
  // for 6 takes 24 bytes of float per frame.
  const std::uint16_t sink_channels = sink_channels_for(channels, mask);
  SDL_AudioSpec want = wanted(rate, sink_channels, SampleKind::F32);
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device takes.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    // The error text is copied before quit_audio(), as later SDL calls may replace it.
    std::string text = fmt::format("SDL audio open: {}", SDL_GetError());
    quit_audio();
    return std::unexpected(std::move(text));
  }
  return AudioOutput(device, SinkFormat{rate, sink_channels, SampleKind::F32}, true, have.samples);
}

std::expected<AudioOutput, std::string> AudioOutput::open_mix_format() {
  if (auto ok = init_audio(); !ok) return std::unexpected(ok.error());
  const auto preferred = preferred_format();
  const std::uint32_t rate = preferred ? preferred->first : kFallbackRate;
  const std::uint16_t channels = preferred ? preferred->second : std::uint16_t{2};
  SDL_AudioSpec want = wanted(rate, channels, SampleKind::F32);
  SDL_AudioSpec have{};
  SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
  // The first open accepts whatever format the device offers. The second leaves out the format
  // change, so SDL must accept float while rate and channels may still differ.
  if (device != 0 && !kind_of(have.format)) {
    // A sample kind the render step does not write: let SDL convert from float.
    SDL_CloseAudioDevice(device);
    device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    // Keeps kind_of() below from coming back empty, so its result can be dereferenced.
    have.format = AUDIO_F32SYS;
  }
  if (device == 0) {
    std::string text = fmt::format("SDL audio open: {}", SDL_GetError());
    quit_audio();
    return std::unexpected(std::move(text));
  }
  const SinkFormat format{static_cast<std::uint32_t>(have.freq), have.channels,
                          *kind_of(have.format)};
  return AudioOutput(device, format, false, have.samples);
}

std::uint32_t AudioOutput::queued_frames() const {
  // Stereo float has 8 bytes per frame, so 7,680 queued bytes count as 960 frames.
  const std::uint32_t frame_bytes = format_.channels * bytes_per_sample(format_.kind);
  if (device_ == 0 || frame_bytes == 0) return 0;
  return SDL_GetQueuedAudioSize(device_) / frame_bytes;
}

std::expected<void, std::string> AudioOutput::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  // SDL copies the bytes, so the caller may reuse its buffer at once. The queue is not compared
  // with buffer_frames_ here; keeping to that limit is up to the caller.
  if (SDL_QueueAudio(device_, bytes.data(), static_cast<Uint32>(bytes.size())) != 0) {
    return std::unexpected(fmt::format("SDL audio: {}", SDL_GetError()));
  }
  return {};
}

std::expected<void, std::string> AudioOutput::start() {
  // SDL_PauseAudioDevice returns nothing, so a lost device has to be detected first. A device that
  // is merely paused reports a different status and passes.
  if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
    return std::unexpected(fmt::format("SDL audio: {}", "the output device is gone"));
  }
  SDL_PauseAudioDevice(device_, 0);
  return {};
}

void AudioOutput::stop() { SDL_PauseAudioDevice(device_, 1); }

// Empties SDL's queue but not what the device has already taken, so a short tail may still be
// heard.
void AudioOutput::reset() { SDL_ClearQueuedAudio(device_); }

}  // namespace rk::platform
