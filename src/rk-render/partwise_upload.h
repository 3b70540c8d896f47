#pragma once
// A picture put into a texture in parts, so that no part holds the calling thread for long:
// first the texture's storage (made on the device's storage thread when it is large: a software
// rasteriser clears every texture it makes, which for a picture at the decoding limit takes
// seconds), then bands of level-0 rows through the UploadRing (shrunk on the way when the picture
// exceeds the device's texture limit), then bands of each mip level drawn from the level above,
// and last the bind group. Each step does at most a given amount of that work and submits it,
// and after mip bands the next step finds nothing to do until the GPU has drawn them: a software
// rasteriser makes the thread that submits more drawing wait for it, and frames drawn meanwhile
// queue behind it.
// The texture is handed out only when it is complete. upload_texture is the same work in one
// step.
//
// Event-loop thread only.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "rk-decode/colour_transform.h"
#include "rk-platform/gpu_device.h"
#include "rk-render/mip_generation.h"
#include "rk-render/texture_upload.h"
#include "rk-render/upload_ring.h"

namespace rk::render {

// The work one step of an upload in parts may do, in bytes: level-0 rows count the bytes copied,
// mip bands the bytes they draw. A few milliseconds on the software rasteriser.
inline constexpr std::uint64_t kUploadStepBytes = 4ull << 20;
// Textures of at least this many bytes are made on the storage thread: clearing more than a
// step's worth of fresh pages would hold the caller longer than a step.
inline constexpr std::uint64_t kAsideTextureBytes = kUploadStepBytes;

// What is uploaded: RGBA rows without padding, 4 bytes a pixel (sRGB-encoded, straight alpha) or
// 8 (half floats in linear light).
struct PictureUpload {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  decode::ColourTransform colour = {};
  bool is_f16 = false;
};

class PartwiseUpload {
 public:
  // Chooses the format, the shrunk size and the level count (a mip chain when `mips` is given
  // and the transfer mode is not ParametricCurve) and asks for the texture: `reusable` when it
  // has exactly that shape, else a new one, made on the storage thread when `aside` and it holds
  // at least kAsideTextureBytes. A picture that cannot come from its pixels is refused.
  static std::expected<PartwiseUpload, platform::GpuError> start(
      platform::GpuDevice& device, const PictureUpload& picture, const MipGenPipelines* mips,
      const platform::GpuTexture* reusable, bool aside);

  // Whether the texture is still being made on the storage thread.
  bool making_storage() const { return request_.has_value(); }
  // Whether the last step found nothing it could do: the storage thread or the GPU was still at
  // the work before.
  bool waited() const { return waited_; }

  // Whether `picture` is the one this upload was started for: the same pixels, size and kind.
  bool is_for(const PictureUpload& picture) const;

  // Does at most `budget` bytes of the work left (at least one band once the texture exists and
  // the GPU has drawn the last step's mip bands, else nothing) and submits it; `picture` is the one the
  // upload was started for. The finished texture after the last step, none before.
  std::expected<std::optional<UploadedTexture>, platform::GpuError> step(
      platform::GpuDevice& device, const platform::GpuBindGroupLayout& image_layout,
      UploadRing& ring, float output_scale, const PictureUpload& picture, std::uint64_t budget);

 private:
  PartwiseUpload() = default;

  // A band of level-0 rows from `next_row_`, of at most `budget` bytes (at least one row).
  std::expected<std::uint64_t, platform::GpuError> upload_rows(platform::GpuDevice& device,
                                                               UploadRing& ring,
                                                               const PictureUpload& picture,
                                                               std::uint64_t budget);

  const std::uint8_t* pixels_ = nullptr;
  std::size_t byte_length_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool is_f16_ = false;
  TransferMode mode_ = TransferMode::Srgb;
  std::uint32_t texture_width_ = 0;  // the shrunk size, or the picture's
  std::uint32_t texture_height_ = 0;
  std::uint32_t levels_ = 1;
  const MipGenPipelines* mips_ = nullptr;

  std::optional<platform::GpuTextureRequest> request_;  // while the storage thread makes it
  std::optional<platform::GpuTexture> texture_;
  std::uint32_t level_ = 0;  // being filled: 0 from the picture, then each mip level
  std::uint32_t next_row_ = 0;
  std::vector<std::uint8_t> shrunk_rows_;  // a band of the shrunk picture
  std::shared_ptr<bool> drawn_;            // the last step's mip bands are drawn
  bool waited_ = false;
};

}  // namespace rk::render
