// Name sorting and folder listing, each beside the bare library doing the plain form of the same
// work in the same run:
//   - sorting 100,000 names in the viewer's name order (keys computed once per name), beside
//     std::sort of the same strings by bytes, and beside a sort that lower-cases both names at
//     every comparison;
//   - listing a 100,000-file folder with the scan worker (time to the first snapshot and to the
//     final one), beside std::filesystem::directory_iterator + std::sort of the paths.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "rk-source/listing/folder_scan.h"
#include "rk-source/name_order.h"
#include "rk-source/unicode_text.h"

namespace {

// Shared by the sort inputs, the files made on disk and the items-processed totals, so the
// per-second rates of all the benchmarks count the same number of items. The listing benchmarks
// also check their results against it.
constexpr int kNames = 100'000;

// The fixed seed makes repeated runs of one build sort the same list. The numbers are not
// zero-padded, so their lengths differ, about two names in three end in jpg, and one stem starts
// with a two-byte UTF-8 letter, which takes the case handling beyond ASCII. Duplicates are
// possible.
std::vector<std::string> make_names() {
  std::mt19937 rng(42);
  const char* stems[] = {"IMG_", "DSC", "Photo ", "\xC3\x84pfel-", "scan_", "Urlaub "};
  std::vector<std::string> names;
  names.reserve(kNames);
  for (int i = 0; i < kNames; ++i) {
    names.push_back(
        fmt::format("{}{}.{}", stems[rng() % 6], rng() % 1'000'000, (rng() % 3) ? "jpg" : "HEIC"));
  }
  return names;
}

const std::vector<std::string>& names() {
  static const auto list = make_names();
  return list;
}

void BM_SortNamesInNameOrder(benchmark::State& state) {
  for (auto _ : state) {
    // The views point into the static list, which outlives the loop. Only they are rebuilt per
    // iteration; the strings are neither copied nor moved.
    std::vector<std::string_view> views(names().begin(), names().end());
    auto order = rk::source::name_order_permutation(views);
    benchmark::DoNotOptimize(order.data());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_SortNamesInNameOrder)->Unit(benchmark::kMillisecond);

void BM_SortNamesBareBytes(benchmark::State& state) {
  for (auto _ : state) {
    // std::sort works in place, so each iteration needs a fresh unsorted copy; without it, later
    // iterations would sort sorted input. The copy is part of the measured time.
    auto copy = names();
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_SortNamesBareBytes)->Unit(benchmark::kMillisecond);

void BM_SortNamesLowerCasingEveryComparison(benchmark::State& state) {
  for (auto _ : state) {
    auto copy = names();
    // Names that differ only in case fall back to their bytes: "a.jpg" and "A.jpg" have equal
    // lower-case forms, and "A.jpg" comes first because 0x41 is below 0x61.
    std::sort(copy.begin(), copy.end(), [](const std::string& a, const std::string& b) {
      const auto la = rk::source::unicode_lower(a);
      const auto lb = rk::source::unicode_lower(b);
      return la != lb ? la < lb : a < b;
    });
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_SortNamesLowerCasingEveryComparison)->Unit(benchmark::kMillisecond);

// A folder of 100,000 empty image files, made once and removed at exit.
struct BigFolder {
  BigFolder() {
    // The process id keeps benchmark processes running at the same time out of each other's
    // folders.
    root = std::filesystem::temp_directory_path() / fmt::format("rk-bench-listing-{}", ::getpid());
    std::filesystem::create_directories(root);
    // Each stream is a temporary closed at the end of its statement, so the files are not all held
    // open at once.
    for (int i = 0; i < kNames; ++i) std::ofstream(root / fmt::format("IMG_{:06}.jpg", i));
  }
  ~BigFolder() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor, which would end the process.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
};

const std::filesystem::path& big_folder() {
  static BigFolder folder;
  return folder.root;
}

void BM_ListFolderWithScanWorker(benchmark::State& state) {
  // Fetched before the loop, so making the files is not timed.
  const auto& root = big_folder();
  double first_ms = 0, final_ms = 0;
  for (auto _ : state) {
    auto [tx, rx] = rk::platform::Channel<rk::source::ScanBatch>::unbounded();
    rk::source::ScanJob job;
    job.sender = std::move(tx);
    job.paths = {root};
    job.folder = root;
    job.root = root;
    job.progress = std::make_shared<rk::source::ScanProgress>();
    job.scan_id = 1;
    const auto start = std::chrono::steady_clock::now();
    rk::source::start_scan_worker(std::move(job));
    bool first = true;
    std::uint64_t count = 0;
    // A batch with a source is a snapshot and one without ends the scan. The count is overwritten,
    // not summed, so the check below tests the last snapshot alone against the whole folder.
    while (auto batch = rx.recv()) {
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (!batch->source) {
        final_ms += ms;
        break;
      }
      if (first) first_ms += ms;
      first = false;
      count = batch->source->source->len();
    }
    if (count != kNames) state.SkipWithError("the listing lost items");
  }
  state.counters["first_snapshot_ms"] = first_ms / static_cast<double>(state.iterations());
  state.counters["final_ms"] = final_ms / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kNames);
}
// The listing runs on a worker, so the calling thread's CPU time would miss most of it; wall time
// is used instead.
BENCHMARK(BM_ListFolderWithScanWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListFolderBareFilesystemAndSort(benchmark::State& state) {
  const auto& root = big_folder();
  for (auto _ : state) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    benchmark::DoNotOptimize(paths.data());
    if (paths.size() != kNames) state.SkipWithError("the listing lost items");
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_ListFolderBareFilesystemAndSort)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
