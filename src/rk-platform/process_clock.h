#pragma once
// How long ago this process was started, as the kernel counts it: the span before main (the
// dynamic loader, the libraries' and the program's static initialisers) is part of it.

#include <chrono>
#include <optional>
#include <string_view>

namespace rk::platform {

// Time since the process was created; nullopt when the system does not say. The kernel keeps
// the start in clock ticks, so the answer is good to a tick (10 ms on most systems).
std::optional<std::chrono::nanoseconds> process_age();

// The start time (field 22, clock ticks since boot) of a /proc/PID/stat text; exposed for tests.
std::optional<unsigned long long> parse_stat_start_ticks(std::string_view stat_text);

}  // namespace rk::platform
