/*
 * Processor count comes from the C++ runtime, free memory from the kernel's text in /proc/meminfo,
 * which is read into a stack buffer and handed to the parser.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "system_info.h"

namespace rk::platform {

std::optional<unsigned> logical_cpu_count() {
  const unsigned n = std::thread::hardware_concurrency();
  if (n == 0) return std::nullopt;
  return n;
}

std::optional<std::uint64_t> parse_mem_available(const char* text) {
  const char* line = std::strstr(text, "MemAvailable:");
  if (line == nullptr) return std::nullopt;
  std::uint64_t kib = 0;
  char unit[8] = {};
  // Number and unit must both be read, so "MemAvailable: lots" gives nullopt, while "2048 kB"
  // becomes 2097152 bytes.
  if (std::sscanf(line, "MemAvailable: %" SCNu64 " %7s", &kib, unit) != 2) return std::nullopt;
  if (std::strcmp(unit, "kB") != 0) return std::nullopt;
  return kib * 1024;
}

std::optional<std::uint64_t> available_physical_memory() {
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (f == nullptr) return std::nullopt;
  char text[8192];
  // One byte stays free for the terminator strstr needs.
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  return parse_mem_available(text);
}

}  // namespace rk::platform
