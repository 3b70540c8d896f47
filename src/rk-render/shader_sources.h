#pragma once
// The GLSL text of the renderer's shader modules. Each module is written for the GPU layer's
// module form (entry points as functions, stage declarations under RK_VERTEX / RK_FRAGMENT /
// RK_COMPUTE) and carries its own copy of the colour functions it uses.
//
// Every conversion from encoded samples to linear light happens once, in the scene or overlay
// shader; the scene target holds linear light in half floats with SDR white at 1.0 (PQ and HLG at
// 1.0 = 203 nits); only the present shader maps to the surface.

#include <string>

namespace rk::render {

// The colour functions shared by the modules: srgb_to_linear, parametric_eotf, pq_eotf,
// hlg_eotf, srgb_oetf, reinhard, rolloff (plain functions of floats, valid in every stage).
const std::string& colour_functions_glsl();

// "rk-scene": vs_main, fs_scene (stills), fs_scene_planar (NV12 / P010 frames).
const std::string& scene_shader_glsl();
// "rk-overlay": vs_main, fs_overlay (sRGB-encoded straight-alpha HUD bitmaps).
const std::string& overlay_shader_glsl();
// "rk-ui-composite": vs_ui_composite, fs_ui_composite (the UI texture through an sRGB view).
const std::string& ui_composite_shader_glsl();
// "rk-present": vs_fullscreen, fs_present (tone mapping or pass-through to the surface),
// fs_present_srgb_surface (the same without the sRGB curve, for surfaces whose format encodes).
const std::string& present_shader_glsl();
// "rk-mipgen": vs, fs_srgb, fs_linear (one level of a mip chain from the level above).
// "rk-derive": vs, fs_h (the horizontal resample pass), fs_v_srgb and fs_v_linear (the vertical
// pass into an sRGB-encoded or a linear target).
const std::string& mipgen_shader_glsl();
const std::string& derive_shader_glsl();

}  // namespace rk::render
