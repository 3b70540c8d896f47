#pragma once
// What our own zip member readers share: the decompressor of a member's method over its plain
// (decrypted) compressed bytes, the libzip error code a failure of those bytes is reported with,
// and the checks at a member's end. Debian's libzip decompresses only stored, deflate and bzip2
// members; LZMA, zstd, XZ and PPMd members are ours (and every ZipCrypto member, whatever its
// method, see zip_pkware_reader.h), through the readers the tar and 7z sources use:
//   8 deflate    InflateReader (raw deflate)
//  12 bzip2      Bzip2Reader
//  14 LZMA       LzmaReader::raw_lzma after the method's own header (version, properties)
//  93 zstd       ZstdFrameReader (window at most 100 MiB)
//  95 XZ         LzmaReader::xz (dictionary within the xz memory limit)
//  98 PPMd       the variant I model (zip_ppmd_reader.h)

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_archive.h"
#include "rk-source/byte_reader.h"

namespace rk::archive {

inline constexpr std::uint16_t kZipStored = 0, kZipDeflate = 8, kZipBzip2 = 12, kZipLzma = 14,
                               kZipZstd = 93, kZipXz = 95, kZipPpmd = 98;

// Whether zip_method_decoder reads this method.
bool zip_method_decoded_here(std::uint16_t method);

// A member whose method neither libzip nor these readers decode (Deflate64, Implode, ...):
// ZIP_ER_COMPNOTSUPP with the reason in our words, Unsupported "this entry is compressed with
// Deflate64, which is not supported" (an unnamed method by its number, "method 77").
ZipFailure zip_unsupported_method(std::uint16_t method);

// The decompressed data of a member of the given method and size over its plain compressed
// bytes; none for stored data (the bytes are the data). An LZMA or PPMd member's header is read
// here. Failures as zip_read_failure gives them; zip_unsupported_method for a method not decoded.
std::expected<std::unique_ptr<ByteReader>, ZipFailure> zip_method_decoder(ByteReader& plain,
                                                                          std::uint16_t method,
                                                                          std::uint64_t size);

// A failure of a member's data (the file, or a decompressor) as the libzip error the callers'
// password and truncation rules expect: ZIP_ER_EOF for data ending early, ZIP_ER_ZLIB for
// damaged deflate data, ZIP_ER_COMPRESSED_DATA for other damage, ZIP_ER_MEMORY, and ZIP_ER_READ
// (the error itself kept) for the rest.
ZipFailure zip_read_failure(IoError error, std::uint16_t method);

// The checks at the end of a member our readers decode, in libzip's order: the CRC-32 (when the
// archive records one) is ZIP_ER_CRC, then a size other than recorded ZIP_ER_INCONS.
class ZipMemberTally {
 public:
  ZipMemberTally(std::optional<std::uint32_t> crc, std::uint64_t size) : crc_(crc), size_(size) {}
  void add(std::span<const std::uint8_t> bytes);
  std::optional<ZipFailure> at_end() const;

 private:
  std::optional<std::uint32_t> crc_;
  std::uint64_t size_;
  std::uint32_t computed_ = 0;
  std::uint64_t produced_ = 0;
};

}  // namespace rk::archive
