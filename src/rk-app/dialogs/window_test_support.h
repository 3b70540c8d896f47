#pragma once
// Helpers of the dialog window tests: quiet shell commands (xdotool) and a window's id on the
// display server.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace rk::app::test {

inline constexpr auto kPatience = std::chrono::seconds(60);

inline bool run_quietly(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// The display server's id of the window titled exactly `title`, as xdotool finds it.
inline std::string x11_id(const std::string& title) {
  std::string out;
  if (FILE* pipe = ::popen(("xdotool search --name '^" + title + "$' 2>/dev/null").c_str(), "r")) {
    char line[64];
    if (std::fgets(line, sizeof line, pipe)) out = line;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace rk::app::test
