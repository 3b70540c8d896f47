/*
 * Turns the packed data of one RAR member into its unpacked bytes. The read functions refuse an
 * oversized member, then go through decode_on_disk, which chains a range reader, a decrypting
 * reader when the member is encrypted, and decode_rar_member. That function chooses between plain
 * copying, the RAR 3 decoder and the RAR 5 decoder, and drain pulls the bytes out. No state is
 * kept between calls, so a head read decodes from the start again.
 */
#include "rk-archive/rar/rar_member_reader.h"

#include <algorithm>
#include <new>
#include <optional>

#include "arcflux/decoder_reader.h"
#include "arcflux/rar3_decoder.h"
#include "arcflux/rar5_decoder.h"
#include "rk-archive/member_bytes.h"
#include "rk-archive/rar/rar_packed_readers.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {
namespace {

// The byte-source face of a ByteReader for arcflux's DecoderReader.
struct PackedSource {
  // Borrowed: the ByteReader must outlive the DecoderReader that holds this source.
  ByteReader* reader;
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) {
    return reader->read(buffer);
  }
};

IoError unsupported_feature() {
  return IoError(IoErrorKind::Unsupported, std::string(rar_unavailable::kUnsupportedFeature));
}

// Failures to create a decoder and failures while decoding both come through here, so an
// unsupported feature gives the same error either way.
IoError decoder_error(arcflux::DecompressError error) {
  if (error == arcflux::DecompressError::Unsupported) return unsupported_feature();
  return IoError(IoErrorKind::Other, std::string(arcflux::decompress_error_text(error)));
}

// The room the first read is given; each later growth doubles what has arrived.
constexpr std::size_t kFirstRoom = 64 * 1024;

// Reads from reader into output until size bytes or the end. output already holds its
// reservation; its bytes are made (and zero-filled) only a step ahead of what has arrived, so a
// member that declares a large size but brings little touches little memory.
template <class Reader>
std::expected<void, IoError> drain(Reader& reader, std::uint64_t size, Bytes& output) {
  // Bytes that output already holds stay in front; the positions below count from start.
  const std::size_t start = output.size();
  std::size_t done = 0;
  while (done < size) {
    // Room is added only when what was made before is full. For a size of 204,800 bytes and full
    // reads, the steps are 65,536, then 65,536, then 73,728, the last one cut to size - done.
    if (start + done == output.size()) {
      const std::uint64_t step = std::max(kFirstRoom, done);
      output.resize(start + done + static_cast<std::size_t>(std::min(size - done, step)));
    }
    // The span never reaches past start + size, so a source with more to give cannot overfill
    // output.
    auto n = reader.read(std::span(output).subspan(start + done));
    if (!n) {
      // Cuts off the zero-filled room, so that even after an error output holds only bytes that
      // arrived.
      output.resize(start + done);
      // A plain ByteReader already fails with an IoError. A DecoderReader's error holds either a
      // decoder error or the IoError of its source, which is passed on unchanged.
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(n.error())>, IoError>) {
        return std::unexpected(n.error());
      } else {
        if (const auto* e = n.error().decompress_error()) return std::unexpected(decoder_error(*e));
        return std::unexpected(*n.error().inner_error());
      }
    }
    // An early end is not an error at this level; output is merely shorter, and decode_on_disk
    // notices by comparing sizes.
    if (*n == 0) break;
    done += *n;
  }
  output.resize(start + done);
  return {};
}

}  // namespace

// A 4 MiB dictionary with 1 MiB of output needs a 1 MiB window; with 10 KiB of output the
// decoder's minimum applies.
std::uint64_t rar5_window_for(std::uint64_t dictionary, std::uint64_t output_size) {
  return std::max(std::min(dictionary, output_size), arcflux::Rar5Decoder::kMinWindow);
}

std::expected<void, IoError> decode_rar_member(bool stored, std::uint64_t size, bool rar3,
                                               std::uint64_t window, ByteReader& packed,
                                               Bytes& output, std::uint64_t limit) {
  // Only the draining stops at wanted; the decoders are still built with the full size. For size
  // 1,000,000 and limit 4,096, the decoder expects 1,000,000 bytes but 4,096 are pulled.
  const std::uint64_t wanted = std::min(size, limit);
  try {
    if (stored) return drain(packed, wanted, output);
    if (rar3) {
      arcflux::DecoderReader reader(arcflux::Rar3Decoder(size, false), PackedSource{&packed});
      return drain(reader, wanted, output);
    }
    // Only the RAR 5 path looks at window; stored and RAR 3 members pass with whatever value it
    // has.
    if (window > kMaxRarWindow) return std::unexpected(unsupported_feature());
    auto decoder = arcflux::Rar5Decoder::create(window, size);
    if (!decoder) return std::unexpected(decoder_error(decoder.error()));
    arcflux::DecoderReader reader(std::move(*decoder), PackedSource{&packed});
    return drain(reader, wanted, output);
  } catch (const std::bad_alloc&) {
    // A failed allocation, such as the resize in drain, becomes an error value here instead of
    // leaving as an exception.
    return std::unexpected(
        IoError(IoErrorKind::OutOfMemory, std::string(source_texts::kEntryTooLargeToAllocate)));
  }
}

namespace {

// The first `count` unpacked bytes of the member (count at most its size), decoded from the start
// of its packed data; fewer in the file: UnexpectedEof "archive entry truncated".
std::expected<Bytes, IoError> decode_on_disk(const rk::platform::ReadOnlyFile& file,
                                             const RarOnDisk& disk, std::uint64_t size,
                                             std::uint64_t count) {
  Bytes output;
  // Asks for the room before any packed byte is read, so a size that cannot be had fails early.
  if (!reserve_member_bytes(output, count)) {
    return std::unexpected(
        IoError(IoErrorKind::OutOfMemory, std::string(source_texts::kEntryTooLargeToAllocate)));
  }
  RarRangeReader range(file, disk.data_offset, disk.packed_size, source_texts::kEntryTruncated);
  // Lives beside range until decoding is over: packed points at one of the two, and the decrypting
  // reader reads through range.
  std::optional<RarDecryptingReader> decrypting;
  ByteReader* packed = &range;
  // For a stored member the cipher's padding comes out of this reader too; it stays out of output
  // because drain stops at the member's size.
  if (disk.encrypted) packed = &decrypting.emplace(range, disk.key, disk.iv);
  if (auto decoded =
          decode_rar_member(disk.stored, size, disk.rar3, disk.window, *packed, output, count);
      !decoded)
    return std::unexpected(decoded.error());
  if (output.size() != count)
    return std::unexpected(
        IoError(IoErrorKind::UnexpectedEof, std::string(source_texts::kEntryTruncated)));
  return output;
}

IoError entry_too_large() {
  return IoError(IoErrorKind::InvalidData, std::string(source_texts::kEntryTooLarge));
}

}  // namespace

std::expected<Bytes, IoError> read_rar_member(const rk::platform::ReadOnlyFile& file,
                                              const RarOnDisk& disk, std::uint64_t size,
                                              const RarChecksum& checksum) {
  if (size > kMaxEntryBytes) return std::unexpected(entry_too_large());
  auto output = decode_on_disk(file, disk, size, size);
  if (!output) return output;
  // Needs the complete member, hence the count equal to size above. A value in the optional means
  // a mismatch and is the error text.
  if (auto damaged = check_member_crc(checksum, *output))
    return std::unexpected(IoError(IoErrorKind::InvalidData, std::string(*damaged)));
  return output;
}

std::expected<Bytes, IoError> read_rar_member(const std::filesystem::path& archive,
                                              const RarOnDisk& disk, std::uint64_t size,
                                              const RarChecksum& checksum) {
  // The overload called below tests the size as well; testing here spares opening the file.
  if (size > kMaxEntryBytes) return std::unexpected(entry_too_large());
  auto file = rk::platform::ReadOnlyFile::open(archive);
  if (!file) return std::unexpected(file.error());
  return read_rar_member(*file, disk, size, checksum);
}

std::expected<Bytes, IoError> read_rar_member_head(const std::filesystem::path& archive,
                                                   const RarOnDisk& disk, std::uint64_t size,
                                                   std::uint64_t max) {
  // The limit applies to the whole member, so even a short head of an oversized one is refused.
  if (size > kMaxEntryBytes) return std::unexpected(entry_too_large());
  auto file = rk::platform::ReadOnlyFile::open(archive);
  if (!file) return std::unexpected(file.error());
  return decode_on_disk(*file, disk, size, std::min(size, max));
}

}  // namespace rk::archive
