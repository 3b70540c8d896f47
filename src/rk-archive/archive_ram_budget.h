#pragma once
// The archive RAM budget: how many bytes of member data one archive open may keep in memory
// (the bodies of a compressed tar, the extracted members of a 7z archive, the decoded members of
// a RAR solid group). A need above it ends the open with TooLarge.
//
// RK_ARCHIVE_RAM_BUDGET gives it in bytes, with an optional k / kb, m / mb or g / gb suffix
// (ASCII case ignored), as a whole or a decimal number. Unset, it is 0.6 x (available physical
// memory - 2,573,741,824 bytes, at least 0). Nothing is cached: every call reads the variable
// and the memory status again. Callable from any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "rk-archive/source_terms.h"

namespace rk::archive {

inline constexpr std::uint64_t kUnlimitedBytes = ~std::uint64_t{0};

// The budget now. An unparseable value prints
// "Lumora Viewer: ignoring unparseable RK_ARCHIVE_RAM_BUDGET=<value>" on stderr and falls back
// to the default.
std::uint64_t archive_ram_budget();

// The variable's value as a byte count: none when it cannot be read as one (negative, NaN,
// garbage, an unknown suffix). Huge values saturate at kUnlimitedBytes.
std::optional<std::uint64_t> parse_ram_budget(std::string_view value);

// The default for a given available physical memory (none: the query failed).
std::uint64_t default_ram_budget(std::optional<std::uint64_t> available);

}  // namespace rk::archive
