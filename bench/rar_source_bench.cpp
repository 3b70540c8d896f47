// The RAR source's two costly steps, each beside its bare baseline measured in the same run:
// - the open of the largest solid fixture of the shared test data (the block walk, and the
//   solid group decoded into memory with its checksums) beside arcflux decoding the same
//   members' packed data alone;
// - the RAR 5 key derivation at KDF counts 15 and 24 (2^15 and 2^24 iterations, plus the 32
//   more that give the hash key and the check value) beside OpenSSL's PKCS5_PBKDF2_HMAC doing
//   2^count iterations.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "arcflux/rar5_decoder.h"
#include "arcflux/rar_test_archive.h"
#include "rk-archive/rar/rar_archive.h"
#include "rk-archive/rar/rar_crypto.h"
#include "rk-platform/read_only_file.h"
#include "support/testdata.h"

namespace {

namespace fs = std::filesystem;

fs::path largest_solid_fixture() {
  return rk::testing::outside_testdata() / "archives" / "libarchive" /
         "test_read_format_rar5_solid.rar";
}

// Handed to read_rar as its name predicate; being true for any name, it leaves no member out
// because of its name.
bool every_name(std::string_view) { return true; }

void BM_RarOpenSolidGroup(benchmark::State& state) {
  const fs::path path = largest_solid_fixture();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // Opening the file and walking its blocks happen inside the loop, so both count towards the
    // time of each iteration.
    auto file = rk::platform::ReadOnlyFile::open(path);
    rk::source::ArchiveProgress progress;
    auto listing = rk::archive::read_rar(*file, *file->size(), every_name, progress,
                                         std::uint64_t{1} << 32, std::nullopt, {});
    if (!listing) {
      state.SkipWithError(listing.error().text.c_str());
      return;
    }
    // Overwritten rather than added up: each iteration opens the same archive, and the
    // multiplication by the iteration count after the loop gives the whole run's bytes.
    bytes = progress.total;
    benchmark::DoNotOptimize(listing->entries.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_RarOpenSolidGroup)->Unit(benchmark::kMicrosecond);

void BM_ArcfluxDecodeSolidGroup(benchmark::State& state) {
  // The archive is read and walked before timing starts, so the loop measures decoding from memory
  // alone.
  const auto archive = arcflux::testing::walk_rar_archive(largest_solid_fixture());
  std::uint64_t total = 0, dictionary = 0;
  for (const auto& m : archive.members) {
    total += m.unpacked_size;
    // One decoder serves the whole solid group, so it needs the largest dictionary of any member,
    // capped below at the total output.
    dictionary = std::max(dictionary, m.dictionary_size);
  }
  std::vector<std::uint8_t> out(64 << 10);
  for (auto _ : state) {
    auto decoder = arcflux::Rar5Decoder::create(std::min(dictionary, total), total);
    std::uint64_t start = 0;
    // Member starts are offsets in the joined unpacked stream: sizes 100, 50 and 30 give starts 0,
    // 100 and 150. All are registered before the first packed byte goes in.
    for (const auto& m : archive.members) {
      decoder->add_member_start(start);
      start += m.unpacked_size;
    }
    std::uint64_t produced = 0;
    for (const auto& m : archive.members) {
      std::span<const std::uint8_t> in(archive.bytes.data() + m.packed_offset, m.packed_size);
      while (!in.empty()) {
        // At most 64 KiB goes in per step, and a step may consume less than it was offered; the
        // rest is offered again. The output buffer is overwritten each time, as only the byte
        // count matters.
        auto step = decoder->decompress(in.first(std::min<std::size_t>(in.size(), 64 << 10)), out);
        if (!step) break;
        produced += step->produced;
        in = in.subspan(step->consumed);
        // A step that neither consumes nor produces would repeat forever. The break leaves only
        // this member's loop; a resulting shortfall is caught by the total check below.
        if (step->consumed == 0 && step->produced == 0) break;
      }
    }
    // Output can still be pending once all input is consumed, so it is drained until the total is
    // reached or nothing more comes.
    while (produced < total) {
      auto step = decoder->finish(out);
      if (!step || step->produced == 0) break;
      produced += step->produced;
    }
    if (produced != total) {
      state.SkipWithError("arcflux decode fell short");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total * state.iterations()));
}
BENCHMARK(BM_ArcfluxDecodeSolidGroup)->Unit(benchmark::kMicrosecond);

const std::array<std::uint8_t, 16> kSalt{0x9d, 0xb5, 0x98, 0x8f, 0x74, 0xa0, 0x09, 0x51,
                                         0x9a, 0x40, 0x73, 0xbd, 0xfd, 0xa0, 0xe0, 0x46};

void BM_RarKeyDerivation(benchmark::State& state) {
  const auto count = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) {
    // A fresh cache per iteration keeps an earlier result from being reused, so the full
    // derivation is timed.
    rk::archive::KdfCache cache;
    auto keys = rk::archive::derive_rar5_keys(cache, "password", kSalt, count, nullptr);
    benchmark::DoNotOptimize(keys->key.data());
  }
  state.counters["iterations_per_s"] =
      benchmark::Counter(static_cast<double>((std::uint64_t{1} << count) + 32),
                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RarKeyDerivation)->Arg(15)->Unit(benchmark::kMillisecond);
// Count 24 is 512 times the work of count 15, so the run is fixed at two iterations.
BENCHMARK(BM_RarKeyDerivation)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OpensslPbkdf2(benchmark::State& state) {
  const int iterations = 1 << state.range(0);
  std::array<std::uint8_t, 32> key{};
  for (auto _ : state) {
    // The 8 is the password's length and must change with it. A 32-byte key is exactly one SHA-256
    // block of PBKDF2 output, so the iterations run once; a longer key would repeat them per
    // block.
    PKCS5_PBKDF2_HMAC("password", 8, kSalt.data(), kSalt.size(), iterations, EVP_sha256(),
                      key.size(), key.data());
    benchmark::DoNotOptimize(key.data());
  }
  state.counters["iterations_per_s"] =
      benchmark::Counter(iterations, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpensslPbkdf2)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslPbkdf2)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
