#pragma once
// Text subtitle streams inside a video (SubRip, ASS / SSA, WebVTT, mov_text, ...) as timed plain
// text: each decoded subtitle of a packet becomes cues; bitmap subtitles give none. The cue
// reader walks one stream of a file packet by packet for the subtitle engine's extraction thread.
//
//   auto cues = EmbeddedCueReader::open(path, stream_index, stop_flag);
//   while (auto batch = cues->next(); batch && *batch) { ... }   // none: the end
//
// One thread owns a reader; each packet read runs under a 10 s watchdog and stops when the
// shared flag is set.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rk-media/media_source.h"

struct AVSubtitle;
struct AVPacket;

namespace rk::media {

struct TextCue {
  std::string text;                   // UTF-8, as it came (not trimmed)
  std::chrono::nanoseconds start{0};  // from the start of the stream's time line
  std::chrono::nanoseconds end{0};
  bool operator==(const TextCue&) const = default;
};

// A count of time-base units (numerator / denominator seconds each) as a duration; a count at
// or below 0, a denominator of 0 or a result that is not a finite, non-negative time gives 0.
std::chrono::nanoseconds time_base_duration(std::int64_t count, int numerator, int denominator);

// The text of one ASS event line as FFmpeg's decoders give it: after its 8 leading fields (9
// for a line that still starts with "Dialogue:"), with \N and \n as line breaks and \h as a
// no-break space; override blocks in braces stay.
std::string ass_dialogue_text(std::string_view line);

// The cues of one decoded subtitle, all with the packet's times: start = the packet's time plus
// start_display_time, end = its time plus end_display_time, or plus the packet's duration, or
// the start.
std::vector<TextCue> subtitle_to_cues(const AVSubtitle& subtitle, const AVPacket& packet,
                                      int time_base_numerator, int time_base_denominator);

class EmbeddedCueReader {
 public:
  // The error is open_ff_input's text, "no subtitle stream {}" or "FFmpeg subtitle decoder: {}".
  static std::expected<EmbeddedCueReader, std::string> open(
      const MediaSource& source, std::uint64_t stream_index,
      std::shared_ptr<std::atomic<bool>> stop);

  EmbeddedCueReader(EmbeddedCueReader&&) noexcept;
  EmbeddedCueReader& operator=(EmbeddedCueReader&&) noexcept;
  ~EmbeddedCueReader();

  // The cues of the stream's next decoded subtitle (possibly none for a picture subtitle); none
  // at the end of the file. Packets the decoder refuses are passed over; a failed read (a stop
  // or the watchdog too) is FFmpeg's text.
  std::expected<std::optional<std::vector<TextCue>>, std::string> next();

  struct State;

 private:
  explicit EmbeddedCueReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::media
