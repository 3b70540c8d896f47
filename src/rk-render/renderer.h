#pragma once
// The Renderer: the one GPU renderer of the main window, behind RenderHost. It owns the device
// and queue, the window's surface and the scene target, the pipelines, the UploadRing, the
// picture's quad and the present uniform, and the picture state: the ring of slot textures
// mirroring the engine's prefetch ring, the held texture, the two stash entries, the Single
// picture (a still or a planar video frame), the view, the HUD and UI layers and the output
// state.
//
// Built by create_renderer (renderer_construction.h) on a window surface, or by Renderer::create
// on a device and a surface of the caller's (an off-screen one when none is given).
//
// Ownership: the ring, the held texture and the stash share SlotTextures; a texture lives while
// any of them refers to it. Everything else belongs to the Renderer.
//
// Threads: the event-loop thread only, with the device's context current; the one lock inside
// is the UploadRing's pool mutex.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "rk-decode/decoded_image.h"
#include "rk-platform/gpu_device.h"
#include "rk-platform/gpu_surface.h"
#include "rk-render/colour_uniforms.h"
#include "rk-render/gpu_resample.h"
#include "rk-render/hud_layers.h"
#include "rk-render/mip_generation.h"
#include "rk-render/partwise_upload.h"
#include "rk-render/planar_textures.h"
#include "rk-render/render_host.h"
#include "rk-render/scene_pipelines.h"
#include "rk-render/scene_target.h"
#include "rk-render/slot_texture.h"
#include "rk-render/upload_ring.h"
#include "rk-render/view_placement.h"

namespace rk::render {

// What the frames go to: the surface's configuration (format, size, present mode, ...).
using SurfaceConfig = platform::GpuSurfaceConfiguration;

// What the window side found out before the renderer is built.
struct RendererSetup {
  SurfaceConfig surface;
  bool hdr_surface = false;      // configured with Rgba16Float for HDR output
  bool hdr_detected = false;     // the output reported HDR10
  float sdr_white_nits = 80.0f;  // 200 on an HDR10 output
  float edr_headroom = 0.0f;     // the output's roll-off headroom (0 on this platform)
};

inline constexpr std::array<std::uint8_t, 3> kDefaultBackground = {10, 10, 12};

class Renderer final : public RenderHost {
 public:
  // Configures `surface` by `setup` (each side at least 1), builds the pipelines, the UploadRing,
  // the buffers and the scene target on `device`, with `startup` (no mip chain) as the Single
  // picture. Without a surface the frames go to an off-screen one offering the setup's format.
  static std::expected<std::unique_ptr<Renderer>, platform::GpuError> create(
      platform::GpuDevice device, const RendererSetup& setup, const decode::DecodedImage& startup,
      std::unique_ptr<platform::GpuSurface> surface = nullptr);

  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  ~Renderer() override;

  // RenderHost, in slot order.
  void resize(std::uint32_t width, std::uint32_t height) override;
  void upload_image(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    const decode::ColourTransform& colour, bool is_f16, float peak) override;
  void upload_video_frame(std::span<const std::uint8_t> luma, std::span<const std::uint8_t> chroma,
                          std::uint32_t width, std::uint32_t height,
                          const PlanarFrameInfo& info) override;
  bool supports_p010() const override { return supports_p010_; }
  void upload_video_frame_sdr(std::span<const std::uint8_t> luma,
                              std::span<const std::uint8_t> chroma, std::uint32_t width,
                              std::uint32_t height, std::uint8_t range, std::uint8_t matrix,
                              const decode::ColourTransform& colour) override;
  void show_blank() override;
  void set_view_transform(const ViewTransform& view) override;
  void set_overlay_layer(const HudBitmap* bitmap, std::uint32_t right_margin,
                         std::uint32_t bottom_margin) override;
  void set_info_line_layer(const HudBitmap* bitmap, std::uint32_t margin,
                           std::uint8_t align) override;
  void reset_ring(std::size_t capacity) override;
  std::vector<std::size_t> remap_ring(
      std::size_t capacity, std::span<const std::pair<std::size_t, std::size_t>> moves) override;
  bool upload_slot(std::size_t slot, std::span<const std::uint8_t> pixels, std::uint32_t width,
                   std::uint32_t height, const decode::ColourTransform& colour, bool is_f16,
                   float peak, bool mips, const SlotIdentity& identity) override;
  std::optional<DerivedFit> derive_fit(bool from_ring, std::size_t source, std::size_t target,
                                       std::uint32_t viewport_width, std::uint32_t viewport_height,
                                       std::uint32_t lobes, std::int32_t mip_bias,
                                       const SlotIdentity& identity) override;
  bool present_slot(std::size_t slot, const SlotIdentity& expected) override;
  bool stash_fit(std::size_t stash, std::size_t slot) override;
  bool present_stash(std::size_t stash) override;
  void drop_stash(std::size_t stash) override;
  std::pair<std::uint32_t, std::uint32_t> surface_size() const override {
    return {surface_config_.width, surface_config_.height};
  }
  void set_background(std::uint8_t red, std::uint8_t green, std::uint8_t blue) override {
    background_ = {red, green, blue};
  }
  void set_toolbar_inset(std::uint32_t pixels) override { toolbar_inset_ = pixels; }
  void set_toast_layer(const HudBitmap* bitmap, std::uint32_t bottom_margin) override;
  void set_pie_layer(const HudBitmap* bitmap, std::uint32_t margin) override;
  void set_tree_layer(const HudBitmap* bitmap, std::uint32_t margin) override;
  void set_subtitle_layer(const HudBitmap* bitmap, float x, float y) override;
  platform::GpuDevice& device() override { return device_; }
  platform::GpuQueue& queue() override { return device_.queue(); }
  void set_ui_texture(const platform::GpuTexture* texture) override;
  std::pair<std::uint32_t, std::uint32_t> image_size() const override { return image_size_; }
  void set_edr_headroom(float headroom) override;
  std::optional<bool> hdr_output() const override;
  void poll_device() override { device_.poll(); }
  std::expected<bool, RenderError> render() override;
  UploadProgress upload_slot_step(std::size_t slot, std::span<const std::uint8_t> pixels,
                                  std::uint32_t width, std::uint32_t height,
                                  const decode::ColourTransform& colour, bool is_f16, float peak,
                                  bool mips, const SlotIdentity& identity) override;
  void drop_slot_upload(std::size_t slot) override;

  // The work of one upload_slot_step: kUploadStepBytes, unless a test or benchmark sets another.
  void set_upload_step_bytes(std::uint64_t bytes) { upload_step_bytes_ = bytes; }
  // The slots whose upload in parts is unfinished.
  std::size_t unfinished_slot_uploads() const { return slot_uploads_.size(); }

  // Re-reads the surface's capabilities and configures it again, replacing a present mode,
  // format or alpha mode it no longer offers; false when it offers no format, present mode or
  // alpha mode, or refuses the configuration (the old one then stays).
  bool reconfigure_surface();

  // The state the frame passes draw from, for tests and off-screen renderings.
  const ScenePipelines& scene_pipelines() const { return scene_pipelines_; }
  UploadRing& upload_ring() { return upload_ring_; }
  platform::GpuSurface& surface() { return *surface_; }
  const SurfaceConfig& surface_config() const { return surface_config_; }
  const SceneTarget& scene_target() const { return scene_target_; }
  const platform::GpuBuffer& image_quad() const { return image_quad_; }
  const platform::GpuBuffer& quad_indices() const { return quad_indices_; }
  const platform::GpuBuffer& present_uniform() const { return present_uniform_; }
  // What the picture's quad and the present uniform were last written with.
  const QuadVertices& image_quad_vertices() const { return quad_vertices_; }
  const Present& present_record() const { return present_; }

  const ViewTransform& view() const { return view_; }
  std::optional<std::size_t> display_source() const { return display_source_; }
  std::size_t ring_capacity() const { return ring_.size(); }
  // Slot `slot`'s texture; null when empty or beyond the capacity.
  std::shared_ptr<SlotTexture> ring_slot(std::size_t slot) const;
  const std::shared_ptr<SlotTexture>& held() const { return held_; }
  // Stash entry 0 or 1; null when empty (or another index).
  std::shared_ptr<SlotTexture> stash_entry(std::size_t stash) const;
  // What the next frame draws as the picture.
  SlotRep picture_source() const;
  // The bind group the scene pass draws for the Single picture.
  const platform::GpuBindGroup& single_bind_group() const { return single_bind_group_; }
  const std::optional<SingleTexture>& single_texture() const { return single_texture_; }
  const std::optional<PlanarTextures>& planar_textures() const { return planar_; }
  const std::optional<HudLayer>& hud_layer(HudLayerKind kind) const {
    return hud_layers_[std::size_t(kind)];
  }
  const std::optional<UiLayer>& ui_layer() const { return ui_layer_; }
  bool blank() const { return blank_; }
  bool planar_active() const { return planar_active_; }
  const std::array<std::uint8_t, 3>& background() const { return background_; }
  std::uint32_t toolbar_inset() const { return toolbar_inset_; }
  bool hdr_surface() const { return hdr_surface_; }
  float sdr_white_scale() const { return sdr_white_scale_; }
  float edr_headroom() const { return edr_headroom_; }

 private:
  explicit Renderer(platform::GpuDevice device);

  // The output scale of content: 1 for half floats; the SDR white scale for 8-bit content on an
  // HDR surface; else 1.
  float output_scale(bool is_f16) const;
  // Places the picture (image size, view) below the toolbar band and writes the quad.
  void write_image_quad();
  void write_present(const Present& present);
  // Shows a slot texture: blank off, the present uniform and the picture's size from it, placed
  // again.
  void show_slot_texture(const SlotTexture& texture);
  // Puts an uploaded picture into the ring slot as its SlotTexture, releasing the occupant.
  void fill_slot(std::size_t slot, UploadedTexture uploaded, const SlotIdentity& identity,
                 std::uint32_t width, std::uint32_t height, float peak, bool is_f16);
  // A texture of the slot's occupant that nothing else holds: it may take the next picture.
  const platform::GpuTexture* reusable_slot_texture(std::size_t slot) const;
  // Uploads into the reusable single texture, replacing it when size or format differ.
  std::expected<void, platform::GpuError> upload_single(std::span<const std::uint8_t> pixels,
                                                        std::uint32_t width, std::uint32_t height,
                                                        const decode::ColourTransform& colour,
                                                        bool is_f16);
  // A layer setter: the bitmap uploaded and placed by `anchor`, or the layer removed.
  void set_hud_layer(HudLayerKind kind, const HudBitmap* bitmap, const HudAnchor& anchor);
  // Every present HUD layer placed again for the current surface size.
  void replace_hud_layers();
  // The layers and the UI overlay, each its own pass into the scene target.
  void encode_layer_passes(platform::GpuCommandEncoder& encoder) const;

  platform::GpuDevice device_;
  std::unique_ptr<platform::GpuSurface> surface_;
  SurfaceConfig surface_config_;
  ScenePipelines scene_pipelines_;
  // Made on their first use, after the first picture: none until then, or when making them failed
  // (uploads then go without mip levels, and no Fit is derived on the GPU).
  std::optional<MipGenPipelines> mipgen_pipelines_;
  std::optional<DerivePipelines> derive_pipelines_;
  bool mipgen_failed_ = false;
  bool derive_failed_ = false;
  const MipGenPipelines* mipgen_pipelines();
  const DerivePipelines* derive_pipelines();
  UploadRing upload_ring_;
  platform::GpuBuffer image_quad_;       // "vbuf", 64 bytes
  platform::GpuBuffer quad_indices_;     // "ibuf", u16 0 1 2 0 2 3
  platform::GpuBuffer present_uniform_;  // "present-uniform", 16 bytes
  SceneTarget scene_target_;
  QuadVertices quad_vertices_{};
  Present present_{};

  ViewTransform view_;
  std::optional<std::size_t> display_source_;
  std::vector<std::shared_ptr<SlotTexture>> ring_;
  std::shared_ptr<SlotTexture> held_;
  std::array<std::shared_ptr<SlotTexture>, 2> stash_;
  // The unfinished uploads in parts, by slot, with what their slot texture will say.
  struct SlotUploadInParts {
    SlotIdentity identity;
    float peak = 1.0f;
    bool mips = false;
    PartwiseUpload upload;
  };
  std::map<std::size_t, SlotUploadInParts> slot_uploads_;
  std::uint64_t upload_step_bytes_ = kUploadStepBytes;
  platform::GpuBindGroup single_bind_group_;
  std::optional<SingleTexture> single_texture_;
  std::optional<PlanarTextures> planar_;
  std::pair<std::uint32_t, std::uint32_t> image_size_{0, 0};
  bool blank_ = false;
  bool planar_active_ = false;
  std::array<std::uint8_t, 3> background_ = kDefaultBackground;
  std::uint32_t toolbar_inset_ = 0;

  HudLayers hud_layers_;
  std::optional<UiLayer> ui_layer_;

  bool hdr_surface_ = false;
  bool hdr_detected_ = false;
  float sdr_white_scale_ = 1.0f;
  float edr_headroom_ = 0.0f;
  bool supports_p010_ = false;
};

}  // namespace rk::render
