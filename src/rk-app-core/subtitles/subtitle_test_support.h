/*
 * Gives subtitle tests fixture bytes from the source tree, a rasteriser built from one font file,
 * short cue construction and a cue printer. The printer stands in rk::app, outside the testing
 * namespace, because GoogleTest finds PrintTo through the namespace of the printed type. Without
 * it a failed comparison would not show cues in readable form.
 */
#pragma once
// Test support for the subtitle code: fixture files, cue builders and readable cue dumps.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rk-app-core/subtitles/subtitle_cue.h"
#include "rk-hud/subtitle_rasterizer.h"
#include "support/testdata.h"

namespace rk::app::testing {

using namespace std::chrono_literals;

inline std::filesystem::path subtitle_fixture(const std::string& name) {
  return rk::testing::source_root() / "src" / "rk-app-core" / "subtitles" / "testdata" / name;
}

inline std::vector<std::uint8_t> read_fixture(const std::string& name) {
  // Binary mode keeps CR LF pairs and UTF-16 bytes as they are in the file.
  std::ifstream in(subtitle_fixture(name), std::ios::binary);
  // A file that cannot be opened fails the test without ending it; the caller goes on with an
  // empty vector.
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline const std::filesystem::path kPinnedFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The rasteriser on the pinned DejaVu Sans alone.
inline rk::hud::SubtitleRasterizer pinned_rasterizer() {
  const std::filesystem::path files[] = {kPinnedFont};
  return rk::hud::SubtitleRasterizer::with_font_files(files);
}

inline SubtitleCue cue(std::chrono::milliseconds start, std::chrono::milliseconds end,
                       std::vector<std::string> lines, std::uint64_t seq = 0) {
  return SubtitleCue{std::move(lines), start, end, seq, false};
}

}  // namespace rk::app::testing

namespace rk::app {

// Cues print as {1000ms..3500ms #0 ["a", "b"]} in failure messages.
inline void PrintTo(const SubtitleCue& c, std::ostream* os) {
  *os << "{" << std::chrono::duration_cast<std::chrono::milliseconds>(c.start).count() << "ms.."
      << std::chrono::duration_cast<std::chrono::milliseconds>(c.end).count() << "ms #" << c.seq
      << (c.forced ? " forced" : "") << " [";
  for (std::size_t i = 0; i < c.lines.size(); ++i) *os << (i ? ", \"" : "\"") << c.lines[i] << "\"";
  *os << "]}";
}

}  // namespace rk::app
