#pragma once
// The memory one measured piece of work adds to the process, read from the kernel's figures in
// /proc/self/status: not the process's high-water mark, which fixtures and earlier rows raise.

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>

namespace rk::bench {

// One field of /proc/self/status in MiB (VmRSS: resident now, VmHWM: the high-water mark).
inline double status_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0;
}

// Started before the work, it hands freed heap back to the system and moves the high-water mark
// down to the resident set; grown_mib() is how far the mark rose since.
class PeakGrowth {
 public:
  PeakGrowth() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    start_mib_ = status_mib("VmRSS:");
  }
  double grown_mib() const { return std::max(0.0, status_mib("VmHWM:") - start_mib_); }

 private:
  double start_mib_ = 0;
};

}  // namespace rk::bench
