#pragma once
// Internal to rk-decode: the AVIF image sequence branch of decode_animation. The track's AV1
// samples go to dav1d in place (wrapped, not copied), each with its index as the timestamp its
// picture comes back with; every picture is converted to RGBA8, fitted to the box and kept
// with its sample's duration. Runs on the calling thread, which reads the cancel flag before
// each sample, each send and each drained picture; dav1d runs its own threads inside its
// context.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rk-decode/animation.h"
#include "rk-decode/animation_frames.h"
#include "rk-decode/animation_stream.h"
#include "rk-decode/avis_track.h"
#include "rk-decode/dav1d_shim.h"
#include "rk-decode/yuv_to_rgba.h"

namespace rk::decode {

// Sends that may in a row neither consume data nor give a picture.
inline constexpr int kMaxStalledSends = 64;
// The longest a frame of a sequence is shown.
inline constexpr std::chrono::nanoseconds kMaxAvisDelay = std::chrono::seconds(2);

struct AvisDecodeState {
  explicit AvisDecodeState(const AvisTrack& t) : track(t) {}

  std::vector<AnimationFrame> frames;
  const AvisTrack& track;
  std::uint64_t total_bytes = 0;  // pixel bytes kept so far
  std::optional<ImageSize> max_size;
  std::optional<ImageSize> first_size;  // the first kept frame's size, after fitting
  bool done = false;                    // the byte cap was reached
  std::uint64_t max_bytes = kMaxAnimationBytes;
};

// The AV1 decoder as the sequence decode drives it: dav1d through the shim, or a stand-in.
class Av1Decoder {
 public:
  virtual ~Av1Decoder() = default;
  // dav1d_send_data's code: 0, the "try again" code or an error.
  virtual int send(Dav1dData* data) = 0;
  // dav1d_get_picture's code.
  virtual int get_picture(Dav1dPicture* picture) = 0;
};

struct Av1PictureFree {
  void operator()(Dav1dPicture* picture) const { dav1d_shim_picture_free(picture); }
};
using Av1Picture = std::unique_ptr<Dav1dPicture, Av1PictureFree>;

// Hands one sample (or, with index -1, the configuration) to the decoder until it is consumed,
// converting the pictures that come out on the way.
std::expected<void, std::string> feed_av1_sample(Av1Decoder& decoder,
                                                 std::span<const std::uint8_t> sample,
                                                 std::int64_t index,
                                                 const std::atomic<bool>& cancel,
                                                 AvisDecodeState& state);

// A ready picture; none when the decoder has none ready.
std::expected<std::optional<Av1Picture>, std::string> take_av1_picture(Av1Decoder& decoder);

// Converts, fits and keeps the picture (or sets done at the byte cap); releases it always.
std::expected<void, std::string> av1_picture_to_frame(AvisDecodeState& state, Av1Picture picture);

// A plane of the picture with its readable length: stride x rows.
std::expected<YuvPlane, std::string> av1_plane(const Dav1dPicture* picture, int index,
                                               ChromaLayout layout, std::uint32_t height);

// Keeps converted pixels as the next frame: fitted into the box, of the first frame's size,
// within the byte cap, shown for the duration of the sample given by timestamp.
std::expected<void, std::string> append_avis_frame(AvisDecodeState& state, PixelBuffer pixels,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::int64_t timestamp);

// The duration of the sample with that index (the first sample's for any other), at most 2 s;
// 100 ms when it rounds down to 0 ms.
std::chrono::nanoseconds avis_frame_delay(const AvisTrack& track, std::int64_t timestamp);

// Feeds the configuration and every sample, drains the decoder and builds the Animation.
std::expected<Animation, std::string> decode_avis_frames(Av1Decoder& decoder,
                                                         std::span<const std::uint8_t> bytes,
                                                         const AvisTrack& track,
                                                         std::optional<ImageSize> max_size,
                                                         const std::atomic<bool>& cancel);

// The whole branch: the track read again ("avis probe: {}"), dav1d's version checked and a
// decoder opened, then decode_avis_frames.
std::expected<Animation, std::string> decode_avis_animation(std::span<const std::uint8_t> bytes,
                                                            std::optional<ImageSize> max_size,
                                                            const std::atomic<bool>& cancel);

// The frame table of the sequence: its samples' durations and the size its sample entry states.
std::expected<FrameTable, std::string> read_avis_table(std::span<const std::uint8_t> bytes);

// A reader of the sequence's frames in decoding order: each sample fed when the decoder has no
// picture ready, its pictures converted and fitted as the whole decode does.
std::expected<std::unique_ptr<AnimationReader>, std::string> open_avis_reader(
    std::span<const std::uint8_t> bytes, std::optional<ImageSize> max_size);

// The refusal of a dav1d whose interface we were not written for.
std::string dav1d_version_mismatch_text(const char* linked_version);

}  // namespace rk::decode
