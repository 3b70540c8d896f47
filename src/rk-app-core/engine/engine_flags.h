#pragma once
// The viewer engine's environment switches: diagnostics and two GPU policies. Each is read once,
// on first use, and kept for the life of the process (a later change of the environment is not
// seen). Any thread may ask; concurrent first callers wait for the one that reads.

#include <cstdint>
#include <optional>
#include <string>

namespace rk::app {

// "[sharp-diag]" lines: on when RK_SHARP_DIAG is set, whatever its value.
bool sharp_diag();
// Per-frame draw lines and the playing video's session diagnostics (RK_TRACE).
bool trace_diag();
// "[door-diag]" lines (RK_DOOR_DIAG).
bool door_diag();
// "[perf]" lines and the open / resize timing marks (RK_PERF).
bool perf_diag();
// GPU derivation and GPU sharpen are allowed unless RK_SCALE_POLICY is exactly "cpu".
bool gpu_scaling_allowed();
// "[thumb-diag]" lines: RK_THUMB_DIAG set to anything but "0" (empty counts as on).
bool thumb_diag();
// The mip bias of GPU derivations: RK_DERIVE_MIP_BIAS from -2 to 1, else -1.
std::int32_t derive_mip_bias();
// The kernel lobes of GPU derivations: RK_DERIVE_KERNEL 2 or 3, else 3.
std::uint32_t derive_kernel();

// RK_POSTER_WALK is exactly "native": read afresh at every call, never kept.
bool poster_walk_native();

// The rules, applied to a raw value (none: unset). Exposed for tests.
bool scale_policy_allows_gpu(const std::optional<std::string>& raw);
bool thumb_diag_rule(const std::optional<std::string>& raw);
std::int32_t mip_bias_rule(const std::optional<std::string>& raw);
std::uint32_t kernel_rule(const std::optional<std::string>& raw);

}  // namespace rk::app
