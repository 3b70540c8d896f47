/*
 * Times decoding, texture upload and presenting on this machine and returns the figures as one
 * Limits. measure_limits reads the JPEG's size from its header, lets scaled_size pick the reduced
 * size and decodes at both sizes; the pixels left in the two buffers are what the uploads then
 * send, so the decodes must come first. Single costs are medians from median_ms, several of them
 * after an untimed first run. The all-core rates come last, once the GPU device is gone. A window,
 * device or surface that cannot be set up ends the measurement with an error text.
 */
#include "limits.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "rk-platform/gl_window.h"
#include "rk-platform/gpu_device.h"
#include "rk-platform/gpu_window_surface.h"
#include "rk-render/upload_ring.h"

namespace rk::bench {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts the times and takes the middle one, so a single slow run does not shift the result as it
// would shift a mean. Five runs give index 2, the third smallest; an even count gives the upper of
// the two middle ones. runs must be at least 1, because the last line indexes the vector.
template <typename F>
double median_ms(int runs, F&& once) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    once();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Owns one TurboJPEG handle for its lifetime. The handle holds the state of a decode in progress,
// so threads must not share one; all_core_rate gives each thread its own. Do not copy a Decoder:
// both copies would destroy the same handle.
struct Decoder {
  tjhandle handle = tjInitDecompress();
  ~Decoder() { tjDestroy(handle); }
  bool decode(const std::vector<std::uint8_t>& jpeg, int width, int height,
              std::vector<std::uint8_t>& out) {
    // A vector that already has this size is not allocated again, so repeated runs time the
    // decoding and not the allocator.
    out.resize(std::size_t(width) * height * 4);
    // Pitch 0 means rows without padding, which matches the width * height * 4 bytes above. A size
    // below the JPEG's own makes the library scale during the inverse DCT.
    return tjDecompress2(handle, jpeg.data(), jpeg.size(), out.data(), width, 0, height, TJPF_RGBA,
                         TJFLAG_FASTDCT) == 0;
  }
};

// The smallest DCT scaling whose picture still covers the fitted size.
std::pair<int, int> scaled_size(int width, int height, int window_width, int window_height) {
  // The 1.0 keeps a picture smaller than the window from being enlarged. For 6000 x 4000 in 1920 x
  // 1080 the ratios are 0.32 and 0.27, so the target is about 1620 x 1080: a factor of 2/8 gives
  // 1500 x 1000, too small, and 3/8 gives 2250 x 1500, which is chosen.
  const double fit = std::min({1.0, double(window_width) / width, double(window_height) / height});
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  // Full size is the starting best and stays the answer when no smaller factor covers the target;
  // factors above 1 lose the area comparison.
  std::pair<int, int> best{width, height};
  for (int i = 0; i < count; ++i) {
    const int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
    if (w >= int(width * fit) && h >= int(height * fit) && w * h < best.first * best.second) {
      best = {w, h};
    }
  }
  return best;
}

// A decode under way when stop is set still finishes and counts, and the clock is read after the
// joins, so the time covers all the counted work: 96 decodes in 3.2 s give 30 per second.
double all_core_rate(const std::vector<std::uint8_t>& jpeg, int width, int height, int cores) {
  std::atomic<int> decoded{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int t = 0; t < cores; ++t) {
    threads.emplace_back([&] {
      Decoder decoder;
      std::vector<std::uint8_t> out;
      while (!stop) {
        if (decoder.decode(jpeg, width, height, out)) ++decoded;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (auto& t : threads) t.join();
  return decoded / (ms_since(start) / 1000.0);
}

}  // namespace

std::expected<Limits, std::string> measure_limits(const std::vector<std::uint8_t>& jpeg,
                                                  int window_width, int window_height) {
  Limits limits;
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  {
    Decoder probe;
    if (tjDecompressHeader3(probe.handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colourspace) != 0) {
      return std::unexpected("the JPEG's header does not read");
    }
  }
  std::tie(limits.scaled_width, limits.scaled_height) =
      scaled_size(width, height, window_width, window_height);
  Decoder decoder;
  std::vector<std::uint8_t> full, scaled;
  decoder.decode(jpeg, width, height, full);  // warm: the first run maps the library's code
  limits.decode_full_ms = median_ms(5, [&] { decoder.decode(jpeg, width, height, full); });
  limits.decode_scaled_ms = median_ms(
      7, [&] { decoder.decode(jpeg, limits.scaled_width, limits.scaled_height, scaled); });

  // Declared outside the block below, so that it outlives the device, the textures and the surface
  // made there.
  auto window = platform::GlWindow::create(
      {.title = "viewer-bench limits", .width = window_width, .height = window_height});
  if (!window) return std::unexpected("no window for the GPU limits: " + window.error());
  {
    auto device = platform::GpuDevice::create({.label = "viewer-bench"});
    if (!device) return std::unexpected("no GPU device: " + device.error().text);
    render::UploadRing ring;
    using platform::TextureUsage;
    const auto texture = [&](int w, int h) {
      return *device->create_texture(
          {.label = "image",
           .width = std::uint32_t(w),
           .height = std::uint32_t(h),
           .format = platform::TextureFormat::Rgba8Unorm,
           .usage = TextureUsage::CopyDst | TextureUsage::CopySrc | TextureUsage::TextureBinding});
    };
    const auto upload = [&](const platform::GpuTexture& into, const std::vector<std::uint8_t>& px,
                            int w, int h) {
      (void)ring.upload(*device, into, px, std::uint32_t(w), std::uint32_t(h));
      // The wait is part of the timed call; without it the median could cover little more than
      // handing the copy over.
      device->poll(platform::PollMode::Wait);
    };
    const auto existing_full = texture(width, height);
    const auto existing_scaled = texture(limits.scaled_width, limits.scaled_height);
    upload(existing_full, full, width, height);
    upload(existing_scaled, scaled, limits.scaled_width, limits.scaled_height);
    limits.upload_full_ms = median_ms(5, [&] { upload(existing_full, full, width, height); });
    limits.upload_scaled_ms = median_ms(
        7, [&] { upload(existing_scaled, scaled, limits.scaled_width, limits.scaled_height); });
    {
      // A fresh texture each time: on a device that keeps no released texture for reuse.
      auto fresh =
          platform::GpuDevice::create({.label = "viewer-bench", .recycle_textures = false});
      if (!fresh) return std::unexpected("no GPU device: " + fresh.error().text);
      render::UploadRing fresh_ring;
      const auto fresh_upload = [&](int w, int h, const std::vector<std::uint8_t>& px) {
        // The texture is made and released inside the timed call, so its creation counts. It lives
        // until the wait below has returned.
        auto into = *fresh->create_texture({.label = "image",
                                            .width = std::uint32_t(w),
                                            .height = std::uint32_t(h),
                                            .format = platform::TextureFormat::Rgba8Unorm,
                                            .usage = TextureUsage::CopyDst | TextureUsage::CopySrc |
                                                     TextureUsage::TextureBinding});
        (void)fresh_ring.upload(*fresh, into, px, std::uint32_t(w), std::uint32_t(h));
        fresh->poll(platform::PollMode::Wait);
      };
      limits.fresh_upload_full_ms = median_ms(3, [&] { fresh_upload(width, height, full); });
      limits.fresh_upload_scaled_ms =
          median_ms(5, [&] { fresh_upload(limits.scaled_width, limits.scaled_height, scaled); });
    }

    platform::GpuSurface surface = platform::create_window_surface(*window);
    platform::GlWindow::pump_events();
    // Immediate does not wait for the display's refresh. A mode that waits would make present_ms
    // show the refresh interval, about 16.7 ms at 60 Hz, instead of the cost of presenting.
    if (!surface.configure(*device, {.width = std::uint32_t(window_width),
                                     .height = std::uint32_t(window_height),
                                     .present_mode = platform::PresentMode::Immediate})) {
      return std::unexpected("the window surface does not configure");
    }
    const auto present = [&] {
      auto frame = surface.acquire();
      if (!frame) return;
      auto encoder = device->create_command_encoder("frame");
      auto pass = encoder.begin_render_pass(
          {.label = "clear",
           .colour = {.view = *frame->texture.create_view(), .clear_value = {0.1, 0.1, 0.1, 1}}});
      pass.end();
      (void)device->queue().submit(*encoder.finish());
      surface.present(*frame);
      device->poll(platform::PollMode::Wait);
      platform::GlWindow::pump_events();
    };
    present();
    limits.present_ms = median_ms(9, present);
  }  // the device goes before its window's context

  // hardware_concurrency may answer 0 when the count is not known; one thread is used then.
  limits.cores = int(std::max(1u, std::thread::hardware_concurrency()));
  limits.all_core_full_per_s = all_core_rate(jpeg, width, height, limits.cores);
  limits.all_core_scaled_per_s =
      all_core_rate(jpeg, limits.scaled_width, limits.scaled_height, limits.cores);
  return limits;
}

}  // namespace rk::bench
