/*
 * Turns the parser's matches into a Cli record, then derives from that record the paths to open,
 * the launch overrides and the list of options given. A small reader fetches each value by id with
 * the type the caller expects, and only a flag without a value can make the conversion fail. The
 * derived results read the record and leave it unchanged, so they can be asked for in any order.
 * Out-of-range seconds and conflicting flag pairs are settled when the overrides are made, not
 * when the record is filled.
 */
#include "cli.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "rk-platform/utf8_text.h"

namespace rk::cli {

namespace {

// Holds a reference, so the matches must outlive the reader. The std::get calls throw
// std::bad_variant_access when a value was stored with another type than the one asked for, so the
// type here has to agree with the argument's definition.
class Reader {
 public:
  explicit Reader(const Matches& matches) : matches_(matches) {}

  std::expected<bool, CliError> flag(std::string_view id) const {
    const MatchedArg* arg = matches_.find(id);
    // A flag that was not typed still needs a stored false; an absent entry and an empty one both
    // count as missing.
    if (!arg || arg->values.empty()) return std::unexpected(CliError::missing_argument(id));
    return std::get<bool>(arg->values.front());
  }

  template <typename T>
  std::optional<T> value(std::string_view id) const {
    const MatchedArg* arg = matches_.find(id);
    if (!arg || arg->values.empty()) return std::nullopt;
    // The last value wins if several are stored.
    return std::get<T>(arg->values.back());
  }

  std::vector<std::filesystem::path> paths(std::string_view id) const {
    std::vector<std::filesystem::path> out;
    if (const MatchedArg* arg = matches_.find(id)) {
      for (const auto& value : arg->values) out.push_back(std::get<std::filesystem::path>(value));
    }
    return out;
  }

  std::optional<SlideshowArg> slideshow(std::string_view id) const {
    const MatchedArg* arg = matches_.find(id);
    if (!arg) return std::nullopt;
    // An entry without values means the option was typed bare, which must stay distinct from no
    // entry at all: the first starts a slideshow, the second does not.
    if (arg->values.empty()) return SlideshowArg{};
    return SlideshowArg{std::get<double>(arg->values.back())};
  }

 private:
  const Matches& matches_;
};

}  // namespace

std::expected<Cli, CliError> cli_from_matches(const Matches& matches) {
  const Reader read(matches);
  Cli cli;
  // Read in definition order, so a missing flag is reported as the first one missing.
  std::optional<CliError> error;
  // Once an error is held, later calls return at once, so it is not overwritten. The remaining
  // optional values are still read, but the half-filled record is dropped at the end.
  const auto flag = [&](std::string_view id, bool& field) {
    if (error) return;
    auto value = read.flag(id);
    if (value) {
      field = *value;
    } else {
      error = value.error();
    }
  };
  cli.paths = read.paths("paths");
  flag("windowed", cli.windowed);
  flag("fullscreen", cli.fullscreen);
  flag("recursive", cli.recursive);
  flag("no_recursive", cli.no_recursive);
  flag("info", cli.info);
  flag("no_info", cli.no_info);
  flag("details", cli.details);
  flag("folders", cli.folders);
  cli.slideshow = read.slideshow("slideshow");
  flag("shuffle", cli.shuffle);
  flag("reverse", cli.reverse);
  cli.scale = read.value<ScaleMode>("scale");
  cli.theme = read.value<CliTheme>("theme");
  flag("mute", cli.mute);
  cli.start_at = read.value<std::string>("start_at");
  flag("new_window", cli.new_window);
  cli.rk_open = read.value<std::filesystem::path>("rk_open");
  flag("metrics", cli.metrics);
  if (error) return std::unexpected(std::move(*error));
  return cli;
}

std::vector<std::filesystem::path> Cli::launch_paths() const {
  std::vector<std::filesystem::path> out = paths;
  if (rk_open) out.push_back(*rk_open);
  return out;
}

StartAt parse_start_at(std::string_view text) {
  const std::string_view trimmed = rk::platform::trim_white_space(text);
  // The sign is stripped from a second view, so a text that turns out to be a name keeps its plus:
  // "+a" stays "+a".
  std::string_view digits = trimmed;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Checked before the conversion because std::from_chars accepts a numeric prefix and would read
  // "5x" as 5. Only one plus is removed, so "++5" leaves "+5" here and becomes a name.
  const bool all_digits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (all_digits) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Twenty-one digits overflow std::uint64_t, which sets ec and lets the text fall through to a
    // name.
    if (ec == std::errc() && end == digits.data() + digits.size()) return StartAtIndex{n};
  }
  return StartAtName{std::string(trimmed)};
}

ViewerOverrides Cli::to_overrides() const {
  ViewerOverrides out;
  if (slideshow) {
    // Without seconds the start keeps its default, so a bare option still switches the slideshow
    // on.
    SlideshowStart start;
    // NaN is tested first because every comparison with it is false, so std::max and std::min
    // would hand it through. Otherwise 0 becomes 0.1, 61 becomes 60 and 2.5 stays.
    if (const auto x = slideshow->seconds)
      start.seconds = std::isnan(*x) ? 0.1 : std::min(std::max(*x, 0.1), 60.0);
    out.slideshow = start;
  }
  if (start_at) out.start_at = parse_start_at(*start_at);
  // With neither flag set the override stays empty, which differs from false. If both are set, the
  // first one tested wins; the two pairs below work the same way.
  if (windowed) {
    out.windowed = true;
  } else if (fullscreen) {
    out.windowed = false;
  }
  if (recursive) {
    out.recursive = true;
  } else if (no_recursive) {
    out.recursive = false;
  }
  if (info) {
    out.show_info = true;
  } else if (no_info) {
    out.show_info = false;
  }
  // Can only switch muting on; without the flag the override is left empty.
  if (mute) out.mute = true;
  out.scale = scale;
  if (theme) {
    switch (*theme) {
      case CliTheme::Light:
        out.theme = kThemeLight;
        break;
      case CliTheme::Dark:
        out.theme = kThemeDark;
        break;
      case CliTheme::System:
        out.theme = kThemeSystem;
        break;
    }
  }
  out.details = details;
  out.folders = folders;
  out.shuffle = shuffle;
  out.reverse = reverse;
  out.new_window = new_window;
  out.metrics = metrics;
  return out;
}

std::vector<std::string> Cli::option_words() const {
  std::vector<std::string> words;
  const auto flag = [&](bool given, std::string_view name) {
    if (given) words.push_back(fmt::format("--{}", name));
  };
  flag(windowed, "windowed");
  flag(fullscreen, "fullscreen");
  flag(recursive, "recursive");
  flag(no_recursive, "no-recursive");
  flag(info, "info");
  flag(no_info, "no-info");
  flag(details, "details");
  flag(folders, "folders");
  if (slideshow) {
    // The number is the parsed one in seconds, not the typed text: "0.5m" comes back as
    // "--slideshow=30".
    words.push_back(slideshow->seconds ? fmt::format("--slideshow={}", *slideshow->seconds)
                                       : std::string("--slideshow"));
  }
  flag(shuffle, "shuffle");
  flag(reverse, "reverse");
  // The enumerator's value is the index, so the word table must keep the order of the enum. The
  // theme line below relies on the same.
  if (scale) words.push_back(fmt::format("--scale {}", kScaleWords[static_cast<int>(*scale)]));
  if (theme) words.push_back(fmt::format("--theme {}", kThemeWords[static_cast<int>(*theme)]));
  flag(mute, "mute");
  if (start_at) {
    // A value that reads as an option is joined to its name, as it must have been typed.
    const bool joined = start_at->empty() || start_at->starts_with('-');
    // "3" gives "--start-at 3", "-5" gives "--start-at=-5" and an empty text gives "--start-at=".
    words.push_back(fmt::format("--start-at{}{}", joined ? "=" : " ", *start_at));
  }
  flag(new_window, "new-window");
  flag(metrics, "metrics");
  return words;
}

}  // namespace rk::cli
