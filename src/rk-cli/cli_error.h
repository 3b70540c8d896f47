#pragma once
// What the command-line parser reports instead of a result: a help or version request, or an
// error, each with the full text to print and the exit code that ends the program.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command.h"
#include "styled_text.h"

namespace rk::cli {

enum class CliErrorKind : unsigned char {
  DisplayHelp,
  DisplayVersion,
  UnknownArgument,
  InvalidValue,
  ValueValidation,
  TooManyValues,
  InvalidUtf8,
  MissingRequiredArgument,
};

class CliError {
 public:
  static CliError help(StyledText page);
  static CliError version(std::string line);
  // "unexpected argument '{}' found", with a similar argument as a tip, or else (tip_dashes) the
  // hint to pass it after "--".
  static CliError unknown_argument(const Command& command, std::string_view arg,
                                   std::optional<std::string> similar, bool tip_dashes);
  // "invalid value '{}' for '{}'" with the accepted words and the most similar one; an empty
  // value reads "a value is required for '{}' but none was supplied".
  static CliError invalid_value(const ArgDef& arg, std::string_view value,
                                std::span<const std::string_view> accepted);
  // "invalid value '{}' for '{}': {}" with the value parser's reason.
  static CliError value_validation(const ArgDef& arg, std::string_view value,
                                   std::string_view reason);
  // "unexpected value '{}' for '{}' found; no more were expected": a value given to a flag.
  static CliError too_many_values(const Command& command, const ArgDef& arg,
                                  std::string_view value);
  static CliError invalid_utf8(const Command& command);
  // "the following required argument was not provided: {}" with the argument's id.
  static CliError missing_argument(std::string_view id);

  CliErrorKind kind() const { return kind_; }
  // 0 for help and version, 2 for every error.
  int exit_code() const;
  // Help and version go to standard output, errors to standard error.
  bool to_stdout() const;
  // The whole text, ending with a line feed.
  const StyledText& text() const { return text_; }

  // Writes the text to its stream, in colour when the stream wants it.
  void print() const;

 private:
  CliError(CliErrorKind kind, StyledText text) : kind_(kind), text_(std::move(text)) {}
  CliErrorKind kind_;
  StyledText text_;
};

}  // namespace rk::cli
