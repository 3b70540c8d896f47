// The two bookkeeping maps the prefetch scheduler keeps per item: the poster selections asked
// for, and the request marks that decide when a failed item is asked for again.

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

bool AppCore::note_poster_request(std::uint64_t item, bool full) {
  auto [found, inserted] = poster_requests.try_emplace(item, PosterRequested{!full, full});
  if (inserted) return true;
  auto* requested = std::get_if<PosterRequested>(&found->second);
  if (!requested) return false;  // chosen: the caller removes it and asks again
  (full ? requested->full : requested->preview) = true;
  return true;
}

bool AppCore::mark_request(std::uint64_t item, bool in_plan, bool near) {
  RequestMarks& marks = request_marks[item];
  const bool first = !marks.count || *marks.count == 0;
  marks.count = static_cast<std::uint8_t>(
      marks.count && *marks.count == 255 ? 255 : marks.count.value_or(0) + 1);
  marks.flags[kInPlanMark] = in_plan;
  marks.flags[kNearMark] = near;
  return first;
}

bool AppCore::set_request_flag(std::uint64_t item, std::uint8_t kind, bool value) {
  RequestMarks& marks = request_marks[item];
  const std::optional<bool> before = std::exchange(marks.flags[kind & 1], value);
  return value && !before.value_or(false) && marks.count && *marks.count < 2;
}

void AppCore::forget_request_marks(std::uint64_t item) { request_marks.erase(item); }

}  // namespace rk::app
