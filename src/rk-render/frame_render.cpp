// One frame: acquire the surface's texture, compose the picture and the layers into the scene
// target in linear light, map it onto the surface, submit and present; and what keeps the
// surface usable (resize, reconfiguration).
#include <fmt/format.h>

#include <algorithm>

#include "rk-platform/env.h"
#include "rk-render/frame_passes.h"
#include "rk-render/renderer.h"
#include "rk-render/surface_setup.h"

namespace rk::render {

using platform::SurfaceError;

namespace {

// The local static is built on the first call, which comes with the first frame that is not blank.
// The variable has to be set before then.
bool door_diag_enabled() {
  static const platform::EnvSwitch door_diag("RK_DOOR_DIAG");
  return door_diag.is_set();
}

}  // namespace

// Works on a copy of the configuration and stores it only once the surface has accepted it. On
// false, `surface_config_` is as it was before the call.
bool Renderer::reconfigure_surface() {
  const platform::GpuSurfaceCapabilities caps = surface_->capabilities();
  // An unusable surface reports empty lists; the calls to front() below rely on none of them being
  // empty.
  if (caps.formats.empty() || caps.present_modes.empty() || caps.alpha_modes.empty()) {
    return false;
  }
  const auto offered = [](const auto& list, auto value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  // Each setting is kept as long as the surface still offers it. If Immediate was configured and
  // only Fifo is offered now, just the present mode changes.
  SurfaceConfig config = surface_config_;
  if (!offered(caps.present_modes, config.present_mode)) {
    config.present_mode = choose_present_mode(caps.present_modes, device_.backend_name());
  }
  if (!offered(caps.formats, config.format)) config.format = caps.formats.front();
  if (!offered(caps.alpha_modes, config.alpha_mode)) config.alpha_mode = caps.alpha_modes.front();
  if (auto configured = surface_->configure(device_, config); !configured) {
    fmt::print(stderr, "render: surface not configured: {}\n", configured.error().text);
    return false;
  }
  // The present pass was built for the format it had; another one needs its own pipeline.
  if (config.format != surface_config_.format) {
    if (auto pipelines = create_scene_pipelines(device_, config.format)) {
      // Only the present pass draws to the surface. The other pipelines draw into the scene
      // target, whose format does not depend on the surface, so they stay in use.
      scene_pipelines_.present = pipelines->present;
    }
  }
  // Stored after the format comparison above, which needs the old value.
  surface_config_ = config;
  return true;
}

// The new size goes into `surface_config_` first because reconfigure_surface() copies it from
// there. A zero side, as from a minimised window, is ignored and the last usable size stays.
void Renderer::resize(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return;
  if (width == surface_config_.width && height == surface_config_.height) return;
  surface_config_.width = width;
  surface_config_.height = height;
  reconfigure_surface();
  if (auto target = create_scene_target(device_, scene_pipelines_.tonemap_layout, present_uniform_,
                                        width, height)) {
    scene_target_ = std::move(*target);
  } else {
    fmt::print(stderr, "[rk-render] scene target of {} x {} not made: {}\n", width, height,
               target.error().text);
  }
  // The picture's quad and the HUD layers are placed relative to the surface size, so they are
  // redone once the new size is in force.
  write_image_quad();
  replace_hud_layers();
}

// Layers are drawn in the order of their index, later ones over earlier ones, and the UI layer
// comes last and on top. Every pass loads the scene target instead of clearing it, so the picture
// must have been drawn or the target cleared beforehand.
void Renderer::encode_layer_passes(platform::GpuCommandEncoder& encoder) const {
  for (std::size_t i = 0; i < hud_layers_.size(); ++i) {
    const std::optional<HudLayer>& layer = hud_layers_[i];
    if (!layer) continue;
    // The position in `hud_layers_` is the value of the enum, so reordering the enum also changes
    // which layer covers which.
    const auto kind = HudLayerKind(i);
    auto pass = encoder.begin_render_pass(
        {.label = hud_pass_label(kind),
         .colour = {.view = scene_target_.view, .load_op = platform::LoadOp::Load}});
    pass.set_pipeline(kind == HudLayerKind::Subtitle ? scene_pipelines_.subtitle
                                                     : scene_pipelines_.overlay);
    pass.set_bind_group(0, layer->bind_group);
    pass.set_vertex_buffer(0, layer->quad);
    pass.set_index_buffer(quad_indices_, platform::IndexFormat::Uint16);
    pass.draw_indexed(6);
    pass.end();
  }
  if (ui_layer_) {
    auto pass = encoder.begin_render_pass(
        {.label = "ui-overlay",
         .colour = {.view = scene_target_.view, .load_op = platform::LoadOp::Load}});
    pass.set_pipeline(scene_pipelines_.ui_composite);
    pass.set_bind_group(0, ui_layer_->bind_group);
    pass.draw(3);
    pass.end();
  }
}

// True means the frame was presented and false that it was dropped, after which the caller can
// simply try again at the next tick. An error is returned only when memory ran out.
std::expected<bool, RenderError> Renderer::render() {
  auto frame = surface_->acquire();
  if (!frame) {
    const char* backend = device_.backend_name();
    // Read before any reconfiguration, so the line below names the settings under which the
    // acquire failed and not their replacements.
    const std::uint32_t width = surface_config_.width, height = surface_config_.height;
    const char* mode = platform::present_mode_name(surface_config_.present_mode);
    switch (frame.error()) {
      case SurfaceError::Timeout:
        fmt::print(stderr,
                   "render: drawable timeout \u2014 backend={} config={}x{} present_mode={} "
                   "\u2014 frame dropped\n",
                   backend, width, height, mode);
        return false;
      case SurfaceError::Outdated:
      case SurfaceError::Lost: {
        // The frame is dropped even when this succeeds; the new configuration serves the next
        // acquire.
        const bool reconfigured = reconfigure_surface();
        fmt::print(
            stderr,
            "render: surface {} \u2014 backend={} config={}x{} present_mode={} \u2014 {}, "
            "frame dropped\n",
            platform::surface_error_name(frame.error()), backend, width, height, mode,
            reconfigured ? "reconfigured" : "NOT reconfigured (surface reported no usable caps)");
        return false;
      }
      case SurfaceError::OutOfMemory:
        return std::unexpected(RenderError::OutOfMemory);
    }
  }
  auto surface_view = frame->texture.create_view({.label = "surface-view"});
  if (!surface_view) {
    if (surface_view.error().kind == platform::GpuErrorKind::OutOfMemory) {
      return std::unexpected(RenderError::OutOfMemory);
    }
    fmt::print(stderr, "[rk-render] frame dropped: {}\n", surface_view.error().text);
    return false;
  }

  auto encoder = device_.create_command_encoder("present");
  const platform::GpuColour clear = letterbox_colour(background_);
  // Asked once, so the branch, the diagnostic line and the choice of bind group all agree on the
  // same source.
  const SlotRep source = picture_source();
  if (source == SlotRep::Blank) {
    auto pass = encoder.begin_render_pass({.label = "scene-blank",
                                           .colour = {.view = scene_target_.view,
                                                      .load_op = platform::LoadOp::Clear,
                                                      .clear_value = clear}});
    // A pass without draws still carries out its clear. The layer passes load the target, so
    // without this they would be drawn over the previous frame's picture.
    pass.end();
  } else {
    if (door_diag_enabled()) {
      fmt::print(stderr,
                 "[door-diag] render source={} present_idx={} ring_live={} held={} blank=false "
                 "backend={} present_mode={} img={}x{}\n",
                 slot_rep_name(source),
                 display_source_ ? fmt::format("Some({})", *display_source_) : "None",
                 source == SlotRep::RingSlot, bool(held_), device_.backend_name(),
                 platform::present_mode_name(surface_config_.present_mode), image_size_.first,
                 image_size_.second);
    }
    // The planar pipeline belongs to the single image alone. A ring slot or the held picture uses
    // the ordinary scene pipeline even while `planar_active_` is set.
    const bool planar = source == SlotRep::Single && planar_active_;
    // Nothing is checked here: RingSlot must mean that `display_source_` is set and its slot is
    // filled, and Held that `held_` is not null.
    const platform::GpuBindGroup& group = source == SlotRep::RingSlot
                                              ? ring_[*display_source_]->bind_group
                                          : source == SlotRep::Held ? held_->bind_group
                                                                    : single_bind_group_;
    encode_scene_pass(encoder, scene_target_.view,
                      planar ? scene_pipelines_.scene_planar : scene_pipelines_.scene, group,
                      image_quad_, quad_indices_, clear);
  }
  // The layers go in before the present pass reads the scene target, so they pass through the same
  // mapping to the surface as the picture.
  encode_layer_passes(encoder);
  encode_present_pass(encoder, *surface_view, scene_pipelines_.present, scene_target_.bind_group);

  auto commands = encoder.finish();
  // A failed finish() is turned into a failed submit, so both are handled by the one block below.
  auto submitted = commands
                       ? device_.queue().submit(std::move(*commands))
                       : std::expected<void, platform::GpuError>(std::unexpected(commands.error()));
  if (!submitted) {
    if (submitted.error().kind == platform::GpuErrorKind::OutOfMemory) {
      return std::unexpected(RenderError::OutOfMemory);
    }
    fmt::print(stderr, "[rk-render] frame dropped: {}\n", submitted.error().text);
    return false;
  }
  // Reached only after a successful submit, so a dropped frame is never shown.
  surface_->present(*frame);
  return true;
}

}  // namespace rk::render
