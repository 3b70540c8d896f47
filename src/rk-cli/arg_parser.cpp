/*
 * Turns process arguments into values stored by argument id, guided by the command's argument
 * definitions. One pass from left to right treats each argument as a long option, a cluster of
 * short ones, the value an earlier option waits for, or a path. The take_ methods hand back an
 * option that still needs a value, and the loop carries it to the next argument. Errors leave
 * through the unexpected result and end the pass at once, and so do help and version requests.
 * Flags still absent after the pass are filled in as false.
 */
#include "arg_parser.h"

#include <algorithm>

#include "help_text.h"
#include "rk-platform/console.h"
#include "rk-platform/utf8_text.h"
#include "similarity.h"

namespace rk::cli {

namespace {

// Serves a single run, which moves the collected matches out. It keeps a reference to the command
// and pointers to its argument definitions, so the command must outlive the parser.
class Parser {
 public:
  explicit Parser(const Command& command) : command_(command) {
    // The command's own arguments come first, so they win over a built-in one of the same name in
    // the lookups, which stop at the first hit.
    for (const auto& arg : command.args) all_.push_back(&arg);
    for (const auto& arg : builtin_args()) all_.push_back(&arg);
  }

  std::expected<Matches, CliError> run(std::span<const std::string> args) {
    const ArgDef* pending = nullptr;  // an option waiting for its value in the next argument
    bool only_paths = false;
    for (const std::string& arg : args) {
      // A lone "-" is neither long nor short and ends up as a path or a value. "--" is neither as
      // well and is handled by itself.
      const bool is_long = !only_paths && arg.size() > 2 && arg.starts_with("--");
      const bool is_short = !only_paths && arg.size() > 1 && arg[0] == '-' && arg[1] != '-';
      // A waiting option is served before anything else; otherwise its value would be taken for a
      // path.
      if (pending) {
        if (arg == "--") return std::unexpected(missing_value(*pending));
        if (is_long || is_short) {
          // A known option after one that still waits means the value is missing; an unknown
          // one is reported for itself.
          if (is_long ? find_long(long_name_of(arg)) : find_short(arg[1])) {
            return std::unexpected(missing_value(*pending));
          }
          return std::unexpected(is_long ? unknown_long(long_name_of(arg))
                                         : unknown_short(arg.substr(1)));
        }
        if (auto set = set_value(*pending, arg); !set) return std::unexpected(set.error());
        pending = nullptr;
        continue;
      }
      if (!only_paths && arg == "--") {
        only_paths = true;
        continue;
      }
      if (is_long) {
        auto next = take_long(arg.substr(2));
        if (!next) return std::unexpected(next.error());
        pending = *next;
      } else if (is_short) {
        auto next = take_shorts(arg.substr(1));
        if (!next) return std::unexpected(next.error());
        pending = *next;
      } else {
        // Paths are appended in order and not checked for UTF-8. With no path given, the id has no
        // entry at all.
        matches_.args[std::string(positional_id())].values.emplace_back(std::filesystem::path(arg));
      }
    }
    if (pending) return std::unexpected(missing_value(*pending));

    // Flags that were not given read as false.
    for (const auto* arg : all_) {
      // This has to wait until the whole pass is over: a flag erased by its overriding partner is
      // absent here too, so after "-w -f" windowed becomes false.
      if (arg->kind == ArgKind::Flag && !matches_.find(arg->id)) {
        matches_.args[std::string(arg->id)].values.emplace_back(false);
      }
    }
    return std::move(matches_);
  }

 private:
  // Expects an argument that starts with "--". "--scale=fit" gives "scale"; without "=", find
  // returns npos and the whole rest is the name.
  static std::string_view long_name_of(std::string_view arg) {
    arg.remove_prefix(2);
    return arg.substr(0, arg.find('='));
  }

  const ArgDef* find_long(std::string_view name) const {
    const auto it = std::find_if(all_.begin(), all_.end(), [&](const ArgDef* a) {
      return !a->long_name.empty() && a->long_name == name;
    });
    return it == all_.end() ? nullptr : *it;
  }

  const ArgDef* find_short(char name) const {
    const auto it = std::find_if(all_.begin(), all_.end(),
                                 [&](const ArgDef* a) { return a->short_name == name; });
    return it == all_.end() ? nullptr : *it;
  }

  std::string_view positional_id() const {
    const auto it = std::find_if(all_.begin(), all_.end(),
                                 [](const ArgDef* a) { return a->kind == ArgKind::Positional; });
    return it == all_.end() ? std::string_view("paths") : (*it)->id;
  }

  // Offers the closest long name when there is one; only without it does the error carry the tip
  // about passing the text after "--".
  CliError unknown_long(std::string_view name) const {
    std::vector<std::string_view> names;
    for (const auto* arg : all_) {
      if (!arg->long_name.empty()) names.push_back(arg->long_name);
    }
    auto similar = best_suggestion(name, names);
    if (similar) similar = "--" + *similar;
    // Must be read before similar is moved into the error below.
    const bool tip_dashes = !similar;
    return CliError::unknown_argument(command_, "--" + std::string(name), std::move(similar),
                                      tip_dashes);
  }

  CliError unknown_short(std::string_view rest) const {
    // The unknown character, whole when it is a multi-byte one.
    std::size_t length = 1;
    // UTF-8 continuation bytes have the form 10xxxxxx, so for "é" (C3 A9) the length becomes 2 and
    // the message does not cut the character in half.
    while (length < rest.size() && (static_cast<unsigned char>(rest[length]) & 0xC0) == 0x80) {
      ++length;
    }
    std::string arg = "-";
    arg.append(rest.substr(0, length));
    return CliError::unknown_argument(command_, arg, std::nullopt, true);
  }

  static std::span<const std::string_view> accepted_words(const ArgDef& arg) {
    if (arg.value == ValueKind::Scale) return kScaleWords;
    if (arg.value == ValueKind::Theme) return kThemeWords;
    return {};
  }

  CliError missing_value(const ArgDef& arg) const {
    // The empty text stands for a value that was not supplied; the accepted words let the message
    // list the choices.
    return CliError::invalid_value(arg, "", accepted_words(arg));
  }

  // Overriding partners: a later occurrence switches the other off.
  void mark_given(const ArgDef& arg) {
    if (!arg.overrides.empty()) {
      if (const auto it = matches_.args.find(arg.overrides); it != matches_.args.end()) {
        // Erasing is enough, because run fills in absent flags as false at the end.
        matches_.args.erase(it);
      }
    }
  }

  // Converts the text by the option's value kind. Matches change only after the conversion
  // succeeded, so a bad value neither replaces an earlier one nor switches off a partner.
  std::expected<void, CliError> set_value(const ArgDef& arg, std::string_view text) {
    MatchValue value;
    // File names may hold bytes that are not UTF-8, so paths are taken before the check that the
    // other kinds must pass.
    if (arg.value == ValueKind::Path) {
      value = std::filesystem::path(std::string(text));
    } else {
      if (!rk::platform::is_valid_utf8(text)) {
        return std::unexpected(CliError::invalid_utf8(command_));
      }
      switch (arg.value) {
        case ValueKind::Duration: {
          auto seconds = parse_duration(text);
          if (!seconds)
            return std::unexpected(CliError::value_validation(arg, text, seconds.error()));
          value = *seconds;
          break;
        }
        case ValueKind::Scale: {
          const auto scale = parse_scale(text);
          if (!scale) return std::unexpected(CliError::invalid_value(arg, text, kScaleWords));
          value = *scale;
          break;
        }
        case ValueKind::Theme: {
          const auto theme = parse_theme(text);
          if (!theme) return std::unexpected(CliError::invalid_value(arg, text, kThemeWords));
          value = *theme;
          break;
        }
        default:
          value = std::string(text);
          break;
      }
    }
    mark_given(arg);
    // Assigns rather than appends, so "--scale fit --scale fill" leaves only fill.
    matches_.args[std::string(arg.id)].values = {std::move(value)};
    return {};
  }

  // One "--name" or "--name=value" argument (without its dashes). Returns the option that waits
  // for a value in the next argument, if any.
  std::expected<const ArgDef*, CliError> take_long(std::string_view body) {
    // Only the first "=" splits, so a value may itself contain "=".
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const ArgDef* arg = find_long(name);
    if (!arg) return std::unexpected(unknown_long(name));
    const bool attached = equals != std::string_view::npos;
    const std::string_view value = attached ? body.substr(equals + 1) : std::string_view();
    switch (arg->kind) {
      case ArgKind::Value:
        // Returning the option makes run give it the next argument.
        if (!attached) return arg;
        if (auto set = set_value(*arg, value); !set) return std::unexpected(set.error());
        return nullptr;
      case ArgKind::OptionalValue:
        if (attached) {
          if (auto set = set_value(*arg, value); !set) return std::unexpected(set.error());
        } else {
          mark_given(*arg);
          // Leaves an entry without values, which tells "given without a value" from "not given".
          // It also drops the value of an earlier occurrence, as in "--slideshow=3 --slideshow".
          matches_.args[std::string(arg->id)].values.clear();
        }
        return nullptr;
      default:
        if (attached) return std::unexpected(CliError::too_many_values(command_, *arg, value));
        return take_flag(*arg);
    }
  }

  // A cluster of short flags (without its dash).
  std::expected<const ArgDef*, CliError> take_shorts(std::string_view cluster) {
    // Flags take effect one by one, so in "-wh" the w is stored before h ends the parse.
    for (std::size_t i = 0; i < cluster.size(); ++i) {
      const ArgDef* arg = find_short(cluster[i]);
      // A positional has no short form, so a match on one counts as unknown. The rest of the
      // cluster is passed on so that a multi-byte character can be reported whole.
      if (!arg || arg->kind == ArgKind::Positional) {
        return std::unexpected(unknown_short(cluster.substr(i)));
      }
      if (arg->kind == ArgKind::Value || arg->kind == ArgKind::OptionalValue) {
        // The rest of the cluster, after an optional "=", is the value.
        std::string_view rest = cluster.substr(i + 1);
        if (rest.starts_with('=')) rest.remove_prefix(1);
        // Nothing is left in the cluster, so a required value has to come from the next argument;
        // an optional one is simply left out.
        if (rest.empty() && arg->kind == ArgKind::Value) return arg;
        if (rest.empty()) {
          mark_given(*arg);
          matches_.args[std::string(arg->id)].values.clear();
          return nullptr;
        }
        if (auto set = set_value(*arg, rest); !set) return std::unexpected(set.error());
        return nullptr;
      }
      if (auto flag = take_flag(*arg); !flag) return flag;
    }
    return nullptr;
  }

  // Help and version come back as errors, which stops the parse wherever they are met. Other flags
  // store true and return null, since a flag never waits for a value.
  std::expected<const ArgDef*, CliError> take_flag(const ArgDef& arg) {
    if (arg.kind == ArgKind::Help) {
      const auto columns = rk::platform::terminal_columns(rk::platform::ConsoleStream::Stdout);
      const std::size_t width =
          std::min<std::size_t>(columns.value_or(kMaxHelpWidth), kMaxHelpWidth);
      return std::unexpected(CliError::help(render_help(command_, width)));
    }
    if (arg.kind == ArgKind::Version) {
      return std::unexpected(CliError::version(render_version(command_)));
    }
    mark_given(arg);
    matches_.args[std::string(arg.id)].values = {true};
    return nullptr;
  }

  const Command& command_;
  std::vector<const ArgDef*> all_;
  Matches matches_;
};

}  // namespace

std::expected<Matches, CliError> parse_args(const Command& command,
                                            std::span<const std::string> args) {
  return Parser(command).run(args);
}

}  // namespace rk::cli
