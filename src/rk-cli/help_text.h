#pragma once
// The generated texts of the command line: the help page, the usage line and the version line.

#include <cstddef>
#include <string>
#include <string_view>

#include "command.h"
#include "styled_text.h"

namespace rk::cli {

// Help is wrapped to the terminal's width, but never wider than this.
inline constexpr std::size_t kMaxHelpWidth = 100;

// An argument as usage and error texts name it: "--scale <fit|fill|original>",
// "--slideshow[=<SECS>]", "--windowed", "[PATH]...".
StyledText arg_display(const ArgDef& arg);

// "lumora [OPTIONS] [PATH]...": the usage without its heading.
StyledText render_usage(const Command& command);

// The whole help page for a console of the given width, ending with one line feed.
StyledText render_help(const Command& command, std::size_t width);

// "Lumora Viewer 0.3.1 (50775079)" and a line feed.
std::string render_version(const Command& command);

// Greedy word wrap at ASCII blanks: a line break goes before each word that would end past
// width columns (a word longer than the width gets a line of its own); the blanks at a break are
// dropped, and every new line starts with indent. Existing line feeds start new lines.
std::string wrap_text(std::string_view text, std::size_t width, std::string_view indent = {});

}  // namespace rk::cli
