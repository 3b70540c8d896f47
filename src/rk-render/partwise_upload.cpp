/*
 * Spreads the upload of one picture over several calls, each held to about a budget of bytes.
 * start settles size, levels and usage and finds or requests the texture. Each step waits until
 * that texture and the previous bands are ready, sends rows of level 0, then draws mip bands, and
 * hands out the texture with its bind group when all levels are through. level_ and next_row_ hold
 * the progress for both kinds of work. The pixels are not kept, so the caller passes the same
 * picture to every step.
 */
#include "rk-render/partwise_upload.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "rk-render/texture_shrink.h"

namespace rk::render {

using platform::GpuError;
using platform::GpuErrorKind;
using platform::TextureFormat;
using platform::TextureUsage;

namespace {

std::uint32_t pixel_bytes(bool is_f16) { return is_f16 ? 8 : 4; }

// What a band of mip level `level` costs a row: the bytes it draws.
std::uint64_t mip_row_cost(std::uint32_t width, std::uint32_t level, bool is_f16) {
  return std::uint64_t(platform::mip_level_size(width, level)) * pixel_bytes(is_f16);
}

// Rows of `row_cost` each within `budget`: at least one, at most `left`.
std::uint32_t rows_within(std::uint64_t budget, std::uint64_t row_cost, std::uint32_t left) {
  // At least one row, so that work advances even when a row costs more than the budget: with 4000
  // bytes a row, a budget of 10000 gives 2 rows and one of 1000 still gives 1. The rows left must
  // be at least 1, since clamp needs its bounds in order.
  return std::uint32_t(std::clamp<std::uint64_t>(budget / std::max<std::uint64_t>(row_cost, 1), 1,
                                                 left));
}

}  // namespace

std::expected<PartwiseUpload, GpuError> PartwiseUpload::start(platform::GpuDevice& device,
                                                              const PictureUpload& picture,
                                                              const MipGenPipelines* mips,
                                                              const platform::GpuTexture* reusable,
                                                              bool aside) {
  const std::uint32_t bytes = pixel_bytes(picture.is_f16);
  // Dividing instead of multiplying cannot overflow, and the zero tests come first to keep the
  // divisor from being 0. For example, 100 bytes at 4 a pixel and width 5 hold 5 rows, so a height
  // of 6 is refused.
  if (picture.width == 0 || picture.height == 0 ||
      picture.pixels.size() / bytes / picture.width < picture.height) {
    return std::unexpected(GpuError{GpuErrorKind::Validation,
                                    fmt::format("a picture of {} x {} cannot come from {} bytes",
                                                picture.width, picture.height,
                                                picture.pixels.size())});
  }
  PartwiseUpload upload;
  // Address and length serve only to recognise the picture in is_for; the rows are read from the
  // picture given to each step.
  upload.pixels_ = picture.pixels.data();
  upload.byte_length_ = picture.pixels.size();
  upload.width_ = picture.width;
  upload.height_ = picture.height;
  upload.is_f16_ = picture.is_f16;
  upload.mode_ = still_transfer_mode(picture.colour, picture.is_f16);
  std::tie(upload.texture_width_, upload.texture_height_) = shrunk_size(
      picture.width, picture.height, device.limits().max_texture_dimension_2d);
  // The 8-bit mip pass decodes sRGB, which does not fit values under a parametric curve, so such a
  // picture keeps one level even when mips were asked for.
  upload.levels_ = mips && upload.mode_ != TransferMode::ParametricCurve
                       ? full_mip_level_count(upload.texture_width_, upload.texture_height_)
                       : 1;
  upload.mips_ = upload.levels_ >= 2 ? mips : nullptr;

  TextureUsage usage = TextureUsage::CopyDst | TextureUsage::CopySrc | TextureUsage::TextureBinding;
  // Bands are drawn into the levels, which needs this usage. It also takes part in the match for
  // reuse below.
  if (upload.levels_ >= 2) usage = usage | TextureUsage::RenderAttachment;
  const platform::GpuTextureDescriptor descriptor{
      .label = "image",
      .width = upload.texture_width_,
      .height = upload.texture_height_,
      .mip_level_count = upload.levels_,
      .format = picture.is_f16 ? TextureFormat::Rgba16Float : TextureFormat::Rgba8Unorm,
      .usage = usage};
  // Old contents do no harm, because every level is written again before step hands the texture
  // out.
  if (reusable && reusable->width() == descriptor.width &&
      reusable->height() == descriptor.height &&
      reusable->mip_level_count() == descriptor.mip_level_count &&
      reusable->format() == descriptor.format && reusable->usage() == descriptor.usage) {
    upload.texture_ = *reusable;
    return upload;
  }
  std::uint64_t texture_bytes = 0;
  for (std::uint32_t level = 0; level < upload.levels_; ++level) {
    texture_bytes += std::uint64_t(platform::mip_level_size(descriptor.width, level)) *
                     platform::mip_level_size(descriptor.height, level) * bytes;
  }
  // The size counts all levels. When the texture is made aside, texture_ stays empty until step
  // collects the request.
  if (aside && texture_bytes >= kAsideTextureBytes) {
    auto request = device.create_texture_aside(descriptor);
    if (!request) return std::unexpected(request.error());
    upload.request_ = std::move(*request);
    return upload;
  }
  auto texture = device.create_texture(descriptor);
  if (!texture) return std::unexpected(texture.error());
  upload.texture_ = std::move(*texture);
  return upload;
}

// Compares where the pixels lie and not what they are, so two pictures of one shape in the same
// buffer must be told apart by the caller. Of the colour only the transfer mode counts.
bool PartwiseUpload::is_for(const PictureUpload& picture) const {
  return picture.pixels.data() == pixels_ && picture.pixels.size() == byte_length_ &&
         picture.width == width_ && picture.height == height_ && picture.is_f16 == is_f16_ &&
         still_transfer_mode(picture.colour, picture.is_f16) == mode_;
}

// Sends one band at next_row_ and returns its size in texture bytes. There must be a texture and
// at least one row left.
std::expected<std::uint64_t, GpuError> PartwiseUpload::upload_rows(platform::GpuDevice& device,
                                                                   UploadRing& ring,
                                                                   const PictureUpload& picture,
                                                                   std::uint64_t budget) {
  const std::uint32_t bytes = pixel_bytes(is_f16_);
  const std::uint64_t row_bytes = std::uint64_t(texture_width_) * bytes;
  const std::uint32_t rows = rows_within(budget, row_bytes, texture_height_ - next_row_);
  std::span<const std::uint8_t> band;
  // At full size the band is a view into the caller's pixels, without a copy. Otherwise only this
  // band's rows are shrunk, and the budget counts the shrunken bytes, not the source bytes read.
  if (texture_width_ == width_ && texture_height_ == height_) {
    band = picture.pixels.subspan(std::size_t(next_row_ * row_bytes), std::size_t(rows * row_bytes));
  } else {
    shrunk_rows_.resize(std::size_t(rows * row_bytes));
    shrink_rows(picture.pixels, width_, height_, texture_width_, texture_height_, next_row_, rows,
                bytes, shrunk_rows_.data());
    band = shrunk_rows_;
  }
  if (auto uploaded = ring.upload(device, *texture_, band, texture_width_, rows, next_row_);
      !uploaded) {
    return std::unexpected(uploaded.error());
  }
  next_row_ += rows;
  return rows * row_bytes;
}

std::expected<std::optional<UploadedTexture>, GpuError> PartwiseUpload::step(
    platform::GpuDevice& device, const platform::GpuBindGroupLayout& image_layout,
    UploadRing& ring, float output_scale, const PictureUpload& picture, std::uint64_t budget) {
  // Set before the two waits and cleared after them, so that an early return tells waited() that
  // no work was done.
  waited_ = true;
  if (request_) {
    auto made = request_->take();
    if (!made) return std::nullopt;  // the storage thread is still at it
    request_.reset();
    if (!*made) return std::unexpected(made->error());
    texture_ = std::move(**made);
  }
  // There is no flag until bands have been submitted. The poll gives the completion callback a
  // chance to run.
  if (drawn_ && !*drawn_) {
    device.poll();
    if (!*drawn_) return std::nullopt;  // the GPU is still drawing the last step's bands
  }
  waited_ = false;

  std::uint64_t spent = 0;
  // A step can pass its budget by less than one row: with 10000 bytes and rows of 4000, it sends 2
  // rows, then 1 more for the 2000 left. A budget of 0 sends nothing.
  while (level_ == 0 && next_row_ < texture_height_ && spent < budget) {
    auto done = upload_rows(device, ring, picture, budget - spent);
    if (!done) return std::unexpected(done.error());
    spent += *done;
  }
  // With a single level this already completes the picture, and the same step goes on to the bind
  // group. The shrinking buffer is freed, as mips are drawn from the texture.
  if (level_ == 0 && next_row_ == texture_height_) {
    level_ = 1;
    next_row_ = 0;
    shrunk_rows_ = {};
  }

  // The mip bands of this step go in one submission, after the rows' copies.
  if (level_ < levels_ && spent < budget) {
    auto encoder = device.create_command_encoder("mipgen");
    while (level_ < levels_ && spent < budget) {
      const std::uint64_t row_cost = mip_row_cost(texture_width_, level_, is_f16_);
      const std::uint32_t level_height = platform::mip_level_size(texture_height_, level_);
      const std::uint32_t rows = rows_within(budget - spent, row_cost, level_height - next_row_);
      if (auto encoded =
              encode_mip_band(device, encoder, *mips_, *texture_, level_, next_row_, rows);
          !encoded) {
        return std::unexpected(encoded.error());
      }
      spent += rows * row_cost;
      next_row_ += rows;
      // The next level may start in the same encoder, because its passes run in the order they
      // were recorded.
      if (next_row_ == level_height) {
        ++level_;
        next_row_ = 0;
      }
    }
    // The progress has already moved past these bands, so after an error the upload must be
    // dropped and not stepped again.
    auto commands = encoder.finish();
    if (!commands) return std::unexpected(commands.error());
    if (auto submitted = device.queue().submit(std::move(*commands)); !submitted) {
      return std::unexpected(submitted.error());
    }
    // Drawn now, within this step, instead of together with later steps' bands.
    device.queue().flush();
    // Each submission gets its own flag, shared with the callback, so it outlives an upload that
    // is dropped while the GPU still draws.
    drawn_ = std::make_shared<bool>(false);
    device.queue().on_submitted_work_done([drawn = drawn_](bool) { *drawn = true; });
  }
  if (level_ < levels_) return std::nullopt;

  // The last bands are not waited for; they were submitted before any later work that samples the
  // texture.
  auto view = texture_->create_view();
  if (!view) return std::unexpected(view.error());
  auto group =
      create_colour_bind_group(device, image_layout, *view, picture.colour, mode_, output_scale);
  if (!group) return std::unexpected(group.error());
  return UploadedTexture{*texture_, *group, mode_,
                         texture_width_ != width_ || texture_height_ != height_};
}

}  // namespace rk::render
