#pragma once
// A headless GPU for tests: one surfaceless EGL context per test binary, created on first use and
// left current on the calling (main) thread for the rest of the run, so devices and their objects
// can be made and released freely by each test.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "rk-platform/egl_context.h"
#include "rk-platform/gpu_device.h"

namespace rk::testing {

// True when the context exists and is current; a failed test explains why when it is not.
inline bool gpu_context_ready() {
  // Kept for the whole run: the driver is torn down by the process exit.
  static rk::platform::EglContext* context = [] {
    auto created = rk::platform::EglContext::create();
    if (!created) {
      ADD_FAILURE() << "no headless OpenGL context: " << created.error();
      return static_cast<rk::platform::EglContext*>(nullptr);
    }
    return new rk::platform::EglContext(std::move(*created));
  }();
  return context != nullptr;
}

inline rk::platform::GpuDevice make_test_device(rk::platform::GpuDeviceDescriptor descriptor = {
                                                    .label = "test-device"}) {
  EXPECT_TRUE(gpu_context_ready());
  auto device = rk::platform::GpuDevice::create(descriptor);
  if (!device) {
    ADD_FAILURE() << device.error().text;
    std::abort();
  }
  return std::move(*device);
}

inline std::span<const std::byte> as_bytes_of(const std::vector<std::uint8_t>& v) {
  return std::as_bytes(std::span(v));
}

// IEEE 754 half float to float, for reading back Rgba16Float targets.
inline float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1F;
  const std::uint32_t mantissa = h & 0x3FF;
  std::uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      int e = -1;
      std::uint32_t m = mantissa;
      do {
        ++e;
        m <<= 1;
      } while ((m & 0x400) == 0);
      bits = sign | std::uint32_t(127 - 15 - e) << 23 | (m & 0x3FF) << 13;
    }
  } else if (exponent == 31) {
    bits = sign | 0x7F800000u | mantissa << 13;
  } else {
    bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Float to the nearest half float (round to nearest even); for test inputs.
inline std::uint16_t float_to_half(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t sign = (bits >> 16) & 0x8000;
  const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  if (((bits >> 23) & 0xFF) == 0xFF) return std::uint16_t(sign | 0x7C00 | (mantissa ? 0x200 : 0));
  if (exponent >= 31) return std::uint16_t(sign | 0x7C00);
  if (exponent <= 0) {
    if (exponent < -10) return std::uint16_t(sign);
    mantissa |= 0x800000;
    const int shift = 14 - exponent;
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1))) ++half;
    return std::uint16_t(sign | half);
  }
  std::uint32_t half = sign | std::uint32_t(exponent) << 10 | mantissa >> 13;
  const std::uint32_t rest = mantissa & 0x1FFF;
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;
  return std::uint16_t(half);
}

}  // namespace rk::testing
