// Drawing the showing cues and placing the picture (SubtitleEngine::draw_at).

#include "rk-app-core/subtitles/subtitle_picture.h"

#include <fmt/format.h>

#include <cmath>

#include "rk-app-core/subtitles/subtitle_engine.h"
#include "rk-app-core/subtitles/subtitle_params.h"

namespace rk::app {

std::vector<std::string> active_cue_lines(const CueList& cues, std::chrono::nanoseconds playhead) {
  std::vector<std::string> lines;
  std::vector<const SubtitleCue*> shown;
  for (const SubtitleCue& cue : cues) {
    if (cue.start > playhead) break;  // sorted by start: nothing later shows
    // The end is exclusive: a cue from 0.5 s to 2.5 s is gone at exactly 2.5 s. The scan goes on,
    // since a later cue may still show.
    if (!(playhead < cue.end)) continue;
    bool duplicate = false;
    for (const SubtitleCue* s : shown) duplicate = duplicate || s->lines == cue.lines;
    if (duplicate) continue;
    shown.push_back(&cue);
    lines.insert(lines.end(), cue.lines.begin(), cue.lines.end());
  }
  return lines;
}

std::string trace_lines(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += fmt::format("{}\"{}\"", i ? ", " : "", lines[i]);
  }
  return out + "]";
}

std::string trace_duration(std::chrono::nanoseconds d) {
  const auto ns = d.count();
  const auto with_unit = [](long long whole, long long fraction, int digits, const char* unit) {
    // The zero padding keeps the fraction's place value: 1,050,000 ns has the fraction 50,000,
    // padded to "050000" and trimmed to "05", giving 1.05ms; unpadded it would read 1.5ms.
    std::string frac = fmt::format("{:0{}}", fraction, digits);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return fmt::format("{}{}{}{}", whole, frac.empty() ? "" : ".", frac, unit);
  };
  if (ns >= 1'000'000'000) return with_unit(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_unit(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return with_unit(ns / 1'000, ns % 1'000, 3, "µs");
  // Negative durations fail every test above and print here as plain nanoseconds.
  return fmt::format("{}ns", ns);
}

std::string trace_float(float v) {
  std::string s = fmt::format("{}", v);
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string trace_rect(const Rect& r) {
  return fmt::format("Rect {{ x: {}, y: {}, w: {}, h: {} }}", trace_float(r.x), trace_float(r.y),
                     trace_float(r.w), trace_float(r.h));
}

namespace {

// The smaller or larger of two values; an operand that is not a number gives the other.
float smaller(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float larger(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// The most lines whose text block and the pad above it fit in `room` pixels: at least one, so a
// cue always shows its start.
std::uint32_t lines_that_fit(float room, const rk::hud::SubtitleParams& params) {
  const double line = rk::hud::subtitle_line_height(params);
  const double block = double(room) - rk::hud::subtitle_pad_px(params);
  // Written as a negated comparison so that a room that is not a number also gives one line.
  if (!(block >= 2 * line)) return 1;
  // The cap is applied before the cast, so a tiny line height cannot push the quotient out of the
  // integer's range. The loop below then allows for the block's height being rounded up to whole
  // pixels: with lines of 50.4 in a block of 100.9, two lines need 101, so one is left.
  auto n = static_cast<std::uint32_t>(std::min(std::floor(block / line), 1e6));
  while (n > 1 && std::ceil(line * n) > block) --n;
  return n;
}

}  // namespace

// Works in physical pixels up to the final division by scale. The result says whether the picture
// generation moved during this call, which is how a caller learns that the picture or its position
// must be handed on again; an unchanged frame returns false.
bool SubtitleEngine::draw_at(std::chrono::nanoseconds playhead, float window_w, float window_h,
                             Rect video_rect, float top_inset, float bottom_inset, float scale) {
  const std::uint64_t generation_at_start = picture_generation_;
  if (!choice.on && !choice.always_forced) {
    drop_picture();
    return picture_generation_ != generation_at_start;
  }
  if (!cues_ || !rasterizer_) {
    if (trace_) {
      trace(fmt::format("waiting: cues={} rasterizer={}", cues_.has_value(),
                        rasterizer_.has_value()));
    }
    drop_picture();
    return picture_generation_ != generation_at_start;
  }
  const std::vector<std::string> lines = active_cue_lines(*cues_, playhead);
  if (lines.empty()) {
    drop_picture();
    return picture_generation_ != generation_at_start;
  }
  // Where the text block's lower edge goes: above the video's bottom edge by the style's margin,
  // and clear of the window's bottom and of the inset kept there.
  const float margin = style.vertical_offset_pct * window_h;
  float bottom = video_rect.y + video_rect.h - margin;
  // Applies to a positive margin alone, so a negative one can lower the text into the bar below
  // the video. With a window 720 high, a video ending at 660 and a margin of 36, the edge is
  // min(624, 684) = 624.
  if (margin > 0) bottom = smaller(bottom, window_h - margin);
  if (bottom_inset > 0) bottom = smaller(bottom, window_h - bottom_inset);
  rk::hud::SubtitleParams params = subtitle_render_params(style, window_w, window_h);
  // The line limit depends on the edge just found, so it is set after the style's parameters and
  // before rendering. The room runs from the top inset down to that edge.
  params.max_lines = lines_that_fit(smaller(bottom, window_h) - larger(top_inset, 0), params);
  const rk::hud::SubtitleBitmap* bitmap = render_subtitle_lines(*rasterizer_, lines, params);
  if (!bitmap) {
    if (trace_) trace(fmt::format("the rasterizer drew nothing for {}", trace_lines(lines)));
    drop_picture();
    return picture_generation_ != generation_at_start;
  }
  // Compared by content, so drawing the same cue again on the next frame leaves the generation
  // alone.
  if (!picture_ || *picture_ != *bitmap) {
    picture_ = *bitmap;
    raise_generation();
    if (trace_) {
      trace(fmt::format("drew {}x{} at {}: {}", bitmap->width, bitmap->height,
                        trace_duration(playhead), trace_lines(lines)));
    }
  }

  const float W = static_cast<float>(bitmap->width), H = static_cast<float>(bitmap->height);
  const float P = static_cast<float>(bitmap->pad);
  // The pad is held to half the bitmap's smaller side, which keeps the content height from going
  // negative.
  const float p = smaller(smaller(larger(P, 0), H / 2), W / 2);
  const float content = larger(H - 2 * p, 0);
  // The edge is never less than the content height, so a block too tall for the window loses its
  // end rather than its start. Just the pad may then lie above the window's top.
  bottom = larger(smaller(bottom, window_h), content);
  const float x = larger((window_w - W) / 2, 0);
  const float y = bottom - content - p;
  const float s = scale > 0.01f ? scale : 0.01f;
  // A 400x60 bitmap with pad 6 in a 1280-wide window, its edge at 690, has content 48 and lands at
  // (440, 636); at scale 2 that is stored as (220, 318, 200, 30).
  const Rect placed{x / s, y / s, W / s, H / s};
  if (!position_ || *position_ != placed) {
    const bool raised = picture_generation_ != generation_at_start;
    position_ = placed;
    if (trace_) {
      trace(fmt::format("placed at {} pts (video {} px, viewport ({}, {}) px, scale {})",
                        trace_rect(placed), trace_rect(video_rect), trace_float(window_w),
                        trace_float(window_h), trace_float(s)));
    }
    // A new picture has already raised the generation, so a move in the same call does not raise
    // it again.
    if (!raised) raise_generation();
  }
  return picture_generation_ != generation_at_start;
}

}  // namespace rk::app
