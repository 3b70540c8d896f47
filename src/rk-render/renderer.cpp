// The Renderer's construction from a device and a surface, its picture state and its small
// operations.
#include "rk-render/renderer.h"

#include <fmt/format.h>

#include <algorithm>

#include "rk-platform/gpu_offscreen_surface.h"
#include "rk-render/texture_upload.h"

namespace rk::render {

using platform::BufferUsage;
using platform::GpuError;

// The argument is ignored because the enum has one value; a second one would need a choice here.
const char* render_error_name(RenderError) { return "OutOfMemory"; }

// Sets only the device; create fills in the rest, so an object fresh from here cannot draw yet.
Renderer::Renderer(platform::GpuDevice device) : device_(std::move(device)) {}
Renderer::~Renderer() = default;

// Builds the parts in order of need: configured surface, pipelines, startup picture, buffers, then
// the scene target. The first failure returns its error, and the unique_ptr releases what was made
// until then.
std::expected<std::unique_ptr<Renderer>, GpuError> Renderer::create(
    platform::GpuDevice device, const RendererSetup& setup, const decode::DecodedImage& startup,
    std::unique_ptr<platform::GpuSurface> surface) {
  std::unique_ptr<Renderer> r(new Renderer(std::move(device)));
  r->surface_config_ = setup.surface;
  // A zero side is raised to 1, so the surface, the quad and the scene target below are all made
  // with non-zero sides.
  r->surface_config_.width = std::max(r->surface_config_.width, 1u);
  r->surface_config_.height = std::max(r->surface_config_.height, 1u);
  // Without a surface the renderer draws off-screen, into a target that offers just the format,
  // present mode and alpha mode asked for.
  if (!surface) {
    surface =
        std::make_unique<platform::GpuSurface>(std::make_unique<platform::OffscreenSurfaceTarget>(
            platform::GpuSurfaceCapabilities{{r->surface_config_.format},
                                             {r->surface_config_.present_mode},
                                             {r->surface_config_.alpha_mode}}));
  }
  r->surface_ = std::move(surface);
  if (auto configured = r->surface_->configure(r->device_, r->surface_config_); !configured) {
    return std::unexpected(configured.error());
  }
  r->hdr_surface_ = setup.hdr_surface;
  r->hdr_detected_ = setup.hdr_detected;
  // White is measured in units of 80 nits and not allowed below 1: 203 nits give about 2.54, 40
  // nits give 1.
  r->sdr_white_scale_ = std::max(setup.sdr_white_nits / 80.0f, 1.0f);
  r->edr_headroom_ = setup.edr_headroom;
  r->supports_p010_ = r->device_.features().texture_norm16;

  auto scene = create_scene_pipelines(r->device_, r->surface_config_.format);
  if (!scene) return std::unexpected(scene.error());
  r->scene_pipelines_ = std::move(*scene);

  const bool is_f16 = startup.pixel_format == decode::PixelFormat::Rgba16F;
  // output_scale reads hdr_surface_ and sdr_white_scale_, so both must be set before this upload.
  // The null pointer means no mip chain.
  auto picture = upload_texture(r->device_, r->scene_pipelines_.image_layout, r->upload_ring_,
                                startup.pixels, startup.width, startup.height, startup.colour,
                                is_f16, r->output_scale(is_f16), nullptr);
  if (!picture) return std::unexpected(picture.error());
  r->single_bind_group_ = picture->bind_group;
  r->image_size_ = {startup.width, startup.height};

  r->quad_vertices_ =
      render::image_quad_vertices(r->view_, startup.width, startup.height, r->surface_config_.width,
                                  r->surface_config_.height, 0);
  // CopyDst is needed because write_image_quad overwrites this buffer whenever the picture is
  // placed again.
  auto quad = r->device_.create_buffer_init(
      {.label = "vbuf", .size = 64, .usage = BufferUsage::Vertex | BufferUsage::CopyDst},
      std::as_bytes(std::span(r->quad_vertices_)));
  if (!quad) return std::unexpected(quad.error());
  r->image_quad_ = std::move(*quad);

  // Two triangles share the diagonal from corner 0 to corner 2. The indices stay fixed, so their
  // buffer has no CopyDst.
  static constexpr std::array<std::uint16_t, 6> kIndices = {0, 1, 2, 0, 2, 3};
  auto indices = r->device_.create_buffer_init(
      {.label = "ibuf", .size = sizeof kIndices, .usage = BufferUsage::Index},
      std::as_bytes(std::span(kIndices)));
  if (!indices) return std::unexpected(indices.error());
  r->quad_indices_ = std::move(*indices);

  r->present_ = render::present_record(startup.peak, r->edr_headroom_, r->hdr_surface_);
  auto present =
      r->device_.create_buffer_init({.label = "present-uniform",
                                     .size = 16,
                                     .usage = BufferUsage::Uniform | BufferUsage::CopyDst},
                                    r->present_.bytes());
  if (!present) return std::unexpected(present.error());
  r->present_uniform_ = std::move(*present);

  // Comes after the present uniform, which is handed in together with the tonemap layout.
  auto target =
      create_scene_target(r->device_, r->scene_pipelines_.tonemap_layout, r->present_uniform_,
                          r->surface_config_.width, r->surface_config_.height);
  if (!target) return std::unexpected(target.error());
  r->scene_target_ = std::move(*target);
  return r;
}

namespace {

// Pipelines made on their first use; a failure is said once and the caller goes without them.
template <class Pipelines, class Make>
const Pipelines* made_on_first_use(std::optional<Pipelines>& pipelines, bool& failed, Make make,
                                   const char* without) {
  // The failed flag stops a second attempt, so a device that cannot make the pipelines does not
  // retry and print each time. The returned pointer is into the caller's optional and is good only
  // while that keeps its value.
  if (!pipelines && !failed) {
    if (auto made = make()) {
      pipelines = std::move(*made);
    } else {
      failed = true;
      fmt::print(stderr, "[rk-render] {}: {}\n", without, made.error().text);
    }
  }
  return pipelines ? &*pipelines : nullptr;
}

}  // namespace

// Null after a failure, so callers must be ready to go on without mips.
const MipGenPipelines* Renderer::mipgen_pipelines() {
  return made_on_first_use(
      mipgen_pipelines_, mipgen_failed_, [&] { return create_mipgen_pipeline(device_); },
      "mip generation unavailable");
}

const DerivePipelines* Renderer::derive_pipelines() {
  return made_on_first_use(
      derive_pipelines_, derive_failed_, [&] { return create_derive_pipelines(device_); },
      "GPU resampling unavailable");
}

// Only 8-bit pictures on an HDR surface are scaled by the SDR white level; half-float pictures,
// and everything on an SDR surface, get 1.
float Renderer::output_scale(bool is_f16) const {
  return !is_f16 && hdr_surface_ ? sdr_white_scale_ : 1.0f;
}

// Must run after a change to the view, the picture size, the surface size or the toolbar inset, as
// the quad depends on all four. A failed write is only printed, and quad_vertices_ then already
// holds the new placement.
void Renderer::write_image_quad() {
  quad_vertices_ =
      render::image_quad_vertices(view_, image_size_.first, image_size_.second,
                                  surface_config_.width, surface_config_.height, toolbar_inset_);
  if (auto written =
          device_.queue().write_buffer(image_quad_, 0, std::as_bytes(std::span(quad_vertices_)));
      !written) {
    fmt::print(stderr, "[rk-render] picture placement not written: {}\n", written.error().text);
  }
}

void Renderer::write_present(const Present& present) {
  present_ = present;
  if (auto written = device_.queue().write_buffer(present_uniform_, 0, present_.bytes());
      !written) {
    fmt::print(stderr, "[rk-render] present uniform not written: {}\n", written.error().text);
  }
}

// An index past the ring gives null, just like an empty slot, so callers need one check. The
// returned shared_ptr keeps the texture alive even if the ring is replaced meanwhile.
std::shared_ptr<SlotTexture> Renderer::ring_slot(std::size_t slot) const {
  return slot < ring_.size() ? ring_[slot] : nullptr;
}

std::shared_ptr<SlotTexture> Renderer::stash_entry(std::size_t stash) const {
  return stash < stash_.size() ? stash_[stash] : nullptr;
}

// Blank wins, then the displayed ring slot, then the held texture, then the Single picture. A
// display_source_ that is past the ring or names an empty slot is passed over, not treated as an
// error.
SlotRep Renderer::picture_source() const {
  if (blank_) return SlotRep::Blank;
  if (display_source_ && *display_source_ < ring_.size() && ring_[*display_source_]) {
    return SlotRep::RingSlot;
  }
  return held_ ? SlotRep::Held : SlotRep::Single;
}

// Dropping the ring choice and the held texture too means that once blank_ is cleared,
// picture_source gives Single unless a new source has been set.
void Renderer::show_blank() {
  blank_ = true;
  display_source_.reset();
  held_.reset();
}

void Renderer::set_view_transform(const ViewTransform& view) {
  view_ = view;
  write_image_quad();
}

void Renderer::set_edr_headroom(float headroom) {
  // Written as a comparison so that a NaN gives 1.
  edr_headroom_ = headroom > 1.0f ? headroom : 1.0f;
  // Replaces the whole record, so the surface flag is written again along with the headroom.
  write_present(Present{{1.0f, edr_headroom_, hdr_surface_ ? 1.0f : 0.0f, 0.0f}});
}

std::optional<bool> Renderer::hdr_output() const {
  if (!hdr_surface_) return std::nullopt;
  return hdr_detected_;
}

}  // namespace rk::render
