#pragma once
// The Renderer: the one GPU renderer of the main window, behind RenderHost. It owns the device
// and queue, the pipelines, the UploadRing, the picture's quad and the present uniform, and the
// picture state: the ring of slot textures mirroring the engine's prefetch ring, the held
// texture, the Single picture, the view and the output state.
//
// Ownership: the ring and the held texture share SlotTextures; a texture lives while either
// refers to it. Everything else belongs to the Renderer.
//
// Threads: the event-loop thread only; the one lock inside is the UploadRing's pool mutex.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "rk-decode/decoded_image.h"
#include "rk-platform/gpu_device.h"
#include "rk-render/colour_uniforms.h"
#include "rk-render/mip_generation.h"
#include "rk-render/render_host.h"
#include "rk-render/scene_pipelines.h"
#include "rk-render/slot_texture.h"
#include "rk-render/upload_ring.h"
#include "rk-render/view_placement.h"

namespace rk::render {

// What the surface the frames go to is.
struct SurfaceConfig {
  platform::TextureFormat format = platform::TextureFormat::Rgba8Unorm;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

// What the window side found out before the renderer is built.
struct RendererSetup {
  SurfaceConfig surface;
  bool hdr_surface = false;      // configured with Rgba16Float for HDR output
  bool hdr_detected = false;     // the output reported HDR10
  float sdr_white_nits = 80.0f;  // 200 on an HDR10 output
};

inline constexpr std::array<std::uint8_t, 3> kDefaultBackground = {10, 10, 12};

class Renderer final : public RenderHost {
 public:
  // Builds the pipelines, the UploadRing and the buffers on `device`, with `startup` (no mip
  // chain) as the Single picture.
  static std::expected<std::unique_ptr<Renderer>, platform::GpuError> create(
      platform::GpuDevice device, const RendererSetup& setup, const decode::DecodedImage& startup);

  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  ~Renderer() override;

  // RenderHost.
  void upload_image(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    const decode::ColourTransform& colour, bool is_f16, float peak) override;
  bool supports_p010() const override { return supports_p010_; }
  void show_blank() override;
  void set_view_transform(const ViewTransform& view) override;
  void reset_ring(std::size_t capacity) override;
  bool upload_slot(std::size_t slot, std::span<const std::uint8_t> pixels, std::uint32_t width,
                   std::uint32_t height, const decode::ColourTransform& colour, bool is_f16,
                   float peak, bool mips, const SlotIdentity& identity) override;
  std::pair<std::uint32_t, std::uint32_t> surface_size() const override {
    return {surface_.width, surface_.height};
  }
  void set_background(std::uint8_t red, std::uint8_t green, std::uint8_t blue) override {
    background_ = {red, green, blue};
  }
  void set_toolbar_inset(std::uint32_t pixels) override { toolbar_inset_ = pixels; }
  platform::GpuDevice& device() override { return device_; }
  platform::GpuQueue& queue() override { return device_.queue(); }
  std::pair<std::uint32_t, std::uint32_t> image_size() const override { return image_size_; }
  void set_edr_headroom(float headroom) override;
  std::optional<bool> hdr_output() const override;
  void poll_device() override { device_.poll(); }

  // The state the frame passes draw from.
  const ScenePipelines& scene_pipelines() const { return scene_pipelines_; }
  const MipGenPipelines& mipgen_pipelines() const { return mipgen_pipelines_; }
  UploadRing& upload_ring() { return upload_ring_; }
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
  // The bind group the scene pass draws for the Single picture.
  const platform::GpuBindGroup& single_bind_group() const { return single_bind_group_; }
  const std::optional<SingleTexture>& single_texture() const { return single_texture_; }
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
  // Uploads into the reusable single texture, replacing it when size or format differ.
  std::expected<void, platform::GpuError> upload_single(std::span<const std::uint8_t> pixels,
                                                        std::uint32_t width, std::uint32_t height,
                                                        const decode::ColourTransform& colour,
                                                        bool is_f16);

  platform::GpuDevice device_;
  SurfaceConfig surface_;
  ScenePipelines scene_pipelines_;
  MipGenPipelines mipgen_pipelines_;
  UploadRing upload_ring_;
  platform::GpuBuffer image_quad_;       // "vbuf", 64 bytes
  platform::GpuBuffer quad_indices_;     // "ibuf", u16 0 1 2 0 2 3
  platform::GpuBuffer present_uniform_;  // "present-uniform", 16 bytes
  QuadVertices quad_vertices_{};
  Present present_{};

  ViewTransform view_;
  std::optional<std::size_t> display_source_;
  std::vector<std::shared_ptr<SlotTexture>> ring_;
  std::shared_ptr<SlotTexture> held_;
  platform::GpuBindGroup single_bind_group_;
  std::optional<SingleTexture> single_texture_;
  std::pair<std::uint32_t, std::uint32_t> image_size_{0, 0};
  bool blank_ = false;
  bool planar_active_ = false;
  std::array<std::uint8_t, 3> background_ = kDefaultBackground;
  std::uint32_t toolbar_inset_ = 0;

  bool hdr_surface_ = false;
  bool hdr_detected_ = false;
  float sdr_white_scale_ = 1.0f;
  float edr_headroom_ = 0.0f;
  bool supports_p010_ = false;
};

}  // namespace rk::render
