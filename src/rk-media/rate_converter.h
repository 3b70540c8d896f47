#pragma once
// Changes the rate of interleaved 32-bit float sound (libswresample), channel count unchanged:
// for an output that plays at another rate than the stream's, so the sound is never played too
// fast or too slow.
//
//   auto convert = RateConverter::create(44'100, 48'000, 2);
//   std::vector<float> out = convert->push(block);   // whatever is ready at the new rate
//
// One thread uses a converter at a time. A seek or track switch starts a new one.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rk::media {

class RateConverter {
 public:
  // Error "FFmpeg: {}" with libswresample's text.
  static std::expected<RateConverter, std::string> create(std::uint32_t from_rate,
                                                          std::uint32_t to_rate,
                                                          std::uint16_t channels);
  RateConverter(RateConverter&&) noexcept;
  RateConverter& operator=(RateConverter&&) noexcept;
  ~RateConverter();

  // Samples in at the source rate; the frames ready at the target rate out (a few are held back
  // for the filter until more arrive).
  std::vector<float> push(std::span<const float> samples);

  std::uint32_t from_rate() const { return from_; }
  std::uint32_t to_rate() const { return to_; }

  struct State;

 private:
  RateConverter(std::unique_ptr<State> state, std::uint32_t from, std::uint32_t to,
                std::uint16_t channels);
  std::unique_ptr<State> state_;
  std::uint32_t from_ = 0;
  std::uint32_t to_ = 0;
  std::uint16_t channels_ = 0;
};

}  // namespace rk::media
