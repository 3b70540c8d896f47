#pragma once
// The standard output and error streams as a console: whether one is a terminal, whether text
// written to it may carry colour, and how wide the terminal is; whether the program has a
// terminal at all.

#include <optional>

namespace rk::platform {

enum class ConsoleStream { Stdout, Stderr };

// The stream is a terminal (not a pipe, a file or closed).
bool is_terminal(ConsoleStream stream);

// A terminal is attached to the program: its standard input or its standard error is one. A
// launch from the desktop has neither, so what the program prints there goes unseen.
bool terminal_attached();

// Whether ANSI colour should be written to the stream, following the common conventions:
// NO_COLOR set to a non-empty value turns colour off; CLICOLOR_FORCE set to anything but "0"
// turns it on; otherwise colour needs a terminal, a TERM other than "dumb" and no CLICOLOR=0.
bool colour_wanted(ConsoleStream stream);

// The terminal's width in columns; none when the stream is not a terminal or reports no width.
std::optional<unsigned> terminal_columns(ConsoleStream stream);

}  // namespace rk::platform
