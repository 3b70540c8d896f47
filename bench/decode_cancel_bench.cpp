// How long a decode worker stays busy once its decode is no longer wanted, beside the normal
// decode time of the same file, measured in the same run. A pool of one worker (the real item
// decoder, its worker trace on) decodes a big file into a 1920 x 1080 box, as the Fit view asks;
// half-way through the file's decode (after its read into memory, which nothing stops; earlier
// when a run is quicker) the viewer steps away (a retarget that wants nothing), and the pool's
// trace tells when the job ended. The same is measured with a decode that never reads its cancel
// flag (how every still decoded before the flag: to its end), and for the viewer quitting, the
// time the pool's destructor waits for its worker.
//
// Files, made here by the real encoders: a progressive JPEG of a few hundred bytes that declares
// 11000 x 11000 and whose scan data is cut short (into the box and at full size), a real
// 11000 x 11000 progressive JPEG, an 8000 x 8000 PNG, an 8000 x 8000 LZW TIFF, an 8000 x 8000
// lossy WebP, and 6000 x 4000 HEIC and AVIF stills (libheif offers no way into its decode: the
// flag is read once it is done).
//
// Counters (milliseconds): normal (the whole job: the file's read and its decode), read (the
// read alone), step (when the step came, from the job's start, on average), busy_before /
// busy_after (from the step to the worker's job end, the flag ignored / read), join_before /
// join_after (the pool's destructor, called at the same point).

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rk-app-core/engine/decode_pool.h"
#include "rk-app-core/engine/item_decode.h"
#include "rk-app-core/engine/test_item_source.h"
#include "rk-decode/jpeg_test_fixtures.h"
#include "rk-decode/png_encoder.h"
#include "rk-decode/stills_test_fixtures.h"
#include "rk-platform/job_threads.h"

namespace {

using namespace rk::app;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A photograph-like RGBA picture: gradients, texture and noise, so the encoders do real work.
Bytes picture(std::uint32_t w, std::uint32_t h) {
  Bytes px(std::size_t{w} * h * 4);
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* p = &px[std::size_t{y} * w * 4];
    for (std::uint32_t x = 0; x < w; ++x, p += 4) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) & 15) - 8;
      p[0] = static_cast<std::uint8_t>(std::clamp<int>(x * 255 / w + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(
          std::clamp(int(128 + 90 * std::sin(x * 0.013 + y * 0.007)) + noise, 0, 255));
      p[2] = static_cast<std::uint8_t>(
          std::clamp<int>(y * 255 / h + ((x / 37 + y / 23) % 2) * 30 + noise, 0, 255));
      p[3] = 255;
    }
  }
  return px;
}

Bytes turbo(const Bytes& rgba, std::uint32_t w, std::uint32_t h, int flags) {
  tjhandle t = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(t, rgba.data(), static_cast<int>(w), 0, static_cast<int>(h), TJPF_RGBA, &out, &size,
              TJSAMP_420, 90, flags);
  Bytes b(out, out + size);
  tjFree(out);
  tjDestroy(t);
  return b;
}

Bytes cut_short_progressive() {
  using namespace rk::decode::testing;
  return cut_into_first_scan(
      declaring(turbo(picture(16, 16), 16, 16, TJFLAG_PROGRESSIVE), 11000, 11000), 8);
}

Bytes progressive_11000() { return turbo(picture(11000, 11000), 11000, 11000, TJFLAG_PROGRESSIVE); }

Bytes png_8000() {
  return rk::decode::encode_png(picture(8000, 8000), 8000, 8000).value_or(Bytes{});
}

Bytes tiff_8000() { return rk::decode::testing::lzw_tiff(picture(8000, 8000), 8000, 8000, 16); }

Bytes webp_8000() {
  const int w = 8000, h = 8000;
  const Bytes rgba = picture(w, h);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeRGBA(rgba.data(), w, h, w * 4, 80, &out);
  Bytes b(out, out + size);
  WebPFree(out);
  return b;
}

// A 6000 x 4000 still made by a command-line encoder from a PNG.
Bytes heif_still(const std::string& command, const std::string& name) {
  using namespace rk::decode::testing;
  write_bytes(scratch_path("heif-source.png"),
              rk::decode::encode_png(picture(6000, 4000), 6000, 4000).value_or(Bytes{}));
  return tool(command + " {dir}/heif-source.png -o {out}", name);
}

struct File {
  std::string name;
  std::function<Bytes()> make;
  bool fit = true;
};

const std::vector<File>& files() {
  static const std::vector<File> list = {
      {"cut_short_progressive_11000.jpg", cut_short_progressive, true},
      {"cut_short_progressive_11000.jpg", cut_short_progressive, false},
      {"progressive_11000.jpg", progressive_11000},
      {"big.png", png_8000},
      {"big.tif", tiff_8000},
      {"big.webp", webp_8000},
      {"big.heic", [] { return heif_still("heif-enc -q 60", "big.heic"); }},
      {"big.avif", [] { return heif_still("avifenc -s 10", "big.avif"); }},
  };
  return list;
}

// Each file made once, on first use.
std::shared_ptr<testing::TestItemSource> source_of(std::size_t index) {
  static std::map<std::size_t, std::shared_ptr<testing::TestItemSource>> made;
  auto& source = made[index];
  if (!source) {
    source = std::make_shared<testing::TestItemSource>(
        std::vector<testing::TestItem>{{files()[index].name, files()[index].make(), {}, false}});
  }
  return source;
}

DecodeTarget target_of(const File& file) {
  return file.fit ? DecodeTarget::box(1920, 1080) : DecodeTarget{};
}

std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> flag_ignored(
    const rk::source::ItemSource& source, std::uint64_t item, const DecodeTarget& target,
    bool preview, DecodeKind kind, const std::atomic<bool>&) {
  return decode_item(source, item, target, preview, kind, rk::platform::kNeverStopped);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

DecodeRequest wanted(const DecodeTarget& target) {
  DecodeRequest request;
  request.item = 0;
  request.target = target;
  request.needed = true;
  return request;
}

// The whole job on the pool's one worker, from its taking to its end: the read and the decode.
Clock::duration whole_job(const rk::source::SourceHandle& source, const DecodeTarget& target) {
  DecodePool pool(1, kDecodeBudget, decode_item, PosterFn{}, WorkerTracing::On);
  const DecodeRequest request = wanted(target);
  pool.retarget(1, 1, source, std::span(&request, 1));
  static_cast<void>(pool.results().recv());
  const TracedJob job = pool.worker_trace().jobs.at(0);
  return job.ended - job.taken;
}

enum class Unwanted { StepAway, Quit };

// From the moment the decode stops being wanted, `step_after` into its job, until its worker
// is free (a step away) or the pool is gone (the viewer quits); none when the job had ended
// before (this run was quicker than the one that placed the step).
std::optional<double> busy_after(const rk::source::SourceHandle& source, const DecodeTarget& target,
                                 DecodeFn fn, Clock::duration step_after, Unwanted how) {
  auto pool =
      std::make_unique<DecodePool>(1, kDecodeBudget, std::move(fn), PosterFn{}, WorkerTracing::On);
  const DecodeRequest request = wanted(target);
  pool->retarget(1, 1, source, std::span(&request, 1));
  WorkerTraceRecord trace;
  while ((trace = pool->worker_trace()).jobs.empty()) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::this_thread::sleep_until(trace.jobs[0].taken + step_after);
  if (pool->worker_trace().jobs[0].end != JobEnd::Running) return std::nullopt;
  const auto step = Clock::now();
  if (how == Unwanted::Quit) {
    pool.reset();
    return ms(Clock::now() - step);
  }
  pool->retarget(1, 1, source, {});
  while ((trace = pool->worker_trace()).jobs[0].end == JobEnd::Running) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (trace.jobs[0].end != JobEnd::CancelledAfter) return std::nullopt;
  return ms(trace.jobs[0].ended - step);
}

// busy_after with the step half-way through the decode, or, when the decode was over by then,
// earlier (halving the decode's share, up to five times).
double busy_after_mid_decode(const rk::source::SourceHandle& source, const DecodeTarget& target,
                             const DecodeFn& fn, Clock::duration read, Clock::duration decode,
                             Unwanted how, double& step_ms) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    decode /= 2;
    if (const auto busy = busy_after(source, target, fn, read + decode, how)) {
      step_ms += ms(read + decode);
      return *busy;
    }
  }
  return 0;
}

void BM_BusyAfterUnwanted(benchmark::State& state) {
  const std::size_t index = static_cast<std::size_t>(state.range(0));
  const File& file = files()[index];
  const auto source = source_of(index);
  const std::uint64_t bytes = source->item_size(0).value_or(0);
  if (bytes == 0) {
    state.SkipWithError("the file could not be made");
    return;
  }
  state.SetLabel(file.name + " (" + std::to_string(bytes) + " bytes)" +
                 (file.fit ? " into 1920x1080" : " at full size"));
  const DecodeTarget target = target_of(file);
  double normal = 0, reading = 0, step = 0, busy_before = 0, busy_after_ = 0, join_before = 0,
         join_after = 0;
  for (auto _ : state) {
    const auto whole = whole_job(source, target);
    const auto read_began = Clock::now();
    static_cast<void>(source->read(0));
    const auto read = std::min(Clock::now() - read_began, whole);
    normal += ms(whole);
    reading += ms(read);
    const auto measure = [&](const DecodeFn& fn, Unwanted how) {
      return busy_after_mid_decode(source, target, fn, read, whole - read, how, step);
    };
    busy_before += measure(flag_ignored, Unwanted::StepAway);
    const double after = measure(decode_item, Unwanted::StepAway);
    busy_after_ += after;
    join_before += measure(flag_ignored, Unwanted::Quit);
    join_after += measure(decode_item, Unwanted::Quit);
    state.SetIterationTime(after / 1000.0);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["normal_ms"] = normal / runs;
  state.counters["read_ms"] = reading / runs;
  state.counters["step_ms"] = step / (4 * runs);
  state.counters["busy_before_ms"] = busy_before / runs;
  state.counters["busy_after_ms"] = busy_after_ / runs;
  state.counters["join_before_ms"] = join_before / runs;
  state.counters["join_after_ms"] = join_after / runs;
}
BENCHMARK(BM_BusyAfterUnwanted)
    ->DenseRange(0, 7)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
