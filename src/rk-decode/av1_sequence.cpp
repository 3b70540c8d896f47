/*
 * Turns the AV1 samples of an AVIF image sequence into RGBA frames with delays, either all at once
 * or one by one through a reader. In both cases the track's config goes to dav1d first, then the
 * samples in order, and at the end the decoder is drained of what it still holds. Pictures are
 * checked, converted, fitted to the wanted size and appended to the AvisDecodeState that the steps
 * share. Samples are sent with their index as timestamp, and that index later finds the picture's
 * duration in the track.
 */
#include "rk-decode/av1_sequence.h"

#include <fmt/format.h>

#include <cstring>

#include "rk-decode/fit_within.h"
#include "rk-platform/utf8_text.h"

namespace rk::decode {
namespace {

using std::chrono::nanoseconds;

// Returns a bare std::unexpected, so one helper serves functions with different value types.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

struct Av1DataFree {
  void operator()(Dav1dData* data) const { dav1d_shim_data_free(data); }
};

// True once the byte cap has set done or the list has reached the frame cap. In AvisReader the
// list is only a queue, so there the total is counted separately in given_.
bool frames_full(const AvisDecodeState& state) {
  return state.done || state.frames.size() >= kMaxAnimationFrames;
}

// Owns the context and closes it on destruction. Copying is deleted because two owners would close
// it twice.
class Dav1dDecoder final : public Av1Decoder {
 public:
  explicit Dav1dDecoder(Dav1dContext* context) : context_(context) {}
  ~Dav1dDecoder() override { dav1d_shim_close(context_); }
  Dav1dDecoder(const Dav1dDecoder&) = delete;
  Dav1dDecoder& operator=(const Dav1dDecoder&) = delete;

  int send(Dav1dData* data) override { return dav1d_shim_send(context_, data); }
  int get_picture(Dav1dPicture* picture) override {
    return dav1d_shim_get_picture(context_, picture);
  }

 private:
  Dav1dContext* context_;
};

}  // namespace

std::string dav1d_version_mismatch_text(const char* linked_version) {
  // A null pointer must not reach the string_view constructor, which would read through it.
  const std::string_view version = linked_version ? linked_version : "";
  return fmt::format(
      "dav1d version mismatch (linked {}): this build uses the dav1d interface of API major "
      "6 or 7; install such a libdav1d and rebuild",
      platform::is_valid_utf8(version) ? version : "<non-utf8>");
}

// Sends one sample and collects the pictures that come out, alternating until the data is used up
// or the state is full. The index travels as the timestamp; the config uses -1, which
// avis_frame_delay treats as no sample of its own. Success does not mean that a frame was added,
// since the decoder may hold pictures back.
std::expected<void, std::string> feed_av1_sample(Av1Decoder& decoder,
                                                 std::span<const std::uint8_t> sample,
                                                 std::int64_t index,
                                                 const std::atomic<bool>& cancel,
                                                 AvisDecodeState& state) {
  const std::unique_ptr<Dav1dData, Av1DataFree> data(
      dav1d_shim_data_new(sample.data(), sample.size(), index));
  if (!data) return fail("dav1d_data_wrap failed");
  // Counts sends in a row that neither consumed data nor yielded a picture; progress sets it back
  // to 0.
  int stalled = 0;
  while (dav1d_shim_data_remaining(data.get()) > 0 && !frames_full(state)) {
    if (cancel.load(std::memory_order_relaxed)) return fail("cancelled");
    const std::size_t before = dav1d_shim_data_remaining(data.get());
    const int code = decoder.send(data.get());
    // "Again" is no failure: the decoder wants its finished pictures fetched before it takes more,
    // which the loop below does before the send is repeated.
    if (code != 0 && !dav1d_shim_is_again(code)) {
      return fail(fmt::format("dav1d_send_data failed ({})", code));
    }
    bool picture_came = false;
    while (true) {
      auto picture = take_av1_picture(decoder);
      if (!picture) return std::unexpected(std::move(picture.error()));
      if (!*picture) break;
      picture_came = true;
      if (auto kept = av1_picture_to_frame(state, std::move(**picture)); !kept) return kept;
      // Full counts as success, and the unsent rest of the sample is released with data.
      if (frames_full(state)) return {};
    }
    // A decoder that keeps refusing the data without giving anything back would hold this
    // thread forever.
    if (picture_came || dav1d_shim_data_remaining(data.get()) != before) {
      stalled = 0;
    } else if (++stalled > kMaxStalledSends) {
      return fail("dav1d made no progress");
    }
  }
  return {};
}

// Has three outcomes: a picture, an empty optional when the decoder has none ready, or an error.
// While samples are being fed, empty means that more data is needed; during the final drain it
// means the end.
std::expected<std::optional<Av1Picture>, std::string> take_av1_picture(Av1Decoder& decoder) {
  Av1Picture picture(dav1d_shim_picture_new());
  if (!picture) return fail("dav1d picture alloc failed");
  const int code = decoder.get_picture(picture.get());
  if (code == 0) return std::optional<Av1Picture>(std::move(picture));
  if (dav1d_shim_is_again(code)) return std::optional<Av1Picture>();
  return fail(fmt::format("dav1d_get_picture failed ({})", code));
}

// Describes one plane inside the picture's own memory, so the result is valid only while the
// picture is held. A stride of 2048 over 1080 rows gives a plane of 2211840 bytes.
std::expected<YuvPlane, std::string> av1_plane(const Dav1dPicture* picture, int index,
                                               ChromaLayout layout, std::uint32_t height) {
  const std::uint8_t* data = dav1d_shim_picture_plane(picture, index);
  if (!data) return fail("missing avis plane");
  const std::ptrdiff_t stride = dav1d_shim_picture_stride(picture, index > 0);
  // The stride is signed, and a negative one would turn into a huge value in the unsigned cast
  // below.
  if (stride < 1) return fail("negative avis plane stride");
  const std::uint64_t rows = yuv_plane_rows(layout, index, height);
  const auto row_step = static_cast<std::uint64_t>(stride);
  // Tested by division because the product itself could wrap; the check on rows avoids dividing by
  // 0.
  if (rows != 0 && row_step > UINT64_MAX / rows) return fail("avis plane size overflow");
  return YuvPlane{data, row_step * rows, row_step};
}

// Takes ownership of the picture, validates it, converts it to RGBA and hands it to
// append_avis_frame. Colour settings of the container take precedence over those in the AV1
// sequence header.
std::expected<void, std::string> av1_picture_to_frame(AvisDecodeState& state, Av1Picture picture) {
  const Dav1dPicture* p = picture.get();
  const AvisTrack& track = state.track;
  // A full-range value of 2 marks a track without container colour information. Only then is the
  // stream's transfer code consulted, and codes 16 and 18 are refused as HDR.
  const bool has_nclx = track.nclx_full_range != 2;
  if (!has_nclx) {
    const int transfer = dav1d_shim_sequence_transfer(p);
    if (transfer == 16 || transfer == 18) return fail("hdr avis (seq header)");
  }
  const int w = dav1d_shim_picture_width(p);
  const int h = dav1d_shim_picture_height(p);
  if (w <= 0 || h <= 0) return fail("empty avis picture");
  // Both sides are known to be positive by now, so the casts keep their values and the 64-bit
  // product cannot overflow.
  if (std::uint64_t(w) * std::uint64_t(h) > kMaxAv1PicturePixels) {
    return fail("avis frame too large");
  }
  const int bits = dav1d_shim_picture_bpc(p);
  if (bits != 8 && bits != 10 && bits != 12) return fail(fmt::format("avis bpc {}", bits));
  const int layout_code = dav1d_shim_picture_layout(p);
  // Must come before the cast, so that a code outside 0 to 3 never becomes a ChromaLayout.
  if (layout_code < 0 || layout_code > 3) return fail(fmt::format("avis layout {}", layout_code));
  const auto layout = static_cast<ChromaLayout>(layout_code);

  const int matrix_code = has_nclx ? track.nclx_matrix : dav1d_shim_sequence_matrix(p);
  const bool full_range =
      has_nclx ? track.nclx_full_range == 1 : dav1d_shim_sequence_colour_range(p) != 0;
  const auto matrix = yuv_matrix(matrix_code);
  if (!matrix) return fail(fmt::format("avis matrix coefficients {} unsupported", matrix_code));

  YuvPicture yuv{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), bits, layout, {}};
  // I400 has no chroma, so only plane 0 is looked up; asking for the others would end in the
  // missing plane error.
  const int planes = layout == ChromaLayout::I400 ? 1 : 3;
  for (int i = 0; i < planes; ++i) {
    auto plane = av1_plane(p, i, layout, yuv.height);
    if (!plane) return std::unexpected(std::move(plane.error()));
    yuv.planes[i] = *plane;
  }
  auto rgba = yuv_to_rgba(yuv, *matrix, full_range);
  if (!rgba) return std::unexpected(std::move(rgba.error()));
  // Read now because p dangles after the reset below, as do the pointers in yuv.planes. Only the
  // plain numbers in yuv are used after that.
  const std::int64_t timestamp = dav1d_shim_picture_timestamp(p);
  picture.reset();  // dav1d may reuse the picture's memory while the frame is fitted
  return append_avis_frame(state, std::move(*rgba), yuv.width, yuv.height, timestamp);
}

// Fits the frame, compares its size with the first one and stores it if the byte budget allows.
// Running out of budget is reported as success with state.done set, so callers must look at
// frames_full to know when to stop.
std::expected<void, std::string> append_avis_frame(AvisDecodeState& state, PixelBuffer pixels,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::int64_t timestamp) {
  RgbaPixels frame{std::move(pixels), width, height};
  if (state.max_size) {
    auto fitted = fit_within(std::move(frame.pixels), width, height, state.max_size->width,
                             state.max_size->height, AlphaHint::Opaque);
    if (!fitted) return std::unexpected(std::move(fitted.error()));
    frame = std::move(*fitted);
  }
  const ImageSize size{frame.width, frame.height};
  // Compared after fitting, so it is the final sizes that have to agree, not those of the decoded
  // pictures.
  if (!state.first_size) state.first_size = size;
  if (size != *state.first_size) return fail("avis render size changed mid-sequence");
  const std::uint64_t bytes = pixel_buffer_footprint(frame.pixels.size());
  // A frame that lands exactly on the cap is still kept. If already the first one exceeds it, the
  // list stays empty and decode_avis_frames reports that no frames were decoded.
  if (state.total_bytes + bytes > state.max_bytes) {
    state.done = true;
    return {};
  }
  state.total_bytes += bytes;
  state.frames.push_back(AnimationFrame{std::move(frame.pixels),
                                        avis_frame_delay(state.track, timestamp), frame.width,
                                        frame.height});
  return {};
}

// Looks up the sample's duration by timestamp, falling back to the first sample's when the
// timestamp is out of range. For instance, 1001 units at a timescale of 30000 give 33366666 ns.
nanoseconds avis_frame_delay(const AvisTrack& track, std::int64_t timestamp) {
  const auto& samples = track.samples;
  std::uint64_t duration = 0;
  if (timestamp >= 0 && static_cast<std::uint64_t>(timestamp) < samples.size()) {
    duration = samples[static_cast<std::size_t>(timestamp)].duration;
  } else if (!samples.empty()) {
    duration = samples.front().duration;
  }
  // A timescale of 0 is raised to 1 to avoid dividing by zero.
  const std::uint64_t timescale = std::max<std::uint32_t>(track.timescale, 1);
  // Durations of two seconds or more get the maximum. This also bounds the product below: a
  // duration under 2^33 times 10^9 stays within 63 bits.
  if (duration >= 2 * timescale) return kMaxAvisDelay;
  const nanoseconds delay(static_cast<nanoseconds::rep>(duration * 1'000'000'000 / timescale));
  // Covers a duration of 0 as well, which would otherwise give a frame no time on screen.
  if (delay < std::chrono::milliseconds(1)) return std::chrono::milliseconds(100);
  return delay;
}

// Decodes the whole sequence into memory until the samples end or a cap is reached. The track must
// have been parsed from these same bytes, because subspan does not check the sample offsets
// itself.
std::expected<Animation, std::string> decode_avis_frames(Av1Decoder& decoder,
                                                         std::span<const std::uint8_t> bytes,
                                                         const AvisTrack& track,
                                                         std::optional<ImageSize> max_size,
                                                         const std::atomic<bool>& cancel) {
  AvisDecodeState state(track);
  state.max_size = max_size;
  if (!track.config.empty()) {
    if (auto fed = feed_av1_sample(decoder, track.config, -1, cancel, state); !fed) {
      return std::unexpected(std::move(fed.error()));
    }
  }
  for (std::size_t i = 0; i < track.samples.size() && !frames_full(state); ++i) {
    if (cancel.load(std::memory_order_relaxed)) return fail("cancelled");
    const AvisSample& sample = track.samples[i];
    auto fed = feed_av1_sample(decoder, bytes.subspan(sample.offset, sample.size),
                               static_cast<std::int64_t>(i), cancel, state);
    if (!fed) return std::unexpected(std::move(fed.error()));
  }
  // With the samples sent, the decoder may still hold finished pictures; without this drain the
  // last frames could be lost.
  while (!frames_full(state)) {
    if (cancel.load(std::memory_order_relaxed)) return fail("cancelled");
    auto picture = take_av1_picture(decoder);
    if (!picture) return std::unexpected(std::move(picture.error()));
    if (!*picture) break;
    if (auto kept = av1_picture_to_frame(state, std::move(**picture)); !kept) {
      return std::unexpected(std::move(kept.error()));
    }
  }
  if (state.frames.empty()) return fail("avis decoded no frames");

  Animation animation;
  animation.width = state.frames.front().width;
  animation.height = state.frames.front().height;
  animation.frames = std::move(state.frames);
  animation.format_label = "AVIF";
  animation.colour = track.colour.value_or(ColourTransform::identity());
  animation.loop_count = 0;
  // A run stopped by the byte cap counts as truncated, just like a track that was already cut when
  // it was parsed.
  animation.truncated = track.truncated || state.done;
  animation.kind = AnimationKind::Avis;
  return animation;
}

namespace {

// The track read again and a decoder opened for it.
std::expected<std::pair<AvisTrack, Dav1dContext*>, std::string> open_sequence(
    std::span<const std::uint8_t> bytes) {
  auto track = parse_avis_track(bytes);
  if (!track) return fail("avis probe: " + track.error());
  if (!dav1d_shim_version_ok()) return fail(dav1d_version_mismatch_text(dav1d_shim_version()));
  Dav1dContext* context = dav1d_shim_open(4, 1);
  if (!context) return fail("dav1d_open failed");
  return std::pair{std::move(*track), context};
}

// The decode loop of decode_avis_frames turned inside out: the state's frame list is a queue of
// the pictures converted so far, refilled from the next sample (then the decoder's drain) when
// it runs empty. The byte cap is the caller's.
class AvisReader final : public AnimationReader {
 public:
  AvisReader(std::span<const std::uint8_t> bytes, AvisTrack track, Dav1dContext* context,
             std::optional<ImageSize> max_size)
      : bytes_(bytes), track_(std::move(track)), decoder_(context), state_(track_) {
    state_.max_size = max_size;
    // Keeps append_avis_frame from ever setting done, so the reader does not stop on memory
    // grounds.
    state_.max_bytes = UINT64_MAX;
  }

  std::expected<std::optional<AnimationFrame>, std::string> next_frame() override {
    // A refill may add no frame, as with the config or a picture held back, so it is repeated
    // until a frame arrives or the decoder is drained.
    while (state_.frames.empty()) {
      if (given_ >= kMaxAnimationFrames) return std::nullopt;
      if (auto refilled = refill(); !refilled) return std::unexpected(std::move(refilled.error()));
      if (drained_) return std::nullopt;
    }
    AnimationFrame frame = std::move(state_.frames.front());
    state_.frames.erase(state_.frames.begin());
    ++given_;
    return frame;
  }

  // Skipping still decodes the frame, because later AV1 pictures may be predicted from it. It also
  // counts towards the frame cap.
  std::expected<bool, std::string> skip_frame() override {
    auto frame = next_frame();
    if (!frame) return std::unexpected(std::move(frame.error()));
    return frame->has_value();
  }

 private:
  // Does one step per call: first the config, then one sample at a time, then one drained picture
  // at a time. The config flag and the sample index advance before feeding, so a failed step is
  // not repeated.
  std::expected<void, std::string> refill() {
    if (!config_fed_) {
      config_fed_ = true;
      if (track_.config.empty()) return {};
      return feed_av1_sample(decoder_, track_.config, -1, never_, state_);
    }
    if (next_sample_ < track_.samples.size()) {
      const AvisSample& sample = track_.samples[next_sample_];
      const auto index = static_cast<std::int64_t>(next_sample_++);
      return feed_av1_sample(decoder_, bytes_.subspan(sample.offset, sample.size), index, never_,
                             state_);
    }
    auto picture = take_av1_picture(decoder_);
    if (!picture) return std::unexpected(std::move(picture.error()));
    if (!*picture) {
      drained_ = true;
      return {};
    }
    return av1_picture_to_frame(state_, std::move(**picture));
  }

  // Borrowed, so the file's bytes must stay alive as long as the reader.
  std::span<const std::uint8_t> bytes_;
  AvisTrack track_;
  Dav1dDecoder decoder_;
  AvisDecodeState state_;  // borrows track_
  // feed_av1_sample requires a cancel flag and this reader offers no cancelling, so it passes one
  // that stays false.
  const std::atomic<bool> never_{false};
  std::size_t next_sample_ = 0;
  std::size_t given_ = 0;
  bool config_fed_ = false;
  bool drained_ = false;
};

}  // namespace

std::expected<Animation, std::string> decode_avis_animation(std::span<const std::uint8_t> bytes,
                                                            std::optional<ImageSize> max_size,
                                                            const std::atomic<bool>& cancel) {
  auto opened = open_sequence(bytes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Takes over the context at once, so it is closed on each return path.
  Dav1dDecoder decoder(opened->second);
  return decode_avis_frames(decoder, bytes, opened->first, max_size, cancel);
}

// Builds the table from the container alone, without opening a decoder. Sample i is taken as frame
// i, which gives the delay that a picture stamped with index i gets when decoded.
std::expected<FrameTable, std::string> read_avis_table(std::span<const std::uint8_t> bytes) {
  auto track = parse_avis_track(bytes);
  if (!track) return fail("avis probe: " + track.error());
  FrameTable table;
  table.canvas = {track->width, track->height};
  table.more = track->truncated;
  table.colour = track->colour.value_or(ColourTransform::identity());
  for (std::size_t i = 0; i < track->samples.size() && i < kMaxAnimationFrames; ++i) {
    table.delays.push_back(avis_frame_delay(*track, static_cast<std::int64_t>(i)));
  }
  return table;
}

// The reader keeps a view of bytes rather than a copy, so the caller must hold them until the
// reader is destroyed.
std::expected<std::unique_ptr<AnimationReader>, std::string> open_avis_reader(
    std::span<const std::uint8_t> bytes, std::optional<ImageSize> max_size) {
  auto opened = open_sequence(bytes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::make_unique<AvisReader>(bytes, std::move(opened->first), opened->second, max_size);
}

}  // namespace rk::decode
