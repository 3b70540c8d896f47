#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "process_clock.h"

namespace rk::platform {

std::optional<unsigned long long> parse_stat_start_ticks(std::string_view text) {
  // The command name (field 2) is in parentheses and may hold spaces and parentheses itself:
  // the fields after it are counted from the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(close + 1);
  // Field 3 (the state) is the first after the name; the start time is field 22.
  for (int field = 3; field <= 22; ++field) {
    const auto begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    const auto end = rest.find(' ');
    const std::string_view value = rest.substr(0, end);
    if (field == 22) {
      unsigned long long ticks = 0;
      const auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), ticks);
      if (error != std::errc{} || ptr != value.data() + value.size()) return std::nullopt;
      return ticks;
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

std::optional<std::chrono::nanoseconds> process_age() {
  std::FILE* f = std::fopen("/proc/self/stat", "re");
  if (f == nullptr) return std::nullopt;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  const auto ticks = parse_stat_start_ticks(std::string_view(text, n));
  const long per_second = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (!ticks || per_second <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  const auto since_boot = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  const auto started =
      std::chrono::nanoseconds(static_cast<long long>(*ticks) * (1'000'000'000LL / per_second));
  if (started > since_boot) return std::chrono::nanoseconds{0};
  return since_boot - started;
}

}  // namespace rk::platform
