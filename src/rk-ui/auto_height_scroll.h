#pragma once
// The self-sizing scroll body of the help, folder and inspector panels: as tall as its content
// (remembered from the previous frame) within the panel's maximum, scrolling beyond it, so a
// panel grows and shrinks to fit within one frame.

#include <functional>

namespace rk::ui {

// The body's height: max_height - header, no more than the content remembered from the last
// frame, at least 60. The content height is stored under ("rk_scroll_h", key) in the context's
// data store; when it is new or moved by more than 0.5, the frame is laid out from a stale
// height and asks to be discarded (UiContext::request_discard).
// Panel keys: "help", "rk_tree", "insp_details", "insp_text", "insp_describe".
void auto_height_scroll(const char* key, float max_height, float header_height,
                        const std::function<void()>& body);

// The height the body takes for a remembered content height (none: nothing remembered yet).
float auto_scroll_height(float max_height, float header_height, const float* content_height);

}  // namespace rk::ui
