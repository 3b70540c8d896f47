/*
 * Compresses RGBA pixels into an in-memory JPEG through libjpeg, turning the library's fatal
 * errors into returned strings. The entry point checks the buffer and sides, installs the error
 * handlers, and lets run() make the library calls that may jump out. Control then returns to the
 * entry point, which releases the library state and copies the result.
 */
#include "rk-decode/jpeg_encoder.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include <fmt/format.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>

namespace rk::decode {
namespace {

// pub must stay the first member: on_error casts libjpeg's pointer to it back to the whole struct.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg requires this handler not to return. The text is formatted before the jump, while cinfo
// still describes the error.
[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void on_output(j_common_ptr) {}

struct Output {
  unsigned char* buffer = nullptr;  // malloc'ed by libjpeg's memory destination
  unsigned long size = 0;
};

// libjpeg's errors jump back here; only trivially destructible locals live in this frame.
bool run(jpeg_compress_struct& cinfo, ErrorManager& err, Output& out, const std::uint8_t* pixels,
         std::uint32_t width, std::uint32_t height, int quality) {
  // Set before the first library call, because creating the compressor can itself fail.
  if (setjmp(err.jump)) return false;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out.buffer, &out.size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;  // the alpha byte is skipped
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Equal factors keep chroma at full resolution; this must follow jpeg_set_defaults, which would
  // overwrite them.
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  cinfo.write_JFIF_header = TRUE;
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  // Unit 0 makes the densities a bare 1:1 pixel aspect ratio.
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;
  cinfo.write_Adobe_marker = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
    std::uint8_t quality) {
  // Widened before multiplying: 65536 x 65536 x 4 would wrap to 0 in 32 bits.
  const std::uint64_t expected = static_cast<std::uint64_t>(width) * height * 4;
  if (width == 0 || height == 0 || pixels.size() != expected) {
    return std::unexpected(fmt::format("Invalid buffer length: expected {} got {} for {}x{} image",
                                       expected, pixels.size(), width, height));
  }
  // The frame header stores each side in 16 bits.
  if (width > 65535 || height > 65535) {
    return std::unexpected(fmt::format(
        "jpeg encode failed: image of {}x{} exceeds 65535 pixels a side", width, height));
  }
  // Zeroed so that jpeg_destroy_compress finds a null memory manager if creation fails early.
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.output_message = on_output;
  Output out;
  const bool ok =
      run(cinfo, err, out, pixels.data(), width, height, std::clamp<int>(quality, 1, 100));
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> bytes;
  if (ok && out.buffer) bytes.assign(out.buffer, out.buffer + out.size);
  std::free(out.buffer);
  if (!ok) return std::unexpected(fmt::format("jpeg encode failed: {}", err.message));
  return bytes;
}

}  // namespace rk::decode
