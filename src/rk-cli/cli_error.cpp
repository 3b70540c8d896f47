/*
 * Builds the text for each way parsing can end without a result and writes it to the right stream.
 * Each error factory starts with the same prefix, adds its message and any tips, then the usage
 * line where a Command is at hand, and closes with the help hint. The kind stored beside the text
 * decides both the stream and the exit code. Styles are kept as marks in the text and turned into
 * colour or plain output only when it is printed.
 */
#include "cli_error.h"

#include <cstdio>

#include "help_text.h"
#include "rk-platform/console.h"
#include "similarity.h"

namespace rk::cli {

namespace {

constexpr std::string_view kTab = "  ";

StyledText start_error() {
  StyledText out;
  out.add("error:", TextStyle::Error).add(" ");
  return out;
}

// Opens with a blank line, so the text before it must not end with a line feed of its own.
void add_usage(StyledText& out, const Command& command) {
  out.add("\n\n").add("Usage:", TextStyle::Usage).add(" ").add(render_usage(command));
}

// Supplies the final line feed of every error text, so it has to be the last part added.
void add_try_help(StyledText& out) {
  out.add("\n\nFor more information, try '").add("--help", TextStyle::Literal).add("'.\n");
}

}  // namespace

CliError CliError::help(StyledText page) { return {CliErrorKind::DisplayHelp, std::move(page)}; }

// The line is taken as it comes, with no prefix or help hint around it.
CliError CliError::version(std::string line) {
  return {CliErrorKind::DisplayVersion, StyledText(line)};
}

CliError CliError::unknown_argument(const Command& command, std::string_view arg,
                                    std::optional<std::string> similar, bool tip_dashes) {
  StyledText out = start_error();
  out.add("unexpected argument '").add(arg, TextStyle::Invalid).add("' found");
  // At most one tip is shown; a similar argument takes precedence over the "--" hint.
  if (similar) {
    out.add("\n\n").add(kTab).add("tip:", TextStyle::Valid).add(" a similar argument exists: '");
    out.add(*similar, TextStyle::Valid).add("'");
  } else if (tip_dashes) {
    out.add("\n\n").add(kTab).add("tip:", TextStyle::Valid).add(" to pass '");
    out.add(arg, TextStyle::Invalid).add("' as a value, use '");
    // For "-x" this suggests "-- -x".
    out.add("-- " + std::string(arg), TextStyle::Valid).add("'");
  }
  add_usage(out, command);
  add_try_help(out);
  return {CliErrorKind::UnknownArgument, std::move(out)};
}

CliError CliError::invalid_value(const ArgDef& arg, std::string_view value,
                                 std::span<const std::string_view> accepted) {
  StyledText out = start_error();
  // The empty case needs its own wording, since quoting the value would show only ''.
  if (value.empty()) {
    out.add("a value is required for '").add(arg_display(arg)).add("' but none was supplied");
  } else {
    out.add("invalid value '").add(value, TextStyle::Invalid).add("' for '");
    out.add(arg_display(arg)).add("'");
  }
  // Parsers without a fixed word list pass an empty span, and the bracketed line is then left out.
  if (!accepted.empty()) {
    std::string list;
    for (const auto word : accepted) {
      if (!list.empty()) list += ", ";
      list += word;
    }
    out.add("\n").add(kTab).add("[possible values: " + list + "]", TextStyle::Context);
  }
  // An empty value has nothing to compare with the accepted words, so no suggestion is looked for.
  if (!value.empty()) {
    if (const auto similar = best_suggestion(value, accepted)) {
      out.add("\n\n").add(kTab).add("tip:", TextStyle::Valid).add(" a similar value exists: '");
      out.add(*similar, TextStyle::Valid).add("'");
    }
  }
  add_try_help(out);
  return {CliErrorKind::InvalidValue, std::move(out)};
}

// Unlike invalid_value this lists no words; the reason text has to tell the user what is accepted.
CliError CliError::value_validation(const ArgDef& arg, std::string_view value,
                                    std::string_view reason) {
  StyledText out = start_error();
  out.add("invalid value '").add(value, TextStyle::Invalid).add("' for '");
  out.add(arg_display(arg)).add("': ").add(reason);
  add_try_help(out);
  return {CliErrorKind::ValueValidation, std::move(out)};
}

CliError CliError::too_many_values(const Command& command, const ArgDef& arg,
                                   std::string_view value) {
  StyledText out = start_error();
  out.add("unexpected value '").add(value, TextStyle::Invalid).add("' for '");
  out.add(arg_display(arg)).add("' found; no more were expected");
  add_usage(out, command);
  add_try_help(out);
  return {CliErrorKind::TooManyValues, std::move(out)};
}

// The offending argument is not quoted, because its bytes could not be printed as valid text.
CliError CliError::invalid_utf8(const Command& command) {
  StyledText out = start_error();
  out.add("invalid UTF-8 was detected in one or more arguments");
  add_usage(out, command);
  add_try_help(out);
  return {CliErrorKind::InvalidUtf8, std::move(out)};
}

// Shows the id as it stands in the definition, so "no_info" appears with an underscore and not as
// the long name.
CliError CliError::missing_argument(std::string_view id) {
  StyledText out = start_error();
  out.add("the following required argument was not provided: ").add(id, TextStyle::Invalid);
  add_try_help(out);
  return {CliErrorKind::MissingRequiredArgument, std::move(out)};
}

// Follows the stream choice, so a new kind sent to standard output would also end the program with
// 0.
int CliError::exit_code() const { return to_stdout() ? 0 : 2; }

bool CliError::to_stdout() const {
  return kind_ == CliErrorKind::DisplayHelp || kind_ == CliErrorKind::DisplayVersion;
}

void CliError::print() const {
  const auto stream =
      to_stdout() ? rk::platform::ConsoleStream::Stdout : rk::platform::ConsoleStream::Stderr;
  // Colour is asked for the same stream that is written to, since one may be a terminal while the
  // other is redirected.
  const std::string text = text_.render(rk::platform::colour_wanted(stream));
  std::FILE* file = to_stdout() ? stdout : stderr;
  // Written by length, so a zero byte inside the text would not cut it short.
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
}

}  // namespace rk::cli
