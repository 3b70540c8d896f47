// The engine's state, its trace, the rasteriser build, track loading and the per-frame receive
// step. Drawing and placing the picture are in subtitle_picture.cpp.

#include "rk-app-core/subtitles/subtitle_engine.h"

#include <fmt/format.h>

#include <cstdio>

#include "rk-app-core/subtitles/cue_tidy.h"
#include "rk-app-core/subtitles/subtitle_extract.h"
#include "rk-platform/env.h"
#include "rk-platform/thread.h"

namespace rk::app {

namespace {

// An unset variable and every value other than "1" leave tracing off.
bool trace_from_environment() {
  const auto value = rk::platform::env_value(kSubtitleTraceVariable);
  return value && *value == "1";
}

void write_to_stderr(std::string_view line) {
  std::fprintf(stderr, "[subtitles] %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace

SubtitleEngine::SubtitleEngine(const Settings& settings) : SubtitleEngine(settings, Hooks{}) {}

SubtitleEngine::SubtitleEngine(const Settings& settings, Hooks hooks)
    : style(settings.subtitle_style), hooks_(std::move(hooks)) {
  choice.on = settings.subtitles;
  choice.always_forced = settings.forced_subtitles;
  // An empty hook gets its default here, so the rest of the engine can call both functions without
  // checking them.
  if (!hooks_.make_rasterizer)
    hooks_.make_rasterizer = &rk::hud::SubtitleRasterizer::with_system_fonts;
  if (!hooks_.trace_sink) hooks_.trace_sink = &write_to_stderr;
  // The environment is read here only; changing the variable later has no effect on this engine.
  trace_ = hooks_.trace.value_or(trace_from_environment());
}

SubtitleEngine::SubtitleEngine(SubtitleEngine&&) noexcept = default;
SubtitleEngine& SubtitleEngine::operator=(SubtitleEngine&&) noexcept = default;

SubtitleEngine::~SubtitleEngine() { stop_load(); }

// A line is held back only if it equals the one written just before: x, x, y, x comes out as x, y,
// x. Per-frame code can therefore call this without flooding the sink.
void SubtitleEngine::trace(std::string_view line) {
  if (!trace_ || (last_trace_ && *last_trace_ == line)) return;
  hooks_.trace_sink(line);
  last_trace_ = std::string(line);
}

// Zero is skipped when the counter wraps, so the maximum is followed by 1 and zero stays the
// starting value.
void SubtitleEngine::raise_generation() {
  ++picture_generation_;
  if (picture_generation_ == 0) picture_generation_ = 1;
}

void SubtitleEngine::start_rasterizer_build() {
  if (rasterizer_ || rasterizer_build_) return;
  auto [sender, receiver] = rk::platform::Channel<rk::hud::SubtitleRasterizer>::unbounded();
  rasterizer_build_ = std::move(receiver);
  // The thread gets its own copy of the factory and owns the sender, so it can outlive the engine
  // that started it.
  rk::platform::spawn_thread({"rk-sub-raster"}, [make = hooks_.make_rasterizer,
                                                 sender = std::move(sender)]() mutable {
    sender.send(make());  // dropped when the engine is gone
  }).detach();
}

void SubtitleEngine::take_rasterizer() {
  if (!rasterizer_build_) return;
  auto delivered = rasterizer_build_->try_recv();
  if (delivered) {
    rasterizer_ = std::move(*delivered);
    rasterizer_build_.reset();
  } else if (delivered.error() == rk::platform::RecvError::Disconnected) {
    rasterizer_build_.reset();  // the build ended without a rasteriser: the next call starts anew
  }
}

// Starting and collecting happen in one call, so repeating it is enough to get the rasteriser;
// null means ask again later. The pointer leads into this engine's own storage.
rk::hud::SubtitleRasterizer* SubtitleEngine::prewarm_rasterizer() {
  if (rasterizer_) return &*rasterizer_;
  start_rasterizer_build();
  take_rasterizer();
  return rasterizer_ ? &*rasterizer_ : nullptr;
}

// The thread is told to stop but not waited for; its job shares the flag, which therefore outlives
// load_.
void SubtitleEngine::stop_load() {
  if (!load_) return;
  load_->cancel->store(true);
  load_.reset();  // drops the receiver: the thread's next send fails
}

// Repeated calls are cheap: a track already loaded or loading returns early, and only a new one
// that has a locator starts a thread.
void SubtitleEngine::load_track(const rk::source::SourceHandle& source, std::uint64_t item,
                                std::uint64_t deck, const rk::media::MediaTracks* tracks,
                                std::optional<std::string_view> audio_language) {
  start_rasterizer_build();
  if (!tracks) {
    if (trace_) trace("waiting: the track catalog hasn't been probed yet");
    return;
  }
  const rk::media::TrackInfo* track = pick_subtitle_track(choice, *tracks, audio_language);
  if (!track) {
    if (trace_) {
      trace(fmt::format("no track resolved from {} subtitle track(s)",
                        tracks->subtitles.tracks.size()));
    }
    cues_.reset();
    loaded_.reset();
    stop_load();
    return;
  }
  const std::uint64_t index = track->id.index;
  if (loaded_ == std::pair{item, index}) return;
  // The deck counts too, since poll drops a load whose deck differs: the same track asked for
  // under another deck has to be loaded again.
  if (load_ && load_->item == item && load_->track_index == index && load_->deck == deck) return;
  const rk::media::MetadataSource* data = nullptr;
  // A track index is looked up only within the probe that gave it; a track from another probe gets
  // no locator even if the same index exists here.
  if (track->id.probe_id == tracks->probe_id) {
    if (auto it = tracks->sources.find(index); it != tracks->sources.end()) data = &it->second;
  }
  if (!data) {
    if (trace_) trace("the resolved track has no locator — cannot read it?");
    return;
  }
  auto [sender, receiver] = rk::platform::Channel<CueList>::unbounded();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  CueLoadJob job{
      std::move(sender), track->codec_id, source->item_path(item), *data, source, item, cancel,
      track->forced};
  if (trace_) {
    trace(fmt::format("loading track {} ({}, {}) — {}", index, track->language.value_or("?"),
                      track->codec_id, rk::media::metadata_source_debug(*data)));
  }
  rk::platform::spawn_thread({"rk-sub-cues"}, [job = std::move(job)]() mutable {
    subtitle_extract_thread(std::move(job));
  }).detach();
  cues_.emplace();  // nothing of the previous track is drawn from here on
  loaded_.reset();
  stop_load();
  // Must follow stop_load, which would otherwise cancel the load being started.
  load_ = CueLoad{std::move(receiver), std::move(cancel), item, index, deck};
}

void SubtitleEngine::poll(std::uint64_t deck) {
  take_rasterizer();
  if (!load_) return;
  if (load_->deck != deck) {
    if (trace_) trace(fmt::format("dropped a stale load (gen {}, deck {})", load_->deck, deck));
    clear();
    return;
  }
  bool arrived = false;
  bool finished = false;
  // Takes whatever has queued up since the last frame. A closed channel ends the load; any other
  // error means there is nothing more for now.
  for (;;) {
    auto batch = load_->receiver.try_recv();
    if (!batch) {
      finished = batch.error() == rk::platform::RecvError::Disconnected;
      break;
    }
    if (!cues_) cues_.emplace();
    merge_tidied(*cues_, std::move(*batch));  // tidied by the loading thread
    arrived = true;
  }
  if (arrived && trace_) {
    trace(fmt::format("track {} now has {} cue(s)", load_->track_index, cues_->size()));
  }
  if (finished) {
    // Must be read from load_ before stop_load empties it. A load that delivered nothing is
    // recorded as well, so it is not started again on each frame.
    loaded_ = std::pair{load_->item, load_->track_index};
    stop_load();
  }
}

void SubtitleEngine::clear() {
  cues_.reset();
  loaded_.reset();
  stop_load();
  drop_picture();
}

void SubtitleEngine::drop_picture() {
  if (!picture_) return;
  picture_.reset();
  position_.reset();
  raise_generation();
}

}  // namespace rk::app
