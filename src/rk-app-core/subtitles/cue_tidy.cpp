#include "rk-app-core/subtitles/cue_tidy.h"

#include <algorithm>
#include <limits>

#include "rk-app-core/subtitles/mojibake.h"

namespace rk::app {

namespace {

bool starts_before(const SubtitleCue& a, const SubtitleCue& b) {
  return a.start != b.start ? a.start < b.start : a.seq < b.seq;
}

std::chrono::nanoseconds saturating_add(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  const auto max = std::chrono::nanoseconds::max();
  return a > max - b ? max : a + b;
}

void repair_end(SubtitleCue& cue, const SubtitleCue* next) {
  const auto limit = saturating_add(cue.start, kUnreadableEndSpan);
  auto end = limit;
  if (next && cue.start < next->start && next->start < limit) end = next->start;
  cue.end = std::max(end, saturating_add(cue.start, kShortestCue));
}

}  // namespace

void tidy_batch(CueList& batch) {
  for (SubtitleCue& cue : batch) {
    for (std::string& line : cue.lines) {
      if (auto repaired = repair_mojibake(line)) line = std::move(*repaired);
    }
  }
  std::erase_if(batch, [](const SubtitleCue& c) { return c.lines.empty(); });
  // Nearly sorted already (each batch comes in stream order): insertion sort would do, but a
  // sidecar's single batch may be in any order.
  if (!std::is_sorted(batch.begin(), batch.end(), starts_before)) {
    std::stable_sort(batch.begin(), batch.end(), starts_before);
  }
}

void merge_tidied(CueList& list, CueList batch) {
  if (batch.empty()) return;
  const auto old_size = static_cast<std::ptrdiff_t>(list.size());
  // Cues of the list that sort after the batch's first one are the only ones that move.
  const auto from =
      std::upper_bound(list.begin(), list.end(), batch.front(), starts_before) - list.begin();
  list.insert(list.end(), std::make_move_iterator(batch.begin()),
              std::make_move_iterator(batch.end()));
  if (from < old_size) {
    std::inplace_merge(list.begin() + from, list.begin() + old_size, list.end(), starts_before);
  }
  // Only the batch's cues can need a repair: every cue the list held was repaired when it came.
  for (auto i = static_cast<std::size_t>(from); i < list.size(); ++i) {
    if (list[i].end <= list[i].start)
      repair_end(list[i], i + 1 < list.size() ? &list[i + 1] : nullptr);
  }
}

void append_cues(CueList& list, CueList batch) {
  tidy_batch(batch);
  merge_tidied(list, std::move(batch));
}

}  // namespace rk::app
