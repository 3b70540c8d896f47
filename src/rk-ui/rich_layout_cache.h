#pragma once
// The layouts of a GUI context's rich texts, kept from frame to frame by item id: a text is laid
// out again only when its sections, its wrap width or the fonts it is drawn in changed, so a
// pass over a long text that stays (a pointer move over a description) costs no layout. An
// entry not asked for during a frame is dropped at the start of the next.
//
//   const CachedRichLayout& cached = ui.rich_layouts().layout(id, text);
//   paint_rich_text(list, at, cached.layout);
//
// Owned by the UiContext; main thread only, inside a GUI pass of that context.

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rk-ui/rich_text.h"

namespace rk::ui {

struct CachedRichLayout {
  RichText text;  // the copy the layout points into
  RichLayout layout;
  int plain_hash = 0;  // of layout.plain, as the toolkit hashes strings
};

class RichLayoutCache {
 public:
  // The layout of `text` for the item `id`, made now when the cached one is not of this text,
  // width and fonts. Valid until the next call for the same id or the next sweep.
  const CachedRichLayout& layout(ImGuiID id, const RichText& text);

  // At the start of a frame: drops the entries the last frame did not ask for.
  void sweep();

  std::size_t size() const { return entries_.size(); }
  // How many layouts were made (not answered from the cache): for tests and benchmarks.
  std::uint64_t laid_out_count() const { return laid_out_; }

 private:
  struct Entry {
    CachedRichLayout cached;
    std::vector<ImFont*> fonts;  // the font each section was laid out in
    std::uint64_t font_generation = 0;
    bool made = false;  // a layout is held
    bool used = false;  // asked for since the last sweep
  };
  std::unordered_map<ImGuiID, std::unique_ptr<Entry>> entries_;
  std::uint64_t laid_out_ = 0;
};

}  // namespace rk::ui
