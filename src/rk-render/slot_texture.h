#pragma once
// The renderer's GPU pictures: SlotTexture, one image shared between the ring, the held texture
// and the stash entries (released with its last holder), and SingleTexture, the reusable texture
// of the Single picture.

#include <cstdint>

#include "rk-platform/gpu_device.h"
#include "rk-render/colour_uniforms.h"
#include "rk-render/slot_identity.h"

namespace rk::render {

struct SlotTexture {
  platform::GpuTexture texture;       // its own size, level count and format
  platform::GpuBindGroup bind_group;  // "img-bgl": the whole texture, its sampler, its ColorXf
  SlotIdentity identity;
  // The size the caller uploaded (also when the texture was shrunk to the device limit), or the
  // derived size; the picture is placed by it.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float peak = 1.0f;  // content peak relative to SDR white
  TransferMode transfer_mode = TransferMode::Srgb;
  bool shrunk = false;
  bool is_f16 = false;
};

// Replaced only when the size or format of the next single image differs; otherwise its pixels
// and uniform are rewritten in place.
struct SingleTexture {
  platform::GpuTexture texture;        // "image-reuse", one level
  platform::GpuBuffer colour_uniform;  // "color-uniform-reuse", rewritten through the queue
  platform::GpuBindGroup bind_group;   // "img-bg-reuse"
};

}  // namespace rk::render
