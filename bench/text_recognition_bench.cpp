// Text recognition of a 12-megapixel photo of text (4000 x 3000: a page of printed lines over
// a textured background with two QR codes, made here by ImageMagick and qrencode): the whole
// recognize_image_text (QR pass at full size, the Lanczos3 fit into 2600 x 2600, Tesseract) beside
// bare Tesseract on the full-size picture. Wall time, and the peak resident memory above the
// resident size before the call, the input picture already resident (VmHWM, reset through
// /proc/self/clear_refs before each run).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <tesseract/baseapi.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rk-app-core/text/text_recognition.h"

namespace {

constexpr std::uint32_t kW = 4000, kH = 3000;
const char* const kLanguageFolder = "/usr/share/tesseract-ocr/5/tessdata";

const std::vector<std::uint8_t>& photo() {
  static const std::vector<std::uint8_t> pixels = [] {
    const auto dir =
        std::filesystem::temp_directory_path() / ("rk-text-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto qr = dir / "qr.png";
    const auto raw = dir / "photo.rgba";
    std::string lines;
    for (int i = 0; i < 24; ++i) {
      lines += fmt::format(" -annotate +220+{} 'Line {} of the page: the quick brown fox jumps'",
                           420 + i * 100, i + 1);
    }
    const std::string command = fmt::format(
        "qrencode -s 12 -o '{0}' 'https://lumora.example/page' && "
        "convert -size {1}x{2} plasma:wheat-white -blur 0x2 -font DejaVu-Sans -pointsize 64 "
        "-fill '#202020' {3} '{0}' -geometry +3300+300 -composite '{0}' -geometry +3300+2300 "
        "-composite -depth 8 'rgba:{4}'",
        qr.string(), kW, kH, lines, raw.string());
    if (std::system(command.c_str()) != 0) std::abort();
    std::ifstream in(raw, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    std::filesystem::remove_all(dir);
    if (bytes.size() != std::size_t{kW} * kH * 4) std::abort();
    return bytes;
  }();
  return pixels;
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return 0;
}

// Resets the peak and returns the resident size now (KiB).
long reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmRSS:");
}

void report(benchmark::State& state, double peak_kib) {
  state.counters["peak_MiB"] = peak_kib / 1024.0;
}

void BM_RecognizeImageText(benchmark::State& state) {
  const auto engine = rk::platform::make_ocr_engine({kLanguageFolder, {"en_US.UTF-8"}});
  const auto qr = rk::app::make_zxing_qr_reader();
  std::vector<std::uint8_t> input = photo();
  double peak = 0;
  std::size_t lines = 0, codes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    input = photo();
    const long before = reset_peak();
    state.ResumeTiming();
    const auto result = rk::app::recognize_image_text(std::move(input), kW, kH, *engine, *qr);
    state.PauseTiming();
    peak = std::max(peak, static_cast<double>(status_kib("VmHWM:") - before));
    lines = result.lines.size();
    codes = result.codes.size();
    input.clear();
    state.ResumeTiming();
  }
  report(state, peak);
  state.counters["text_blocks"] = static_cast<double>(lines);  // evenly spaced lines join
  state.counters["qr_codes"] = static_cast<double>(codes);
}

void BM_BareTesseractFullSize(benchmark::State& state) {
  const std::vector<std::uint8_t>& input = photo();
  double peak = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long before = reset_peak();
    state.ResumeTiming();
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
    if (api.Init(kLanguageFolder, "eng") != 0) std::abort();
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(input.data(), kW, kH, 4, kW * 4);
    char* text = api.GetUTF8Text();
    state.PauseTiming();
    peak = std::max(peak, static_cast<double>(status_kib("VmHWM:") - before));
    lines = 0;
    for (const char* p = text; p && *p; ++p) lines += *p == '\n';
    delete[] text;
    api.End();
    state.ResumeTiming();
  }
  report(state, peak);
  state.counters["text_lines"] = static_cast<double>(lines);
}

BENCHMARK(BM_RecognizeImageText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareTesseractFullSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
