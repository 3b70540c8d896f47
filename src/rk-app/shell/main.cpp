// The lumora executable: start-up in the viewer's order. The command line is parsed (help,
// version and errors end the program here), the stored Settings are loaded and the launch paths
// are checked.
//
// The application shell is not built yet: a valid launch prints the launch paths and the
// overrides it would apply and ends. The shell replaces launch_report with the single-instance
// election, the first source and the event loop.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "rk-app-core/settings/settings_file.h"
#include "rk-cli/cli.h"
#include "rk-cli/command.h"
#include "rk-platform/product.h"

namespace {

using rk::platform::kProductName;

// The version the command line shows: the release and the build number.
const std::string& version_text() {
  static const std::string text = fmt::format("0.3.1 ({})", "50775079");
  return text;
}

// Help and version end with 0 on stdout, every error with 2 on stderr.
int report_cli_exit(const rk::cli::CliError& error) {
  error.print();
  return error.exit_code();
}

std::string optional_bool(const std::optional<bool>& value) {
  return value ? (*value ? "true" : "false") : "none";
}

// What the shell will act on, one line a field. Replaced by the shell (see the file comment).
std::string launch_report(const std::vector<std::filesystem::path>& paths,
                          const rk::cli::ViewerOverrides& o) {
  std::string out = fmt::format("{}: {} launch path(s)\n", kProductName, paths.size());
  for (const auto& path : paths) out += fmt::format("  {}\n", path.string());

  std::string slideshow = "none";
  if (o.slideshow) {
    slideshow =
        o.slideshow->seconds ? fmt::format("{} s", *o.slideshow->seconds) : "saved interval";
  }
  std::string start_at = "none";
  if (o.start_at) {
    if (const auto* index = std::get_if<rk::cli::StartAtIndex>(&*o.start_at)) {
      start_at = fmt::format("item {}", index->n);
    } else {
      start_at = fmt::format("name \"{}\"", std::get<rk::cli::StartAtName>(*o.start_at).text);
    }
  }
  constexpr std::string_view kScales[] = {"fit", "fill", "original"};
  constexpr std::string_view kThemes[] = {"system", "light", "dark"};
  const std::string scale = o.scale ? std::string(kScales[static_cast<int>(*o.scale)]) : "none";
  const std::string theme = o.theme ? std::string(kThemes[*o.theme]) : "none";

  out += fmt::format("{}: overrides\n", kProductName);
  out += fmt::format("  slideshow: {}\n  start_at: {}\n", slideshow, start_at);
  out += fmt::format("  details: {}\n  folders: {}\n  shuffle: {}\n  reverse: {}\n", o.details,
                     o.folders, o.shuffle, o.reverse);
  out += fmt::format("  new_window: {}\n  metrics: {}\n", o.new_window, o.metrics);
  out += fmt::format("  windowed: {}\n  recursive: {}\n  show_info: {}\n  mute: {}\n",
                     optional_bool(o.windowed), optional_bool(o.recursive),
                     optional_bool(o.show_info), optional_bool(o.mute));
  out += fmt::format("  scale: {}\n  theme: {}\n", scale, theme);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  // The command line. Every option lasts for this launch only; nothing of it is stored.
  rk::cli::Command command = rk::cli::cli_command();
  command.display_name = std::string(kProductName);
  command.version = version_text();
  command.about = rk::cli::cli_about();
  const auto matches = rk::cli::parse_args(command, args);
  if (!matches) return report_cli_exit(matches.error());
  const auto cli = rk::cli::cli_from_matches(*matches);
  if (!cli) return report_cli_exit(cli.error());
  const rk::cli::ViewerOverrides overrides = cli->to_overrides();

  // The stored preferences, before the single-instance election.
  const rk::app::Settings settings = rk::app::load_settings();
  (void)settings;  // read by the shell and the viewer once they exist

  // Every launch path must exist (or at least have readable file-system information).
  const std::vector<std::filesystem::path> paths = cli->launch_paths();
  for (const auto& path : paths) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
      fmt::print(stderr, "{}: no such file or folder: {}\n", kProductName, path.string());
      return 2;
    }
  }

  const std::string report = launch_report(paths, overrides);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
