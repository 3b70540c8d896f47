#pragma once
// A navigation step by stage: from the key's event (a press, or the held key's repeat) to the
// frame that shows the step's picture, with the instants between: the step applied to the
// playlist, the picture's decode finished on its worker, its result received on the main thread
// and uploaded into its ring slot (a picture resident at the key has none of these three), the
// slot put on screen, the frame presented. The metrics report prints each stage's time from the
// key over the steps that reached it.
//
// Main thread only (a field of the metrics store).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rk::app {

namespace step_stage {
inline constexpr std::string_view kKey = "key";
inline constexpr std::string_view kStep = "step";
inline constexpr std::string_view kDecoded = "decoded";
inline constexpr std::string_view kReceived = "result received";
inline constexpr std::string_view kUploaded = "uploaded";
inline constexpr std::string_view kPresent = "present";
inline constexpr std::string_view kFrame = "frame";
}  // namespace step_stage

struct StepTimeline {
  using Instant = std::chrono::steady_clock::time_point;
  struct Step {
    std::uint64_t item = 0;
    // The stages reached, each once, in the order reached; the key's first. Static names.
    std::vector<std::pair<std::string_view, Instant>> marks;
  };
  // The steps that reached their frame, oldest first; at most kKept.
  static constexpr std::size_t kKept = 4096;
  std::vector<Step> done;
  // Steps another step replaced before their frame.
  std::size_t superseded = 0;
  // The step under way.
  std::optional<Step> open;

  // A key's event that may step: its instant, taken by the next begin.
  void key(Instant at) { key_at = at; }
  // The step to `item` applied at `at`: a step under way is superseded. Its key is the last
  // key's event not taken yet, else `at` (a held key's repeat).
  void begin(std::uint64_t item, Instant at);
  // The stage reached for the item at `at`: nothing when no step to that item is under way, or
  // the stage was reached already.
  void mark(std::uint64_t item, std::string_view stage, Instant at);
  // The frame presented at `at` with the item on screen: the step to it is done, when its
  // picture was put on screen.
  void frame(std::uint64_t item, Instant at);

 private:
  std::optional<Instant> key_at;
};

// "step timeline (ms from the key, N steps)" and one line a stage, in stage order, with the
// steps that reached it and the p50 and p95 of its time from the key; empty without a step.
std::string format_step_timeline(const StepTimeline& timeline);

}  // namespace rk::app
