#pragma once
// The standard filter transforms of both RAR formats: delta and the x86 call filters (E8, E8E9).
// They run in place over a stretch of decoded output and cannot fail.

#include <cstdint>
#include <span>

namespace arcflux {

// Undoes the delta filter: the buffer holds all bytes of channel 0 first, then channel 1 and so
// on, each as the difference from the channel's previous output byte. channels >= 1.
void delta_decode(std::uint32_t channels, std::span<std::uint8_t> buf);

// Undoes the x86 call filter: the 32-bit operands after E8 (and E9 with with_e9) bytes were made
// absolute by the packer. file_offset is the stream offset of buf[0]; reduce counts offsets
// modulo 2^24 (RAR 5) instead of wrapping at 2^32 (RAR 3).
void x86_call_decode(std::span<std::uint8_t> buf, std::uint32_t file_offset, bool with_e9,
                     bool reduce);

}  // namespace arcflux
