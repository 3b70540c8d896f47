// Putting decoded stills on the GPU: into a ring slot (with mips when asked, display untouched),
// whole or in parts across calls, or into the reusable single texture, shown at once as the Single
// picture.
#include <fmt/format.h>

#include "rk-render/renderer.h"
#include "rk-render/texture_shrink.h"
#include "rk-render/texture_upload.h"

namespace rk::render {

using platform::BufferUsage;
using platform::GpuError;
using platform::TextureFormat;
using platform::TextureUsage;

namespace {

// A buffer that cannot hold the picture is refused before anything reads it.
bool pixels_fit(const char* operation, std::span<const std::uint8_t> pixels, std::uint32_t width,
                std::uint32_t height, bool is_f16) {
  // Taken in 64 bits because a large picture wraps in 32: 40000 x 40000 at 4 bytes a pixel is 6.4
  // thousand million bytes, above the 4.29 thousand million that 32 bits can count.
  const std::uint64_t needed = std::uint64_t(width) * height * (is_f16 ? 8 : 4);
  // A buffer longer than needed passes. A zero side needs its own test, since it makes the needed
  // size 0 and even an empty buffer would pass.
  if (width != 0 && height != 0 && pixels.size() >= needed) return true;
  fmt::print(stderr, "[rk-render] {} refused: {} bytes for a {} x {} picture of {} bytes a pixel\n",
             operation, pixels.size(), width, height, is_f16 ? 8 : 4);
  return false;
}

}  // namespace

// A use count of 1 means the ring is the sole owner, so no other holder sees the texture
// rewritten. An empty or shared slot gives null. The pointer leads into the occupant, so it lasts
// only while the ring keeps that occupant, and the slot must already be checked against the ring's
// size.
const platform::GpuTexture* Renderer::reusable_slot_texture(std::size_t slot) const {
  const std::shared_ptr<SlotTexture>& occupant = ring_[slot];
  return occupant && occupant.use_count() == 1 ? &occupant->texture : nullptr;
}

// Puts a new SlotTexture in the slot instead of altering the old one, so whoever shares the old
// pointer keeps its texture and sizes together. The width and height are the picture's own, also
// when the texture was shrunk.
void Renderer::fill_slot(std::size_t slot, UploadedTexture uploaded, const SlotIdentity& identity,
                         std::uint32_t width, std::uint32_t height, float peak, bool is_f16) {
  // The previous occupant is released here; other holders keep it.
  ring_[slot] = std::make_shared<SlotTexture>(SlotTexture{.texture = std::move(uploaded.texture),
                                                          .bind_group = uploaded.bind_group,
                                                          .identity = identity,
                                                          .width = width,
                                                          .height = height,
                                                          .peak = peak,
                                                          .transfer_mode = uploaded.transfer_mode,
                                                          .shrunk = uploaded.shrunk,
                                                          .is_f16 = is_f16});
}

// Uploads the whole picture in one call and replaces the occupant only after the upload succeeded,
// so on false the slot still holds the entry it had.
bool Renderer::upload_slot(std::size_t slot, std::span<const std::uint8_t> pixels,
                           std::uint32_t width, std::uint32_t height,
                           const decode::ColourTransform& colour, bool is_f16, float peak,
                           bool mips, const SlotIdentity& identity) {
  // Checked first because reusable_slot_texture and fill_slot index the ring without a check.
  if (slot >= ring_.size()) {
    fmt::print(stderr, "[rk-render] upload_slot refused: slot {} >= ring capacity {}\n", slot,
               ring_.size());
    return false;
  }
  if (!pixels_fit("upload_slot", pixels, width, height, is_f16)) return false;
  // Parts begun by upload_slot_step for this slot are given up, or a later step could carry on
  // with them and replace the picture uploaded here.
  slot_uploads_.erase(slot);
  // The slot's occupant that nothing else holds (not on display, not stashed) is released by
  // this upload: its texture takes the new picture when it has the same shape.
  auto uploaded = upload_texture(device_, scene_pipelines_.image_layout, upload_ring_, pixels,
                                 width, height, colour, is_f16, output_scale(is_f16),
                                 mips ? mipgen_pipelines() : nullptr, reusable_slot_texture(slot));
  if (!uploaded) {
    fmt::print(stderr, "[rk-render] upload_slot({}) failed: {}\n", slot, uploaded.error().text);
    return false;
  }
  fill_slot(slot, std::move(*uploaded), identity, width, height, peak, is_f16);
  return true;
}

// Meant to be called again with the same picture until it returns Done; the progress between calls
// is kept in slot_uploads_ under the slot. Each call reads the next rows straight from the pixels,
// so they must stay in place and unchanged until then.
UploadProgress Renderer::upload_slot_step(std::size_t slot, std::span<const std::uint8_t> pixels,
                                          std::uint32_t width, std::uint32_t height,
                                          const decode::ColourTransform& colour, bool is_f16,
                                          float peak, bool mips, const SlotIdentity& identity) {
  if (slot >= ring_.size()) {
    fmt::print(stderr, "[rk-render] upload_slot_step refused: slot {} >= ring capacity {}\n",
               slot, ring_.size());
    return UploadProgress::Refused;
  }
  if (!pixels_fit("upload_slot_step", pixels, width, height, is_f16)) {
    // A buffer that is too short also ends the parts already begun, so no half-built upload stays
    // behind for the slot.
    slot_uploads_.erase(slot);
    return UploadProgress::Refused;
  }
  const PictureUpload picture{pixels, width, height, colour, is_f16};
  auto found = slot_uploads_.find(slot);
  // is_for knows nothing of the identity or of the request for mips, so both are compared here.
  // The peak is not compared: the value of the last call is the one that reaches fill_slot.
  if (found != slot_uploads_.end() &&
      (found->second.identity != identity || found->second.mips != mips ||
       !found->second.upload.is_for(picture))) {
    slot_uploads_.erase(found);  // another picture for the slot starts over
    found = slot_uploads_.end();
  }
  if (found == slot_uploads_.end()) {
    // Another picture off screen is given up now, its texture taken for this one when it has the
    // same shape; one on display, or the preview this picture sharpens, stays until replaced.
    std::optional<platform::GpuTexture> reusable;
    if (display_source_ != slot && (!ring_[slot] || ring_[slot]->identity != identity)) {
      // Copied out before the reset below, because the pointer leads into the occupant which that
      // reset may destroy.
      if (const platform::GpuTexture* texture = reusable_slot_texture(slot)) reusable = *texture;
      ring_[slot].reset();
    }
    // No pixels are sent yet; the first rows go up in the step below, within this same call. The
    // final argument lets a big texture be created aside, in which case that step may find it not
    // ready.
    auto started = PartwiseUpload::start(device_, picture, mips ? mipgen_pipelines() : nullptr,
                                         reusable ? &*reusable : nullptr, true);
    // Nothing was stored for the slot, so the next call tries from the start.
    if (!started) {
      fmt::print(stderr, "[rk-render] upload_slot_step({}) failed: {}\n", slot,
                 started.error().text);
      return UploadProgress::Refused;
    }
    found = slot_uploads_
                .emplace(slot, SlotUploadInParts{identity, peak, mips, std::move(*started)})
                .first;
  }
  auto stepped = found->second.upload.step(device_, scene_pipelines_.image_layout, upload_ring_,
                                           output_scale(is_f16), picture, upload_step_bytes_);
  if (!stepped) {
    fmt::print(stderr, "[rk-render] upload_slot_step({}) failed: {}\n", slot,
               stepped.error().text);
    // A failed upload is not resumed: its entry goes, and the next call with the same picture
    // starts over.
    slot_uploads_.erase(found);
    return UploadProgress::Refused;
  }
  // An empty result means the picture is unfinished. Waiting says this call did no work because
  // the texture or the GPU was not ready, Partial that it sent or drew something.
  if (!*stepped) {
    return found->second.upload.waited() ? UploadProgress::Waiting : UploadProgress::Partial;
  }
  // The finished texture is held by the local result, so the entry can go before the slot is
  // filled.
  slot_uploads_.erase(found);
  fill_slot(slot, std::move(**stepped), identity, width, height, peak, is_f16);
  return UploadProgress::Done;
}

// Gives up the parts only; the slot's occupant stays, and a slot without parts is left as it is.
void Renderer::drop_slot_upload(std::size_t slot) { slot_uploads_.erase(slot); }

// Rewrites the one reusable texture when size and format match, and otherwise builds a new set of
// texture, uniform and bind group. It does not check the buffer's length; upload_image does so
// first.
std::expected<void, GpuError> Renderer::upload_single(std::span<const std::uint8_t> pixels,
                                                      std::uint32_t width, std::uint32_t height,
                                                      const decode::ColourTransform& colour,
                                                      bool is_f16) {
  const TextureFormat format = is_f16 ? TextureFormat::Rgba16Float : TextureFormat::Rgba8Unorm;
  const TransferMode mode = still_transfer_mode(colour, is_f16);
  // The shape compared and created below is the fitted one, so a picture over the device's limit
  // can also reuse the texture of an earlier one.
  const ShrunkPixels fitted = shrink_to_texture_limit(
      pixels, width, height, device_.limits().max_texture_dimension_2d, is_f16 ? 8 : 4);
  const ColorXf xf = still_color_xf(colour, mode, output_scale(is_f16));

  const auto& current = single_texture_;
  if (current && current->texture.width() == fitted.width &&
      current->texture.height() == fitted.height && current->texture.format() == format) {
    if (auto uploaded = upload_ring_.upload(device_, current->texture, fitted.pixels, fitted.width,
                                            fitted.height);
        !uploaded) {
      return uploaded;
    }
    // The bind group stays valid because its texture and buffer are the same objects; only the
    // colour values may differ from the last picture, so they are written again.
    return device_.queue().write_buffer(current->colour_uniform, 0, xf.bytes());
  }

  // Built up in a local, so that a failure at a later step leaves the previous single texture
  // whole.
  SingleTexture single;
  auto texture = device_.create_texture(
      {.label = "image-reuse",
       .width = fitted.width,
       .height = fitted.height,
       .format = format,
       .usage = TextureUsage::CopyDst | TextureUsage::CopySrc | TextureUsage::TextureBinding});
  if (!texture) return std::unexpected(texture.error());
  single.texture = std::move(*texture);
  if (auto uploaded =
          upload_ring_.upload(device_, single.texture, fitted.pixels, fitted.width, fitted.height);
      !uploaded) {
    return uploaded;
  }
  auto view = single.texture.create_view();
  if (!view) return std::unexpected(view.error());
  auto sampler = device_.create_sampler(picture_sampler_descriptor());
  if (!sampler) return std::unexpected(sampler.error());
  auto uniform = device_.create_buffer_init({.label = "color-uniform-reuse",
                                             .size = sizeof xf,
                                             .usage = BufferUsage::Uniform | BufferUsage::CopyDst},
                                            xf.bytes());
  if (!uniform) return std::unexpected(uniform.error());
  single.colour_uniform = std::move(*uniform);
  auto group = device_.create_bind_group(
      {.label = "img-bg-reuse",
       .layout = scene_pipelines_.image_layout,
       .entries = {
           {0, *view}, {1, *sampler}, {2, platform::GpuBufferBinding{single.colour_uniform}}}});
  if (!group) return std::unexpected(group.error());
  single.bind_group = std::move(*group);
  single_texture_ = std::move(single);  // the previous one is released
  return {};
}

// Uploads first and changes the display state only on success; a refused or failed picture is
// reported on stderr and what was on display stays chosen.
void Renderer::upload_image(std::span<const std::uint8_t> pixels, std::uint32_t width,
                            std::uint32_t height, const decode::ColourTransform& colour,
                            bool is_f16, float peak) {
  if (!pixels_fit("upload_image", pixels, width, height, is_f16)) return;
  if (auto uploaded = upload_single(pixels, width, height, colour, is_f16); !uploaded) {
    fmt::print(stderr, "[rk-render] upload_image failed: {}\n", uploaded.error().text);
    return;
  }
  // Show it, with its own bind group also when the texture was reused.
  single_bind_group_ = single_texture_->bind_group;
  // The other things that could be on display are switched off together. Clearing the display
  // source also tells upload_slot_step that no slot is on screen, so their occupants may be given
  // up.
  blank_ = false;
  planar_active_ = false;
  held_.reset();
  display_source_.reset();
  // The record depends on this picture's peak, so it is written anew for each picture shown.
  write_present(render::present_record(peak, edr_headroom_, hdr_surface_));
  // Placed by the requested size, also when the texture was shrunk.
  image_size_ = {width, height};
  write_image_quad();
}

}  // namespace rk::render
