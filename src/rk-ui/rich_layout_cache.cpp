/*
 * Keeps one laid-out text per item id and lays it out again when the text, the width or the fonts
 * differ from the stored ones. layout() marks the entry it answers from; sweep() drops the
 * unmarked entries and clears the other marks, so an entry has to be asked for between two sweeps
 * to stay.
 */
#include "rk-ui/rich_layout_cache.h"

#include <imgui_internal.h>

#include "rk-ui/ui_context.h"

namespace rk::ui {

const CachedRichLayout& RichLayoutCache::layout(ImGuiID id, const RichText& text) {
  UiContext& ui = UiContext::current();
  // Looked up on every call, even when the cache answers, because the fonts are part of the
  // comparison.
  std::vector<ImFont*> fonts;
  fonts.reserve(text.sections.size());
  for (const RichSection& section : text.sections) fonts.push_back(ui.font(section.font));
  std::unique_ptr<Entry>& slot = entries_[id];
  if (!slot) slot = std::make_unique<Entry>();
  Entry& entry = *slot;
  entry.used = true;
  const bool same = entry.cached.text.wrap_width == text.wrap_width &&
                    entry.font_generation == ui.font_generation() && entry.fonts == fonts &&
                    entry.cached.text.sections == text.sections;
  if (entry.made && same) return entry.cached;
  // Laid out from the entry's own copy, which the runs point into.
  entry.cached.text = text;
  entry.cached.layout = lay_out_rich_text(entry.cached.text);
  const std::string& plain = entry.cached.layout.plain;
  entry.cached.plain_hash = int(ImHashStr(plain.c_str(), plain.size()));
  entry.fonts = std::move(fonts);
  entry.font_generation = ui.font_generation();
  entry.made = true;
  ++laid_out_;
  return entry.cached;
}

void RichLayoutCache::sweep() {
  // Erasing has to come before the marks are cleared; the other way round would drop every entry.
  std::erase_if(entries_, [](const auto& entry) { return !entry.second->used; });
  for (auto& [id, entry] : entries_) entry->used = false;
}

}  // namespace rk::ui
