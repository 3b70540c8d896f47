/*
 * Gives the displayed item's stored failure message only while that item is in the failed set; a
 * leftover message is ignored.
 */
#include "rk-app-core/commands/inspector_content.h"

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

std::string displayed_decode_error(const AppCore& core) {
  if (!core.displayed || !core.failed_items.contains(*core.displayed)) return {};
  const auto it = core.failure_texts.find(*core.displayed);
  return it == core.failure_texts.end() ? std::string() : it->second;
}

}  // namespace rk::app
