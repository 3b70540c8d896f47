/*
 * Takes one viewer through a scripted session and times it from the frames of its window: launch,
 * idle wait, settled walk, paced presses, a held key and a second launch, as far as the plan asks
 * for them. Watcher polls the window and tells which file it shows; settle waits until a picture
 * stops changing, while record logs pictures as they pass. The frames that settle returns at
 * launch and in the walk become the references record judges sharpness by, so those parts must
 * come first. Times are milliseconds since the viewer's start.
 */
#include "viewer_session.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <thread>

#include "picture_marker.h"
#include "process.h"

namespace rk::bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(2);
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Reads the viewer's window every 2 ms: which file it shows, and whether anything changed.
class Watcher {
 public:
  // The display and the folder are held by reference and must outlive the watcher. All its times
  // count from `origin`.
  Watcher(XDisplay& x, const FolderMade& folder, Clock::time_point origin)
      : x_(x), folder_(folder), origin_(origin), next_poll_(origin) {}

  double now_ms() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - origin_).count();
  }

  // Waits for the next 2 ms tick and reads the window once.
  void poll() {
    std::this_thread::sleep_until(next_poll_);
    // After a slow read the schedule moves up to the present, so missed ticks are dropped and not
    // made up in a burst.
    next_poll_ = std::max(next_poll_ + kPollInterval, Clock::now());
    // While there is no window every poll looks for one; after that only every 25th does, about
    // every 50 ms, to notice a window that was replaced.
    if (!window_ || ++polls_ % 25 == 0) find_window();
    // Taken before the grab, so the time it takes to copy the frame is not charged to the viewer.
    time_ms_ = now_ms();
    changed_ = false;
    // Without a readable window there is no id and no change, but previous_ keeps the last good
    // frame for save_frame.
    if (!window_ || !x_.grab(*window_, current_)) {
      id_.reset();
      return;
    }
    // The sizes are compared first, so memcmp never reads past the shorter buffer; a pixel is 4
    // bytes.
    changed_ = current_.pixels.size() != previous_.pixels.size() ||
               std::memcmp(current_.pixels.data(), previous_.pixels.data(),
                           current_.pixels.size() * 4) != 0;
    // An unchanged frame keeps the id already read. For a changed one the known rectangle is tried
    // first, and the search of the whole frame runs only when no marker is read there, as when the
    // viewer has moved its picture.
    if (changed_) {
      id_ = read_marker(current_, rect_);
      if (!id_) {
        const double aspect = double(folder_.width) / folder_.height;
        if (const auto found = find_picture(current_, aspect); found && *found != rect_) {
          rect_ = *found;
          id_ = read_marker(current_, rect_);
        }
      }
    }
    std::swap(current_, previous_);  // previous_ is now the frame just read
  }

  const Frame& frame() const { return previous_; }
  std::optional<int> id() const { return id_; }
  bool changed() const { return changed_; }
  double time_ms() const { return time_ms_; }
  const PictureRect& rect() const { return rect_; }
  bool has_window() const { return window_.has_value(); }

  // The last frame read, as a PNG file: what a viewer showed when its run stopped.
  void save_frame(const std::string& path) const {
    RgbPicture p{previous_.width, previous_.height, {}};
    for (std::uint32_t px : previous_.pixels) {
      // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7: 0x00FF8000 becomes 255, 128, 0.
      p.rgb.insert(p.rgb.end(), {std::uint8_t(px >> 16), std::uint8_t(px >> 8), std::uint8_t(px)});
    }
    if (!p.rgb.empty()) write_png(path, p);
  }

  void focus() {
    if (window_) x_.focus(*window_);
  }

 private:
  void find_window() {
    const auto found = x_.find_viewer_window();
    if (!found) {
      window_.reset();
      return;
    }
    // Only a window with a new id is given the focus, so that key presses reach it.
    const bool fresh = !window_ || window_->id != found->id;
    window_ = found;
    if (fresh) x_.focus(*window_);
  }

  XDisplay& x_;
  const FolderMade& folder_;
  Clock::time_point origin_, next_poll_;
  std::optional<ViewerWindow> window_;
  PictureRect rect_;
  Frame current_, previous_;
  std::optional<int> id_;
  bool changed_ = false;
  double time_ms_ = 0;
  long polls_ = 0;
};

// Both times count from settle's `from_ms`; preview_difference compares the first frame of the
// file with the final one.
struct Settled {
  int id = 0;
  double content_ms = 0, sharp_ms = 0, preview_difference = 0;
  Frame final_frame;
};

// Polls until the window shows one of the files [id, id + skip] and then stays unchanged for
// `still_ms`; times are from `from_ms`.
std::optional<Settled> settle(Watcher& w, int id, double from_ms, double timeout_ms, int skip = 0,
                              double still_ms = 1500) {
  // Bounds the memory for whole frames. When the list is full the newest frame replaces the last
  // one, so the first frame and the latest are both always there.
  constexpr std::size_t kMaxKept = 48;
  std::vector<std::pair<double, Frame>> seen;  // the distinct frames showing the file
  double last_change = 0;
  bool showing = false;
  int shown = id;
  while (w.time_ms() - from_ms < timeout_ms) {
    w.poll();
    if (w.changed()) {
      showing = w.id() && *w.id() >= id && *w.id() <= id + skip;
      // Turning from one accepted file to another starts afresh, so the times belong to the file
      // that settles. A return to the same file keeps its earlier frames.
      if (showing && !seen.empty() && *w.id() != shown) seen.clear();
      if (showing) {
        shown = *w.id();
        if (seen.size() == kMaxKept) seen.pop_back();
        seen.emplace_back(w.time_ms(), w.frame());
        last_change = w.time_ms();
      }
    }
    // The quiet wait only confirms that the picture is final; it is not part of the times
    // returned.
    if (showing && w.time_ms() - last_change >= still_ms) {
      Settled s;
      s.id = shown;
      s.final_frame = seen.back().second;
      s.content_ms = seen.front().first - from_ms;
      s.preview_difference = picture_difference(seen.front().second, s.final_frame, w.rect());
      // Looks for the earliest frame that is already close enough to the final one. A plain
      // preview fails the test, and the final frame itself ends the search at the latest.
      for (const auto& [t, frame] : seen) {
        if (picture_difference(frame, s.final_frame, w.rect()) <= kSharpDifference) {
          s.sharp_ms = t - from_ms;
          break;
        }
      }
      return s;
    }
  }
  return std::nullopt;
}

// A picture on screen from `start_ms` until the next one replaced it.
struct Showing {
  double start_ms;
  int id;
  // Empty if no sharp frame was seen or no reference existed to judge by.
  std::optional<double> sharp_ms;
};

// Polls until `until_ms`, adding to `shows` each picture the window turns to and when it first
// stood sharp.
void record(Watcher& w, double until_ms, const std::map<int, Frame>& references, int period,
            std::vector<Showing>& shows) {
  while (w.time_ms() < until_ms) {
    w.poll();
    // A changed frame without a readable marker neither ends the current picture nor starts a new
    // one.
    if (!w.changed() || !w.id()) continue;
    if (shows.empty() || shows.back().id != *w.id()) shows.push_back({w.time_ms(), *w.id(), {}});
    Showing& now = shows.back();
    // One reference serves every file with the same remainder: with a period of 8, file 19 is
    // compared with reference 3. This needs folder pictures that repeat at that period; their
    // differing markers lie outside the compared area.
    const auto reference = references.find(now.id % period);
    if (!now.sharp_ms && reference != references.end() &&
        picture_difference(w.frame(), reference->second, w.rect()) <= kSharpDifference) {
      now.sharp_ms = w.time_ms();
    }
  }
}

}  // namespace

SessionFigures run_session(XDisplay& x, const Viewer& viewer, const FolderMade& folder,
                           const SessionPlan& plan, const std::string& work) {
  namespace fs = std::filesystem;
  SessionFigures figures;
  const fs::path home = fs::path(work) / ("home-" + viewer.name);
  // An emptied home makes this a first start, with nothing left from an earlier run. The second
  // launch at the end keeps the home.
  fs::remove_all(home);
  Command command = viewer.command(viewer, folder, home);
  command.env.emplace_back("DISPLAY", x.name());
  command.log = (fs::path(work) / (viewer.name + ".log")).string();

  // Taken before spawn, so the launch times include starting the process.
  const auto origin = Clock::now();
  const pid_t pid = spawn(command);
  Watcher w(x, folder, origin);
  const int count = int(folder.files.size());
  std::map<int, Frame> references;
  // Ends a session early, keeping the figures gathered so far. The last frame is saved as a
  // picture, and the peak memory is read before stop, as it is gone once the child is reaped.
  const auto end = [&](std::string why) {
    const std::string shot =
        (fs::path(work) / (viewer.name + "-" + folder.folder.filename().string() + "-stop.png"));
    w.save_frame(shot);
    figures.failure = std::move(why) + " (its window then: " + shot + ")";
    if (alive(pid)) figures.peak_rss_mib = peak_rss_mib(pid);
    stop(pid);
    return figures;
  };

  // Launch.
  const auto launched = settle(w, 0, 0, 60000);
  if (!launched) {
    if (!alive(pid)) return end("ended at launch (see " + command.log + ")");
    return end(w.has_window() ? "showed no picture of file 0 within 60 s"
                              : "opened no window within 60 s");
  }
  figures.launch_content_ms = launched->content_ms;
  figures.launch_sharp_ms = launched->sharp_ms;
  figures.launch_preview_difference = launched->preview_difference;
  references[0] = launched->final_frame;

  if (plan.idle) {
    // The work the launch started (decoding ahead, thumbnails) ends first: idle is measured
    // once a second passes with under 20 ms of CPU, or after 30 s.
    const double quiet_from = w.now_ms();
    // CPU use going from 3.10 to 3.11 s within one second is 0.01 and ends the wait. That last
    // quiet second is part of busy_after_launch_ms.
    for (auto last = cpu_seconds(pid); last && w.now_ms() - quiet_from < 30000;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const auto now = cpu_seconds(pid);
      if (!now || *now - *last < 0.02) break;
      last = now;
    }
    figures.busy_after_launch_ms = w.now_ms() - quiet_from;
    const auto before = cpu_seconds(pid);
    // The window is not polled during these ten seconds, so reading it cannot disturb the idle
    // figure.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const auto after = cpu_seconds(pid);
    if (before && after) figures.idle_cpu_seconds = *after - *before;
    figures.rest_rss_mib = rss_mib(pid);
  }

  // The settled walk.
  int current = 0;
  for (int step = 0; step < plan.walk_steps && current + 1 < count; ++step) {
    w.focus();
    const double pressed = w.now_ms();
    x.press(viewer.next_key);
    // A viewer that cannot read a file steps over it: noted, and the walk goes on.
    const auto settled = settle(w, current + 1, pressed, 20000, 3);
    if (!settled) return end("Next did not show file " + std::to_string(current + 1));
    // Waiting for file 3 and settling on file 5 notes files 3 and 4 as stepped over.
    for (int skipped = current + 1; skipped < settled->id; ++skipped) {
      figures.walk_skipped.push_back(folder.files[std::size_t(skipped)].filename().string());
    }
    current = settled->id;
    figures.walk_content_ms.push_back(settled->content_ms);
    figures.walk_sharp_ms.push_back(settled->sharp_ms);
    // Only the first period is kept, since record looks references up by remainder.
    if (current < plan.reference_period) references[current] = settled->final_frame;
  }

  // Paced Next.
  if (plan.paced_presses > 0) {
    std::vector<Showing> shows;
    std::vector<double> presses;
    w.focus();
    const double start = w.now_ms();
    for (int i = 0; i < plan.paced_presses; ++i) {
      // Each press is due at a multiple of 300 ms from the start, whether or not the last picture
      // came, so one late press does not delay the rest.
      record(w, start + i * 300.0, references, plan.reference_period, shows);
      presses.push_back(w.now_ms());
      x.press(viewer.next_key);
    }
    record(w, presses.back() + 1500, references, plan.reference_period, shows);
    for (int i = 0; i < plan.paced_presses; ++i) {
      // From file 20 of 24, the presses want 21, 22, 23 and then 0, as the walk wraps round.
      const int wanted = (current + 1 + i) % count;
      double content = kInfinity, sharp = kInfinity;
      for (const Showing& s : shows) {
        // A showing from before the press cannot be its answer. Without one the times stay
        // infinite, which the report prints as "never".
        if (s.id != wanted || s.start_ms < presses[std::size_t(i)]) continue;
        content = s.start_ms - presses[std::size_t(i)];
        if (s.sharp_ms) sharp = *s.sharp_ms - presses[std::size_t(i)];
        break;
      }
      figures.paced_content_ms.push_back(content);
      figures.paced_sharp_ms.push_back(sharp);
    }
    if (!shows.empty()) current = shows.back().id;
  }

  // Held Next.
  if (plan.hold_seconds > 0) {
    std::vector<Showing> shows;
    x.set_key_repeat(250, 60);
    w.focus();
    // Lets late pictures of the paced part arrive and then drops them, so they do not count as
    // shown by the held key.
    record(w, w.now_ms() + 300, references, plan.reference_period, shows);
    shows.clear();
    const double down = w.now_ms();
    x.key_down(viewer.next_key);
    const double up = down + plan.hold_seconds * 1000;
    record(w, up, references, plan.reference_period, shows);
    x.key_up(viewer.next_key);
    record(w, up + 1000, references, plan.reference_period, shows);
    int shown = 0, steady = 0, sharp = 0;
    for (std::size_t i = 0; i + 1 < shows.size(); ++i) {  // the last one outlived the hold
      const Showing& s = shows[i];
      // Pictures that first appear after the key is released are not counted, nor is the one the
      // hold began on.
      if (s.start_ms > up || s.id == current) continue;
      ++shown;
      // With a 3 s hold the second half starts 1500 ms after the key went down; 12 pictures in it,
      // divided by 1.5 s, give 8 a second.
      if (s.start_ms >= down + plan.hold_seconds * 500) ++steady;
      if (s.sharp_ms && *s.sharp_ms < shows[i + 1].start_ms) ++sharp;
    }
    figures.held_per_second = shown / plan.hold_seconds;
    figures.held_steady_per_second = steady / (plan.hold_seconds / 2);
    if (shown > 0) figures.held_sharp_share = double(sharp) / shown;
  }

  if (!alive(pid)) return end("ended during the run (see " + command.log + ")");
  figures.peak_rss_mib = peak_rss_mib(pid);
  stop(pid);

  if (plan.relaunch) {
    // Whatever file the viewer opens on (one may come back to where it was left) counts.
    command.log = (fs::path(work) / (viewer.name + "-again.log")).string();
    const auto again_origin = Clock::now();
    const pid_t again = spawn(command);
    Watcher second(x, folder, again_origin);
    // A skip of count - 1 accepts every file of the folder, and half a second of stillness is
    // enough here. If nothing settles the figure stays empty, without marking the session as
    // failed.
    if (const auto shown = settle(second, 0, 0, 30000, count - 1, 500)) {
      figures.relaunch_content_ms = shown->content_ms;
    }
    stop(again);
  }
  return figures;
}

}  // namespace rk::bench
