/*
 * Builds the texts of the help page from a Command. render_help wraps the description, adds the
 * usage line, then sorts the visible arguments into positionals and options and lays out each
 * group as a section. arg_display gives an argument the same spelling in the usage line, in the
 * section rows and in the measuring of the name column. Layout counts display columns, not bytes,
 * and wrap_text does the breaking for the description, the help texts and the closing text. Styles
 * are attached piece by piece, so measuring goes through plain(), where no escapes are present.
 */
#include "help_text.h"

#include <algorithm>

namespace rk::cli {

namespace {

constexpr std::string_view kTab = "  ";
constexpr std::size_t kTabWidth = 2;
constexpr std::string_view kNextLineIndent = "        ";
constexpr std::size_t kShortWidth = 4;  // "-w, " or its four blanks before a long name

// Display columns: one a code point (every text here is narrow).
std::size_t columns(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx; leaving them out counts each character once.
  // An em dash takes three bytes but adds one column.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Returns pointers into command.args, so the command must outlive the result and its argument list
// must not change meanwhile. The command's own arguments come first and the built-in ones after
// them, which puts those last in the options section.
std::vector<const ArgDef*> visible(const Command& command, bool positional) {
  std::vector<const ArgDef*> out;
  auto take = [&](const ArgDef& arg) {
    if (!arg.hidden && (arg.kind == ArgKind::Positional) == positional) out.push_back(&arg);
  };
  for (const auto& arg : command.args) take(arg);
  for (const auto& arg : builtin_args()) take(arg);
  return out;
}

// Writes one section's rows. Help texts start in a common column after the longest name; when
// that leaves too little room for some help, every help of the section goes on the next line.
void write_rows(StyledText& out, const std::vector<const ArgDef*>& args, std::size_t width) {
  // One call handles either positionals or options, so the first entry decides for all.
  // Positionals have no short-name column and therefore reserve no width for it.
  const bool positional = !args.empty() && args.front()->kind == ArgKind::Positional;
  const std::size_t name_extra = positional ? 0 : kShortWidth;
  std::size_t longest = 2;
  for (const auto* arg : args) {
    longest = std::max(longest, columns(arg_display(*arg).plain()) + name_extra);
  }
  // The blanks before the name and the gap after it are one tab each. With a longest option of 27
  // columns, longest is 27 + 4 = 31 and taken is 35.
  const std::size_t taken = longest + kTabWidth * 2;
  // Both conditions must hold for the same argument: the names use more than 40 percent of the
  // width, and its help does not fit in what is left. With taken at 35, a width of 100 gives 0.35
  // and keeps the help beside the names; a width of 80 gives 0.4375, so one help longer than 45
  // columns moves them all. The check width >= taken comes first because the unsigned subtraction
  // would wrap around otherwise.
  const bool next_line = std::any_of(args.begin(), args.end(), [&](const ArgDef* arg) {
    return width >= taken && static_cast<double>(taken) / static_cast<double>(width) > 0.40 &&
           columns(arg->help) > width - taken;
  });
  const std::size_t help_column = next_line ? kTab.size() + kNextLineIndent.size() : taken;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgDef& arg = *args[i];
    if (i != 0) out.add("\n");
    out.add(kTab);
    if (arg.short_name != 0) {
      // The braces make a two-character string from a list of characters; parentheses would select
      // the constructor that takes a count and a character.
      out.add(std::string{'-', arg.short_name}, TextStyle::Literal);
      out.add(", ");
    } else if (!positional) {
      // Four blanks stand in for a missing short name, so that long names line up.
      out.add("    ");
    }
    const StyledText name = arg_display(arg);
    out.add(name);
    if (next_line) {
      out.add("\n");
      out.add(kTab);
      out.add(kNextLineIndent);
    } else {
      // Cannot go below zero, since longest is the maximum of these same sums. For "--info" with
      // longest at 31 it gives 31 + 2 - 6 - 4 = 23 blanks, and the help starts at column 35.
      out.add(std::string(longest + kTabWidth - columns(name.plain()) - name_extra, ' '));
    }
    const std::string indent(help_column, ' ');
    // The wrap width leaves out the indent, because wrap_text does not count it. On a console
    // narrower than the help column the width becomes 0, which puts each word on its own line.
    out.add(wrap_text(arg.help, width > help_column ? width - help_column : 0, indent));
  }
}

}  // namespace

StyledText arg_display(const ArgDef& arg) {
  StyledText out;
  switch (arg.kind) {
    case ArgKind::Positional:
      out.add("[", TextStyle::Placeholder)
          .add(arg.value_name, TextStyle::Placeholder)
          .add("]...", TextStyle::Placeholder);
      return out;
    case ArgKind::Value:
      out.add("--" + std::string(arg.long_name), TextStyle::Literal);
      out.add(" <" + std::string(arg.value_name) + ">", TextStyle::Placeholder);
      return out;
    case ArgKind::OptionalValue:
      out.add("--" + std::string(arg.long_name), TextStyle::Literal);
      out.add("[=<" + std::string(arg.value_name) + ">]", TextStyle::Placeholder);
      return out;
    case ArgKind::Flag:
    case ArgKind::Help:
    case ArgKind::Version:
      break;
  }
  out.add("--" + std::string(arg.long_name), TextStyle::Literal);
  return out;
}

StyledText render_usage(const Command& command) {
  StyledText out;
  out.add(command.name, TextStyle::Literal);
  const bool has_options =
      std::any_of(command.args.begin(), command.args.end(),
                  [](const ArgDef& arg) { return !arg.hidden && arg.kind != ArgKind::Positional; });
  // Depends on the command's own options only; the built-in ones do not bring up "[OPTIONS]" by
  // themselves.
  if (has_options) out.add(" ").add("[OPTIONS]", TextStyle::Placeholder);
  for (const auto* arg : visible(command, true)) out.add(" ").add(arg_display(*arg));
  return out;
}

StyledText render_help(const Command& command, std::size_t width) {
  StyledText out;
  if (!command.about.empty()) out.add(wrap_text(command.about, width)).add("\n");
  out.add("\n");
  out.add("Usage:", TextStyle::Usage).add(" ").add(render_usage(command)).add("\n\n");

  const auto positionals = visible(command, true);
  const auto options = visible(command, false);
  bool first = true;
  // The pairs hold pointers, so the two vectors are not copied into the list. An empty section is
  // skipped together with its heading, and the separating blank line is written only between
  // sections.
  for (const auto& [heading, args] :
       {std::pair{"Arguments", &positionals}, {"Options", &options}}) {
    if (args->empty()) continue;
    if (!first) out.add("\n\n");
    first = false;
    out.add(std::string(heading) + ":", TextStyle::Header).add("\n");
    write_rows(out, *args, width);
  }
  if (!command.after_help.empty()) out.add("\n\n").add(wrap_text(command.after_help, width));
  out.add("\n");
  return out;
}

std::string render_version(const Command& command) {
  return command.display_name + " " + command.version + "\n";
}

std::string wrap_text(std::string_view text, std::size_t width, std::string_view indent) {
  std::string out;
  std::size_t line_start = 0;
  bool first_line = true;
  // The comparison includes the end of the text, so an empty text still makes one pass and a text
  // ending in a line feed gets its last, empty line.
  while (line_start <= text.size()) {
    const std::size_t newline = text.find('\n', line_start);
    const std::string_view line =
        text.substr(line_start, newline == std::string_view::npos ? newline : newline - line_start);
    if (!first_line) out.append("\n").append(indent);
    first_line = false;

    // Each word keeps the blanks that follow it; line_width counts them too.
    std::size_t line_width = 0, pos = 0, kept = out.size();
    bool first_word = true;
    while (pos < line.size()) {
      std::size_t word_end = line.find(' ', pos);
      if (word_end == std::string_view::npos) word_end = line.size();
      std::size_t blanks_end = line.find_first_not_of(' ', word_end);
      if (blanks_end == std::string_view::npos) blanks_end = line.size();
      const std::string_view word = line.substr(pos, word_end - pos);
      const std::size_t word_width = columns(word);
      // The first word never causes a break, however long it is. For "aa bb cc" at width 5, "aa "
      // counts 3 and "bb" ends at 5, which fits; "cc" would end at 6 + 2 = 8 and goes to a new
      // line.
      if (!first_word && width < line_width + word_width) {
        while (out.size() > kept && out.back() == ' ') out.pop_back();
        out.append("\n").append(indent);
        kept = out.size();
        line_width = 0;
      }
      first_word = false;
      out.append(line.substr(pos, blanks_end - pos));
      line_width += word_width + (blanks_end - word_end);
      pos = blanks_end;
    }
    if (newline == std::string_view::npos) break;
    line_start = newline + 1;
  }
  return out;
}

}  // namespace rk::cli
