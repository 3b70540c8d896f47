#pragma once
// The command-line definition: the command's name, version, about line, examples and its
// arguments with their kinds, value parsers, value names and help texts. The parser
// (arg_parser.h) reads process arguments against it and the help renderer (help_text.h) shows it.

#include <string>
#include <string_view>
#include <vector>

namespace rk::cli {

enum class ArgKind : unsigned char {
  Positional,     // PATH values; every occurrence adds one, none at all is allowed
  Flag,           // no value; true when given
  Value,          // one value, as the next argument or joined with "="; a later one replaces it
  OptionalValue,  // the long name alone, or joined with "=" and a value in one argument
  Help,           // prints the help and ends the program
  Version,        // prints the version and ends the program
};

enum class ValueKind : unsigned char { None, Path, Text, Duration, Scale, Theme };

struct ArgDef {
  std::string_view id{};
  std::string_view long_name{};  // typed after "--"; empty for the positional
  char short_name = 0;           // typed after "-"; 0 when none
  ArgKind kind = ArgKind::Flag;
  ValueKind value = ValueKind::None;
  std::string_view value_name{};  // shown in usage and help
  std::string_view help{};
  bool hidden = false;           // never in help or usage
  std::string_view overrides{};  // id of the partner that a later occurrence switches off
};

struct Command {
  std::string name;          // the program name in usage lines, whatever the executable is called
  std::string display_name;  // the version line's name
  std::string version;
  std::string about;
  std::string after_help;
  std::vector<ArgDef> args;  // in definition order; help and version follow them
};

// The definition of the lumora command. The shell completes it before parsing with the display
// name, the version text and cli_about.
Command cli_command();

// "Lumora Viewer — an ultra-fast image and video viewer": built on first use, kept for the life
// of the process.
const std::string& cli_about();

// The help and version arguments that the parser supplies after the command's own.
const std::vector<ArgDef>& builtin_args();

}  // namespace rk::cli
