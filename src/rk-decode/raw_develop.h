#pragma once
// Development of camera RAW sensor data through LibRaw: decode, demosaic, white balance, colour
// conversion to sRGB, orientation. Slow and stack-hungry, so it runs on its own thread,
// "rk-raw-demosaic", with a 256 MiB stack (reserved, committed as it grows), which the calling
// decode waits for. Any thread may call; each development has its own LibRaw object (LibRaw's
// thread-safe build; its camera tables are the library's own constants).

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "rk-decode/pixel_buffer.h"

namespace rk::decode {

inline constexpr std::size_t kRawDemosaicStackBytes = 268'435'456;

struct RawDevelopment {
  PixelBuffer pixels;  // RGBA8, upright, alpha 255
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes and develops the sensor data at full resolution into 8-bit sRGB; none on any failure
// (nothing is reported). Sizes beyond the decoding limit are refused before unpacking. A raised
// cancel flag stops LibRaw at its next progress report and the widening to RGBA between bands
// of rows; the answer is then none.
std::optional<RawDevelopment> develop_raw(std::span<const std::uint8_t> bytes,
                                          const std::atomic<bool>* cancel = nullptr);

// The body of the development thread: develop_raw with anything thrown caught, into `result`.
void run_raw_demosaic(std::span<const std::uint8_t> bytes, std::optional<RawDevelopment>& result,
                      const std::atomic<bool>* cancel = nullptr);

// Starts "rk-raw-demosaic" on the bytes and waits for it. The caller blocks until the thread
// ends, so the thread reads the caller's bytes and flag in place. None when the development
// fails, is cancelled or the system refuses the thread.
std::optional<RawDevelopment> develop_raw_on_thread(
    std::span<const std::uint8_t> bytes, const std::atomic<bool>* cancel = nullptr,
    std::size_t stack_bytes = kRawDemosaicStackBytes);

}  // namespace rk::decode
