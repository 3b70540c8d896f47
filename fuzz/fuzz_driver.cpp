// The driver every fuzz target here links: libFuzzer's entry point, called over seed files and
// over mutations of them, so the targets run with the project's own compiler (g++ has no
// libFuzzer) under the sanitizers of the test build. A clang build may link a target with
// -fsanitize=fuzzer instead and drop this file.
//
//   media_open_fuzz [--runs=N] [--seed=S] FILE_OR_FOLDER...
//
// Each input runs once as it is, then N mutations (bit flips, byte runs, cuts, splices of
// another input) run from a fixed seed, so a failure can be replayed. A crash is the failure;
// the last input is written to ./fuzz-last-input first.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void keep_last_input(const Bytes& input) {
  std::ofstream out("fuzz-last-input", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(input.data()),
            static_cast<std::streamsize>(input.size()));
}

void run(const Bytes& input) {
  keep_last_input(input);
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

Bytes mutate(Bytes input, const std::vector<Bytes>& corpus, std::mt19937_64& random) {
  const auto pick = [&](std::size_t n) { return n == 0 ? 0 : random() % n; };
  const int edits = 1 + static_cast<int>(pick(8));
  for (int e = 0; e < edits && !input.empty(); ++e) {
    switch (pick(5)) {
      case 0:  // flip a bit
        input[pick(input.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      case 1: {  // overwrite a run with one byte value (0, 0xFF or random)
        const std::size_t at = pick(input.size());
        const std::size_t n = std::min<std::size_t>(input.size() - at, 1 + pick(64));
        const std::uint8_t values[] = {0x00, 0xFF, static_cast<std::uint8_t>(random())};
        std::memset(input.data() + at, values[pick(3)], n);
        break;
      }
      case 2:  // cut the tail
        input.resize(pick(input.size()));
        break;
      case 3: {  // splice a piece of another input in
        const Bytes& other = corpus[pick(corpus.size())];
        if (other.empty()) break;
        const std::size_t from = pick(other.size());
        const std::size_t n = std::min<std::size_t>(other.size() - from, 1 + pick(512));
        const std::size_t at = pick(input.size());
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + from,
                     other.begin() + from + n);
        break;
      }
      default: {  // a big or odd 32-bit value (sizes, counts)
        if (input.size() < 4) break;
        const std::uint32_t values[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000, 0x80000000};
        const std::uint32_t v = values[pick(6)];
        std::memcpy(input.data() + pick(input.size() - 3), &v, 4);
        break;
      }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 0;
  std::uint64_t seed = 1;
  std::vector<Bytes> corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--runs=")) {
      runs = std::strtol(arg.c_str() + 7, nullptr, 10);
    } else if (arg.starts_with("--seed=")) {
      seed = std::strtoull(arg.c_str() + 7, nullptr, 10);
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) corpus.push_back(read_file(entry.path()));
      }
    } else {
      corpus.push_back(read_file(arg));
    }
  }
  if (corpus.empty()) {
    std::fputs("usage: fuzz target [--runs=N] [--seed=S] FILE_OR_FOLDER...\n", stderr);
    return 2;
  }
  for (const Bytes& input : corpus) run(input);
  std::mt19937_64 random(seed);
  for (long r = 0; r < runs; ++r) run(mutate(corpus[random() % corpus.size()], corpus, random));
  std::printf("%zu inputs, %ld mutations: no failure\n", corpus.size(), runs);
  return 0;
}
