// Archive members decoded as the viewer decodes them, with the memory that decoding adds to what
// the open already holds: a 7z made by 7zz at start-up is opened once, then each iteration a
// decode pool of the viewer's worker count takes the viewer's requests for every member (the Fit
// preview, the full size and the thumbnail) and answers all of them. Two rows, in the same run:
//   - zeros: 4 members of 256 MiB of zero bytes named .jpg (a bomb: no decoder takes them);
//   - photos: 4 JPEGs of 24 MP (the normal case).
// held_MiB is how far the resident set's high-water mark rose above the resident set at the
// start of the iteration (the extracted members are already resident then); members_MiB is
// what the open holds.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peak_growth.h"
#include "photo_fixture.h"
#include "rk-app-core/engine/decode_pool.h"
#include "rk-app-core/engine/decode_timings.h"
#include "rk-archive/archive_open.h"
#include "rk-platform/system_info.h"

namespace {

namespace fs = std::filesystem;
using namespace rk::app;
using rk::bench::PeakGrowth;

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / fmt::format("rk-archive-decode-bench-{}", ::getpid());
    fs::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(
          fs::temp_directory_path() / fmt::format("rk-archive-decode-bench-{}", ::getpid()), ec);
    });
    return d;
  }();
  return dir;
}

void sh(const std::string& command) {
  if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0) {
    fmt::print(stderr, "fixture command failed: {}\n", command);
    std::abort();
  }
}

void write(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}


// The archive's source, opened once per fixture.
rk::source::SourceHandle open_fixture(bool zeros) {
  const fs::path in = scratch() / (zeros ? "zeros" : "photos");
  const fs::path archive = scratch() / (zeros ? "zeros.7z" : "photos.7z");
  fs::create_directories(in);
  for (int i = 0; i < 4; ++i) {
    const fs::path member = in / fmt::format("{}.jpg", char('a' + i));
    if (zeros) {
      sh("truncate -s 256M '" + member.string() + "'");
    } else {
      write(member, rk::bench::noisy_photo_jpeg(1000 + i));
    }
  }
  sh("cd '" + in.string() + "' && 7zz a -bd -mx=1 '" + archive.string() + "' .");
  fs::remove_all(in);
  rk::source::ArchiveProgress progress;
  auto opened =
      rk::archive::open_archive(archive, rk::source::ArchiveKind::SevenZ, std::nullopt, progress);
  if (!opened) {
    fmt::print(stderr, "the fixture did not open: {}\n", archive_error_debug(opened.error()));
    std::abort();
  }
  return opened->source;
}

std::vector<DecodeRequest> viewer_requests(std::uint64_t items) {
  std::vector<DecodeRequest> wanted;
  for (std::uint64_t item = 0; item < items; ++item) {
    for (const auto& [kind, target, preview] :
         {std::tuple{DecodeKind::Image, DecodeTarget::box(1920, 1080), true},
          std::tuple{DecodeKind::Image, DecodeTarget::full(), false},
          std::tuple{DecodeKind::Thumbnail, DecodeTarget::box(512, 512), false}}) {
      DecodeRequest r;
      r.item = item;
      r.kind = kind;
      r.target = target;
      r.preview = preview;
      r.needed = true;
      wanted.push_back(r);
    }
  }
  return wanted;
}

void BM_DecodeArchiveMembers(benchmark::State& state) {
  const bool zeros = state.range(0) == 0;
  state.SetLabel(zeros ? "zeros: 4 x 256 MiB named .jpg" : "photos: 4 JPEGs of 24 MP");
  static const rk::source::SourceHandle sources[2] = {open_fixture(true), open_fixture(false)};
  const rk::source::SourceHandle& source = sources[zeros ? 0 : 1];
  std::uint64_t member_bytes = 0;
  for (std::uint64_t i = 0; i < source->len(); ++i) member_bytes += *source->item_size(i);
  const std::vector<DecodeRequest> wanted = viewer_requests(source->len());
  const std::size_t workers = decode_worker_count(rk::platform::logical_cpu_count());

  double held = 0;
  std::uint64_t content_gen = 0;
  for (auto _ : state) {
    const PeakGrowth growth;
    {
      DecodePool pool(workers, kDecodeBudget, timed_decode, {});
      pool.retarget(1, ++content_gen, source, wanted);
      for (std::size_t got = 0; got < wanted.size(); ++got) {
        auto result = pool.results().recv_for(std::chrono::seconds(600));
        if (!result) {
          state.SkipWithError("a decode did not answer");
          break;
        }
        benchmark::DoNotOptimize(result->image);
      }
    }
    held = std::max(held, growth.grown_mib());
  }
  state.counters["held_MiB"] = held;
  state.counters["members_MiB"] = static_cast<double>(member_bytes) / (1 << 20);
}
BENCHMARK(BM_DecodeArchiveMembers)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
