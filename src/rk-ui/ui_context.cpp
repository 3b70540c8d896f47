/*
 * Runs one toolkit context frame by frame. begin_frame sets the scale, fonts and time before the
 * toolkit's frame opens; the widgets then ask for fonts, note texts, animate and add shapes, and
 * end_frame hands back the draw data with the earliest repaint time and the discard flag those
 * calls left. Fonts and characters found missing during a frame are only remembered, and
 * ensure_fonts bakes them at the next begin_frame into the atlas of the current scale. Opacity
 * scopes work afterwards, on vertices already written.
 */
#include "ui_context.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "rk-platform/zeroing_free.h"
#include "rk-ui/fallback_fonts.h"

namespace rk::ui {

namespace {

constexpr float kAnimationSeconds = 1.0f / 12.0f;

// The text cursor shows for 0.8 s of every 1.2 s while a text field is being edited.
std::optional<double> next_cursor_blink(const ImGuiContext& g) {
  if (!g.IO.ConfigInputTextCursorBlink || g.InputTextState.ID == 0 ||
      g.ActiveId != g.InputTextState.ID) {
    return std::nullopt;
  }
  const double phase = std::fmod(double(g.InputTextState.CursorAnim), 1.2);
  // Seconds to the next change: at phase 0.5 the cursor shows for 0.3 more, at 1.0 it is hidden
  // for 0.2 more. A clock below zero works too, as fmod keeps the sign: -0.3 gives 1.1.
  return phase < 0.8 ? 0.8 - phase : 1.2 - phase;
}

// A window shown for the first time is laid out unseen for a frame or two.
bool window_still_appearing(const ImGuiContext& g) {
  for (const ImGuiWindow* window : g.Windows) {
    if (window->Active &&
        (window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0)) {
      return true;
    }
  }
  return false;
}

// The frame took an input (a press, a release, a move, the wheel, a key, typed text) or moved
// the active widget: what that changed after it was drawn shows in the next frame.
bool frame_handled_input(const ImGuiContext& g) {
  const ImGuiIO& io = g.IO;
  if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f) return true;
  if (io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f) return true;
  for (int i = 0; i < IM_ARRAYSIZE(io.MouseDown); ++i) {
    if (io.MouseClicked[i] || io.MouseReleased[i]) return true;
  }
  for (int i = 0; i < IM_ARRAYSIZE(io.KeysDown); ++i) {
    // A key's duration is zero only in the frame it goes down and negative while it is up, so a
    // release is a key that had a duration last frame and is not down now.
    const bool pressed = io.KeysDownDuration[i] == 0.0f;
    const bool released = io.KeysDownDurationPrev[i] >= 0.0f && !io.KeysDown[i];
    if (pressed || released) return true;
  }
  return !io.InputQueueCharacters.empty() || g.ActiveId != g.ActiveIdPreviousFrame;
}

// A window's layout is still moving: what it holds this frame differs in size from what it was
// laid out for (the toolkit sizes and scrolls a window by its content of the frame before), or
// a scroll waits for the next frame.
bool layout_moving(const ImGuiContext& g) {
  for (const ImGuiWindow* window : g.Windows) {
    if (!window->Active || window->SkipItems || window->Hidden) continue;
    // FLT_MAX on an axis means that no scroll is waiting there.
    if (window->ScrollTarget.x != FLT_MAX || window->ScrollTarget.y != FLT_MAX) return true;
    // Each axis takes the explicitly set size, else the extent the cursor reached, floored as the
    // toolkit floors its own: 120.7 reached against 120 stored counts as settled.
    const ImVec2 content(window->ContentSizeExplicit.x != 0.0f
                             ? window->ContentSizeExplicit.x
                             : std::floor(window->DC.CursorMaxPos.x - window->DC.CursorStartPos.x),
                         window->ContentSizeExplicit.y != 0.0f
                             ? window->ContentSizeExplicit.y
                             : std::floor(window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y));
    if (std::abs(content.x - window->ContentSize.x) > 0.5f ||
        std::abs(content.y - window->ContentSize.y) > 0.5f) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Empty, since the callback only marks a place in the draw list; the shape travels as its user
// data.
void paint_shape_marker(const ImDrawList*, const ImDrawCmd*) {}

void* toolkit_alloc(std::size_t size, void*) { return platform::zeroing_alloc(size); }
void toolkit_free(void* block, void*) { platform::zeroing_free(block); }

UiContext::UiContext()
    : placeholder_atlas_(std::make_unique<ImFontAtlas>()),
      families_{.proportional = {{"imgui-default", nullptr, 0.0f}},
                .semibold = {{"imgui-default", nullptr, 0.0f}},
                .monospace = {{"imgui-default", nullptr, 0.0f}}},
      noted_chars_(std::size_t(IM_UNICODE_CODEPOINT_MAX) + 1, false) {
  // The ranges are inclusive pairs ended by a zero. Marking the standard characters as noted from
  // the start keeps note_text from queuing them as extra ones.
  for (const ImWchar* range = standard_glyph_ranges(); range[0]; range += 2) {
    for (unsigned c = range[0]; c <= range[1]; ++c) noted_chars_[c] = true;
  }
  // Set before the context is created, so that its blocks are allocated and freed by the same pair
  // of functions.
  ImGui::SetAllocatorFunctions(toolkit_alloc, toolkit_free);
  context_ = ImGui::CreateContext(placeholder_atlas_.get());
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // current() finds its way from the toolkit's context back to this object through this pointer.
  io.UserData = this;
  io.BackendRendererName = "rk-ui";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Keys by the toolkit's own numbers until an input adapter maps its window's keys.
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  set_style(build_style(true));
}

// The toolkit does not own an atlas passed to it; the atlases are members and are destroyed after
// this body, when the context is already gone.
UiContext::~UiContext() { ImGui::DestroyContext(context_); }

UiContext& UiContext::current() {
  assert(ImGui::GetCurrentContext() && ImGui::GetIO().UserData);
  return *static_cast<UiContext*>(ImGui::GetIO().UserData);
}

void UiContext::make_current() { ImGui::SetCurrentContext(context_); }

double UiContext::time() const { return context_->Time; }

void UiContext::begin_frame(const FrameInput& input) {
  make_current();
  // The previous frame's draw commands point at these shapes, so its draw data must not be used
  // from here on.
  frame_shapes_.clear();
  repaint_after_.reset();
  discard_ = false;
  const float ppp = input.pixels_per_point;
  pixels_per_point_ = std::isfinite(ppp) && ppp > 0.0f ? ppp : 1.0f;
  ensure_fonts();

  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(std::max(input.width, 1.0f) / pixels_per_point_,
                          std::max(input.height, 1.0f) / pixels_per_point_);
  io.DisplayFramebufferScale = ImVec2(pixels_per_point_, pixels_per_point_);
  const double dt = std::isfinite(input.delta_seconds) ? input.delta_seconds : 0.0;
  // The toolkit needs a positive delta after its first frame, and the upper bound lets a 30-second
  // pause advance the animations by one second only.
  io.DeltaTime = float(std::clamp(dt, 1e-6, 1.0));
  // Fonts are baked in pixels but laid out in points: at 2 pixels per point, glyphs take half
  // their baked size.
  io.FontGlobalScale = 1.0f / pixels_per_point_;
  apply_tessellation();

  ++frame_;
  rich_layouts_.sweep();
  // The counter has already moved on, so in frame 10 an animation last used in frame 9 stays and
  // one from frame 8 goes. A widget that comes back later starts at its target again.
  std::erase_if(animations_,
                [this](const auto& entry) { return entry.second.last_frame < frame_ - 1; });
  opacity_ = 1.0f;
  ImGui::NewFrame();
}

FrameOutput UiContext::end_frame() {
  const ImGuiContext& g = *context_;
  // These checks come before Render, which ends the toolkit's frame and clears the wheel and the
  // typed characters that frame_handled_input reads.
  if (auto blink = next_cursor_blink(g)) request_repaint_after(*blink);
  if (window_still_appearing(g)) request_discard();
  if (frame_handled_input(g) || layout_moving(g)) request_repaint_after(0.0);
  ImGui::Render();
  return {.draw_data = ImGui::GetDrawData(),
          .pixels_per_point = pixels_per_point_,
          .repaint_after = repaint_after_,
          .discard = discard_};
}

void UiContext::request_discard() {
  discard_ = true;
  request_repaint_after(0.0);
}

void UiContext::request_repaint_after(double seconds) {
  seconds = std::max(seconds, 0.0);
  if (!repaint_after_ || seconds < *repaint_after_) repaint_after_ = seconds;
}

void UiContext::set_font_families(FontFamilies families) {
  assert(!context_->WithinFrameScope && "fonts change between frames");
  families_ = std::move(families);
  atlas_ = nullptr;
  // The toolkit gets the placeholder back before the atlases are destroyed, or IO.Fonts would
  // point at a freed one until ensure_fonts runs.
  context_->IO.Fonts = placeholder_atlas_.get();
  atlases_.clear();
  atlas_textures_.clear();
  ++font_generation_;
}

void UiContext::note_text(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    if (static_cast<unsigned char>(*at) < 0x80) {
      ++at;
      continue;
    }
    unsigned int c = 0;
    // Moving on by at least one byte keeps the loop finite even if the decoder consumes nothing.
    at += std::max(ImTextCharFromUtf8(&c, at, end), 1);
    if (c > IM_UNICODE_CODEPOINT_MAX || noted_chars_[c]) continue;
    // Marked even when the atlas is full, so a character that is left out asks for no further
    // frames.
    noted_chars_[c] = true;
    if (atlas_full_) continue;
    extra_chars_.push_back(ImWchar(c));
    request_repaint_after(0.0);
  }
}

bool UiContext::characters_pending() const {
  return !atlas_ || atlas_->extra_count() < extra_chars_.size();
}

void UiContext::set_max_texture_side(std::uint32_t texels) {
  if (texels > 0) max_texture_side_ = texels;
}

std::vector<std::string> UiContext::font_face_names(FontFamily family) {
  if (!atlas_) ensure_fonts();
  return atlas_->face_names(family);
}

void UiContext::ensure_fonts() {
  // A scale not seen before gets an empty slot here and so a build; a scale used earlier gets its
  // own atlas back unless fonts or characters were added since.
  auto& atlas = atlases_[pixels_per_point_];
  const bool stale = !atlas || atlas->extra_count() < extra_chars_.size() ||
                     std::any_of(wanted_fonts_.begin(), wanted_fonts_.end(),
                                 [&](FontId id) { return !atlas->find(id); });
  if (stale) {
    std::vector<FontId> ids = standard_font_ids();
    for (FontId id : wanted_fonts_) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    if (!extra_chars_.empty() && !fallback_) fallback_ = std::make_unique<FallbackFonts>();
    atlas = FontAtlas::build(
        families_, ids, pixels_per_point_,
        {.chars = extra_chars_, .fallback = fallback_.get(), .max_side = max_texture_side_});
    if (atlas->extra_count() < extra_chars_.size()) {
      // Cutting the list to what fitted stops the atlas from counting as stale, and being rebuilt,
      // in every frame. With 300 characters queued and 250 held, the last 50 are dropped for good,
      // because they stay marked as noted.
      extra_chars_.resize(atlas->extra_count());
      atlas_full_ = true;
    }
    ++font_generation_;
    const std::uint32_t w = atlas->width(), h = atlas->height();
    UiTexture texture = textures_.add("rk_ui_fonts", w, h, atlas->take_pixels(),
                                      {.linear_filter = true, .srgb = false, .coverage = true});
    atlas->imgui().SetTexID(texture.id());
    atlas_textures_[pixels_per_point_] = std::move(texture);
  }
  // A rebuild destroys the atlas that these pointers may have named, so they are set again on each
  // call. atlas_ comes first because font() would call ensure_fonts again while it is null.
  atlas_ = atlas.get();
  context_->IO.Fonts = &atlas_->imgui();
  context_->IO.FontDefault = font(style_.font(TextStyle::Body));
}

ImFont* UiContext::font(FontId id) {
  if (!atlas_) ensure_fonts();
  if (ImFont* exact = atlas_->find(id)) return exact;
  if (std::find(wanted_fonts_.begin(), wanted_fonts_.end(), id) == wanted_fonts_.end()) {
    // The id stays on the list, so atlases built later for other scales include it as well.
    wanted_fonts_.push_back(id);
  }
  request_repaint_after(0.0);
  return atlas_->nearest(id);
}

void UiContext::set_style(Style style) {
  style_ = std::move(style);
  make_current();
  ImGui::GetStyle() = style_.imgui;
  apply_tessellation();
}

// The toolkit measures curve precision in its own units, which are points here; pixels keep
// the precision it was made for.
void UiContext::apply_tessellation() {
  ImGuiStyle& s = ImGui::GetStyle();
  // Computed from the kit's stored style and not from the toolkit's current value, so repeated
  // calls do not compound. A tolerance of 1.0 at 2 pixels per point becomes 0.5 points, which is
  // one pixel.
  s.CurveTessellationTol = style_.imgui.CurveTessellationTol / pixels_per_point_;
  s.CircleTessellationMaxError = style_.imgui.CircleTessellationMaxError / pixels_per_point_;
}

float UiContext::animate_bool(ImGuiID id, bool on) {
  const float target = on ? 1.0f : 0.0f;
  auto [it, inserted] = animations_.try_emplace(id, Animation{target, frame_});
  Animation& a = it->second;
  a.last_frame = frame_;
  if (!inserted && a.value != target) {
    // At 60 frames a second the step is (1/60) / (1/12) = 0.2, so a full change takes about five
    // frames. A change of direction midway continues from the current value.
    const float step = ImGui::GetIO().DeltaTime / kAnimationSeconds;
    a.value = on ? std::min(a.value + step, 1.0f) : std::max(a.value - step, 0.0f);
    if (a.value != target) request_repaint_after(0.0);
  }
  return a.value;
}

void UiContext::add_paint_shape(ImDrawList* list, PaintShape shape) {
  // Each shape has its own allocation because the draw command keeps its address, which must hold
  // while the vector grows.
  frame_shapes_.push_back(std::make_unique<PaintShape>(std::move(shape)));
  list->AddCallback(paint_shape_marker, frame_shapes_.back().get());
}

namespace {

// Multiplies the four channels of the list's vertices from `first` on by `opacity`.
void scale_vertices(ImDrawList& list, int first, float opacity) {
  // An opacity from 0 to 1 keeps each result within its byte, so no channel spills into the next
  // when they are packed again: 128 at 0.5 becomes 64.
  const auto scale = [opacity](std::uint32_t v) {
    return std::uint32_t(std::lround(float(v) * opacity));
  };
  for (int i = first; i < list.VtxBuffer.Size; ++i) {
    ImU32& col = list.VtxBuffer[i].col;
    col = scale(col & 0xFF) | scale((col >> 8) & 0xFF) << 8 | scale((col >> 16) & 0xFF) << 16 |
          scale(col >> 24) << 24;
  }
}

bool is_descendant(const ImGuiWindow* window, const ImGuiWindow* ancestor) {
  // Starts at the parent, so a window is not its own descendant; the scope's own window is scaled
  // separately, from first_vertex_ on.
  for (const ImGuiWindow* w = window->ParentWindow; w; w = w->ParentWindow) {
    if (w == ancestor) return true;
  }
  return false;
}

}  // namespace

OpacityScope::OpacityScope(float opacity)
    : window_(ImGui::GetCurrentWindow()),
      list_(ImGui::GetWindowDrawList()),
      first_vertex_(list_->VtxBuffer.Size),
      first_window_(ImGui::GetCurrentContext()->WindowsActiveCount),
      opacity_(std::clamp(std::isfinite(opacity) ? opacity : 1.0f, 0.0f, 1.0f)),
      previous_(UiContext::current().opacity_) {
  // Callbacks read the product, while vertices get one factor per closing scope. Both agree: a 0.5
  // scope inside another reads 0.25, and its vertices are halved twice.
  UiContext::current().opacity_ = previous_ * opacity_;
}

OpacityScope::~OpacityScope() {
  UiContext::current().opacity_ = previous_;
  if (opacity_ >= 1.0f) return;
  scale_vertices(*list_, first_vertex_, opacity_);
  // A child window (a scrolling list) draws into a list of its own, begun inside the scope.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (ImGuiWindow* window : g.Windows) {
    // Begin orders are only comparable among windows of this frame, hence the frame check. A child
    // that passes was begun inside the scope, so its list is scaled from the first vertex.
    if (window->LastFrameActive == g.FrameCount && (window->Flags & ImGuiWindowFlags_ChildWindow) &&
        window->BeginOrderWithinContext >= first_window_ && is_descendant(window, window_)) {
      scale_vertices(*window->DrawList, 0, opacity_);
    }
  }
}

}  // namespace rk::ui
