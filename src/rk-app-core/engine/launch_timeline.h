#pragma once
// The launch by stage: when the process started, when main began its own work, and the first
// time each later stage of the start-up was reached, up to the sharp first picture and the
// overlay's first pass drawn with every character of its texts. The metrics report prints it at exit, in milliseconds from the start.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rk::app {

namespace launch_stage {
inline constexpr std::string_view kProcessStart = "process start";
inline constexpr std::string_view kMain = "main";
inline constexpr std::string_view kSettings = "settings";
inline constexpr std::string_view kElection = "single-instance election";
inline constexpr std::string_view kApp = "application core";
inline constexpr std::string_view kWindow = "window";
inline constexpr std::string_view kContext = "context";
inline constexpr std::string_view kRenderer = "renderer";
inline constexpr std::string_view kListed = "folder listed";
inline constexpr std::string_view kFirstDecode = "first decode";
inline constexpr std::string_view kFirstPresent = "first present";
inline constexpr std::string_view kSharpPicture = "sharp picture";
inline constexpr std::string_view kOverlay = "overlay";
}  // namespace launch_stage

struct LaunchTimeline {
  using Instant = std::chrono::steady_clock::time_point;
  // The process's start; main's own start when the system did not say.
  std::optional<Instant> origin;
  // The first time each stage was reached, in the order they were reached. Static names.
  std::vector<std::pair<std::string_view, Instant>> marks;

  // Keeps the first instant of a stage; a stage reached again changes nothing.
  void mark(std::string_view stage, Instant at = std::chrono::steady_clock::now());
  bool reached(std::string_view stage) const;
};

// "launch timeline (ms from process start)" and one line a stage with its time and the time
// since the stage before; empty without a mark.
std::string format_launch_timeline(const LaunchTimeline& timeline);

}  // namespace rk::app
