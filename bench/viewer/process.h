#pragma once
// Programs the harness starts: viewers and encoders, by argument vector (never through a
// shell), with extra environment variables and their output sent to a log file.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rk::bench {

struct Command {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the harness's own
  std::string log = "/dev/null";                         // stdout and stderr
};

// The started child's process id, or -1.
pid_t spawn(const Command& command);
// Starts the command and waits for it: whether it ended with status 0.
bool run(const Command& command);
// Whether a program of that name is on the PATH.
bool on_path(const std::string& program);

// CPU seconds (user + system, all threads) the live process has used so far.
std::optional<double> cpu_seconds(pid_t pid);
// The process's peak resident set (VmHWM) in MiB.
std::optional<double> peak_rss_mib(pid_t pid);
// The process's resident set now (VmRSS) in MiB.
std::optional<double> rss_mib(pid_t pid);
bool alive(pid_t pid);
// SIGTERM, then SIGKILL after a second; reaps the child.
void stop(pid_t pid);

}  // namespace rk::bench
