#pragma once
// The Opening Archive dialog's numbers as text. Pure.

#include <cstdint>
#include <string>

namespace rk::app {

// Decimal units: 100,000,000 bytes or more as gigabytes with one decimal ("0.1 GB", "1.3 GB"),
// less as whole megabytes ("0 MB", "57 MB", and 99,999,999 bytes as "100 MB").
std::string progress_size_text(std::uint64_t bytes);

// read / total, capped at 1, or 0 while the total is 0.
double progress_fraction(std::uint64_t read, std::uint64_t total);

// "{}%   {} / {}" (three spaces) with the rounded percentage and both sizes; "Preparing…" while
// the total is 0.
std::string progress_line(std::uint64_t read, std::uint64_t total);

}  // namespace rk::app
