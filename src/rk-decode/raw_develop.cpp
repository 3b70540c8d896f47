#include "rk-decode/raw_develop.h"

#include <libraw/libraw.h>

#include <memory>

#include "rk-decode/decode_input.h"
#include "rk-decode/raster_image.h"
#include "rk-platform/thread.h"

namespace rk::decode {
namespace {

// LibRaw reports damaged data through a callback that prints by default; development failures
// are silent here.
void ignore_data_error(void*, const char*, const int) {}
void ignore_memory_error(void*, const char*, const char*) {}

// LibRaw reports its progress between the stages of unpacking and development, and through some
// stages row by row; a non-zero answer stops it (LIBRAW_CANCELLED_BY_CALLBACK).
int answer_cancel(void* cancel, enum LibRaw_progress, int, int) {
  return cancel_requested(static_cast<const std::atomic<bool>*>(cancel)) ? 1 : 0;
}

struct ProcessedFree {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

}  // namespace

std::optional<RawDevelopment> develop_raw(std::span<const std::uint8_t> bytes,
                                          const std::atomic<bool>* cancel) {
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  raw->set_dataerror_handler(ignore_data_error, nullptr);
  raw->set_memerror_handler(ignore_memory_error, nullptr);
  // LibRaw only reads the flag.
  raw->set_progress_handler(answer_cancel, const_cast<std::atomic<bool>*>(cancel));
  libraw_output_params_t& params = raw->imgdata.params;
  params.output_bps = 8;
  params.output_color = 1;   // sRGB
  params.gamm[0] = 1 / 2.4;  // the sRGB curve
  params.gamm[1] = 12.92;
  params.use_camera_wb = 1;
  params.half_size = 0;   // full sensor resolution
  params.user_flip = -1;  // the camera's orientation, applied: the output is upright

  // LibRaw only reads the buffer.
  if (raw->open_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size()) != LIBRAW_SUCCESS) {
    return std::nullopt;
  }
  const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
  // The sensor data (16 bits a sample) and the developed image must both stay within the limit.
  if (!size_acceptable(sizes.raw_width, sizes.raw_height, 2) ||
      !size_acceptable(sizes.width, sizes.height, 8)) {
    return std::nullopt;
  }
  if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS) {
    return std::nullopt;
  }
  int error = 0;
  std::unique_ptr<libraw_processed_image_t, ProcessedFree> image(raw->dcraw_make_mem_image(&error));
  if (!image || error != LIBRAW_SUCCESS || image->type != LIBRAW_IMAGE_BITMAP ||
      image->colors != 3 || image->bits != 8 || image->width == 0 || image->height == 0) {
    return std::nullopt;
  }
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
  if (image->data_size < count * 3) return std::nullopt;
  RawDevelopment out;
  out.width = image->width;
  out.height = image->height;
  out.pixels = PixelBuffer(count * 4);
  const std::uint8_t* in = image->data;
  std::uint8_t* px = out.pixels.data();
  for (std::size_t i = 0; i < count; ++i, in += 3, px += 4) {
    if (cancel_due(i, cancel)) return std::nullopt;
    px[0] = in[0];
    px[1] = in[1];
    px[2] = in[2];
    px[3] = 255;
  }
  return out;
}

void run_raw_demosaic(std::span<const std::uint8_t> bytes, std::optional<RawDevelopment>& result,
                      const std::atomic<bool>* cancel) {
  try {
    result = develop_raw(bytes, cancel);
  } catch (...) {
    result.reset();
  }
}

std::optional<RawDevelopment> develop_raw_on_thread(std::span<const std::uint8_t> bytes,
                                                    const std::atomic<bool>* cancel,
                                                    std::size_t stack_bytes) {
  std::optional<RawDevelopment> result;
  auto thread = platform::try_spawn_thread({.name = "rk-raw-demosaic", .stack_size = stack_bytes},
                                           [&] { run_raw_demosaic(bytes, result, cancel); });
  // A thread the system refuses is a failed development: the camera's rendering serves instead.
  if (!thread) return std::nullopt;
  thread->join();
  return result;
}

}  // namespace rk::decode
