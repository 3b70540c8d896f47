// Subtitles: a 50,000-cue SubRip track read and tidied as the engine takes it in (parsed, then
// appended in batches of 32 as an embedded track arrives), beside one std::stable_sort of the
// same cues and beside re-tidying the whole list after every batch; the append rows over three
// track lengths give the growth (BigO). Then one rasterisation per cue in the default style of a
// 1920 x 1080 window (each cue's text differs, so nothing is answered from the last rendering),
// beside bare FreeType rendering the same characters without shaping or composition. Last, a
// 5 MB SubRip file whose one cue is a single line: its load on the loading thread (decoded,
// parsed, tidied) and the drawing of the cue it leaves, which the UI thread does.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "rk-app-core/settings/settings.h"
#include "rk-app-core/subtitles/cue_tidy.h"
#include "rk-app-core/subtitles/mojibake.h"
#include "rk-app-core/subtitles/subtitle_params.h"
#include "rk-app-core/subtitles/subtitle_text.h"
#include "rk-hud/subtitle_rasterizer.h"

namespace {

using namespace rk::app;

constexpr std::size_t kTrack = 50'000;
constexpr std::size_t kBatch = 32;
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string timestamp(std::int64_t ms) {
  return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60,
                     ms % 1000);
}

// A SubRip file of n cues two seconds apart; every tenth has no end time (repaired by the tidy)
// and every seventh overlaps the next one.
std::string subrip_track(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    const auto start = static_cast<std::int64_t>(i) * 2000;
    const std::string end = i % 10 == 3 ? "" : timestamp(start + (i % 7 == 0 ? 2500 : 1500));
    text += fmt::format("{}\n{} --> {}\n<i>Line {} of the track</i>\nand its second line {}\n\n",
                        i + 1, timestamp(start), end, i, i % 97);
  }
  return text;
}

const CueList& parsed_track(std::size_t n) {
  static std::map<std::size_t, CueList> tracks;
  auto [it, added] = tracks.try_emplace(n);
  if (added) it->second = parse_subtitle_text(subrip_track(n), "subrip");
  return it->second;
}

void report_cues(benchmark::State& state, std::size_t cues) {
  state.counters["cues/s"] =
      benchmark::Counter(static_cast<double>(cues) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_ParseSubRip(benchmark::State& state) {
  const std::string text = subrip_track(kTrack);
  for (auto _ : state) {
    CueList cues = parse_subtitle_text(text, "subrip");
    benchmark::DoNotOptimize(cues);
  }
  report_cues(state, kTrack);
}

// The engine's road: each batch repaired, merged into place and its ends repaired.
void BM_AppendInBatches(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const CueList& track = parsed_track(n);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CueList> batches;
    for (std::size_t at = 0; at < n; at += kBatch) {
      batches.emplace_back(track.begin() + at, track.begin() + std::min(n, at + kBatch));
    }
    CueList list;
    state.ResumeTiming();
    for (CueList& batch : batches) append_cues(list, std::move(batch));
    benchmark::DoNotOptimize(list);
  }
  state.SetComplexityN(state.range(0));
  report_cues(state, n);
}

// The rule read literally: every line repaired and the whole list sorted again after each batch.
void BM_RetidyWholeListEveryBatch(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const CueList& track = parsed_track(n);
  const auto by_start = [](const SubtitleCue& a, const SubtitleCue& b) {
    return a.start != b.start ? a.start < b.start : a.seq < b.seq;
  };
  for (auto _ : state) {
    CueList list;
    for (std::size_t at = 0; at < n; at += kBatch) {
      list.insert(list.end(), track.begin() + at, track.begin() + std::min(n, at + kBatch));
      for (SubtitleCue& cue : list) {
        for (std::string& line : cue.lines) {
          if (auto repaired = repair_mojibake(line)) line = std::move(*repaired);
        }
      }
      std::stable_sort(list.begin(), list.end(), by_start);
    }
    benchmark::DoNotOptimize(list);
  }
  state.SetComplexityN(state.range(0));
  report_cues(state, n);
}

// The direct call: one stable sort of the whole track, no repairs.
void BM_StableSortOnce(benchmark::State& state) {
  const CueList& track = parsed_track(kTrack);
  const auto by_start = [](const SubtitleCue& a, const SubtitleCue& b) {
    return a.start != b.start ? a.start < b.start : a.seq < b.seq;
  };
  for (auto _ : state) {
    state.PauseTiming();
    CueList list = track;
    state.ResumeTiming();
    std::stable_sort(list.begin(), list.end(), by_start);
    benchmark::DoNotOptimize(list);
  }
  report_cues(state, kTrack);
}

void BM_RasterisePerCue(benchmark::State& state) {
  const std::filesystem::path files[] = {kFont};
  auto rasterizer = rk::hud::SubtitleRasterizer::with_font_files(files);
  const auto params = subtitle_render_params(Settings{}.subtitle_style, 1920, 1080);
  const CueList& track = parsed_track(kTrack);
  std::size_t i = 0, pixels = 0;
  for (auto _ : state) {
    const auto* bitmap = render_subtitle_lines(rasterizer, track[i++ % track.size()].lines, params);
    if (!bitmap) {
      state.SkipWithError("the rasteriser drew nothing");
      return;
    }
    pixels += bitmap->pixels.size() / 4;
  }
  state.counters["px/cue"] = static_cast<double>(pixels) / static_cast<double>(state.iterations());
  report_cues(state, 1);
}

// Bare FreeType: every character of the cue's lines loaded and rendered at the same size.
void BM_FreeTypeGlyphsPerCue(benchmark::State& state) {
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) || FT_New_Face(library, kFont, 0, &face)) {
    state.SkipWithError("FreeType could not open the font");
    return;
  }
  const auto params = subtitle_render_params(Settings{}.subtitle_style, 1920, 1080);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(params.size_px));
  const CueList& track = parsed_track(kTrack);
  std::size_t i = 0;
  for (auto _ : state) {
    for (const std::string& line : track[i++ % track.size()].lines) {
      for (unsigned char c : line) {
        FT_Load_Char(face, c, FT_LOAD_RENDER);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
      }
    }
  }
  report_cues(state, 1);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// 5 MB of words on the one text line of a SubRip file's only cue.
std::string one_line_sidecar() {
  std::string text = "1\n00:00:00,500 --> 00:00:15,000\n";
  while (text.size() < 5 * 1024 * 1024) text += "lorem ipsum dolor sit amet ";
  return text + "\n";
}

void BM_OneLineSidecarLoad(benchmark::State& state) {
  const std::string text = one_line_sidecar();
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  for (auto _ : state) {
    CueList cues = parse_subtitle_text(decode_subtitle_bytes(bytes), "subrip");
    tidy_batch(cues);
    benchmark::DoNotOptimize(cues);
  }
}

void BM_OneLineSidecarDraw(benchmark::State& state) {
  const std::filesystem::path files[] = {kFont};
  auto rasterizer = rk::hud::SubtitleRasterizer::with_font_files(files);
  const auto params = subtitle_render_params(Settings{}.subtitle_style, 1920, 1080);
  const CueList cues = parse_subtitle_text(one_line_sidecar(), "subrip");
  std::vector<std::string> lines = cues.at(0).lines;
  std::size_t i = 0;
  for (auto _ : state) {
    lines.back().back() = static_cast<char>('a' + i++ % 26);  // a new text: drawn every time
    if (!render_subtitle_lines(rasterizer, lines, params)) {
      state.SkipWithError("the rasteriser drew nothing");
      return;
    }
  }
}

BENCHMARK(BM_ParseSubRip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendInBatches)
    ->Arg(12'500)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_RetidyWholeListEveryBatch)
    ->Arg(3'125)
    ->Arg(6'250)
    ->Arg(12'500)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_StableSortOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterisePerCue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeGlyphsPerCue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneLineSidecarLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneLineSidecarDraw)->Unit(benchmark::kMillisecond);

}  // namespace
