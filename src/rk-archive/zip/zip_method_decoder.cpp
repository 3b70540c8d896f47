/*
 * Picks the decompressor for a zip member by its method number, turns read errors into ZipFailure
 * values with libzip codes, and checks finished output against the recorded CRC and size. Building
 * a decoder may already consume compressed bytes and fail, so those errors go through the same
 * mapping as read errors. The tally keeps its own running state apart from the decoders: the
 * decompressed bytes are added in order, and the verdict is asked for after the last of them.
 */
#include "rk-archive/zip/zip_method_decoder.h"

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <string>

#include "arcflux/crc32.h"
#include "rk-archive/bzip2_reader.h"
#include "rk-archive/inflate_reader.h"
#include "rk-archive/little_endian.h"
#include "rk-archive/lzma_reader.h"
#include "rk-archive/zip/zip_ppmd_reader.h"
#include "rk-archive/zstd_frame_reader.h"

namespace rk::archive {

namespace {

// An LZMA member's data start with the writer's LZMA version (2 bytes), the size of the
// properties that follow (2 bytes, little-endian) and the 5 properties themselves.
constexpr std::size_t kLzmaHeaderBytes = 4, kLzmaPropertyBytes = 5;

// Exactly out.size() bytes from reader; ZIP_ER_EOF when its data end first.
std::expected<void, ZipFailure> read_exact(ByteReader& reader, std::span<std::uint8_t> out,
                                           std::uint16_t method) {
  // A read may return fewer bytes than asked, so the rest is requested again: 9 bytes arriving as
  // 6 and 3 take two rounds. A read of zero means the data ended, and without that test the loop
  // would never finish. An empty out succeeds without reading.
  for (std::size_t done = 0; done < out.size();) {
    auto got = reader.read(out.subspan(done));
    if (!got) return std::unexpected(zip_read_failure(std::move(got.error()), method));
    if (*got == 0) return std::unexpected(zip_failure(ZIP_ER_EOF));
    done += *got;
  }
  return {};
}

// Consumes exactly 9 bytes of plain, so the raw LZMA stream starts at the next byte when the
// reader is built. The two version bytes are read but not examined.
std::expected<std::unique_ptr<ByteReader>, ZipFailure> lzma_decoder(ByteReader& plain,
                                                                    std::uint64_t size) {
  std::array<std::uint8_t, kLzmaHeaderBytes + kLzmaPropertyBytes> header{};
  if (auto r = read_exact(plain, std::span(header).first(kLzmaHeaderBytes), kZipLzma); !r) {
    return std::unexpected(r.error());
  }
  // Bytes 05 00 give 5 and pass. Any other length is refused before the properties are read,
  // because the buffer and the second read are sized for exactly five.
  if (le16(&header[2]) != kLzmaPropertyBytes) {
    return std::unexpected(zip_failure(ZIP_ER_COMPRESSED_DATA));
  }
  if (auto r = read_exact(plain, std::span(header).subspan(kLzmaHeaderBytes), kZipLzma); !r) {
    return std::unexpected(r.error());
  }
  auto lzma = LzmaReader::raw_lzma(plain, std::span(header).subspan(kLzmaHeaderBytes), size);
  if (!lzma) return std::unexpected(zip_read_failure(std::move(lzma.error()), kZipLzma));
  return std::unique_ptr<ByteReader>(std::move(*lzma));
}

}  // namespace

// Keep these cases in step with the switch in zip_method_decoder. A method listed only here would
// be announced as readable and then fail as unsupported. Stored counts as readable although it
// gets no reader.
bool zip_method_decoded_here(std::uint16_t method) {
  switch (method) {
    case kZipStored:
    case kZipDeflate:
    case kZipBzip2:
    case kZipLzma:
    case kZipZstd:
    case kZipXz:
    case kZipPpmd:
      return true;
    default:
      return false;
  }
}

// Does not test whether the method is really unsupported: passing 8 would simply yield "method 8".
ZipFailure zip_unsupported_method(std::uint16_t method) {
  // The methods of PKWARE's note that writers still produce (Windows' compressed folders write
  // Deflate64 for large files).
  std::string name;
  switch (method) {
    case 1:
      name = "Shrink";
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      name = "Reduce";
      break;
    case 6:
    case 10:
      name = "Implode";
      break;
    case 9:
      name = "Deflate64";
      break;
    case 18:
      name = "IBM TERSE";
      break;
    case 96:
      name = "WinZip's JPEG method";
      break;
    case 97:
      name = "WavPack";
      break;
    default:
      name = fmt::format("method {}", method);
      break;
  }
  return ZipFailure{
      IoError(IoErrorKind::Unsupported,
              fmt::format("this entry is compressed with {}, which is not supported", name)),
      ZIP_ER_COMPNOTSUPP};
}

// A null pointer inside a successful result means stored data, so callers must test the pointer as
// well as the expected before using it.
std::expected<std::unique_ptr<ByteReader>, ZipFailure> zip_method_decoder(ByteReader& plain,
                                                                          std::uint16_t method,
                                                                          std::uint64_t size) {
  switch (method) {
    case kZipStored:
      return std::unique_ptr<ByteReader>();
    case kZipDeflate:
      return std::make_unique<InflateReader>(plain, InflateFormat::RawDeflate);
    case kZipBzip2:
      return std::make_unique<Bzip2Reader>(plain, false);
    case kZipLzma:
      return lzma_decoder(plain, size);
    case kZipZstd:
      return std::make_unique<ZstdFrameReader>(plain);
    case kZipXz: {
      auto xz = LzmaReader::xz(plain);
      if (!xz) return std::unexpected(zip_read_failure(std::move(xz.error()), method));
      return std::unique_ptr<ByteReader>(std::move(*xz));
    }
    case kZipPpmd: {
      auto ppmd = make_zip_ppmd_reader(plain, size);
      if (!ppmd) return std::unexpected(zip_read_failure(std::move(ppmd.error()), method));
      return std::move(*ppmd);
    }
    default:
      return std::unexpected(zip_unsupported_method(method));
  }
}

// An error with an operating system code is kept whole whatever its kind. This test comes first
// because the switch replaces some kinds with a bare libzip code, which would lose the system's
// reason.
ZipFailure zip_read_failure(IoError error, std::uint16_t method) {
  if (error.os_code()) return ZipFailure{std::move(error), ZIP_ER_READ};
  switch (error.kind()) {
    case IoErrorKind::UnexpectedEof:
      return zip_failure(ZIP_ER_EOF);
    case IoErrorKind::OutOfMemory:
      return zip_failure(ZIP_ER_MEMORY);
    case IoErrorKind::InvalidData:  // as libzip says it of its own deflate and bzip2 members
      return method == kZipDeflate ? zip_failure(ZIP_ER_ZLIB, Z_DATA_ERROR)
                                   : zip_failure(ZIP_ER_COMPRESSED_DATA);
    default:
      return ZipFailure{std::move(error), ZIP_ER_READ};
  }
}

// The checksum continues from the previous call, so pieces must come in member order, each once.
void ZipMemberTally::add(std::span<const std::uint8_t> bytes) {
  computed_ = arcflux::crc32_update(computed_, bytes);
  produced_ += bytes.size();
}

// With no recorded CRC only the length decides: 299 bytes against a size of 300 give
// ZIP_ER_INCONS. Asking before all the data is added reports a mismatch for an intact member.
std::optional<ZipFailure> ZipMemberTally::at_end() const {
  if (crc_ && computed_ != *crc_) return zip_failure(ZIP_ER_CRC);
  if (produced_ != size_) return zip_failure(ZIP_ER_INCONS);
  return std::nullopt;
}

}  // namespace rk::archive
