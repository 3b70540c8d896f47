#pragma once
// Decoded audio frames as interleaved 32-bit floats, and the fold of many channels into two.
// Pure functions, for the FFmpeg sound readers.

#include <expected>
#include <span>
#include <string>
#include <vector>

struct AVFrame;

namespace rk::media {

// Appends the frame's samples for `channels` channels (U8, S16, S32 and float, packed or
// planar) in sample order. A value the frame does not hold reads as 0.0. Other formats fail with
// their kind and layout: "F64(Packed)", "I64(Planar)", "None".
std::expected<void, std::string> ff_samples_to_pcm(const AVFrame& frame, unsigned channels,
                                                   std::vector<float>& out);

// FFmpeg's sample format (an AVSampleFormat) in the words of that error.
std::string sample_format_text(int format);

// Folds each whole sample frame of `channels` interleaved values into a stereo pair: channel 0
// to the left, 1 to the right, 2 to both at x 0.70710677, 3 to both at x 0.5, the even ones from
// 4 to the left and the odd ones to the right at x 0.70710677; both sums x 0.34314573, clamped to
// -1 .. 1. Values left over that fill no whole sample frame are dropped.
void downmix_to_stereo(std::span<const float> interleaved, unsigned channels,
                       std::vector<float>& out);

}  // namespace rk::media
