#pragma once
// Where viewing starts: the launch's start request (a 1-based number, a file name, or the
// reverse and shuffle orders) turned into an item of the current source. Pure but for the
// fresh seed a shuffle draws.

#include <cstdint>
#include <optional>

#include "rk-cli/viewer_overrides.h"
#include "rk-source/item_source.h"

namespace rk::app {

// None for an empty source, and when nothing was asked for (the caller keeps its position).
// A number n gives n - 1 (0 and 1 both the first item), at most the last; a name gives the
// first item whose file name (after the last '/' or '\') equals it under ASCII case folding,
// else the first item. Without a start request: shuffle gives the first entry of a fresh
// random order, reverse the last item.
std::optional<std::uint64_t> resolve_start_index(const rk::cli::ViewerOverrides& launch,
                                                 const rk::source::ItemSource& source);

}  // namespace rk::app
