#include "rk-app-core/playback/frame_window.h"

#include <algorithm>
#include <memory>

#include "rk-decode/animation_stream.h"

namespace rk::app {

using rk::decode::AnimationFrame;

namespace {

// The worker's side: one reader, restarted from the first frame after the last and when a seek
// asks for a frame behind the next one.
class WindowFeed {
 public:
  WindowFeed(std::span<const std::uint8_t> bytes, std::optional<rk::decode::ImageSize> max_size,
             std::uint64_t frame_count, WindowFeedEnds ends)
      : bytes_(bytes), max_size_(max_size), count_(frame_count), ends_(std::move(ends)) {}

  void run() {
    while (true) {
      // Without a credit it waits for the core; with one it only looks.
      auto command = credits_ == 0 ? ends_.commands.recv() : ends_.commands.try_recv();
      if (command) {
        obey(*command);
      } else if (command.error() == rk::platform::RecvError::Disconnected) {
        return;
      }
      if (credits_ > 0 && !step()) return;
    }
  }

 private:
  void obey(const WindowCommand& command) {
    if (const auto* credit = std::get_if<WindowCredit>(&command)) {
      credits_ += credit->frames;
      return;
    }
    const auto& seek = std::get<WindowSeek>(command);
    generation_ = seek.generation;
    credits_ = 0;
    target_ = seek.index;
    if (target_ < next_) reader_.reset();
  }

  // Decodes the next frame, or passes over it on the way to a seek's frame; false when nothing
  // at all can be decoded.
  bool step() {
    if (!reader_ || next_ >= count_) {
      auto opened = rk::decode::open_animation_reader(bytes_, max_size_);
      if (!opened) {
        ends_.frames.send(WindowEnd{generation_, 0, std::move(opened.error())});
        return false;
      }
      reader_ = std::move(*opened);
      next_ = 0;
    }
    if (next_ < target_) {
      auto skipped = reader_->skip_frame();
      if (!skipped || !*skipped) return end_here(skipped ? std::string() : skipped.error());
      ++next_;
      return true;
    }
    target_ = 0;  // reached
    auto frame = reader_->next_frame();
    if (!frame || !*frame) return end_here(frame ? std::string() : frame.error());
    ends_.frames.send(WindowFrame{generation_, next_, std::move(**frame)});
    ++next_;
    --credits_;
    return true;
  }

  // The frames end before the count: the core hears where; playing goes on from the first.
  bool end_here(std::string error) {
    ends_.frames.send(WindowEnd{generation_, next_, std::move(error)});
    if (next_ == 0) return false;
    count_ = next_;
    target_ = 0;
    reader_.reset();
    return true;
  }

  std::span<const std::uint8_t> bytes_;
  std::optional<rk::decode::ImageSize> max_size_;
  std::uint64_t count_;
  WindowFeedEnds ends_;
  std::unique_ptr<rk::decode::AnimationReader> reader_;
  std::uint64_t next_ = 0;    // the frame the reader gives next
  std::uint64_t target_ = 0;  // frames before it are passed over
  std::uint64_t credits_ = 0;
  std::uint64_t generation_ = 0;
};

void free_pixels(AnimationFrame& frame) { rk::decode::PixelBuffer().swap(frame.pixels); }

}  // namespace

std::size_t window_capacity(std::uint64_t frame_bytes, std::uint64_t working_bytes) {
  const std::uint64_t room = working_bytes < rk::decode::kMaxAnimationBytes
                                 ? rk::decode::kMaxAnimationBytes - working_bytes
                                 : 0;
  const std::uint64_t budget = std::min(kAnimationWindowBytes, room);
  return static_cast<std::size_t>(
      std::max<std::uint64_t>(budget / std::max<std::uint64_t>(frame_bytes, 1), 2));
}

void feed_frame_window(std::span<const std::uint8_t> bytes,
                       std::optional<rk::decode::ImageSize> max_size, std::uint64_t frame_count,
                       WindowFeedEnds ends) {
  WindowFeed(bytes, max_size, frame_count, std::move(ends)).run();
}

std::pair<FrameWindow, WindowFeedEnds> FrameWindow::create(std::size_t capacity,
                                                           std::uint64_t frame_count) {
  auto [command_tx, command_rx] = rk::platform::Channel<WindowCommand>::unbounded();
  auto [frame_tx, frame_rx] = rk::platform::Channel<WindowMessage>::unbounded();
  FrameWindow window;
  window.messages_ = std::move(frame_rx);
  window.commands_ = std::move(command_tx);
  // More than the animation's frames would hold one frame twice.
  window.capacity_ = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(capacity, 2, std::max<std::uint64_t>(frame_count, 2)));
  window.keep_behind_ = window.capacity_ / 4;
  window.count_ = frame_count;
  window.top_up();
  return {std::move(window), WindowFeedEnds{std::move(command_rx), std::move(frame_tx)}};
}

bool FrameWindow::receive(std::vector<AnimationFrame>& frames) {
  while (true) {
    auto message = messages_.try_recv();
    if (!message) {
      if (message.error() == rk::platform::RecvError::Empty) return true;
      failure_ = "the animation's decoder stopped";
      return false;
    }
    if (auto* arrived = std::get_if<WindowFrame>(&*message)) {
      if (arrived->generation != generation_) continue;  // asked for before the last seek
      if (in_flight_ > 0) --in_flight_;
      if (arrived->index >= frames.size()) continue;
      next_ = (arrived->index + 1) % count_;
      if (!frames[arrived->index].pixels.empty()) continue;
      frames[arrived->index] = std::move(arrived->frame);
      held_.push_back(arrived->index);
      continue;
    }
    auto& end = std::get<WindowEnd>(*message);
    if (end.generation != generation_) continue;
    if (end.count == 0) {
      failure_ = end.error.empty() ? std::string("no frames decoded") : std::move(end.error);
      drop_all(frames);
      return false;
    }
    // The decoder met the end early: the frames beyond it never come.
    count_ = std::min<std::uint64_t>(count_, end.count);
    frames.resize(count_);
    std::erase_if(held_, [this](std::uint64_t index) { return index >= count_; });
    next_ = 0;
    capacity_ = std::min<std::size_t>(capacity_,
                                      static_cast<std::size_t>(std::max<std::uint64_t>(count_, 2)));
  }
}

void FrameWindow::want(std::vector<AnimationFrame>& frames, std::uint64_t index) {
  if (!receive(frames) || index >= count_) return;
  if (const auto kept = std::ranges::find(held_, index); kept != held_.end()) {
    // Kept: the frames before it beyond the few kept behind make room ahead.
    for (auto behind = kept - held_.begin(); behind > static_cast<std::ptrdiff_t>(keep_behind_);
         --behind) {
      drop_front(frames);
    }
    top_up();
    return;
  }
  // On its way when it comes within the window after the frames already asked for.
  const std::uint64_t ahead = (index + count_ - next_) % count_;
  if (ahead + 1 > capacity_) {
    seek(frames, index);
    return;
  }
  const std::size_t keep = std::min<std::size_t>(keep_behind_, capacity_ - ahead - 1);
  while (held_.size() > keep) drop_front(frames);
  top_up();
}

void FrameWindow::drop_front(std::vector<AnimationFrame>& frames) {
  free_pixels(frames[held_.front()]);
  held_.pop_front();
}

void FrameWindow::drop_all(std::vector<AnimationFrame>& frames) {
  for (const std::uint64_t index : held_) {
    if (index < frames.size()) free_pixels(frames[index]);
  }
  held_.clear();
}

void FrameWindow::top_up() {
  const std::uint64_t used = held_.size() + in_flight_;
  if (used >= capacity_) return;
  commands_.send(WindowCredit{capacity_ - used});
  in_flight_ += capacity_ - used;
}

void FrameWindow::seek(std::vector<AnimationFrame>& frames, std::uint64_t index) {
  drop_all(frames);
  ++generation_;
  in_flight_ = 0;
  // From the few frames before it, so that stepping on backwards finds them kept.
  next_ = index - std::min<std::uint64_t>(index, keep_behind_);
  commands_.send(WindowSeek{generation_, next_});
  top_up();
}

}  // namespace rk::app
