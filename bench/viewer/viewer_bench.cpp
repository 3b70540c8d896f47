// The end-to-end viewer benchmark: lumora and the viewers people use, started on the same
// generated folders under a display server of the benchmark's own, driven by synthetic key
// presses and timed from what their windows show; beside them the machine's limits, measured in
// the same run. Prints one Markdown table per folder, every peer's figure with its ratio to ours.
//
//   viewer_bench --lumora build/release/lumora [--small] [--work DIR] [--only NAME,...]
//                [--no-limits]
//
// bench/viewer/run.sh installs the peers, builds and runs it; README.md beside it tells more.
#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "limits.h"
#include "picture_folders.h"
#include "process.h"
#include "viewer_session.h"
#include "viewers.h"
#include "x_display.h"

namespace {

namespace fs = std::filesystem;
using namespace rk::bench;

struct Options {
  std::string lumora;
  bool small = false;
  bool limits = true;
  std::string work;
  std::vector<std::string> only;
};

// Reads the options in one pass. An unknown option or a missing --lumora prints a message and
// gives nullopt, which main turns into exit status 2.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. At
    // the end of the line it gives an empty string: --lumora then falls into the usage message and
    // --work into its default.
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--lumora")
      o.lumora = value();
    else if (a == "--small")
      o.small = true;
    else if (a == "--no-limits")
      o.limits = false;
    else if (a == "--work")
      o.work = value();
    else if (a == "--only") {
      std::string list = value();
      // Cuts the list at its commas: for "a,b" the first round takes "a" and sets at to 2, the
      // second finds no comma, takes "b" up to the end and sets at to 4, past the size of 3. The
      // <= lets a trailing comma add an empty name.
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        o.only.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    } else {
      std::fprintf(stderr, "viewer_bench: unknown option %s\n", a.c_str());
      return std::nullopt;
    }
  }
  if (o.lumora.empty()) {
    std::fprintf(stderr,
                 "usage: viewer_bench --lumora PATH [--small] [--work DIR] "
                 "[--only NAME,...] [--no-limits]\n");
    return std::nullopt;
  }
  // An absolute path no longer depends on the current directory, and its slash keeps execvp from
  // searching the PATH for it.
  o.lumora = fs::absolute(o.lumora);
  if (o.work.empty()) o.work = "/tmp/rk-viewer-bench";
  return o;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string machine() {
  std::ifstream in("/proc/cpuinfo");
  std::string model;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0) {
      // Skips the colon and the space after it. The file repeats this line for each logical CPU,
      // so the first one is enough.
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  long long mem_kib = 0;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);) {
    // "MemTotal:" is 9 characters long; stoll skips the blanks after it and stops before the unit.
    // The value is in KiB, so 33554432 is printed below as 32 GiB.
    if (line.rfind("MemTotal:", 0) == 0) mem_kib = std::stoll(line.substr(9));
  }
  utsname u{};
  uname(&u);
  char text[512];
  // Mesa llvmpipe and Xvfb are fixed text here, not something probed on the machine.
  std::snprintf(text, sizeof text, "%s, %u logical CPUs, %.0f GiB, Linux %s, Mesa llvmpipe, Xvfb",
                model.c_str(), std::thread::hardware_concurrency(), mem_kib / 1048576.0, u.release);
  return text;
}

// The nearest-rank percentile: it returns a value that was really measured and never interpolates.
// It sorts its own copy, so the caller's order stays as it was. Infinite entries sort to the end
// and so push the high percentiles to infinity; p must be above 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  // With 12 values, p = 0.5 gives ceil(6) - 1 = 5, the sixth smallest, and p = 0.95 gives
  // ceil(11.4) - 1 = 11, the largest.
  return v[std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size())) - 1))];
}

// One row of a table: the figure of each viewer (none: n/a), and whether less is better.
struct Row {
  std::string name;
  std::function<std::optional<double>(const SessionFigures&)> figure;
  // It is given one double, so it needs exactly one floating-point conversion.
  const char* format;  // printf format of one figure
  bool lower_is_better = true;
};

// Keeps two kinds of gap apart: "n/a" for a figure that was not measured, "never" for an infinite
// one, which stands for a picture that did not appear.
std::string cell(std::optional<double> value, const char* format) {
  if (!value || std::isnan(*value)) return "n/a";
  if (std::isinf(*value)) return "never";
  char text[64];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

// The entries of `figures` must be in the order of `shown`, as both are read with one index. The
// first viewer is the baseline for the ratios of the others. Below the table come notes for
// viewers that stepped over files or stopped early.
void print_table(const std::string& title, const std::vector<Viewer>& shown,
                 const std::vector<SessionFigures>& figures, const std::vector<Row>& rows) {
  std::printf("\n### %s\n\n| figure |", title.c_str());
  for (const Viewer& v : shown) std::printf(" %s |", v.name.c_str());
  std::printf("\n|---|");
  for (std::size_t i = 0; i < shown.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const Row& row : rows) {
    std::printf("| %s |", row.name.c_str());
    const std::optional<double> ours = row.figure(figures[0]);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::optional<double> value = row.figure(figures[i]);
      std::string text = cell(value, row.format);
      // The ratio is left out for the baseline itself, for a missing or infinite figure, and for a
      // baseline of 0, which cannot be divided by. A peer's 30 against our 20 gives " (1.50x)".
      if (i > 0 && value && ours && *ours > 0 && std::isfinite(*value) && std::isfinite(*ours)) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, " (%.2fx)", *value / *ours);
        text += ratio;
      }
      std::printf(" %s |", text.c_str());
    }
    std::printf("\n");
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (!figures[i].walk_skipped.empty()) {
      std::string files;
      for (const std::string& f : figures[i].walk_skipped) files += " " + f;
      std::printf("\n%s: did not show (stepped over):%s", shown[i].name.c_str(), files.c_str());
    }
    if (!figures[i].failure.empty()) {
      std::printf("\n%s: n/a from where it stopped: %s", shown[i].name.c_str(),
                  figures[i].failure.c_str());
    }
  }
  std::printf("\n");
}

}  // namespace

// Makes the folders, starts the display, runs every chosen viewer on both folders, measures the
// limits and only then prints the report to stdout; progress goes to stderr, so the Markdown can
// be redirected alone. The exit status is 2 for bad options, 1 when a folder or the display fails,
// and 0 otherwise, even if a viewer stopped early or the limits could not be measured.
int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) return 2;
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1 and caps
  // large machines at 6.
  const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 6u));
  fs::create_directories(options->work);

  const int jpeg_count = options->small ? 24 : 500;
  const int mixed_count = options->small ? 10 : 20;
  // Small runs have folder names of their own, so both sizes can share one work directory without
  // mixing their files.
  auto jpegs = make_jpeg_folder(fs::path(options->work) / (options->small ? "jpeg-small" : "jpeg"),
                                jpeg_count, threads);
  // The comma operator drops fprintf's result and returns 1.
  if (!jpegs) return std::fprintf(stderr, "viewer_bench: %s\n", jpegs.error().c_str()), 1;
  auto mixed = make_mixed_folder(
      fs::path(options->work) / (options->small ? "mixed-small" : "mixed"), mixed_count, threads);
  if (!mixed) return std::fprintf(stderr, "viewer_bench: %s\n", mixed.error().c_str()), 1;

  auto x = XDisplay::start(1920, 1080);
  if (!x) return std::fprintf(stderr, "viewer_bench: %s\n", x.error().c_str()), 1;
  // Set in the harness's own environment, which children inherit through spawn; run_session also
  // puts it into the command it starts.
  setenv("DISPLAY", x->name().c_str(), 1);

  // Read after the folders are made, just before the viewers are chosen and run. The second
  // reading follows the limits, so the two enclose all the measuring.
  const std::string load_before = load_average();
  std::vector<Viewer> shown;
  std::vector<std::string> missing;
  for (const Viewer& v : viewers(options->lumora)) {
    // lumora stays in whatever --only lists, because the other columns are compared with it.
    if (!options->only.empty() && v.name != "lumora" &&
        std::find(options->only.begin(), options->only.end(), v.name) == options->only.end()) {
      continue;
    }
    // A program may be given as a bare name or as a path: on_path only joins names to the PATH
    // directories, so a full path is caught by the exists test.
    if (on_path(v.program) || fs::exists(v.program)) {
      shown.push_back(v);
    } else {
      missing.push_back(v.name + ": n/a, not installed (bench/viewer/install-peers.sh)");
    }
  }

  SessionPlan jpeg_plan;
  // The mixed folder gets only the launches and the settled walk: 10 pictures need 9 steps from
  // file 0 to the last. With the period equal to the count, each file has a reference of its own;
  // zero presses and zero hold seconds switch those parts off.
  SessionPlan mixed_plan{.idle = false,
                         .walk_steps = mixed_count - 1,
                         .paced_presses = 0,
                         .hold_seconds = 0,
                         .reference_period = mixed_count};
  if (options->small) {
    jpeg_plan.paced_presses = 12;
    jpeg_plan.hold_seconds = 3;
    jpeg_plan.idle = false;
  }
  std::vector<SessionFigures> jpeg_figures, mixed_figures;
  // The viewers run one after another, so they do not compete for the CPU or the display. Both
  // figure vectors grow in the order of `shown`, which print_table relies on.
  for (const Viewer& v : shown) {
    std::fprintf(stderr, "viewer-bench: %s on %s\n", v.name.c_str(), jpegs->folder.c_str());
    jpeg_figures.push_back(run_session(*x, v, *jpegs, jpeg_plan, options->work));
    std::fprintf(stderr, "viewer-bench: %s: first picture against the settled one: %.2f\n",
                 v.name.c_str(), jpeg_figures.back().launch_preview_difference);
    std::fprintf(stderr, "viewer-bench: %s on %s\n", v.name.c_str(), mixed->folder.c_str());
    mixed_figures.push_back(run_session(*x, v, *mixed, mixed_plan, options->work));
  }

  std::optional<Limits> limits;
  std::string limits_failure;
  if (options->limits) {
    std::fprintf(stderr, "viewer-bench: the limits\n");
    // Measured on the first JPEG of the same folder and at the viewers' window size, so that the
    // goals below compare like with like. A failure is kept as text for the report and does not
    // end the run.
    auto measured = measure_limits(read_file(jpegs->files[0]), kWindowWidth, kWindowHeight);
    if (measured)
      limits = *measured;
    else
      limits_failure = measured.error();
  }
  const std::string load_after = load_average();

  std::printf(
      "## Viewer benchmark\n\nMachine: %s. Load average (1, 5, 15 min) before the run: "
      "%s; after: %s. Window %dx%d on a %dx%d Xvfb.\n",
      machine().c_str(), load_before.c_str(), load_after.c_str(), kWindowWidth, kWindowHeight, 1920,
      1080);
  std::printf("\nFolders: %d JPEGs of %dx%d (quality 92); %d mixed pictures of %dx%d (%s).\n",
              jpeg_count, jpegs->width, jpegs->height, mixed_count, mixed->width, mixed->height,
              "PNG, WebP, AVIF, HEIC, JPEG XL in turn");
  for (const std::string& note : mixed->notes) std::printf("Mixed folder: %s.\n", note.c_str());
  std::printf(
      "Times in ms; a peer's ratio to lumora in brackets (above 1: lumora is faster or "
      "lighter for times, CPU and memory; slower for rates).\n");

  // Builds a row's figure from a pointer to one of the sample vectors and a percentile. An empty
  // vector means that part did not run and becomes "n/a". Infinite samples stay in: if more than
  // half of the presses never showed their picture, the p50 cell reads "never".
  const auto p = [](auto member, double q) {
    return [member, q](const SessionFigures& f) -> std::optional<double> {
      const auto& v = f.*member;
      if (v.empty()) return std::nullopt;
      return percentile(v, q);
    };
  };
  using F = SessionFigures;
  print_table(
      std::to_string(jpeg_count) + " JPEGs, 24 MP", shown, jpeg_figures,
      {{"launch to first picture", [](const F& f) { return f.launch_content_ms; }, "%.0f"},
       {"launch to sharp picture", [](const F& f) { return f.launch_sharp_ms; }, "%.0f"},
       {"launch again (same home) to a picture", [](const F& f) { return f.relaunch_content_ms; },
        "%.0f"},
       {"paced Next to picture, p50", p(&F::paced_content_ms, 0.5), "%.1f"},
       {"paced Next to picture, p95", p(&F::paced_content_ms, 0.95), "%.1f"},
       {"paced Next, pictures never shown",
        [](const F& f) -> std::optional<double> {
          // Without this test a session that never reached the paced part would claim 0 missed
          // pictures.
          if (f.paced_content_ms.empty()) return std::nullopt;
          // run_session stores infinity for a press whose picture did not appear, so counting
          // infinities counts the misses.
          return double(std::count(f.paced_content_ms.begin(), f.paced_content_ms.end(), INFINITY));
        },
        "%.0f"},
       {"paced Next to sharp, p50", p(&F::paced_sharp_ms, 0.5), "%.1f"},
       {"paced Next to sharp, p95", p(&F::paced_sharp_ms, 0.95), "%.1f"},
       {"held Next, pictures/s", [](const F& f) { return f.held_per_second; }, "%.1f", false},
       {"held Next, pictures/s in its 2nd half",
        [](const F& f) { return f.held_steady_per_second; }, "%.1f", false},
       {"held Next, share shown sharp, %",
        [](const F& f) -> std::optional<double> {
          // The share is a fraction, so 0.75 is printed as 75; an empty one must not be
          // dereferenced.
          if (!f.held_sharp_share) return std::nullopt;
          return *f.held_sharp_share * 100;
        },
        "%.0f", false},
       {"busy after the launch, ms", [](const F& f) { return f.busy_after_launch_ms; }, "%.0f"},
       {"CPU seconds over 10 idle s", [](const F& f) { return f.idle_cpu_seconds; }, "%.3f"},
       {"RSS at rest after the launch, MiB", [](const F& f) { return f.rest_rss_mib; }, "%.0f"},
       {"peak RSS, MiB", [](const F& f) { return f.peak_rss_mib; }, "%.0f"}});
  // The Next rows here come from the settled walk, since the mixed plan has no paced presses.
  print_table(std::to_string(mixed_count) + " mixed pictures, 6 MP", shown, mixed_figures,
              {{"launch to first picture", [](const F& f) { return f.launch_content_ms; }, "%.0f"},
               {"launch to sharp picture", [](const F& f) { return f.launch_sharp_ms; }, "%.0f"},
               {"launch again (same home) to a picture",
                [](const F& f) { return f.relaunch_content_ms; }, "%.0f"},
               {"Next to picture, p50", p(&F::walk_content_ms, 0.5), "%.1f"},
               {"Next to picture, p95", p(&F::walk_content_ms, 0.95), "%.1f"},
               {"Next to sharp, p50", p(&F::walk_sharp_ms, 0.5), "%.1f"},
               {"Next to sharp, p95", p(&F::walk_sharp_ms, 0.95), "%.1f"},
               {"peak RSS, MiB", [](const F& f) { return f.peak_rss_mib; }, "%.0f"}});
  for (const std::string& m : missing) std::printf("\n%s", m.c_str());
  if (!missing.empty()) std::printf("\n");

  std::printf("\n### Limits (one 24 MP JPEG of the folder)\n\n");
  // The goals take their bounds from the limits, so without them the report ends here, still with
  // status 0.
  if (!limits) {
    std::printf("n/a: %s\n", options->limits ? limits_failure.c_str() : "not asked (--no-limits)");
    return 0;
  }
  const Limits& l = *limits;
  std::printf("| limit | figure |\n|---|---|\n");
  std::printf("| libjpeg-turbo decode, full size | %.1f ms |\n", l.decode_full_ms);
  std::printf("| libjpeg-turbo decode, DCT-scaled to %dx%d | %.1f ms |\n", l.scaled_width,
              l.scaled_height, l.decode_scaled_ms);
  std::printf("| upload, full size, into an existing texture / a fresh one | %.1f / %.1f ms |\n",
              l.upload_full_ms, l.fresh_upload_full_ms);
  std::printf("| upload, scaled, into an existing texture / a fresh one | %.1f / %.1f ms |\n",
              l.upload_scaled_ms, l.fresh_upload_scaled_ms);
  std::printf("| one present (%dx%d) | %.1f ms |\n", kWindowWidth, kWindowHeight, l.present_ms);
  std::printf("| all-core decode (%d threads), full size / scaled | %.1f / %.1f images/s |\n",
              l.cores, l.all_core_full_per_s, l.all_core_scaled_per_s);

  const SessionFigures& ours = jpeg_figures.empty() ? SessionFigures{} : jpeg_figures[0];
  // The least work a first picture needs: decode at reduced size, upload, present. With 20 + 5 + 3
  // ms the sum is 28 ms, and the first goal below allows 1.15 times that, 32.2 ms.
  const double first_limit = l.decode_scaled_ms + l.upload_scaled_ms + l.present_ms;
  std::printf(
      "\n### Goals (lumora)\n\n| goal | ours | limit or bound | ratio | met |\n"
      "|---|---|---|---|---|\n");
  // Prints one goal line. `below` says which side of the bound is good, and the bound itself
  // counts as met. The ratio is value over bound, so a met time goal shows at most 1.00x and a met
  // rate goal at least that.
  const auto goal = [](const char* name, std::optional<double> value, double bound, bool below,
                       const char* unit) {
    // A figure that is missing or infinite counts as not met, with the ratio left blank.
    if (!value || !std::isfinite(*value)) {
      std::printf("| %s | n/a | %.1f %s | | no |\n", name, bound, unit);
      return;
    }
    const bool met = below ? *value <= bound : *value >= bound;
    std::printf("| %s | %.1f %s | %.1f %s | %.2fx | %s |\n", name, *value, unit, bound, unit,
                *value / bound, met ? "yes" : "no");
  };
  goal("launch to first picture within 1.15x of scaled decode + upload + present",
       ours.launch_content_ms, first_limit * 1.15, true, "ms");
  goal("paced Next p50 under 16 ms",
       ours.paced_content_ms.empty() ? std::nullopt
                                     : std::optional(percentile(ours.paced_content_ms, 0.5)),
       16, true, "ms");
  goal("paced Next p95 under 33 ms",
       ours.paced_content_ms.empty() ? std::nullopt
                                     : std::optional(percentile(ours.paced_content_ms, 0.95)),
       33, true, "ms");
  // Uses the rate of the hold's second half, when the start of the hold no longer weighs in. With
  // an all-core decode of 50 images/s the bound is 40.
  goal("held Next at 0.8x of the all-core full-size decode", ours.held_steady_per_second,
       0.8 * l.all_core_full_per_s, false, "/s");
  goal("idle CPU near zero (under 0.05 CPU-s in 10 s)", ours.idle_cpu_seconds, 0.05, true, "s");
  return 0;
}
