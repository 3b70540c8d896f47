/*
 * A track switch takes two steps: the first turns a row into a stream number and hands it to the
 * sound thread; a later poll turns the playing stream back into a row and passes the outcome to
 * the core.
 */
#include "rk-app/shell/audio_track_switch.h"

#include <fmt/format.h>

#include "rk-app/shell/app.h"
#include "rk-platform/env.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

void switch_audio_track(App& app, std::uint64_t row) {
  AppCore& core = app.core;
  const rk::media::MetadataSource* source = core.audio_track_source_at(row);
  if (!app.video_sound.running()) {
    core.show_toast("Play the video to switch audio tracks", ToastIcon::AudioTrackUnavailable);
    return;
  }
  // At most one of the two is set, as the source holds one kind of stream; a null source leaves
  // both at -1.
  std::int64_t ff_stream = -1, reader_stream = -1;
  if (const auto* ff = source ? std::get_if<rk::media::FfStream>(source) : nullptr) {
    ff_stream = static_cast<std::int64_t>(ff->index);
  } else if (const auto* reader = source ? std::get_if<rk::media::ReaderStream>(source) : nullptr) {
    reader_stream = reader->index;
  }
  if (ff_stream < 0 && reader_stream < 0) {
    core.finish_audio_track_switch(row, false);
    return;
  }
  app.video_sound.switch_track(row, ff_stream, reader_stream);
}

void poll_video_sound(App& app) {
  AppCore& core = app.core;
  // Without a report nothing below runs, so an ended switch also waits for the next one.
  const auto report = app.video_sound.poll(core.frame_time);
  if (!report) return;
  if (core.video) core.video->session.sync_to_audio(*report, core.frame_time);
  const auto [ff_stream, reader_stream] = app.video_sound.active_streams();
  // Rows and stream numbers differ: in the test's movie stream 1 is row 0 and stream 2 is row 1.
  const std::int64_t row =
      ff_stream >= 0 ? core.catalog_index_of_ff_stream(ff_stream)
      : reader_stream >= 0 ? core.catalog_index_of_mf_stream(std::uint64_t(reader_stream))
                           : -1;
  // The field starts empty, so even a first row of -1 counts as a change and is traced.
  if (row != app.active_audio_row) {
    app.active_audio_row = row;
    // Looked up at each change: switched on by any value, "0" too.
    const auto trace = rk::platform::env_value("RK_AUDIO_TRACE");
    if (trace && rk::platform::is_valid_utf8(*trace)) {
      *core.diagnostics << fmt::format("[rk-audio] shell: active row -> {} (ff={} mf={})\n", row,
                                       ff_stream, reader_stream);
    }
  }
  // The sign is tested first because -1 cast to unsigned would name a huge row.
  core.current_audio_track =
      row >= 0 ? core.audio_track_id_at(std::uint64_t(row)) : std::nullopt;
  // Comes after the current track is set, so the core's toast does not precede it.
  if (const auto settled = app.video_sound.take_settled()) {
    core.finish_audio_track_switch(settled->row, settled->ok);
  }
}

}  // namespace rk::app
