/*
 * Walks the chunks of a PNG once and sorts its compressed data by animation frame, without
 * decompressing it or checking CRCs. The walk carries a sequence counter shared by fcTL and fdAT
 * and remembers whether image data has begun, which decides if the default image is a frame. Each
 * fcTL it keeps is validated against the canvas size from IHDR, which is why IHDR has to come
 * first. The result holds spans into the input, so it is usable only as long as those bytes are.
 */
#include "rk-decode/apng_chunks.h"

#include <cstring>

#include "rk-decode/byte_reader.h"

namespace rk::decode {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool is(std::span<const std::uint8_t> type, const char* name) {
  return std::memcmp(type.data(), name, 4) == 0;
}

// p must be the full 26-byte fcTL payload, as the caller has checked. Reading starts at offset 4
// because the caller has already compared the sequence number before it.
std::expected<ApngFrameControl, std::string> read_frame_control(std::span<const std::uint8_t> p,
                                                                const ApngFile& file,
                                                                bool default_image) {
  ApngFrameControl c;
  c.width = read_be32(p, 4);
  c.height = read_be32(p, 8);
  c.x = read_be32(p, 12);
  c.y = read_be32(p, 16);
  c.delay_numerator = read_be16(p, 20);
  c.delay_denominator = read_be16(p, 22);
  c.dispose = p[24];
  c.blend = p[25];
  if (c.width == 0 || c.height == 0 || c.dispose > kApngDisposePrevious ||
      c.blend > kApngBlendOver) {
    return std::unexpected(std::string("invalid APNG frame control"));
  }
  // The default image, when it is a frame, covers the whole canvas.
  const bool outside =
      std::uint64_t{c.x} + c.width > file.width || std::uint64_t{c.y} + c.height > file.height;
  const bool partial_default =
      default_image && (c.x != 0 || c.y != 0 || c.width != file.width || c.height != file.height);
  if (outside || partial_default) {
    return std::unexpected(std::string("APNG frame outside the canvas"));
  }
  return c;
}

}  // namespace

// The walk ends at IEND, at the first fcTL beyond the frame limit, or when fewer than 8 bytes
// remain, so a missing IEND is no error. A PNG without fcTL chunks succeeds with an empty frame
// list.
std::expected<ApngFile, std::string> read_apng_chunks(std::span<const std::uint8_t> bytes,
                                                      std::size_t max_frames) {
  ApngFile file;
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kPngSignature, 8) != 0) {
    return std::unexpected(std::string("not a PNG file"));
  }
  std::uint32_t next_sequence = 0;
  std::size_t frame_limit = max_frames;
  bool idat_seen = false;
  bool default_is_frame = false;  // an fcTL came before the first IDAT

  // pos never passes the end, thanks to the length check below, so the unsigned subtraction cannot
  // wrap.
  for (std::size_t pos = 8; bytes.size() - pos >= 8;) {
    const std::uint64_t length = read_be32(bytes, pos);
    // The chunk needs its payload and 4 bytes of CRC after the 8-byte head. For IHDR at 8 that is
    // 13 + 4 = 17 bytes, and pos moves on to 33.
    if (length > 0x7FFF'FFFF || bytes.size() - pos - 8 < length + 4) {
      return std::unexpected(std::string("truncated PNG chunk"));
    }
    const auto type = bytes.subspan(pos + 4, 4);
    const auto payload = bytes.subspan(pos + 8, length);
    const auto whole = bytes.subspan(pos, length + 12);
    const bool first = pos == 8;
    pos += length + 12;

    // One comparison refuses both a first chunk that is not IHDR and a second IHDR later on.
    if (first != is(type, "IHDR")) return std::unexpected(std::string("PNG without IHDR"));
    if (first) {
      if (length != 13) return std::unexpected(std::string("PNG without IHDR"));
      file.header = payload;
      file.width = read_be32(payload, 0);
      file.height = read_be32(payload, 4);
    } else if (is(type, "IEND")) {
      break;
    } else if ((is(type, "PLTE") || is(type, "tRNS")) && !idat_seen) {
      file.shared_chunks.push_back(whole);
    } else if (is(type, "acTL") && length >= 8) {
      const std::uint32_t frame_count = read_be32(payload, 0);
      // The declared count can only lower the limit: with max_frames 10, a count of 3 gives 3,
      // while 0 or 50 leaves 10.
      if (frame_count > 0 && frame_count < frame_limit) frame_limit = frame_count;
      file.play_count = read_be32(payload, 4);
    } else if (is(type, "fcTL")) {
      if (length != 26) return std::unexpected(std::string("invalid APNG frame control"));
      if (read_be32(payload, 0) != next_sequence++) {
        return std::unexpected(std::string("APNG chunks out of sequence"));
      }
      // Ends the walk instead of skipping the chunk, since the fdAT chunks that follow would
      // otherwise be added to the last frame kept.
      if (file.frames.size() >= frame_limit) break;
      auto control = read_frame_control(payload, file, !idat_seen);
      if (!control) return std::unexpected(std::move(control.error()));
      if (!idat_seen) default_is_frame = true;
      file.frames.push_back(ApngFrame{*control, {}});
    } else if (is(type, "IDAT")) {
      // IDAT chunks follow one another; only the default image's belong to a frame.
      if (default_is_frame && file.frames.size() == 1) file.frames[0].data.push_back(payload);
      idat_seen = true;
    } else if (is(type, "fdAT")) {
      if (length < 4) return std::unexpected(std::string("fdAT without a frame"));
      if (read_be32(payload, 0) != next_sequence++) {
        return std::unexpected(std::string("APNG chunks out of sequence"));
      }
      // Fails while there is no frame to take the data, or while the only one is the default
      // image, whose data comes from IDAT.
      if (file.frames.empty() || (default_is_frame && file.frames.size() == 1)) {
        return std::unexpected(std::string("fdAT without a frame"));
      }
      file.frames.back().data.push_back(payload.subspan(4));
    }
  }
  // Reached with no header when fewer than 8 bytes follow the signature, so that the loop never
  // ran.
  if (file.header.empty()) return std::unexpected(std::string("PNG without IHDR"));
  return file;
}

}  // namespace rk::decode
