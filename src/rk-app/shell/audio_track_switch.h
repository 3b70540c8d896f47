#pragma once
// The shell's side of the playing video's sound: its clock handed to the video session, the
// audio track it plays kept in the core, and the audio track switch, from the row the core or the
// Audio Track menu names to the core's toast once the sound thread has answered.
//
//   switch_audio_track(app, row);   // SwitchVideoAudioTrack, or a row of the Audio Track menu
//   poll_video_sound(app);          // before each tick
//
// Main thread only.

#include <cstdint>

namespace rk::app {

struct App;

// Asks the sound thread to play the row's track. Without a sound playing the toast says so; a
// row without a stream the thread can open fails at once.
void switch_audio_track(App& app, std::uint64_t row);

// When a poll of the sound thread is due: the session follows the sound's clock, the core's
// current audio track becomes the row of the stream the thread plays (none when no row has it),
// and a switch that has ended is reported to the core.
void poll_video_sound(App& app);

}  // namespace rk::app
