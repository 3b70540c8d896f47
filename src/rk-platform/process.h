#pragma once
// Starting other programs (the file manager's opener, xdg-mime). A program is always started
// from an argument vector handed to it as it stands: no shell ever reads it, so a path with
// blanks, quotes or "$(...)" in it is one argument and nothing more.
//
//   run_program({"xdg-mime", "default", "LumoraViewer.desktop", "image/png"});
//   start_detached_program({"xdg-open", folder});
//
// Any thread may call these. The program's standard input is /dev/null; its output and errors
// go where the viewer's go unless run_program is asked to read them.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "io_error.h"

namespace rk::platform {

struct ProgramLaunch {
  // argv[0] is the program: a name looked up in PATH, or a path when it holds a '/'.
  std::vector<std::string> argv;
  // Variables set (or replaced) in the program's environment; the rest is the viewer's own.
  std::vector<std::pair<std::string, std::string>> environment;
  // run_program only: when set, the program's standard output is read into this text.
  std::string* standard_output = nullptr;
  // run_program only: when set, the program's error output is read into this text.
  std::string* standard_error = nullptr;
};

// Runs the program to its end. The result is its exit status (0..255); a program that cannot be
// started is NotFound / PermissionDenied naming it, one killed by a signal is Other.
std::expected<int, IoError> run_program(const ProgramLaunch& launch);

// Starts the program and returns at once. It runs on by itself, outside the viewer's process
// group and never its child, so nothing waits for it or has to reap it. Fails only when the
// program could not be started.
std::expected<void, IoError> start_detached_program(const ProgramLaunch& launch);

// The running program's own file, absolute (what a desktop entry starts).
std::expected<std::filesystem::path, IoError> running_executable();

}  // namespace rk::platform
