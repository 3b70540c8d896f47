#pragma once
// One GUI context: a Dear ImGui context with what the kit keeps beside it (fonts by pixel size,
// the style, named textures, a per-context store of temporary values, the rich texts' layouts,
// widget animations, the paint callbacks of the frame, the opacity of what is painted, and the
// earliest time the GUI wants to be drawn again). One per window: the main window's overlay, each
// dialog window, and the screenshot tools' headless passes.
//
// A frame:
//   ui.begin_frame({.width = w, .height = h, .pixels_per_point = ppp, .delta_seconds = dt});
//   ... widgets ...
//   FrameOutput out = ui.end_frame();   // then UiRenderer::render(out, ...)
//
// Lengths inside the frame are points; the renderer maps them to pixels. Time advances only by
// the caller's delta, so tests drive animations frame by frame. Main thread only; begin_frame
// makes this context the toolkit's current one, and it stays current until another is.

#include <imgui.h>
#include <imgui_internal.h>

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rk-ui/font_atlas.h"
#include "rk-ui/fonts.h"
#include "rk-ui/paint_callback.h"
#include "rk-ui/rich_layout_cache.h"
#include "rk-ui/style.h"
#include "rk-ui/texture_registry.h"

namespace rk::ui {

struct FrameInput {
  float width = 1, height = 1;  // the target in pixels
  float pixels_per_point = 1;
  double delta_seconds = 1.0 / 60.0;  // since the previous frame, by the caller's clock
};

struct FrameOutput {
  ImDrawData* draw_data = nullptr;  // valid until the next begin_frame
  float pixels_per_point = 1;
  // Seconds from now after which the GUI wants another frame; none when it can wait for input.
  // Zero after a frame that handled input or changed what it shows: what an input changed
  // while the frame was drawn shows in the next one.
  std::optional<double> repaint_after;
  // The frame was laid out from sizes it has just measured anew (or a window of it was laid out
  // unseen): its picture is not to be shown, and a pass run again at once shows the right one.
  bool discard = false;
};

// Temporary values of a context keyed by id (remembered heights, cached textures).
class DataStore {
 public:
  template <typename T>
  T* get(ImGuiID id) {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <typename T>
  T& insert(ImGuiID id, T value) {
    auto& slot = values_[id];
    slot = std::move(value);
    return *std::any_cast<T>(&slot);
  }
  std::size_t size() const { return values_.size(); }

 private:
  std::unordered_map<ImGuiID, std::any> values_;
};

// The toolkit's allocator, installed by every UiContext (the toolkit keeps one, process-wide):
// what it frees is zeroed first, since its text edits keep copies of what is typed, passwords
// included. Blocks allocated before are plain heap blocks too, so installing it late is safe.
void* toolkit_alloc(std::size_t size, void* user_data);
void toolkit_free(void* block, void* user_data);

class UiContext {
 public:
  UiContext();
  ~UiContext();
  UiContext(const UiContext&) = delete;
  UiContext& operator=(const UiContext&) = delete;

  // The context whose frame is running (the toolkit's current one).
  static UiContext& current();
  void make_current();
  ImGuiContext* imgui() { return context_; }

  void begin_frame(const FrameInput& input);
  FrameOutput end_frame();
  float pixels_per_point() const { return pixels_per_point_; }
  // Seconds of GUI time: the sum of the deltas.
  double time() const;

  // Asks for another frame within `seconds`; the earliest request of a frame wins.
  void request_repaint_after(double seconds);
  // Says this frame's picture is wrong (laid out from stale sizes); the next frame is asked for
  // at once, and a caller that can runs its pass again before showing anything.
  void request_discard();

  // Fonts: the families, and the font of an id at the current pixels per point. An id not baked
  // yet is baked for the next frame (which is asked for at once); this frame gets the nearest.
  void set_font_families(FontFamilies families);
  ImFont* font(FontId id);
  ImFont* font(TextStyle text_style) { return font(style_.font(text_style)); }
  // Notes the characters of a text to be drawn. Those no atlas holds yet are baked for the next
  // frame (which is asked for at once: the atlas grows between frames, never inside one); this
  // frame draws the replacement character for them. Texts of the standard characters cost a
  // scan of their bytes.
  void note_text(std::string_view text);
  // Whether texts noted so far brought characters the atlas does not hold yet (the next frame
  // bakes them): the frame just drawn showed the replacement character for them.
  bool characters_pending() const;
  // The largest side the font texture may have (the device's limit); past it, characters are
  // left to the replacement character.
  void set_max_texture_side(std::uint32_t texels);
  // The faces merged into a family's fonts at the current pixels per point, in order.
  std::vector<std::string> font_face_names(FontFamily family);
  // Raised whenever fonts are baked anew or the families change: a font pointer taken under
  // another generation may name another font.
  std::uint64_t font_generation() const { return font_generation_; }

  const Style& style() const { return style_; }
  // Makes `style` the context's style and the toolkit's.
  void set_style(Style style);
  // Replaces the kit's style alone, leaving the toolkit's as it is (for StyleScope).
  void set_kit_style(Style style) { style_ = std::move(style); }

  TextureRegistry& textures() { return textures_; }
  DataStore& data() { return data_; }
  RichLayoutCache& rich_layouts() { return rich_layouts_; }

  // A value moving linearly toward 1 (on) or 0 (off) over the style's animation time (1/12 s),
  // kept per widget id while the widget is shown; it starts at its target.
  float animate_bool(ImGuiID id, bool on);

  // Adds a paint callback to the list at its place in painting order; it lives for this frame.
  void add_paint_shape(ImDrawList* list, PaintShape shape);

  // The opacity painting runs at (the product of the open opacity scopes).
  float opacity() const { return opacity_; }

 private:
  friend class OpacityScope;
  void ensure_fonts();
  void apply_tessellation();

  ImGuiContext* context_ = nullptr;
  std::unique_ptr<ImFontAtlas> placeholder_atlas_;  // the toolkit's until the first frame
  FontFamilies families_;
  std::vector<FontId> wanted_fonts_;
  // The characters noted so far (standard or extra), by code point; the extra ones in the order
  // the texts brought them, and the fonts the desktop offers for those the families lack.
  std::vector<bool> noted_chars_;
  std::vector<ImWchar> extra_chars_;
  std::unique_ptr<FallbackFonts> fallback_;
  bool atlas_full_ = false;  // extra characters were left out: no more are taken
  std::uint32_t max_texture_side_ = 8192;
  std::map<float, std::unique_ptr<FontAtlas>> atlases_;  // by pixels per point
  std::map<float, UiTexture> atlas_textures_;
  FontAtlas* atlas_ = nullptr;
  Style style_;
  TextureRegistry textures_;
  DataStore data_;
  RichLayoutCache rich_layouts_;
  std::uint64_t font_generation_ = 0;
  struct Animation {
    float value = 0;
    int last_frame = 0;
  };
  std::unordered_map<ImGuiID, Animation> animations_;
  std::vector<std::unique_ptr<PaintShape>> frame_shapes_;
  std::optional<double> repaint_after_;
  bool discard_ = false;
  float pixels_per_point_ = 1;
  float opacity_ = 1;
  int frame_ = 0;
};

// Fades what the current window draws while the scope is open, the child windows begun inside it
// included: their vertices' four channels are multiplied by the opacity when the scope closes
// (premultiplied colours fade that way), and paint callbacks read UiContext::opacity. Scopes
// nest and multiply.
class OpacityScope {
 public:
  explicit OpacityScope(float opacity);
  ~OpacityScope();
  OpacityScope(const OpacityScope&) = delete;
  OpacityScope& operator=(const OpacityScope&) = delete;

 private:
  ImGuiWindow* window_;
  ImDrawList* list_;
  int first_vertex_;
  int first_window_;  // the begin order the next window of the frame takes
  float opacity_;
  float previous_;
};

}  // namespace rk::ui
