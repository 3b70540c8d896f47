#pragma once
// What the machine offers: processors and free memory.

#include <cstdint>
#include <optional>

namespace rk::platform {

// Logical processors; nullopt when the system does not say.
std::optional<unsigned> logical_cpu_count();

// Physical memory available to new allocations without swapping (MemAvailable); nullopt when
// unknown.
std::optional<std::uint64_t> available_physical_memory();

// Parses the text of /proc/meminfo; exposed for tests.
std::optional<std::uint64_t> parse_mem_available(const char* meminfo_text);

}  // namespace rk::platform
