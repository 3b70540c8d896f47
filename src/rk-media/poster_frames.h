#pragma once
// The picture that stands for a video: its poster. The search decodes frames as RGBA8, scores
// each (poster_score.h), takes the first bright and sharp one or else the best seen, and when
// the opening holds nothing good tries a few later points of the film. The chosen frame's time
// comes back with the image, so the same frame can be decoded again later at full size (the
// replay).
//
// Each call runs on the calling thread (a decode worker), reads the cancel flag before every
// frame, every later point and every replay read, and is bounded by its deadline (15 s for a
// search, 10 s for a replay, checked between reads). Nothing is kept between calls.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "rk-decode/decoded_image.h"
#include "rk-media/media_source.h"
#include "rk-media/video_reader.h"

namespace rk::media {

struct PosterInfo {
  std::int64_t start = 0;         // 100-ns time of the first frame the search decoded
  std::int64_t time = 0;          // the chosen frame's time minus start, at least 0
  std::uint32_t video_width = 0;  // the display size
  std::uint32_t video_height = 0;
  bool flag = false;
  bool operator==(const PosterInfo&) const = default;
};

struct PosterFrame {
  rk::decode::DecodedImage image;  // RGBA8; format_label the codec's name
  PosterInfo info;
};

struct PosterImages {
  rk::decode::DecodedImage display;                // in the box
  rk::decode::DecodedImage preview;                // in the preview box
  std::optional<rk::decode::DecodedImage> native;  // the frame at decoding size, when kept
  PosterInfo info;
};

// Searches the poster. With `native` the frames are decoded within 4,096 x 4,096 and the
// fitting into the box is left to scale_poster; otherwise they are decoded at the box's size.
std::expected<PosterFrame, std::string> extract_poster(const MediaSource& source,
                                                       std::optional<FrameSize> box, bool native,
                                                       const std::atomic<bool>& cancel);
std::expected<PosterFrame, std::string> extract_poster_from_path(const std::filesystem::path& path,
                                                                 std::optional<FrameSize> box,
                                                                 const std::atomic<bool>& cancel);

// Decodes again the frame at start + time, within 4,096 x 4,096, and scales it as a native
// search result. Fails when the landed frame is before the target or more than 0.5 s after it.
std::expected<PosterImages, std::string> replay_poster_frame(
    const MediaSource& source, std::int64_t start, std::int64_t time, std::optional<FrameSize> box,
    FrameSize preview_box, bool keep_native, const std::atomic<bool>& cancel);

// The display, preview and native images of a poster frame.
std::expected<PosterImages, std::string> scale_poster(PosterFrame frame,
                                                      std::optional<FrameSize> box,
                                                      FrameSize preview_box, bool native,
                                                      bool keep_native);

inline constexpr const char* kPosterCancelled = "poster walk cancelled";

}  // namespace rk::media
