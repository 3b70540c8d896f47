/*
 * Looks through the whole queue, not just its last entry, so a refresh already waiting keeps its
 * earlier place.
 */
#include "rk-app-core/engine/shell_request.h"

#include <algorithm>

namespace rk::app {

void queue_refresh_overlay(ShellRequestQueue& queue) {
  const bool waiting = std::any_of(queue.begin(), queue.end(), [](const ShellRequest& r) {
    return std::holds_alternative<shell::RefreshOverlay>(r);
  });
  if (!waiting) queue.emplace_back(shell::RefreshOverlay{});
}

}  // namespace rk::app
