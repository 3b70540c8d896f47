// Fuzz target: the command-line parser with the viewer's own definition. The input is the
// argument list, arguments separated by NUL bytes; a parse ends in the Cli record (its launch
// paths, overrides and start item) or in the text the program would print, rendered both ways.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rk-cli/cli.h"
#include "rk-cli/command.h"

namespace {

const rk::cli::Command& viewer_command() {
  static const rk::cli::Command command = [] {
    rk::cli::Command c = rk::cli::cli_command();
    c.display_name = "Lumora Viewer";
    c.version = "0.1.0";
    c.about = rk::cli::cli_about();
    return c;
  }();
  return command;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (std::size_t start = 0; start <= text.size() && args.size() < 64;) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto matches = rk::cli::parse_args(viewer_command(), args);
  if (!matches) {
    (void)matches.error().text().plain();
    (void)matches.error().text().ansi();
    return 0;
  }
  const auto cli = rk::cli::cli_from_matches(*matches);
  if (!cli) {
    (void)cli.error().text().plain();
    return 0;
  }
  (void)cli->launch_paths();
  (void)cli->to_overrides();
  if (cli->start_at) (void)rk::cli::parse_start_at(*cli->start_at);
  return 0;
}
