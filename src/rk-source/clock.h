#pragma once
// The monotonic clock as a value, so that deadlines and snapshot spacing can be driven by a
// scripted clock in tests instead of by sleeping.

#include <chrono>
#include <functional>

namespace rk::source {

using Instant = std::chrono::steady_clock::time_point;
using Clock = std::function<Instant()>;

inline Instant steady_now() { return std::chrono::steady_clock::now(); }

// The real monotonic clock.
inline Clock real_clock() { return &steady_now; }

}  // namespace rk::source
