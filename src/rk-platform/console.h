#pragma once
// The standard output and error streams as a console: whether one is a terminal, whether text
// written to it may carry colour, and how wide the terminal is; whether anybody sees what the
// program writes on standard error at all.

#include <optional>

namespace rk::platform {

enum class ConsoleStream { Stdout, Stderr };

// The stream is a terminal (not a pipe, a file or closed).
bool is_terminal(ConsoleStream stream);

// Points each standard stream that is not open (a launcher may close them) at /dev/null, so
// that no file or socket the program opens later takes its number and gets what is written to
// stdout or stderr. Call first thing in main.
void fill_closed_standard_streams();

// Nobody sees standard error: it is /dev/null, or not open (fill_closed_standard_streams makes
// that /dev/null), as a launch from the desktop leaves it. A terminal, a file, a pipe or a socket
// takes what is written there: someone reads it, and a script waits for the program to end.
bool standard_error_unseen();

// Whether ANSI colour should be written to the stream, following the common conventions:
// NO_COLOR set to a non-empty value turns colour off; CLICOLOR_FORCE set to anything but "0"
// turns it on; otherwise colour needs a terminal, a TERM other than "dumb" and no CLICOLOR=0.
bool colour_wanted(ConsoleStream stream);

// The terminal's width in columns; none when the stream is not a terminal or reports no width.
std::optional<unsigned> terminal_columns(ConsoleStream stream);

}  // namespace rk::platform
