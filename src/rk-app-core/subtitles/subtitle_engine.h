#pragma once
// SubtitleEngine: the subtitle state inside the application core. It holds the user's
// subtitle choice and style, loads the cues of one track at a time on a background thread,
// keeps them sorted and repaired, owns the rasteriser (built once, on a thread of its own) and
// keeps the current subtitle picture with its position, which the shell hands to the renderer
// whenever picture_generation changes.
//
//   engine.poll(deck);                                  // every frame, first
//   engine.load_track(source, item, deck, tracks, audio_language);
//   engine.draw_at(playhead, window_w, window_h, video_rect, toolbar_inset, 0, scale);
//
// Main thread only. Background threads never touch the engine: the rasteriser build and each
// track load answer over their own channel, polled without waiting; a load is stopped by its
// shared cancel flag and by dropping its channel.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "rk-app-core/settings/settings.h"
#include "rk-app-core/subtitles/subtitle_choice.h"
#include "rk-app-core/subtitles/subtitle_cue.h"
#include "rk-hud/subtitle_rasterizer.h"
#include "rk-media/media_tracks.h"
#include "rk-platform/channel.h"
#include "rk-source/item_source.h"

namespace rk::app {

// A rectangle in 32-bit floats: the video on the window, the subtitle picture's position.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The environment switch of the engine's diagnostic lines ("[subtitles] ..."): exactly "1".
inline constexpr const char* kSubtitleTraceVariable = "RK_SUBTITLE_TRACE";

class SubtitleEngine {
 public:
  // What tests replace: how the rasteriser is built (on its thread), where trace lines go, and
  // whether tracing is on (else the environment decides).
  struct Hooks {
    std::function<rk::hud::SubtitleRasterizer()> make_rasterizer;
    std::function<void(std::string_view)> trace_sink;
    std::optional<bool> trace;
  };

  explicit SubtitleEngine(const Settings& settings);
  SubtitleEngine(const Settings& settings, Hooks hooks);
  SubtitleEngine(SubtitleEngine&&) noexcept;
  SubtitleEngine& operator=(SubtitleEngine&&) noexcept;
  ~SubtitleEngine();

  // The user's choice and look; the core replaces style and always_forced when settings change.
  SubtitlePreference choice;
  SubtitleStyle style;

  // The rasteriser once built; starts the build when none exists or runs.
  rk::hud::SubtitleRasterizer* prewarm_rasterizer();

  // Makes sure the track pick_subtitle_track chooses for this item is loaded or loading. tracks
  // is the item's probed catalogue (none while not probed), audio_language the language of its
  // default audio track. Called every frame while a video plays and subtitles may show.
  void load_track(const rk::source::SourceHandle& source, std::uint64_t item, std::uint64_t deck,
                  const rk::media::MediaTracks* tracks,
                  std::optional<std::string_view> audio_language);

  // The per-frame receive step: the rasteriser's delivery, the running load's batches and its
  // end; a load started under another deck is dropped and the engine cleared.
  void poll(std::uint64_t deck);

  // Forgets the cues and the loaded track, stops the running load and drops the picture.
  void clear();

  // Discards the picture and its position, raising picture_generation, when there is one.
  void drop_picture();

  // Draws the cues showing at the playhead and places the picture over the video rectangle
  // (physical pixels; the position is in logical units, divided by scale). top_inset and
  // bottom_inset are the pixels kept free at the window's top (the toolbar's band) and bottom:
  // a cue keeps only the lines that fit between its bottom edge and the top inset, the last one
  // shown ending with "…" (at least one line shows). True when picture_generation changed.
  bool draw_at(std::chrono::nanoseconds playhead, float window_w, float window_h, Rect video_rect,
               float top_inset, float bottom_inset, float scale);

  // One diagnostic line, written only when tracing is on and it differs from the last one.
  void trace(std::string_view line);
  bool tracing() const { return trace_; }

  const std::optional<rk::hud::SubtitleBitmap>& picture() const { return picture_; }
  const std::optional<Rect>& position() const { return position_; }
  std::uint64_t picture_generation() const { return picture_generation_; }
  const std::optional<CueList>& cues() const { return cues_; }
  // The (item, track index) whose load has finished.
  const std::optional<std::pair<std::uint64_t, std::uint64_t>>& loaded() const { return loaded_; }
  bool loading() const { return load_.has_value(); }
  bool has_rasterizer() const { return rasterizer_.has_value(); }

  // For tests: the generation counter as if it had been raised that often.
  void set_picture_generation_for_test(std::uint64_t value) { picture_generation_ = value; }

 private:
  struct CueLoad {
    rk::platform::Receiver<CueList> receiver;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t item = 0;
    std::uint64_t track_index = 0;
    std::uint64_t deck = 0;
  };

  void start_rasterizer_build();
  void take_rasterizer();
  void stop_load();
  void raise_generation();

  Hooks hooks_;
  bool trace_ = false;
  std::optional<std::string> last_trace_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> loaded_;
  std::optional<rk::hud::SubtitleRasterizer> rasterizer_;
  std::optional<rk::platform::Receiver<rk::hud::SubtitleRasterizer>> rasterizer_build_;
  std::optional<CueLoad> load_;
  std::optional<CueList> cues_;
  std::optional<rk::hud::SubtitleBitmap> picture_;
  std::optional<Rect> position_;
  std::uint64_t picture_generation_ = 0;
};

}  // namespace rk::app
