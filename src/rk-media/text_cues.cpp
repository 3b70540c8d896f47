/*
 * Turns the packets of one subtitle stream into timed text. open() ties an input to the chosen
 * stream and its decoder in a State; next() reads until a packet of that stream decodes and hands
 * the subtitle, with its packet, to subtitle_to_cues. That computes one time span for the packet
 * and gives it to each text it keeps, ASS lines passing through ass_dialogue_text first. State's
 * packet is reused from read to read, so it is unreferenced before the loop goes on or cues are
 * returned.
 */
#include "rk-media/text_cues.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "rk-media/ff_input.h"
#include "rk-media/ff_support.h"
#include "rk-media/media_failure.h"
#include "rk-platform/utf8_text.h"
#include "rk-source/unicode_text.h"

namespace rk::media {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Skips `fields` comma-separated fields; the whole text when it has fewer commas.
std::string_view after_fields(std::string_view text, int fields) {
  // `at` stands just past the last comma found: skipping 2 fields of "a,b,c" moves it to 2, then
  // 4, and leaves "c". If the last comma ends the text, `at` equals the size and the result is
  // empty.
  std::size_t at = 0;
  for (int i = 0; i < fields; ++i) {
    const std::size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) return text;
    at = comma + 1;
  }
  return text.substr(at);
}

// The trimmed text serves the blank test alone; the cue keeps its own white space.
void append_cue(std::vector<TextCue>& cues, std::string text, nanoseconds start, nanoseconds end) {
  if (rk::platform::trim_white_space(text).empty()) return;
  cues.push_back({std::move(text), start, end});
}

}  // namespace

nanoseconds time_base_duration(std::int64_t count, int numerator, int denominator) {
  if (count <= 0 || denominator == 0) return nanoseconds(0);
  // Computed in double because the 64-bit product could overflow: 1500 units of 1/1000 give 1.5 s,
  // then 1.5e9 ns. Very large counts lose their last digits.
  const double seconds = static_cast<double>(numerator) * static_cast<double>(count) /
                         static_cast<double>(denominator);
  if (!std::isfinite(seconds) || seconds < 0) return nanoseconds(0);
  const double ns = std::round(seconds * 1e9);
  // The limit is 2^63, the first double an int64 cannot hold. Casting it would be undefined, so
  // such times saturate.
  if (ns >= 9.2233720368547758e18) return nanoseconds::max();
  return nanoseconds(static_cast<std::int64_t>(ns));
}

std::string ass_dialogue_text(std::string_view line) {
  // FFmpeg's event lines carry a read order and no times, which makes 8 fields before the text;
  // the file form has 9.
  int fields = 8;
  if (line.size() > 8 && line.starts_with("Dialogue:")) {
    line.remove_prefix(9);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    fields = 9;  // Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect
  }
  // Commas are counted from the front, so those inside the spoken text survive.
  const std::string_view text = after_fields(line, fields);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has no partner and is copied. The test also keeps the read of
    // text[i + 1] in range.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char next = text[i + 1];
    if (next == 'N' || next == 'n') {
      out.push_back('\n');
      ++i;
    } else if (next == 'h') {
      out += "\u00A0";
      ++i;
    } else {
      // Any other escape stays as it is, both characters: "\\N" is no line break.
      out.push_back('\\');
      out.push_back(next);
      // Both characters are consumed, so the second backslash of a pair cannot begin an escape
      // with the letter after it.
      ++i;
    }
  }
  return out;
}

std::vector<TextCue> subtitle_to_cues(const AVSubtitle& subtitle, const AVPacket& packet,
                                      int time_base_numerator, int time_base_denominator) {
  const std::int64_t time = packet.pts != AV_NOPTS_VALUE   ? packet.pts
                            : packet.dts != AV_NOPTS_VALUE ? packet.dts
                                                           : 0;
  const nanoseconds base = time_base_duration(time, time_base_numerator, time_base_denominator);
  const nanoseconds start = base + milliseconds(subtitle.start_display_time);
  nanoseconds end = start;
  // Both ends count from the packet's time. With a base of 2000 ms, a display start of 100 and no
  // display end, a duration of 500 gives 2100 to 2500 ms.
  if (subtitle.end_display_time != 0) {
    end = base + milliseconds(subtitle.end_display_time);
  } else if (packet.duration > 0) {
    end = base + time_base_duration(packet.duration, time_base_numerator, time_base_denominator);
  }
  std::vector<TextCue> cues;
  // With no usable rectangle the list stays empty, which next() still returns as a batch, distinct
  // from the end of the file.
  for (unsigned i = 0; i < subtitle.num_rects; ++i) {
    const AVSubtitleRect* rect = subtitle.rects[i];
    if (!rect) continue;
    switch (rect->type) {
      case SUBTITLE_NONE:
      case SUBTITLE_BITMAP:
        break;
      case SUBTITLE_TEXT:
        if (rect->text) append_cue(cues, rk::source::lossy_utf8(rect->text), start, end);
        break;
      // SUBTITLE_ASS lands here. A rectangle without its string is passed over.
      default:
        if (rect->ass) {
          append_cue(cues, ass_dialogue_text(rk::source::lossy_utf8(rect->ass)), start, end);
        }
        break;
    }
  }
  return cues;
}

// Owns what a reader needs between calls. The destructor body runs before the members go, so the
// packet and decoder are freed ahead of the input. Both free functions accept null, so a State
// abandoned halfway through open() is released too.
struct EmbeddedCueReader::State {
  explicit State(FfInput in) : input(std::move(in)) {}
  ~State() {
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
  }
  FfInput input;
  int stream = 0;
  AVRational time_base{0, 1};
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
};

EmbeddedCueReader::EmbeddedCueReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it. A
// moved-from reader holds no State, so next() must not be called on it.
EmbeddedCueReader::EmbeddedCueReader(EmbeddedCueReader&&) noexcept = default;
EmbeddedCueReader& EmbeddedCueReader::operator=(EmbeddedCueReader&&) noexcept = default;
EmbeddedCueReader::~EmbeddedCueReader() = default;

std::expected<EmbeddedCueReader, std::string> EmbeddedCueReader::open(
    const MediaSource& source, std::uint64_t stream_index,
    std::shared_ptr<std::atomic<bool>> stop) {
  auto input = open_ff_input(source);
  if (!input) return std::unexpected(input.error());
  input->interrupt().set_shared_cancel(std::move(stop));
  AVFormatContext* context = input->context();
  // The range test must come first, as it guards the array access. Passing it also means the index
  // fits the int in State.
  if (stream_index >= context->nb_streams ||
      context->streams[stream_index]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
    return std::unexpected(fmt::format("no subtitle stream {}", stream_index));
  }
  const AVStream* stream = context->streams[stream_index];
  // Tells the demuxer to drop the other streams' packets, so next() need not wade through picture
  // and sound.
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (i != stream_index) context->streams[i]->discard = AVDISCARD_ALL;
  }
  auto state = std::make_unique<State>(std::move(*input));
  state->stream = static_cast<int>(stream_index);
  state->time_base = stream->time_base;
  auto decoder = open_stream_decoder(*stream, AVMEDIA_TYPE_SUBTITLE);
  if (!decoder) {
    return std::unexpected("FFmpeg subtitle decoder: " + ffmpeg_message(decoder.error()));
  }
  state->decoder = *decoder;
  state->packet = av_packet_alloc();
  if (!state->packet)
    return std::unexpected("FFmpeg subtitle decoder: " + ffmpeg_message(AVERROR(ENOMEM)));
  return EmbeddedCueReader(std::move(state));
}

std::expected<std::optional<std::vector<TextCue>>, std::string> EmbeddedCueReader::next() {
  State& s = *state_;
  for (;;) {
    // Preset so that a stop noticed before the read reports the same error as one that interrupts
    // it.
    int r = AVERROR_EXIT;
    if (!s.input.interrupt().should_interrupt()) {
      ArmedDeadline armed(s.input.interrupt(), kReadDeadlineMs);
      r = av_read_frame(s.input.context(), s.packet);
    }
    if (r == AVERROR_EOF) return std::nullopt;
    // The retry passes the interrupt test again, so a stop can still end this loop.
    if (r == AVERROR(EAGAIN)) continue;
    if (r < 0) return std::unexpected(ffmpeg_error_text(r));
    if (s.packet->stream_index != s.stream) {
      av_packet_unref(s.packet);
      continue;
    }
    AVSubtitle subtitle{};
    int got = 0;
    const int used = avcodec_decode_subtitle2(s.decoder, &subtitle, &got, s.packet);
    if (used < 0 || !got) {
      av_packet_unref(s.packet);
      continue;
    }
    // The cues own their strings, but making them needs the rectangles and the packet's times, so
    // both are released afterwards.
    auto cues = subtitle_to_cues(subtitle, *s.packet, s.time_base.num, s.time_base.den);
    avsubtitle_free(&subtitle);
    av_packet_unref(s.packet);
    return std::optional(std::move(cues));
  }
}

}  // namespace rk::media
