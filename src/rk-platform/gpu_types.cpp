/*
 * Maps each TextureFormat to its texel size and to its printable name through two switches that
 * share no state. Neither has a default label, so a compiler that warns about unhandled
 * enumerators points at both when a format is added.
 */
#include "gpu_types.h"

namespace rk::platform {

std::uint32_t bytes_per_texel(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return 1;
    case TextureFormat::Rg8Unorm:
      return 2;
    case TextureFormat::R16Unorm:
      return 2;
    case TextureFormat::Rg16Unorm:
      return 4;
    case TextureFormat::Rgba8Unorm:
      return 4;
    case TextureFormat::Rgba8UnormSrgb:
      return 4;
    case TextureFormat::Rgba16Float:
      return 8;
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return 4;
}

const char* texture_format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return "R8Unorm";
    case TextureFormat::Rg8Unorm:
      return "Rg8Unorm";
    case TextureFormat::R16Unorm:
      return "R16Unorm";
    case TextureFormat::Rg16Unorm:
      return "Rg16Unorm";
    case TextureFormat::Rgba8Unorm:
      return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb:
      return "Rgba8UnormSrgb";
    case TextureFormat::Rgba16Float:
      return "Rgba16Float";
  }
  return "?";
}

}  // namespace rk::platform
