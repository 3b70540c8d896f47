// derive_fit: a Fit image derived on the GPU from a resident full-resolution picture with its
// mip chain, stored as a ring slot's texture. Every refusal is silent and leaves the ring as it
// was; the engine then makes the Fit image another way.
#include <fmt/format.h>

#include "rk-render/renderer.h"
#include "rk-render/resample_kernel.h"
#include "rk-render/texture_upload.h"

namespace rk::render {

namespace {

// The half-float intermediate (derived width x source level height) may not exceed 256 MiB.
constexpr std::uint64_t kMaxIntermediateBytes = 268'435'456;

}  // namespace

// The ring is written only after the last step that can fail, so a nullopt from any point leaves
// `target` untouched. With `from_ring` false the picture comes from `held_`, and `source` then
// serves only in the failure message.
std::optional<DerivedFit> Renderer::derive_fit(bool from_ring, std::size_t source,
                                               std::size_t target, std::uint32_t viewport_width,
                                               std::uint32_t viewport_height, std::uint32_t lobes,
                                               std::int32_t mip_bias,
                                               const SlotIdentity& identity) {
  if (target >= ring_.size() || viewport_width == 0 || viewport_height == 0) return std::nullopt;
  if (from_ring && (source == target || source >= ring_.size())) return std::nullopt;
  // Copying the shared_ptr keeps the source texture alive for the whole call, whatever happens to
  // its slot.
  const std::shared_ptr<SlotTexture> from = from_ring ? ring_[source] : held_;
  // A derived slot has a single mip level, so this test also refuses to derive from an already
  // derived image.
  if (!from || from->shrunk || from->transfer_mode == TransferMode::ParametricCurve ||
      from->texture.mip_level_count() < 2) {
    return std::nullopt;
  }
  const platform::GpuTexture& texture = from->texture;
  const auto [tw, th] =
      fit_size(texture.width(), texture.height(), viewport_width, viewport_height);
  const std::uint32_t level = pick_source_mip(texture.width(), texture.height(),
                                              texture.mip_level_count(), tw, th, mip_bias);
  // Widened to 64 bits before multiplying, at 8 bytes per half-float RGBA texel. A 4000 x 3000
  // picture read from level 1 for a width of 1440 needs 1440 * 1500 * 8 = 17,280,000 bytes.
  const std::uint64_t intermediate =
      std::uint64_t(tw) * platform::mip_level_size(texture.height(), level) * 8;
  if (intermediate > kMaxIntermediateBytes) return std::nullopt;

  const DerivePipelines* pipelines = derive_pipelines();
  if (!pipelines) return std::nullopt;
  // This flag settles the transfer mode of the new slot and its bytes per pixel, so the derived
  // image stays in the source's encoding.
  const bool srgb_in = from->transfer_mode == TransferMode::Srgb;
  auto derived = derive_resample(device_, *pipelines, texture, level, srgb_in, tw, th, lobes);
  if (!derived) {
    fmt::print(stderr, "[rk-render] derive_fit({} -> {}) failed: {}\n", source, target,
               derived.error().text);
    return std::nullopt;
  }
  auto view = derived->create_view();
  if (!view) return std::nullopt;
  const TransferMode mode = srgb_in ? TransferMode::Srgb : TransferMode::Linear;
  // No colour conversion is left to do at draw time, hence the identity transform. The output
  // scale follows the source's `is_f16`, which the new slot carries on along with its peak.
  auto group = create_colour_bind_group(device_, scene_pipelines_.image_layout, *view,
                                        decode::ColourTransform::identity(), mode,
                                        output_scale(from->is_f16));
  if (!group) return std::nullopt;
  const float peak = from->peak;
  const bool is_f16 = from->is_f16;
  // Nothing can refuse from here on. The slot gets a new object instead of being changed in place,
  // so whoever still holds the old shared_ptr keeps a complete texture.
  slot_uploads_.erase(target);
  ring_[target] = std::make_shared<SlotTexture>(SlotTexture{.texture = *derived,
                                                            .bind_group = *group,
                                                            .identity = identity,
                                                            .width = tw,
                                                            .height = th,
                                                            .peak = peak,
                                                            .transfer_mode = mode,
                                                            .shrunk = false,
                                                            .is_f16 = is_f16});
  // The byte count covers the one level stored: 1440 x 1080 in sRGB is 6,220,800 bytes, 20 x 20 in
  // half floats is 3200.
  return DerivedFit{std::uint64_t(tw) * th * (srgb_in ? 4 : 8), tw, th};
}

}  // namespace rk::render
