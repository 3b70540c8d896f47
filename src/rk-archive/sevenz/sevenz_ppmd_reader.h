#pragma once
// The 7z PPMd coder (variant H with 7z's range coder), decoded by arcflux's PPMd model. The
// packed input is read whole first (it is never larger than the archive file), then symbols are
// decoded straight into the caller's buffers until the unpacked size is reached; the range
// coder must then end cleanly. One thread uses a reader; it borrows its input.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "rk-archive/sevenz/sevenz_error.h"
#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"

namespace rk::archive {

// properties: the model order (1 byte) and its memory size (4 bytes, little-endian).
std::expected<std::unique_ptr<ByteReader>, SevenZError> make_ppmd_reader(
    ByteReader& input, std::uint64_t input_size, std::span<const std::uint8_t> properties,
    std::uint64_t unpacked_size);

}  // namespace rk::archive
