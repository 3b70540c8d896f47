// window-shot: what the display server shows of a window, written as a PNG file. For looking at
// the running viewer from outside (and for tests that keep a picture of a failure).
//
//   window-shot [--display :N] [--title TEXT | --pid PID | --id WINDOW] [--wait SECONDS] OUT.png
//
// Without a choice the first shown window with a title is taken; a title matches when it
// contains TEXT. With --wait the tool waits that long for a matching window to appear. Exit
// codes: 0 written, 1 no window or the capture or write failed, 2 a usage error.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "rk-decode/png_encoder.h"
#include "rk-platform/files.h"
#include "rk-platform/window_capture.h"

namespace {

struct Options {
  std::string display;
  std::optional<std::string> title;
  std::optional<std::int64_t> pid;
  std::optional<std::uint64_t> id;
  double wait_seconds = 0;
  std::string output;
};

int usage(const std::string& problem) {
  fmt::print(stderr,
             "window-shot: {}\nusage: window-shot [--display :N] [--title TEXT | --pid PID | --id "
             "WINDOW] [--wait SECONDS] OUT.png\n",
             problem);
  return 2;
}

std::optional<Options> parse(int argc, char** argv, std::string& problem) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    try {
      if (arg == "--display") {
        options.display = value().value();
      } else if (arg == "--title") {
        options.title = value().value();
      } else if (arg == "--pid") {
        options.pid = std::stoll(value().value());
      } else if (arg == "--id") {
        options.id = std::stoull(value().value(), nullptr, 0);
      } else if (arg == "--wait") {
        options.wait_seconds = std::stod(value().value());
      } else if (!arg.starts_with("--") && options.output.empty()) {
        options.output = arg;
      } else {
        problem = fmt::format("unexpected argument '{}'", arg);
        return std::nullopt;
      }
    } catch (const std::exception&) {
      problem = fmt::format("'{}' needs a valid value", arg);
      return std::nullopt;
    }
  }
  if (options.output.empty()) {
    problem = "no output file given";
    return std::nullopt;
  }
  return options;
}

bool matches(const rk::platform::DisplayWindow& window, const Options& options) {
  if (!window.viewable) return false;
  if (options.id) return window.id == *options.id;
  if (options.pid) return window.pid == *options.pid;
  if (options.title) return window.title.find(*options.title) != std::string::npos;
  return !window.title.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::string problem;
  const auto options = parse(argc, argv, problem);
  if (!options) return usage(problem);

  auto client = rk::platform::DisplayClient::connect(options->display);
  if (!client) {
    fmt::print(stderr, "window-shot: {}\n", client.error());
    return 1;
  }
  const auto give_up = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(options->wait_seconds));
  std::optional<rk::platform::DisplayWindow> found;
  for (;;) {
    for (const auto& window : client->windows()) {
      if (matches(window, *options)) {
        found = window;
        break;
      }
    }
    if (found || std::chrono::steady_clock::now() >= give_up) break;
    // A window being looked for is polled for; nothing else depends on this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!found) {
    fmt::print(stderr, "window-shot: no matching window is shown\n");
    return 1;
  }
  auto picture = client->capture(found->id);
  if (!picture) {
    fmt::print(stderr, "window-shot: {}\n", picture.error());
    return 1;
  }
  auto png = rk::decode::encode_png(picture->rgba, static_cast<std::uint32_t>(picture->width),
                                    static_cast<std::uint32_t>(picture->height));
  if (!png) {
    fmt::print(stderr, "window-shot: {}\n", png.error());
    return 1;
  }
  if (auto written = rk::platform::replace_file_atomically(options->output, *png); !written) {
    fmt::print(stderr, "window-shot: {}: {}\n", options->output, written.error().text());
    return 1;
  }
  fmt::print("window-shot: wrote {} ({}x{}) of \"{}\"\n", options->output, picture->width,
             picture->height, found->title);
  return 0;
}
