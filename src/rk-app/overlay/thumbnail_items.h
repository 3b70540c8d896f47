#pragma once
// The Thumbnails panel's view of the application core: the source's names and paths, the
// strip's thumbnails (their insert number is the version), the rotations and the failed items.
// Only what the engine already knows is read; nothing is decoded or probed here.
//
// Main thread only; borrows the core for one pass.

#include "rk-app-core/engine/app_core.h"
#include "rk-app/overlay/thumbnails_panel.h"

namespace rk::app {

class AppCoreThumbItems final : public ThumbItems {
 public:
  explicit AppCoreThumbItems(const AppCore& core) : core_(core) {}
  std::uint64_t count() const override { return core_.item_count(); }
  std::string_view name(std::uint64_t item) const override { return core_.item_name(item); }
  bool is_archive_file(std::uint64_t item) const override;
  std::optional<ThumbPixels> thumbnail(std::uint64_t item) const override;
  std::uint8_t quarter_turns(std::uint64_t item) const override;
  bool failed(std::uint64_t item) const override;
  // From what the core already found: a motion clip in the Live Photo companion cache, else an
  // animation tag in the item's recorded image info. Never looks for either itself.
  ThumbBadge cached_badge(std::uint64_t item) const override;

 private:
  const AppCore& core_;
};

// The pass's Thumbnails tab over the core: shown while the left panel is up on its Thumbnails
// tab and panels are not hidden.
bool thumbnails_shown(const AppCore& core);

}  // namespace rk::app
