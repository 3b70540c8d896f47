// APNG: the frames found by our chunk walk, each decoded by libpng as a small PNG stream of its
// own (the file's header with the frame's size, the palette chunks, the frame's data as IDAT),
// then disposed and blended onto the canvas here.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "rk-decode/animation_canvas.h"
#include "rk-decode/animation_frames.h"
#include "rk-decode/apng_chunks.h"
#include "rk-decode/raster_decoders.h"

namespace rk::decode {
namespace {

// Grows out and copies bytes onto its end. The bytes must not lie inside out itself, because the
// resize may move its storage. The empty case is skipped since an empty span may carry a null
// pointer, which memcpy must not be given.
void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  const std::size_t at = out.size();
  out.resize(at + bytes.size());
  if (!bytes.empty()) std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

// PNG stores its integers with the most significant byte first, so 0x01020304 is appended as 01 02
// 03 04 whatever the byte order of the machine.
void append_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  append(out, b);
}

// The type must point at four characters or more. The length field written first counts the
// payload alone, so the chunk takes up 12 bytes more than its payload: length, type and CRC at 4
// bytes each.
void append_chunk(std::vector<std::uint8_t>& out, const char* type,
                  std::span<const std::uint8_t> payload) {
  const auto* type_bytes = reinterpret_cast<const Bytef*>(type);
  append_be32(out, static_cast<std::uint32_t>(payload.size()));
  append(out, {type_bytes, 4});
  append(out, payload);
  uLong crc = crc32(crc32(0, type_bytes, 4), payload.data(), static_cast<uInt>(payload.size()));
  append_be32(out, static_cast<std::uint32_t>(crc));
}

// The frame as a PNG file of its own.
std::vector<std::uint8_t> frame_stream(const ApngFile& file, const ApngFrame& frame) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // 8 bytes of signature, 25 for IHDR (13 of payload plus 12 of framing) and 12 for the empty
  // IEND. Shared chunks already carry their own framing, while the data pieces gain 12 bytes
  // apiece.
  std::size_t size = 8 + 25 + 12;
  for (const auto& chunk : file.shared_chunks) size += chunk.size();
  for (const auto& piece : frame.data) size += piece.size() + 12;
  std::vector<std::uint8_t> out;
  out.reserve(size);
  append(out, kSignature);
  // Only the first 8 bytes, width and height, are replaced. Bit depth, colour type and the
  // remaining header fields hold for the whole file and must stay as they are, or the frame's data
  // would be read in the wrong format.
  std::uint8_t header[13];
  std::memcpy(header, file.header.data(), 13);
  const std::uint32_t sides[2] = {frame.control.width, frame.control.height};
  // Writes both sides big-endian: a width of 320 is 0x00000140 and becomes 00 00 01 40 in bytes 0
  // to 3, and the height follows in bytes 4 to 7.
  for (int i = 0; i < 2; ++i) {
    for (int b = 0; b < 4; ++b)
      header[i * 4 + b] = static_cast<std::uint8_t>(sides[i] >> (24 - 8 * b));
  }
  append_chunk(out, "IHDR", header);
  // The palette chunks have to stand before the first IDAT, as PNG demands. They are copied whole,
  // framing included.
  for (const auto& chunk : file.shared_chunks) append(out, chunk);
  for (const auto& piece : frame.data) append_chunk(out, "IDAT", piece);
  append_chunk(out, "IEND", {});
  return out;
}

// Straight-alpha "over": the frame's pixel laid over what the canvas holds.
void blend_over(const std::uint8_t* src, std::uint8_t* dst) {
  const std::uint32_t sa = src[3];
  if (sa == 255) {
    std::memcpy(dst, src, 4);
    return;
  }
  if (sa == 0) return;
  const std::uint32_t da = dst[3] * (255 - sa);  // the canvas's share, scaled by 255
  // At least 255 here because sa is not 0, so the division below is defined. It is at most 65025,
  // which keeps the sums below within 32 bits.
  const std::uint32_t out_a = sa * 255 + da;     // scaled by 255
  for (int c = 0; c < 3; ++c) {
    // Weighted mean, rounded by adding half the divisor. With sa 128 over an opaque canvas, da is
    // 32385 and out_a 65025, so 200 over 100 gives 9799012 / 65025 = 150.
    dst[c] = static_cast<std::uint8_t>((src[c] * sa * 255 + dst[c] * da + out_a / 2) / out_a);
  }
  dst[3] = static_cast<std::uint8_t>((out_a + 127) / 255);
}

// A frame's delay as its fcTL states it, in milliseconds over a denominator.
std::pair<std::uint64_t, std::uint64_t> control_delay(const ApngFrameControl& c) {
  // A numerator of 1 with denominator 0 gives 1000 over 100, which is 10 ms.
  return {std::uint64_t{c.delay_numerator} * 1000,
          c.delay_denominator == 0 ? 100u : c.delay_denominator};
}

// Plays the frames in order on one canvas that lives across calls. The spans in file_ borrow from
// the bytes given to open_apng_frames, so those bytes must outlive this object.
class ApngFrames final : public AnimationFrameSource {
 public:
  ApngFrames(ApngFile file, std::uint32_t width, std::uint32_t height)
      : file_(std::move(file)), canvas_(width, height) {}

  // Produces the next composed canvas, or nullopt after the last frame. A frame's disposal is put
  // off until the following call, so the canvas handed out still shows that frame.
  SourceStep next() override {
    if (index_ >= file_.frames.size()) return std::nullopt;
    const ApngFrame& frame = file_.frames[index_];
    const ApngFrameControl& c = frame.control;
    if (frame.data.empty()) return std::unexpected(std::string("APNG frame without image data"));

    // dispose_ and dispose_area_ still describe the frame shown last. They must be applied before
    // being overwritten below, and before save(), or the saved area would contain that old frame.
    if (dispose_ == kApngDisposeBackground) canvas_.clear(dispose_area_);
    if (dispose_ == kApngDisposePrevious) canvas_.restore();
    const CanvasRect area{c.x, c.y, c.width, c.height};
    // Putting back the previous canvas means clearing for the first frame.
    dispose_ =
        (index_ == 0 && c.dispose == kApngDisposePrevious) ? kApngDisposeBackground : c.dispose;
    dispose_area_ = area;
    // Saved after the old frame is disposed of and before this one is drawn, so that restore()
    // brings back the canvas as it was without this frame.
    if (dispose_ == kApngDisposePrevious) canvas_.save(area);
    ++index_;

    auto image = decode_png_raster(frame_stream(file_, frame));
    if (!image) return std::unexpected(image.error().message());
    // The copy below trusts the fcTL size for its row length and row count, so an image of another
    // size would be read out of step or past its end.
    if (image->width != c.width || image->height != c.height) {
      return std::unexpected(std::string("APNG frame size mismatch"));
    }
    const std::size_t row_bytes = static_cast<std::size_t>(c.width) * 4;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      const std::uint8_t* src = image->pixels.data() + y * row_bytes;
      // read_frame_control has already kept the frame's area inside the canvas, so a full row fits
      // from here.
      std::uint8_t* dst = canvas_.pixel(c.x, c.y + y);
      if (c.blend == kApngBlendSource) {
        // Source mode replaces alpha as well, so transparent pixels of the frame erase what the
        // canvas held.
        std::memcpy(dst, src, row_bytes);
      } else {
        for (std::uint32_t x = 0; x < c.width; ++x) blend_over(src + x * 4, dst + x * 4);
      }
    }
    const auto [numerator, denominator] = control_delay(c);
    return SourceFrame{canvas_.pixels(), canvas_.width(), canvas_.height(), numerator, denominator};
  }

 private:
  ApngFile file_;
  AnimationCanvas canvas_;
  std::size_t index_ = 0;
  std::uint8_t dispose_ = kApngDisposeNone;  // of the frame shown last
  CanvasRect dispose_area_;
};

}  // namespace

// Lists size, loop count and delays without decoding a pixel. Asking for one frame over the cap is
// what lets table.more tell a longer animation from one that ends exactly at the cap.
std::expected<FrameTable, std::string> read_apng_table(std::span<const std::uint8_t> bytes) {
  auto file = read_apng_chunks(bytes, kMaxAnimationFrames + 1);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto refusal = refuse_size(file->width, file->height)) {
    return std::unexpected(refusal->message());
  }
  FrameTable table;
  table.canvas = {file->width, file->height};
  table.loop_count = file->play_count;
  table.more = file->frames.size() > kMaxAnimationFrames;
  for (std::size_t i = 0; i < file->frames.size() && i < kMaxAnimationFrames; ++i) {
    const auto [numerator, denominator] = control_delay(file->frames[i].control);
    table.delays.push_back(animation_frame_delay(AnimationKind::Apng, numerator, denominator));
  }
  return table;
}

std::expected<OpenedFrames, std::string> open_apng_frames(std::span<const std::uint8_t> bytes) {
  // One frame beyond the cap, so that the collector sees the animation goes on.
  auto file = read_apng_chunks(bytes, kMaxAnimationFrames + 1);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto refusal = refuse_size(file->width, file->height)) {
    return std::unexpected(refusal->message());
  }
  // Taken out before the file is moved from: the braces below are evaluated left to right, so
  // play_count would otherwise be read after the move.
  const std::uint32_t play_count = file->play_count;
  const std::uint32_t width = file->width;
  const std::uint32_t height = file->height;
  return OpenedFrames{std::make_unique<ApngFrames>(std::move(*file), width, height), play_count};
}

}  // namespace rk::decode
