// RAR decompression speed on the largest real fixtures of the outside test data, beside two bare
// baselines over the same output in the same run: a memcpy of it, and zlib inflating it.
// Each benchmark also reports how far the process's resident memory rose above where it stood
// when the benchmark began (peak_MiB: the decoder's own working memory, the fixtures excluded).
#include <benchmark/benchmark.h>
#include <zlib.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "arcflux/ppmd7_decode.h"
#include "arcflux/ppmd7z_range_decoder.h"
#include "arcflux/ppmd7z_test_stream.h"
#include "arcflux/rar3_decoder.h"
#include "arcflux/rar5_decoder.h"
#include "arcflux/rar_test_archive.h"
#include "support/testdata.h"

namespace {

namespace fs = std::filesystem;
using arcflux::testing::RarMember;

struct Fixture {
  RarMember member;  // format 7: a 7z PPMd stream (ppmd_order, ppmd_memory)
  unsigned ppmd_order = 0;
  std::uint32_t ppmd_memory = 0;
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> output;  // decoded once, for the baselines
  std::vector<std::uint8_t> deflated;
};

// The kernel's resident-set figures for this process, in MiB ("VmRSS:", "VmHWM:").
double status_mib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      double kib = 0;
      status >> kib;
      return kib / 1024;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

double resting_mib = 0;
// Resets the peak to the present resident size, after the allocator has handed its free memory
// back, so that a decoder reusing freed blocks is counted too.
void reset_peak_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  std::ofstream("/proc/self/clear_refs") << "5";
  resting_mib = status_mib("VmRSS:");
}
double peak_memory_mib() { return status_mib("VmHWM:") - resting_mib; }

// Decodes the fixture once; the bytes produced.
std::uint64_t decode(const Fixture& f, std::vector<std::uint8_t>* keep) {
  static std::vector<std::uint8_t> buf(256 << 10);  // the caller's output buffer, reused
  std::uint64_t produced = 0;
  auto take = [&](std::uint64_t n) {
    if (keep) keep->insert(keep->end(), buf.begin(), buf.begin() + std::ptrdiff_t(n));
    produced += n;
  };
  auto drive = [&](auto& decoder) {
    std::span<const std::uint8_t> in(f.packed);
    while (!in.empty()) {
      auto step = decoder.decompress(in.subspan(0, std::min<std::size_t>(in.size(), 1 << 16)), buf);
      if (!step) return;
      take(step->produced);
      in = in.subspan(step->consumed);
    }
    for (;;) {
      auto step = decoder.finish(buf);
      if (!step) return;
      take(step->produced);
      if (step->status == arcflux::DecompressStatus::Finished) return;
    }
  };
  if (f.member.format == 7) {
    auto model = arcflux::Ppmd7Model::create(f.ppmd_memory, f.ppmd_order);
    if (!model) return 0;
    arcflux::Ppmd7zRangeDecoder rc(f.packed);
    std::size_t n = 0;
    for (std::uint64_t i = 0; i < f.member.unpacked_size; ++i) {
      int symbol = model->decode_symbol(rc);
      if (symbol < 0) break;
      buf[n++] = static_cast<std::uint8_t>(symbol);
      if (n == buf.size()) {
        take(n);
        n = 0;
      }
    }
    take(n);
  } else if (f.member.format == 5) {
    auto decoder = arcflux::Rar5Decoder::create(f.member.dictionary_size, f.member.unpacked_size);
    if (decoder) drive(*decoder);
  } else {
    arcflux::Rar3Decoder decoder(f.member.unpacked_size, false);
    drive(decoder);
  }
  return produced;
}

const Fixture* load(const std::string& key) {
  static std::map<std::string, Fixture> cache;
  if (auto it = cache.find(key); it != cache.end()) return &it->second;
  fs::path dir = rk::testing::outside_testdata() / "archives" / "libarchive";
  Fixture f;
  if (key == "ppmd7z") {
    // 16 MiB of text packed by 7-Zip's PPMd at order 6 in 16 MiB of model memory.
    auto text = arcflux::testing::make_ppmd_test_text(16 << 20, 6);
    auto stream = arcflux::testing::pack_with_7zz(text, 6, "16m");
    f.member.format = 7;
    f.member.unpacked_size = text.size();
    f.ppmd_order = stream.order;
    f.ppmd_memory = stream.memory;
    f.packed = std::move(stream.packed);
  } else if (key == "rar5") {
    // The largest RAR 5 member: an executable packed across a set of volumes.
    std::vector<fs::path> volumes;
    for (int i = 1; i <= 8; ++i)
      volumes.push_back(dir /
                        ("test_read_format_rar5_multiarchive.part0" + std::to_string(i) + ".rar"));
    for (auto& joined : arcflux::testing::join_volume_set(volumes))
      if (joined.member.unpacked_size != arcflux::kUnknownSize &&
          (f.packed.empty() || joined.member.unpacked_size > f.member.unpacked_size)) {
        f.member = joined.member;
        f.packed = std::move(joined.packed);
      }
  } else {
    auto archive = arcflux::testing::walk_rar_archive(dir / key);
    for (const auto& m : archive.members) {
      if (m.stored || m.directory || m.packed_size == 0) continue;
      f.member = m;
      f.packed.assign(archive.bytes.begin() + std::ptrdiff_t(m.packed_offset),
                      archive.bytes.begin() + std::ptrdiff_t(m.packed_offset + m.packed_size));
      break;
    }
  }
  if (f.packed.empty()) return nullptr;
  // Reserved whole, so that loading frees no large blocks the decoders could reuse unseen.
  f.output.reserve(static_cast<std::size_t>(f.member.unpacked_size));
  decode(f, &f.output);
  uLongf size = compressBound(f.output.size());
  f.deflated.resize(size);
  compress2(f.deflated.data(), &size, f.output.data(), f.output.size(), Z_DEFAULT_COMPRESSION);
  f.deflated.resize(size);
  return &cache.emplace(key, std::move(f)).first->second;
}

void finish_state(benchmark::State& state, const Fixture& f) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.output.size()));
  state.counters["peak_MiB"] = peak_memory_mib();
  state.counters["output_MiB"] = double(f.output.size()) / (1 << 20);
}

void BM_Decode(benchmark::State& state, const std::string& key) {
  const Fixture* f = load(key);
  if (!f) return state.SkipWithError("fixture missing");
  reset_peak_memory();
  for (auto _ : state) {
    std::uint64_t n = decode(*f, nullptr);
    if (n != f->output.size()) return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(n);
  }
  finish_state(state, *f);
}

void BM_Memcpy(benchmark::State& state, const std::string& key) {
  const Fixture* f = load(key);
  if (!f) return state.SkipWithError("fixture missing");
  std::vector<std::uint8_t> copy(f->output.size());
  reset_peak_memory();
  for (auto _ : state) {
    std::memcpy(copy.data(), f->output.data(), copy.size());
    benchmark::ClobberMemory();
  }
  finish_state(state, *f);
}

void BM_ZlibInflate(benchmark::State& state, const std::string& key) {
  const Fixture* f = load(key);
  if (!f) return state.SkipWithError("fixture missing");
  std::vector<std::uint8_t> out(f->output.size());
  reset_peak_memory();
  for (auto _ : state) {
    uLongf size = out.size();
    uncompress(out.data(), &size, f->deflated.data(), f->deflated.size());
    benchmark::DoNotOptimize(size);
  }
  finish_state(state, *f);
}

// RAR 5: LZ with x86 filters. RAR 3: LZ only (multi_lzss_blocks); nearly all literals (1 MiB
// of random bytes, like the already compressed pictures of a comic archive); PPMd and LZ blocks
// (ppmd_lzss_conversion, the largest RAR fixture).
#define ARCFLUX_FIXTURE(name, key)                                                     \
  BENCHMARK_CAPTURE(BM_Decode, name, std::string(key))->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_Memcpy, name, std::string(key))->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_ZlibInflate, name, std::string(key))->Unit(benchmark::kMillisecond);

ARCFLUX_FIXTURE(rar5_executable, "rar5")
ARCFLUX_FIXTURE(rar3_lz, "test_read_format_rar_multi_lzss_blocks.rar")
ARCFLUX_FIXTURE(rar3_random_bytes, "test_read_format_rar_binary_data.rar")
ARCFLUX_FIXTURE(rar3_ppmd_and_lz, "test_read_format_rar_ppmd_lzss_conversion.rar")
// The PPMd variant H model alone, driven by 7z's range decoder (the model RAR 3's PPM blocks use).
ARCFLUX_FIXTURE(ppmd7z_text, "ppmd7z")

}  // namespace
