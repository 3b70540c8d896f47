/*
 * Generates repeatable word text and turns it into a raw PPMd stream by running 7zz in a temporary
 * folder. The archive is read back whole, and the parser cuts out the packed bytes and finds the
 * order and memory in the header. The command turns header compression off because the parser
 * looks for the coder id as plain bytes. Failures are not thrown by the parser: they show as an
 * empty stream or an order of 0.
 */
#include "arcflux/ppmd7z_test_stream.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace arcflux::testing {
namespace {

namespace fs = std::filesystem;

// The packed stream and coder properties of a one-file, non-solid 7z archive written with
// plain (uncompressed) headers: the stream starts after the 32-byte signature header and ends
// where the header begins; the PPMd coder (id 03 04 01) carries 5 property bytes.
SevenZipPpmdStream parse_single_ppmd_7z(const std::vector<std::uint8_t>& archive) {
  SevenZipPpmdStream result;
  if (archive.size() < 32) return result;
  // Bytes 12 to 19 hold the header's offset, low byte first, counted from the end of the signature
  // header: 1000 puts the header at 1032 and the packed stream in bytes 32 to 1031.
  std::uint64_t next_header = 0;
  for (int i = 7; i >= 0; --i) next_header = (next_header << 8) | archive[12 + i];
  std::size_t header = 32 + next_header;
  if (header > archive.size()) return result;
  result.packed.assign(archive.begin() + 32, archive.begin() + header);
  // The bound keeps the last property byte, archive[i + 8], inside the archive.
  for (std::size_t i = header; i + 9 <= archive.size(); ++i) {
    if (archive[i] == 0x03 && archive[i + 1] == 0x04 && archive[i + 2] == 0x01 &&
        archive[i + 3] == 0x05) {
      result.order = archive[i + 4];
      // Low byte first: 00 00 10 00 means 1 MiB.
      result.memory = std::uint32_t{archive[i + 5]} | (std::uint32_t{archive[i + 6]} << 8) |
                      (std::uint32_t{archive[i + 7]} << 16) | (std::uint32_t{archive[i + 8]} << 24);
      break;
    }
  }
  return result;
}

}  // namespace

// The same size and seed give the same bytes. Each push checks the size, so the last word or
// number may be cut to end at exactly size bytes.
std::vector<std::uint8_t> make_ppmd_test_text(std::size_t size, unsigned seed) {
  static const char* kWords[] = {"lumora", "viewer", "archive", "image", "folder", "thumbnail",
                                 "decode", "pixel",  "frame",   "slide", "zoom",   "rotate",
                                 "colour", "album",  "photo",   "the",   "of",     "and"};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    const char* word = kWords[rng() % std::size(kWords)];
    for (const char* p = word; *p && out.size() < size; ++p) out.push_back(*p);
    if (rng() % 7 == 0) {
      std::string number = std::to_string(rng() % 100000);
      for (char c : number)
        if (out.size() < size) out.push_back(c);
    }
    if (out.size() < size) out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  return out;
}

SevenZipPpmdStream pack_with_7zz(const std::vector<std::uint8_t>& data, unsigned order,
                                 const std::string& memory) {
  fs::path dir =
      fs::temp_directory_path() / ("arcflux_ppmd_" + std::to_string(std::random_device{}()) + "_" +
                                   std::to_string(order) + memory);
  fs::create_directories(dir);
  {
    // The inner scope closes and flushes the file before 7zz reads it.
    std::ofstream out(dir / "input.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  std::string command = "cd '" + dir.string() +
                        "' && 7zz a -bd -bso0 -bsp0 -mhc=off -m0=PPMd:o=" + std::to_string(order) +
                        ":mem=" + memory + " out.7z input.bin";
  SevenZipPpmdStream stream;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(dir / "out.7z", std::ios::binary);
    stream = parse_single_ppmd_7z({std::istreambuf_iterator<char>(in), {}});
  }
  // With an error_code, a failed clean-up does not throw and the stream is still returned.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return stream;
}

}  // namespace arcflux::testing
