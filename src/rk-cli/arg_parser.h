#pragma once
// Reads process arguments against a command definition. The result holds, by argument id, the
// values as their value parsers made them; flags that were not given read as false.
//
// The rules, as users of the command meet them:
// - "--name=value" or "--name value" for options with a value; a value that begins with "-"
//   must be joined with "="; a later occurrence replaces an earlier one;
// - an option with an optional value takes one only when it is joined with "=";
// - "-wf" sets several short flags at once; "--" makes every later argument a path;
// - of two flags that override each other, the one given later wins and the other reads false;
// - help and version end the parse as soon as they are met.

#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli_error.h"
#include "command.h"
#include "value_parsers.h"

namespace rk::cli {

using MatchValue =
    std::variant<bool, std::filesystem::path, std::string, double, ScaleMode, CliTheme>;

struct MatchedArg {
  // A flag holds one bool; an option its value; the positional its values in order; an option
  // with an optional value given without one holds none.
  std::vector<MatchValue> values;
};

struct Matches {
  std::map<std::string, MatchedArg, std::less<>> args;

  const MatchedArg* find(std::string_view id) const {
    const auto it = args.find(id);
    return it == args.end() ? nullptr : &it->second;
  }
};

// args are the process arguments after the program path, as the operating system gave them.
std::expected<Matches, CliError> parse_args(const Command& command,
                                            std::span<const std::string> args);

}  // namespace rk::cli
