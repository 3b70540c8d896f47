#pragma once
// Reading a texture level back to the CPU, waiting for the GPU: for offline renderings and tests.
// The viewer's own frames never read back and never wait.

#include <cstdint>
#include <expected>
#include <vector>

#include "gpu_buffer.h"
#include "gpu_device.h"
#include "gpu_texture.h"
#include "gpu_types.h"

namespace rk::platform {

// The texels of one mip level, rows from the top, tightly packed (width x bytes per texel a row).
// The texture needs the CopySrc usage. Tall levels are read in chunks within the device's
// maximum buffer size.
std::expected<std::vector<std::uint8_t>, GpuError> read_texture_level(GpuDevice& device,
                                                                      const GpuTexture& texture,
                                                                      std::uint32_t level = 0);

// The bytes of a buffer with the CopySrc usage.
std::expected<std::vector<std::uint8_t>, GpuError> read_buffer(GpuDevice& device,
                                                               const GpuBuffer& buffer);

}  // namespace rk::platform
