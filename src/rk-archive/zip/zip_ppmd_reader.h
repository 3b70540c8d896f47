#pragma once
// Zip's PPMd members (method 98): a two-byte header (model order - 1 in bits 0-3, memory in MiB
// - 1 in bits 4-11, the restore method in bits 12-15), then the symbols of the PPMd variant I
// model (ppmd8_model.h) under its range coder. The reader decodes symbols straight into the
// caller's buffers until the member's size is reached; an end mark before that ends the data
// early (the caller's size check notices). The third restore method, freezing, is refused as
// Unsupported; a header out of range, or symbols the model cannot decode, are InvalidData; the
// data ending inside the code is UnexpectedEof. One thread uses a reader; it borrows its source.

#include <cstdint>
#include <expected>
#include <memory>

#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"

namespace rk::archive {

std::expected<std::unique_ptr<ByteReader>, IoError> make_zip_ppmd_reader(
    ByteReader& source, std::uint64_t unpacked_size);

}  // namespace rk::archive
