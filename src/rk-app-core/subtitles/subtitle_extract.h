#pragma once
// The body of a subtitle track load: reads the cues of one track on its own thread and sends
// them to the subtitle engine in batches. An embedded stream of a video file on disk is read
// packet by packet (batches of more than 31 cues, or every 100 ms, at most about 50,000 cues);
// a sidecar file is read whole, parsed by its format and sent as one batch. Archive members'
// embedded streams and the video reader's streams give no cues. Every batch leaves tidied
// (tidy_batch), so the engine only merges it on the UI thread.
//
// Ending is how the engine learns that the load is complete; errors are never reported (the
// load simply ends with what it sent). Setting cancel stops a blocking read, and a sidecar's
// read, decode and parse between any two of them and at every line: a stopped load sends
// nothing more.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "rk-app-core/subtitles/subtitle_cue.h"
#include "rk-media/media_tracks.h"
#include "rk-platform/channel.h"
#include "rk-source/item_source.h"

namespace rk::app {

struct CueLoadJob {
  rk::platform::Sender<CueList> sender;
  std::string codec_id;                       // the track's codec identifier ("subrip", "webvtt")
  std::optional<std::filesystem::path> path;  // the video's file, absent for archive members
  rk::media::MetadataSource source;
  rk::source::SourceHandle items;
  std::uint64_t item = 0;
  std::shared_ptr<std::atomic<bool>> cancel;
  bool forced = false;  // every cue gets the track's flag
};

inline constexpr std::size_t kCueBatchSize = 32;
inline constexpr std::chrono::milliseconds kCueBatchInterval{100};

// Runs the load to its end (on the calling thread).
void subtitle_extract_thread(CueLoadJob job);

}  // namespace rk::app
