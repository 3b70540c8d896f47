#pragma once
// Reading one RAR member whose packed data lies in the archive file: decryption in chunks, the
// RAR 3 or RAR 5 decoder through arcflux's DecoderReader, and the size and checksum tests.
//
// Any thread; each call opens or borrows its own file handle and builds its own decoder.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "rk-archive/rar/rar_entry.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/byte_reader.h"
#include "rk-source/item_source.h"

namespace rk::archive {

// The largest decoder window the RAR readers allocate; a member or solid group that needs more
// is refused as unsupported.
inline constexpr std::uint64_t kMaxRarWindow = 1'073'741'824;  // 1 GiB

// The RAR 5 window for a dictionary and the bytes the stream will produce: no larger than
// either (but at least 128 KiB). Matches never reach further back than both.
std::uint64_t rar5_window_for(std::uint64_t dictionary, std::uint64_t output_size);

// Appends at most min(size, limit) unpacked bytes of the member (of size unpacked bytes) to
// output, decoding no further. Decoder errors: Unsupported with the not-supported text for
// DecompressError::Unsupported, Other with the decoder's text for the rest; a window above
// kMaxRarWindow is Unsupported before anything is allocated.
std::expected<void, IoError> decode_rar_member(bool stored, std::uint64_t size, bool rar3,
                                               std::uint64_t window, ByteReader& packed,
                                               Bytes& output,
                                               std::uint64_t limit = ~std::uint64_t{0});

// The member's bytes, read from an open archive file.
std::expected<Bytes, IoError> read_rar_member(const rk::platform::ReadOnlyFile& file,
                                              const RarOnDisk& disk, std::uint64_t size,
                                              const RarChecksum& checksum);

// The same, opening the archive by path for this one read.
std::expected<Bytes, IoError> read_rar_member(const std::filesystem::path& archive,
                                              const RarOnDisk& disk, std::uint64_t size,
                                              const RarChecksum& checksum);

// Only the first min(max, size) bytes, decoded from the start of the member and no further; the
// checksum, which covers the whole member, is not compared.
std::expected<Bytes, IoError> read_rar_member_head(const std::filesystem::path& archive,
                                                   const RarOnDisk& disk, std::uint64_t size,
                                                   std::uint64_t max);

}  // namespace rk::archive
