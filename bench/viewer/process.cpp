/*
 * Starts child processes with fork and exec, collects or ends them, and reads their CPU time and
 * memory from /proc. A pid from spawn is a direct child, so run, alive and stop can reap it with
 * waitpid. The /proc figures have to be read before that happens, since the entry goes with the
 * child.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace rk::bench {

pid_t spawn(const Command& command) {
  std::vector<char*> argv;
  for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  // The parent leaves here, with the child's id or -1 if fork failed; everything below runs in the
  // child.
  if (pid != 0) return pid;
  const int log = open(command.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (log >= 0) {
    dup2(log, 1);
    dup2(log, 2);
  }
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, 0);
  for (const auto& [name, value] : command.env) setenv(name.c_str(), value.c_str(), 1);
  execvp(argv[0], argv.data());
  // Reached only when execvp failed; _exit skips the exit handlers and stdio buffers copied from
  // the parent.
  _exit(127);
}

bool run(const Command& command) {
  const pid_t pid = spawn(command);
  if (pid < 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name may itself hold spaces or brackets, so the last ')' ends it; two characters on, field
  // 3 begins.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // The fields count clock ticks: at 100 a second, 150 + 50 ticks make 2.0 s.
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

namespace {

// A "Name:   N kB" line of /proc/PID/status, in MiB.
std::optional<double> status_mib(pid_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(name)) return std::stod(line.substr(name.size())) / 1024.0;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> peak_rss_mib(pid_t pid) { return status_mib(pid, "VmHWM:"); }

std::optional<double> rss_mib(pid_t pid) { return status_mib(pid, "VmRSS:"); }

bool alive(pid_t pid) {
  int status = 0;
  // 0 means still running; an exited child is reaped by this very call.
  return waitpid(pid, &status, WNOHANG) == 0;
}

void stop(pid_t pid) {
  // kill with 0 or -1 would signal a whole group of processes.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace rk::bench
