/*
 * Wraps one libswresample context that takes and returns interleaved floats. create sets it up
 * with the same channel layout on both sides, and push feeds it block by block. The context
 * carries filter history from one push to the next, so blocks must arrive in stream order.
 */
#include "rk-media/rate_converter.h"

#include "rk-media/ffmpeg.h"
#include "rk-media/media_failure.h"

namespace rk::media {

struct RateConverter::State {
  ~State() { swr_free(&context); }
  SwrContext* context = nullptr;
};

RateConverter::RateConverter(std::unique_ptr<State> state, std::uint32_t from, std::uint32_t to,
                             std::uint16_t channels)
    : state_(std::move(state)), from_(from), to_(to), channels_(channels) {}
// Defaulted here, where State is complete, as unique_ptr needs the full type to delete it.
RateConverter::RateConverter(RateConverter&&) noexcept = default;
RateConverter& RateConverter::operator=(RateConverter&&) noexcept = default;
RateConverter::~RateConverter() = default;

std::expected<RateConverter, std::string> RateConverter::create(std::uint32_t from_rate,
                                                                std::uint32_t to_rate,
                                                                std::uint16_t channels) {
  // Owns the context from the start, so the error return below frees it as well.
  auto state = std::make_unique<State>();
  AVChannelLayout layout{};
  // Channels pass through unmixed: an unspecified layout of that count.
  av_channel_layout_default(&layout, channels);
  layout.order = AV_CHANNEL_ORDER_UNSPEC;
  int r = swr_alloc_set_opts2(&state->context, &layout, AV_SAMPLE_FMT_FLT,
                              static_cast<int>(to_rate), &layout, AV_SAMPLE_FMT_FLT,
                              static_cast<int>(from_rate), 0, nullptr);
  if (r >= 0) r = swr_init(state->context);
  av_channel_layout_uninit(&layout);
  if (r < 0) return std::unexpected(ffmpeg_error_text(r));
  return RateConverter(std::move(state), from_rate, to_rate, channels);
}

std::vector<float> RateConverter::push(std::span<const float> samples) {
  // Counts whole frames: 7 stereo samples make 3 frames, so callers pass multiples of the channel
  // count.
  const int in_frames = static_cast<int>(samples.size() / channels_);
  if (in_frames == 0) return {};
  // An upper bound that includes input still buffered in the context; the vector is cut to the
  // real count afterwards.
  const int room = swr_get_out_samples(state_->context, in_frames);
  if (room <= 0) return {};
  std::vector<float> out(static_cast<std::size_t>(room) * channels_);
  auto* target = reinterpret_cast<std::uint8_t*>(out.data());
  const auto* source = reinterpret_cast<const std::uint8_t*>(samples.data());
  const int made = swr_convert(state_->context, &target, room, &source,
                               in_frames);
  // A negative result is an error and gives an empty block, the same as when nothing is ready yet.
  out.resize(made > 0 ? static_cast<std::size_t>(made) * channels_ : 0);
  return out;
}

}  // namespace rk::media
