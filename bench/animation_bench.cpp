// Animation decoding, single thread, in the same run as what it competes with: the YUV to
// RGBA8 conversion of AVIF sequence frames (1920x1080, 8-bit and 10-bit 4:2:0) beside
// libswscale's conversion of the same planes, and a whole AVIF sequence made by avifenc decoded
// by decode_animation beside the bare dav1d decode of its samples (the difference is our
// conversion and bookkeeping).

#include <benchmark/benchmark.h>
#include <dav1d/dav1d.h>
#include <fmt/format.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "rk-decode/animation.h"
#include "rk-decode/avis_track.h"
#include "rk-decode/yuv_to_rgba.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kW = 1920, kH = 1080;

// Planes of a smooth picture with some texture, 4:2:0, samples of the given depth.
struct Frame420 {
  int bits;
  std::vector<std::uint8_t> y, u, v;
  std::uint64_t luma_stride, chroma_stride;

  explicit Frame420(int b) : bits(b) {
    const std::uint32_t bytes = bits > 8 ? 2 : 1;
    luma_stride = kW * bytes;
    chroma_stride = kW / 2 * bytes;
    y.resize(luma_stride * kH);
    u.resize(chroma_stride * kH / 2);
    v.resize(chroma_stride * kH / 2);
    // Brings the 8-bit values below to the chosen depth: 1 for 8 bits, 4 for 10 bits, so luma 16
    // to 235 becomes 64 to 940.
    const int scale = 1 << (bits - 8);
    // `at` counts samples, not bytes. The low byte goes first: 940 (0x3AC) is stored as AC 03, the
    // order that AV_PIX_FMT_YUV420P10LE expects in the swscale row.
    auto put = [bytes](std::vector<std::uint8_t>& plane, std::size_t at, int value) {
      plane[at * bytes] = static_cast<std::uint8_t>(value);
      if (bytes == 2) plane[at * bytes + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    for (std::uint32_t r = 0; r < kH; ++r) {
      for (std::uint32_t c = 0; c < kW; ++c) put(y, r * kW + c, (16 + (c + r) % 220) * scale);
    }
    for (std::uint32_t r = 0; r < kH / 2; ++r) {
      for (std::uint32_t c = 0; c < kW / 2; ++c) {
        // A chroma row has kW / 2 = 960 samples, so row r starts at sample r * 960. U varies along
        // the row and V down the columns.
        put(u, r * kW / 2 + c, (64 + c % 128) * scale);
        put(v, r * kW / 2 + c, (64 + r % 128) * scale);
      }
    }
  }

  // Passes pointers into this frame's vectors and copies no samples itself, so the frame has to
  // stay alive and unresized while the picture is in use.
  rk::decode::YuvPicture picture() const {
    rk::decode::YuvPicture p{kW, kH, bits, rk::decode::ChromaLayout::I420, {}};
    p.planes[0] = {y.data(), y.size(), luma_stride};
    p.planes[1] = {u.data(), u.size(), chroma_stride};
    p.planes[2] = {v.data(), v.size(), chroma_stride};
    return p;
  }
};

// The counter holds the pixels of one iteration, 2.0736 million. The flag multiplies that by the
// iteration count and divides by the time, so 10 ms an iteration reads as about 207 MPix/s.
void report_pixels(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(kW) * kH / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_YuvToRgba(benchmark::State& state) {
  const Frame420 frame(static_cast<int>(state.range(0)));
  const auto matrix = *rk::decode::yuv_matrix(1);
  for (auto _ : state) {
    // The result is created and destroyed within each iteration, so that cost is in the timing,
    // whereas the swscale row writes to one buffer allocated before its loop.
    auto rgba = rk::decode::yuv_to_rgba(frame.picture(), matrix, false);
    benchmark::DoNotOptimize(rgba->data());
  }
  report_pixels(state);
}
BENCHMARK(BM_YuvToRgba)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_SwscaleYuvToRgba(benchmark::State& state) {
  const Frame420 frame(static_cast<int>(state.range(0)));
  const AVPixelFormat format = frame.bits > 8 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
  // Source and destination sizes are equal, so only the conversion is measured. The context is
  // built before the loop, which keeps its set-up out of the timing.
  SwsContext* sws =
      sws_getContext(kW, kH, format, kW, kH, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
  // Limited-range source (0) to full-range output (1), both with BT.709 coefficients. Brightness 0
  // and 1 << 16, which is 1.0 in 16.16 fixed point, for contrast and saturation leave the picture
  // unadjusted.
  sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0,
                           sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16, 1 << 16);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH * 4);
  const std::uint8_t* src[3] = {frame.y.data(), frame.u.data(), frame.v.data()};
  const int src_stride[3] = {static_cast<int>(frame.luma_stride),
                             static_cast<int>(frame.chroma_stride),
                             static_cast<int>(frame.chroma_stride)};
  std::uint8_t* dst[1] = {out.data()};
  const int dst_stride[1] = {static_cast<int>(kW * 4)};
  for (auto _ : state) {
    sws_scale(sws, src, src_stride, 0, kH, dst, dst_stride);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(sws);
  report_pixels(state);
}
BENCHMARK(BM_SwscaleYuvToRgba)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

// A 24-frame 1280x720 sequence made by avifenc (through SVT-AV1: libaom 3.6 trips an assertion
// on these pictures) from ImageMagick pictures, once per run.
const Bytes& sequence() {
  // Both sequence benchmarks call this before their loops, so the external tools run outside the
  // timing. A failed tool only prints a message; if no file results, the vector is empty.
  static const Bytes bytes = [] {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("rk-animation-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string inputs;
    for (int i = 0; i < 24; ++i) {
      const std::string png = (dir / fmt::format("f{}.png", i)).string();
      const std::string make = fmt::format(
          "convert -size 1280x720 -seed {} plasma:fractal -depth 8 '{}' 2>/dev/null", i, png);
      if (std::system(make.c_str()) != 0) std::fprintf(stderr, "convert failed\n");
      inputs += fmt::format(" '{}'", png);
    }
    const std::string out = (dir / "seq.avif").string();
    const std::string encode = fmt::format(
        "avifenc -c svt -s 10 -y 420 --timescale 24{} '{}' >/dev/null 2>&1", inputs, out);
    if (std::system(encode.c_str()) != 0)
      std::fprintf(stderr, "avifenc failed: %s\n", encode.c_str());
    std::ifstream in(out, std::ios::binary);
    Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove_all(dir);
    return b;
  }();
  return bytes;
}

void BM_DecodeAnimationAvis(benchmark::State& state) {
  const Bytes& file = sequence();
  const std::atomic<bool> cancel{false};
  for (auto _ : state) {
    auto a = rk::decode::decode_animation(file, std::nullopt, cancel);
    // The result has two layers, and an empty one at either level counts as a failure.
    if (!a || !*a) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(a);
  }
  state.counters["frames"] = 24;
}
BENCHMARK(BM_DecodeAnimationAvis)->Unit(benchmark::kMillisecond)->UseRealTime();

// dav1d alone over the same samples, with the same settings, keeping no pixels.
void BM_BareDav1dAvis(benchmark::State& state) {
  const Bytes& file = sequence();
  // Parsed once before the loop, so the iterations time dav1d without the container work.
  const auto track = rk::decode::parse_avis_track(file);
  if (!track) {
    state.SkipWithError("no track");
    return;
  }
  for (auto _ : state) {
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    settings.n_threads = 4;
    // One frame in flight at a time: the four threads share the work inside a frame instead of
    // decoding several frames at once.
    settings.max_frame_delay = 1;
    Dav1dContext* context = nullptr;
    dav1d_open(&context, &settings);
    int pictures = 0;
    // Takes pictures until dav1d has none ready. Each is released at once, so its buffer can be
    // reused.
    auto drain = [&] {
      Dav1dPicture picture{};
      while (dav1d_get_picture(context, &picture) == 0) {
        ++pictures;
        dav1d_picture_unref(&picture);
      }
    };
    for (const auto& sample : track->samples) {
      Dav1dData data{};
      // Wraps the sample in place without copying. The free callback is empty because the bytes
      // belong to the static vector behind `file`, which outlives the context.
      dav1d_data_wrap(
          &data, file.data() + sample.offset, sample.size, [](const std::uint8_t*, void*) {},
          nullptr);
      // dav1d may refuse data with EAGAIN until finished pictures are collected, so drain runs
      // after each send and the loop retries until data.sz reaches 0. Another error gives up on
      // this sample only.
      while (data.sz > 0) {
        const int code = dav1d_send_data(context, &data);
        drain();
        if (code < 0 && code != DAV1D_ERR(EAGAIN)) break;
      }
      // Drops what an abandoned sample still references; after a fully consumed one there is
      // nothing left to release.
      dav1d_data_unref(&data);
    }
    // Collects pictures still inside the decoder after the last sample, before the context is
    // closed.
    drain();
    dav1d_close(&context);
    benchmark::DoNotOptimize(pictures);
  }
  state.counters["frames"] = 24;
}
// Wall clock, because the decoder's worker threads do work that the main thread's CPU time would
// not show.
BENCHMARK(BM_BareDav1dAvis)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
