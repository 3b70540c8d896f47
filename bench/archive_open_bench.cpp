// Archive opens, each beside the bare library doing the same work in the same run, with the
// memory each needs: how far the resident set's high-water mark rises above the resident set
// at the start of the open (the process's own memory, fixtures' leftovers included, is not the
// open's):
//   - a zip of 10,000 members: open_archive's listing beside libzip's own listing (zip_open and a
//     zip_stat_index of every member), and the same zip with its names in Shift-JIS (code page
//     932, the UTF-8 flag clear, as Japanese Windows writes them), whose names are read in the
//     code page the detector finds;
//   - a 1 GB tar.zst of compressible data (a quarter of it pictures kept in memory): the open
//     beside libzstd's streaming decoder alone reading the same file;
//   - a 7z of 8 solid LZMA2 blocks (8 x 32 MiB, kept in memory) at 1, 2 and 8 threads, beside
//     liblzma decoding the same data as one .xz stream alone;
//   - a comic-like tar.zst (500 pictures of 600 KB, incompressible, all kept in memory): the open
//     beside the pipeline `zstd -d -c F | tar t`, beside libzstd's streaming decoder alone, and
//     beside libzstd decoding straight into one fresh buffer per member (the floor for an open
//     that keeps every member: the decode plus the first touch of 300 MB);
//   - a solid PPMd 7z of text (48 members of 512 KiB): the open beside `7zz t F`.
// The fixtures are made in a temporary folder by zip / tar / zstd / 7zz / xz and deleted at exit.
// Rows named ...Tool run the tool on the same file in the same process run, through /bin/sh.
// Every row is timed on the wall clock, throughput included: the 7z blocks are decoded on worker
// threads, whose time the main thread's CPU clock does not see.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <lzma.h>
#include <malloc.h>
#include <unistd.h>
#include <zip.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "peak_growth.h"
#include "rk-archive/archive_open.h"
#include "rk-archive/sevenz/sevenz_extract.h"

namespace {

namespace fs = std::filesystem;
using rk::bench::PeakGrowth;

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / fmt::format("rk-archive-bench-{}", ::getpid());
    fs::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / fmt::format("rk-archive-bench-{}", ::getpid()),
                     ec);
    });
    return d;
  }();
  return dir;
}

// Runs a command line through /bin/sh, its output dropped; false when it fails.
bool run_tool(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// A fixture's command: the run stops when it fails.
void sh(const std::string& command) {
  if (!run_tool(command)) {
    fmt::print(stderr, "fixture command failed: {}\n", command);
    std::abort();
  }
}

std::string q(const fs::path& p) {
  std::string quoted = "'";
  quoted += p.string();
  quoted += '\'';
  return quoted;
}

// Compressible bytes: words from a small vocabulary.
std::string text(std::size_t n, unsigned seed) {
  static const char* kWords[] = {"lumora ", "viewer ", "archive ", "member ", "photo ",
                                 "folder ", "budget ", "\n",       "solid ",  "block "};
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(n + 16);
  while (out.size() < n) out += kWords[rng() % 10];
  out.resize(n);
  return out;
}

// Bytes as incompressible as a JPEG's entropy-coded data.
std::string noise(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t word = rng();
    std::memcpy(out.data() + i, &word, std::min<std::size_t>(8, n - i));
  }
  return out;
}

// Prose-like text: words of 2 to 9 letters from a vocabulary of 4,000 drawn with a skew towards
// the common ones, with punctuation and line breaks, so that PPMd has a real model to build.
std::string prose(std::size_t n, unsigned seed) {
  static const std::vector<std::string> vocabulary = [] {
    std::mt19937 rng(7);
    std::vector<std::string> words;
    for (int i = 0; i < 4000; ++i) {
      std::string w;
      const int len = 2 + static_cast<int>(rng() % 8);
      for (int k = 0; k < len; ++k) w += static_cast<char>('a' + rng() % 26);
      words.push_back(std::move(w));
    }
    return words;
  }();
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(n + 16);
  while (out.size() < n) {
    // The product of two uniform draws favours small indices.
    const std::size_t index = (rng() % 4000) * (rng() % 4000) / 4000;
    out += vocabulary[index];
    const unsigned r = rng() % 16;
    out += r == 0 ? ".\n" : r == 1 ? ", " : " ";
  }
  out.resize(n);
  return out;
}

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// open_archive on the archive every iteration, which must keep `items` members; `bytes` (when
// not 0) is what the members hold.
void measure_open(benchmark::State& state, const fs::path& archive, rk::source::ArchiveKind kind,
                  std::uint64_t items, std::int64_t bytes) {
  double peak = 0;
  for (auto _ : state) {
    const PeakGrowth growth;
    rk::source::ArchiveProgress progress;
    auto opened = rk::archive::open_archive(archive, kind, std::nullopt, progress);
    if (!opened || opened->source->len() != items) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened);
    peak = std::max(peak, growth.grown_mib());
  }
  state.counters["peak_growth_MiB"] = peak;
  if (bytes != 0) state.SetBytesProcessed(state.iterations() * bytes);
}

// A tool's command line every iteration, on the wall clock (fork and exec included).
void measure_tool(benchmark::State& state, const std::string& command, std::int64_t bytes) {
  for (auto _ : state) {
    if (!run_tool(command)) state.SkipWithError("tool failed");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

const fs::path& zip_fixture() {
  static const fs::path zip = [] {
    const fs::path in = scratch() / "zip-in";
    for (int i = 0; i < 10'000; ++i) {
      write(in / fmt::format("d{}/IMG_{:05}.jpg", i % 50, i), text(200 + i % 300, i));
    }
    const fs::path out = scratch() / "ten-thousand.zip";
    sh("cd " + q(in) + " && 7zz a -tzip -mx=1 " + q(out) + " .");
    fs::remove_all(in);
    return out;
  }();
  return zip;
}

// The zip fixture's layout with its folder and file names in code page 932: "写真{n}/画像_{i}.jpg".
const fs::path& shift_jis_zip_fixture() {
  static const fs::path zip = [] {
    const fs::path in = scratch() / "sjis-zip-in";
    const std::string photos = "\x8e\xca\x90\x5e", picture = "\x89\xe6\x91\x9c";
    for (int i = 0; i < 10'000; ++i) {
      write(in / fmt::format("{}{}/{}_{:05}.jpg", photos, i % 50, picture, i),
            text(200 + i % 300, i));
    }
    const fs::path out = scratch() / "ten-thousand-shift-jis.zip";
    sh("cd " + q(in) + " && 7zz a -tzip -mx=1 " + q(out) + " .");
    fs::remove_all(in);
    return out;
  }();
  return zip;
}

const fs::path& tar_zst_fixture() {
  static const fs::path archive = [] {
    const fs::path in = scratch() / "tar-in";
    for (int i = 0; i < 256; ++i) {
      // 4 MiB members: every fourth one a picture the open keeps, the rest passed over.
      write(in / fmt::format("{}{:03}.{}", i % 4 ? "data" : "img", i, i % 4 ? "bin" : "jpg"),
            text(4u << 20, 1000 + i));
    }
    const fs::path out = scratch() / "one-gigabyte.tar.zst";
    sh("tar -C " + q(in) + " -cf - . | zstd -q -T0 -3 -o " + q(out));
    fs::remove_all(in);
    return out;
  }();
  return archive;
}

struct SevenZFixture {
  fs::path archive;
  fs::path xz;  // the same bytes as one .xz stream
};

const SevenZFixture& sevenz_fixture() {
  static const SevenZFixture fixture = [] {
    const fs::path in = scratch() / "7z-in";
    for (int i = 0; i < 8; ++i) write(in / fmt::format("p{}.jpg", i), text(32u << 20, 2000 + i));
    SevenZFixture f{scratch() / "eight-blocks.7z", scratch() / "eight-blocks.xz"};
    sh("cd " + q(in) + " && 7zz a -t7z -m0=LZMA2:d=4m -mx=3 -ms=1f -mmt=8 " + q(f.archive) + " .");
    sh("cat " + q(in) + "/p*.jpg | xz -T1 -3 > " + q(f.xz));
    fs::remove_all(in);
    return f;
  }();
  return fixture;
}

void BM_ZipOpen10000Members(benchmark::State& state) {
  measure_open(state, zip_fixture(), rk::source::ArchiveKind::Zip, 10'000, 0);
}
BENCHMARK(BM_ZipOpen10000Members)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipOpen10000ShiftJisNames(benchmark::State& state) {
  measure_open(state, shift_jis_zip_fixture(), rk::source::ArchiveKind::Zip, 10'000, 0);
  rk::source::ArchiveProgress progress;
  auto opened = rk::archive::open_archive(shift_jis_zip_fixture(), rk::source::ArchiveKind::Zip,
                                          std::nullopt, progress);
  if (!opened || !opened->source->item_name(0).starts_with("\u5199\u771f")) {
    state.SkipWithError("the names were not read in code page 932");
  }
}
BENCHMARK(BM_ZipOpen10000ShiftJisNames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipListing10000MembersLibzipAlone(benchmark::State& state) {
  const fs::path& zip = zip_fixture();
  double peak = 0;
  for (auto _ : state) {
    const PeakGrowth growth;
    int error = 0;
    zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &error);
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    std::uint64_t sizes = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
      sizes += st.size;
    }
    benchmark::DoNotOptimize(sizes);
    zip_discard(archive);
    peak = std::max(peak, growth.grown_mib());
  }
  state.counters["peak_growth_MiB"] = peak;
}
BENCHMARK(BM_ZipListing10000MembersLibzipAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TarZstOpen1GB(benchmark::State& state) {
  measure_open(state, tar_zst_fixture(), rk::source::ArchiveKind::TarZst, 64, 256ll << 22);
}
BENCHMARK(BM_TarZstOpen1GB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ZstdStreamingDecode1GBAlone(benchmark::State& state) {
  const fs::path& archive = tar_zst_fixture();
  double peak = 0;
  for (auto _ : state) {
    const PeakGrowth growth;
    std::vector<char> in(ZSTD_DStreamInSize()), out(ZSTD_DStreamOutSize());  // counted too
    ZSTD_DStream* stream = ZSTD_createDStream();
    std::ifstream file(archive, std::ios::binary);
    std::uint64_t total = 0;
    while (file) {
      file.read(in.data(), static_cast<std::streamsize>(in.size()));
      ZSTD_inBuffer input{in.data(), static_cast<std::size_t>(file.gcount()), 0};
      while (input.pos < input.size) {
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        ZSTD_decompressStream(stream, &output, &input);
        total += output.pos;
      }
    }
    ZSTD_freeDStream(stream);
    benchmark::DoNotOptimize(total);
    peak = std::max(peak, growth.grown_mib());
  }
  state.counters["peak_growth_MiB"] = peak;
  state.SetBytesProcessed(state.iterations() * (256ll << 22));
}
BENCHMARK(BM_ZstdStreamingDecode1GBAlone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_SevenZ8SolidBlocks(benchmark::State& state) {
  const fs::path& archive = sevenz_fixture().archive;
  rk::archive::SevenZOpenOptions options;
  options.hardware_threads = static_cast<unsigned>(state.range(0));
  double peak = 0;
  for (auto _ : state) {
    const PeakGrowth growth;
    rk::source::ArchiveProgress progress;
    auto opened =
        rk::archive::extract_sevenz(archive, std::nullopt, &progress, 8ull << 30, options);
    if (!opened || opened->source->len() != 8) state.SkipWithError("extraction failed");
    benchmark::DoNotOptimize(opened);
    opened = std::unexpected(rk::source::ArchiveError::of(rk::source::ArchiveErrorKind::Empty));
    peak = std::max(peak, growth.grown_mib());
  }
  state.counters["peak_growth_MiB"] = peak;
  state.SetBytesProcessed(state.iterations() * (8ll << 25));
}
BENCHMARK(BM_SevenZ8SolidBlocks)
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_LzmaDecodeSameDataAlone(benchmark::State& state) {
  const fs::path& xz = sevenz_fixture().xz;
  double peak = 0;
  for (auto _ : state) {
    const PeakGrowth growth;
    std::vector<std::uint8_t> in(1 << 20), out(1 << 20);  // counted too
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) state.SkipWithError("no decoder");
    std::ifstream file(xz, std::ios::binary);
    std::uint64_t total = 0;
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK) {
      if (stream.avail_in == 0 && file) {
        file.read(reinterpret_cast<char*>(in.data()), static_cast<std::streamsize>(in.size()));
        stream.next_in = in.data();
        stream.avail_in = static_cast<std::size_t>(file.gcount());
      }
      stream.next_out = out.data();
      stream.avail_out = out.size();
      ret = lzma_code(&stream, file || stream.avail_in ? LZMA_RUN : LZMA_FINISH);
      total += out.size() - stream.avail_out;
    }
    lzma_end(&stream);
    benchmark::DoNotOptimize(total);
    peak = std::max(peak, growth.grown_mib());
  }
  state.counters["peak_growth_MiB"] = peak;
  state.SetBytesProcessed(state.iterations() * (8ll << 25));
}
BENCHMARK(BM_LzmaDecodeSameDataAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr int kComicPictures = 500;
constexpr std::size_t kComicPictureBytes = 600'000;

const fs::path& comic_tar_zst_fixture() {
  static const fs::path archive = [] {
    const fs::path in = scratch() / "comic-in";
    for (int i = 0; i < kComicPictures; ++i) {
      write(in / fmt::format("page{:03}.jpg", i), noise(kComicPictureBytes, 3000 + i));
    }
    const fs::path out = scratch() / "comic-500.tar.zst";
    sh("tar -C " + q(in) + " -cf - . | zstd -q -3 -o " + q(out));
    fs::remove_all(in);
    return out;
  }();
  return archive;
}

constexpr std::int64_t kComicBytes = std::int64_t{kComicPictures} * kComicPictureBytes;

void BM_TarZstOpen500Pictures(benchmark::State& state) {
  measure_open(state, comic_tar_zst_fixture(), rk::source::ArchiveKind::TarZst, kComicPictures,
               kComicBytes);
}
BENCHMARK(BM_TarZstOpen500Pictures)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_TarZstOpen500PicturesZstdTarTool(benchmark::State& state) {
  measure_tool(state, "zstd -q -d -c " + q(comic_tar_zst_fixture()) + " | tar t", kComicBytes);
}
BENCHMARK(BM_TarZstOpen500PicturesZstdTarTool)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// libzstd's streaming decoder over the file; into_members: each 600 KB member (with its tar
// header, near enough) lands in a buffer of its own, kept to the end like an open keeps them.
void zstd_stream_comic(benchmark::State& state, bool into_members) {
  const fs::path& archive = comic_tar_zst_fixture();
  double peak = 0;
  for (auto _ : state) {
    const PeakGrowth growth;
    std::vector<char> in(ZSTD_DStreamInSize()), out(ZSTD_DStreamOutSize());
    std::vector<std::unique_ptr<std::uint8_t[]>> members;  // left unset, as a reserve leaves it
    ZSTD_DStream* stream = ZSTD_createDStream();
    std::ifstream file(archive, std::ios::binary);
    std::uint64_t total = 0;
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    while (file) {
      file.read(in.data(), static_cast<std::streamsize>(in.size()));
      ZSTD_inBuffer input{in.data(), static_cast<std::size_t>(file.gcount()), 0};
      while (input.pos < input.size) {
        if (into_members && (members.empty() || output.pos == output.size)) {
          members.emplace_back(new std::uint8_t[kComicPictureBytes + 1024]);
          output = {members.back().get(), kComicPictureBytes + 1024, 0};
        } else if (!into_members) {
          output.pos = 0;
        }
        const std::size_t before = output.pos;
        ZSTD_decompressStream(stream, &output, &input);
        total += output.pos - before;
      }
    }
    ZSTD_freeDStream(stream);
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(members);
    peak = std::max(peak, growth.grown_mib());
  }
  state.counters["peak_growth_MiB"] = peak;
  state.SetBytesProcessed(state.iterations() * kComicBytes);
}

void BM_TarZstOpen500PicturesZstdStreamingAlone(benchmark::State& state) {
  zstd_stream_comic(state, false);
}
BENCHMARK(BM_TarZstOpen500PicturesZstdStreamingAlone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_TarZstOpen500PicturesZstdIntoMemberBuffersAlone(benchmark::State& state) {
  zstd_stream_comic(state, true);
}
BENCHMARK(BM_TarZstOpen500PicturesZstdIntoMemberBuffersAlone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

constexpr int kPpmdMembers = 48;
constexpr std::size_t kPpmdMemberBytes = 512 * 1024;

const fs::path& ppmd_sevenz_fixture() {
  static const fs::path archive = [] {
    const fs::path in = scratch() / "ppmd-in";
    for (int i = 0; i < kPpmdMembers; ++i) {
      write(in / fmt::format("page{:02}.jpg", i), prose(kPpmdMemberBytes, 4000 + i));
    }
    const fs::path out = scratch() / "ppmd.7z";
    sh("cd " + q(in) + " && 7zz a -t7z -m0=PPMd -mx=5 " + q(out) + " .");
    fs::remove_all(in);
    return out;
  }();
  return archive;
}

constexpr std::int64_t kPpmdBytes = std::int64_t{kPpmdMembers} * kPpmdMemberBytes;

void BM_SevenZPpmdOpen(benchmark::State& state) {
  measure_open(state, ppmd_sevenz_fixture(), rk::source::ArchiveKind::SevenZ, kPpmdMembers,
               kPpmdBytes);
}
BENCHMARK(BM_SevenZPpmdOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SevenZPpmdOpen7zzTestTool(benchmark::State& state) {
  measure_tool(state, "7zz t " + q(ppmd_sevenz_fixture()), kPpmdBytes);
}
BENCHMARK(BM_SevenZPpmdOpen7zzTestTool)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
