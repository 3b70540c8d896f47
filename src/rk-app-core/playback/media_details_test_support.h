#pragma once
// Test-only: a real Matroska movie made by FFmpeg (2 s of test picture at 25 fps, an English AAC
// stereo track marked default, a French AC-3 5.1 track titled "Director's Commentary", and a
// forced English SubRip track), copied into a folder as Movie.mkv beside subtitle files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rk-app-core/playback/media_details.h"
#include "rk-media/media_test_clips.h"

namespace rk::app::testing {

// Detail rows as "label: value", "# heading" and "line".
inline std::vector<std::string> row_texts(const std::vector<InfoRow>& rows) {
  std::vector<std::string> out;
  for (const InfoRow& row : rows) {
    if (const auto* pair = std::get_if<InfoPair>(&row)) {
      out.push_back(pair->label + ": " + pair->value);
    } else {
      const auto& line = std::get<InfoLine>(row);
      out.push_back((line.bold ? "# " : "") + line.text);
    }
  }
  return out;
}

inline std::filesystem::path movie_clip() {
  namespace mt = rk::media::testing;
  const std::filesystem::path embedded = mt::clip_dir() / "media-details-embedded.srt";
  std::ofstream(embedded) << "1\n00:00:00,500 --> 00:00:01,500\nEmbedded line\n";
  const auto clip =
      mt::make_clip("movie.mkv", mt::test_picture(320, 240, 25, 2) + " " + mt::test_tone(2) + " " +
                                     mt::test_tone(2, 220) + " -i '" + embedded.string() +
                                     "' -map 0:v -map 1:a -map 2:a -map 3:s " + mt::kQuickH264 +
                                     " -c:a:0 aac -ac:a:0 2 -c:a:1 ac3 -ac:a:1 6 -c:s srt "
                                     "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fre "
                                     "-metadata:s:a:1 title=\"Director's Commentary\" "
                                     "-metadata:s:s:0 language=eng -disposition:a:0 default "
                                     "-disposition:a:1 0 -disposition:s:0 forced");
  EXPECT_TRUE(clip) << "FFmpeg could not make the movie";
  return clip.value_or(std::filesystem::path());
}

// The subtitle files of the tests beside Movie.mkv: two accepted ones with tags, one whose name
// only starts like the movie's, a hearing-impaired one without a language and an undetermined one.
inline const std::vector<std::string> kMovieSidecars = {
    "Movie.en.forced.srt", "Movie.English.sdh.srt", "Movie2.srt", "Movie.hi.srt", "Movie.und.srt"};

// Movie.mkv and its sidecars (each with one cue) in `folder`; the movie's path.
inline std::filesystem::path movie_with_sidecars(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path movie = folder / "Movie.mkv";
  std::filesystem::copy_file(movie_clip(), movie,
                             std::filesystem::copy_options::overwrite_existing);
  for (const std::string& name : kMovieSidecars) {
    std::ofstream(folder / name) << "1\n00:00:00,500 --> 00:00:01,500\n" << name << "\n";
  }
  return movie;
}

}  // namespace rk::app::testing
