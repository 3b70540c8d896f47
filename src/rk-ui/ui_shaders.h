#pragma once
// The GLSL 450 modules of the GUI renderer and of the rounded-rectangle callback.

namespace rk::ui {

// "vs_ui" / "fs_ui": the toolkit's triangles. Positions in points are placed by the screen
// uniform (group 0, binding 0: display origin, display size); vertex colours are premultiplied
// sRGB bytes, decoded to linear light with the byte-scaled sRGB curve and kept within their
// alpha (a colour's light cannot exceed its coverage, so the toolkit's transparent fringe
// vertices, which keep their colour at alpha 0, fade to nothing); the texture (group 1:
// binding 0 texture, binding 1 sampler, binding 2 its kind) multiplies them. A coverage mask
// (glyphs, icons) has its coverage curved by the tint's lightness first.
extern const char* const kUiShader;

// "vs" / "fs": one rounded rectangle by its signed distance (uniform record at group 0,
// binding 0), drawn into the viewport the renderer set to the callback's rectangle.
extern const char* const kSdfRectShader;

}  // namespace rk::ui
