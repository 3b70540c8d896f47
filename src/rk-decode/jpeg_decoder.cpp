#include "rk-decode/jpeg_decoder.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <fmt/format.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "rk-decode/colour_description.h"
#include "rk-decode/fit_within.h"
#include "rk-decode/image_build.h"
#include "rk-decode/jpeg_icc.h"
#include "rk-decode/lanczos_resize.h"
#include "rk-decode/orientation.h"
#include "rk-decode/profile_conversion.h"
#include "rk-decode/raster_image.h"

namespace rk::decode {
namespace {

// The library's own warnings that strict mode turns into errors, in three groups: the data
// ends early, the entropy-coded data is damaged, stray bytes sit between segments.
bool is_strict_check(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_EXTRANEOUS_DATA:
      return true;
    default:
      return false;
  }
}

// libjpeg's default error handler ends the process; this one jumps back to the pass.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool strict = false;
  bool cancelled = false;  // the progress monitor found the cancel flag up
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (err->strict && is_strict_check(cinfo->err->msg_code)) {
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
  }
  ++cinfo->err->num_warnings;
}

void on_output(j_common_ptr) {}  // the library never prints

// The library calls its progress monitor after every row group it decodes and every row of
// coefficients it reads in: the place for the scan limit and the cancel flag.
struct ScanLimit {
  jpeg_progress_mgr pub;
  ErrorManager* err;
  const std::atomic<bool>* cancel;
};

void on_progress(j_common_ptr cinfo) {
  auto* limit = reinterpret_cast<ScanLimit*>(cinfo->progress);
  if (cancel_requested(limit->cancel)) {
    limit->err->cancelled = true;
    std::longjmp(limit->err->jump, 1);
  }
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kJpegMaxScans) {
    std::snprintf(limit->err->message, sizeof limit->err->message,
                  "too many progressive scans (more than %d)", kJpegMaxScans);
    std::longjmp(limit->err->jump, 1);
  }
}

// What one pass fills in; lives outside the frame that calls setjmp, so a jump back leaves
// it in a defined state.
struct PassState {
  JpegOutput out;
  std::vector<JSAMPROW> rows;
  std::vector<IccChunk> icc_chunks;
  bool cmyk = false;
  bool inverted_cmyk = false;
  // Refusals found by our own checks, put into words after the pass.
  enum class Refusal { None, TooLarge, BeyondMemoryLimit, Channels } refusal = Refusal::None;
  int channels = 0;
  // The size the library would decode to (after any DCT scaling): what the pass holds.
  ImageSize decoded_size;
  // What the pass holds a pixel of decoded_size: the RGBA8 output, or more for a progressive
  // file's coefficients.
  std::uint64_t held_bytes_per_pixel = 4;
  // The size the caller's box takes of the full image, when a box was given.
  ImageSize target;
  // The DCT-scaled image when it still needs the Lanczos finish.
  std::unique_ptr<std::uint8_t[]> scaled;
};

// Outside the pass's frame: the ICC profile, and the output buffer for the scaled size the
// library reports.
[[gnu::noinline]] void prepare_output(PassState& st, std::uint32_t width, std::uint32_t height) {
  // The chunks point into the library's marker memory, which the end of the pass releases.
  if (!st.icc_chunks.empty()) st.out.icc = join_icc_chunks(st.icc_chunks);
  st.icc_chunks.clear();
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  st.out.width = width;
  st.out.height = height;
  std::uint8_t* base = nullptr;
  if (st.target.width != 0 && (st.target.width != width || st.target.height != height)) {
    // Only the resampler reads this buffer, and the library writes every row of it: ordinary
    // heap memory, which the allocator hands to the next decode of this thread as it is.
    st.scaled.reset(new std::uint8_t[stride * height]);
    base = st.scaled.get();
  } else {
    st.out.pixels.resize(stride * height);
    base = st.out.pixels.data();
  }
  st.rows.resize(height);
  for (std::size_t y = 0; y < height; ++y) st.rows[y] = base + y * stride;
}

// After the pass: CMYK to RGB, and the Lanczos finish from the DCT-scaled size to the box.
// The library decodes the whole scaled image undisturbed first; filtering in between its
// scanlines would evict its working set from the caches.
std::optional<DecodeError> finish_output(PassState& st, const std::atomic<bool>* cancel) {
  const std::size_t bytes = static_cast<std::size_t>(st.out.width) * st.out.height * 4;
  std::uint8_t* decoded = st.scaled ? st.scaled.get() : st.out.pixels.data();
  // Grey and CMYK samples go through their profile here; an RGB profile is the renderer's.
  const std::span<const std::uint8_t> icc =
      st.out.icc ? std::span<const std::uint8_t>(*st.out.icc) : std::span<const std::uint8_t>();
  if (st.cmyk) {
    if (!convert_cmyk_to_srgb({decoded, bytes},
                              st.inverted_cmyk ? CmykSamples::InvertedInk : CmykSamples::Ink, icc,
                              cancel)) {
      return DecodeError::cancelled();
    }
  } else if (!icc.empty()) {
    convert_grey_to_srgb({decoded, bytes}, icc);
  }
  if (!st.scaled) return std::nullopt;
  auto fitted = resize_rgba8({decoded, bytes}, st.out.width, st.out.height, st.target.width,
                             st.target.height, AlphaHint::Opaque, cancel);
  st.scaled.reset();
  if (!fitted) {
    if (cancel_requested(cancel)) return DecodeError::cancelled();
    return DecodeError::corrupt(std::move(fitted.error()));
  }
  st.out.pixels = std::move(*fitted);
  st.out.width = st.target.width;
  st.out.height = st.target.height;
  return std::nullopt;
}

// What a progressive (or multi-scan) file holds while it decodes: every DCT coefficient of the
// whole image, two bytes each, whatever the output scale (the library keeps them to refine them
// scan by scan). Each component is padded to whole sampling units, as the library pads it.
std::uint64_t coefficient_bytes(const jpeg_decompress_struct& cinfo) {
  std::uint64_t total = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    const auto round_up = [](std::uint64_t n, std::uint64_t unit) {
      return unit == 0 ? n : (n + unit - 1) / unit * unit;
    };
    total += round_up(c.width_in_blocks, static_cast<std::uint64_t>(c.h_samp_factor)) *
             round_up(c.height_in_blocks, static_cast<std::uint64_t>(c.v_samp_factor)) * DCTSIZE2 *
             sizeof(JCOEF);
  }
  return total;
}

int smallest_covering_scale(ImageSize full, ImageSize target) {
  for (int n = 1; n < 8; ++n) {
    const std::uint64_t w = (static_cast<std::uint64_t>(full.width) * n + 7) / 8;
    const std::uint64_t h = (static_cast<std::uint64_t>(full.height) * n + 7) / 8;
    if (w >= target.width && h >= target.height) return n;
  }
  return 8;
}

// The pass itself. Only trivially destructible locals live in this frame: libjpeg's errors
// jump back to the setjmp below.
bool run_pass(jpeg_decompress_struct& cinfo, ErrorManager& err, ScanLimit& limit, PassState& st,
              std::span<const std::uint8_t> bytes, const JpegOptions& options) {
  if (setjmp(err.jump)) return false;
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &limit.pub;  // creation clears the field
  cinfo.mem->max_memory_to_use = 2000L * 1024 * 1024;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);

  if (cinfo.image_width > kJpegMaxSide || cinfo.image_height > kJpegMaxSide) {
    st.out.full_size = {cinfo.image_width, cinfo.image_height};
    st.refusal = PassState::Refusal::TooLarge;
    return false;
  }
  st.out.full_size = {cinfo.image_width, cinfo.image_height};
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 2) continue;
    if (auto chunk = parse_icc_chunk({m->data, m->data_length})) st.icc_chunks.push_back(*chunk);
  }

  st.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  st.inverted_cmyk = st.cmyk && cinfo.saw_Adobe_marker;
  cinfo.out_color_space = st.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  cinfo.dct_method = JDCT_ISLOW;
  if (options.fit_box && st.out.full_size.width > 0 && st.out.full_size.height > 0) {
    const ImageSize target = fitted_size(st.out.full_size.width, st.out.full_size.height,
                                         options.fit_box->width, options.fit_box->height);
    st.target = target;
    cinfo.scale_num = static_cast<unsigned>(smallest_covering_scale(st.out.full_size, target));
    cinfo.scale_denom = 8;
  }
  // The output buffer is allocated at the decoded size, and a file cut short is decoded to its
  // end all the same: a few hundred bytes may declare gigabytes. Refused before the output and
  // the library's buffers for it are allocated.
  jpeg_calc_output_dimensions(&cinfo);
  st.decoded_size = {cinfo.output_width, cinfo.output_height};
  if (!size_acceptable(cinfo.output_width, cinfo.output_height)) {
    st.refusal = PassState::Refusal::BeyondMemoryLimit;
    return false;
  }
  // A progressive file's coefficients are held at the full size even into a small box.
  if (const std::uint64_t coefficients = coefficient_bytes(cinfo);
      cinfo.progressive_mode && coefficients > kMaxDecodedBytes) {
    st.decoded_size = st.out.full_size;
    // Rounded up, so the refusal holds also where the RGBA8 output alone would fit.
    const std::uint64_t pixels = std::uint64_t{st.decoded_size.width} * st.decoded_size.height;
    st.held_bytes_per_pixel = std::max<std::uint64_t>(4, (coefficients + pixels - 1) / pixels);
    st.refusal = PassState::Refusal::BeyondMemoryLimit;
    return false;
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 4) {
    st.channels = cinfo.output_components;
    st.refusal = PassState::Refusal::Channels;
    return false;
  }
  prepare_output(st, cinfo.output_width, cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_scanlines(&cinfo, st.rows.data() + cinfo.output_scanline,
                        cinfo.output_height - cinfo.output_scanline);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// The strict error as a note: white space trimmed, leading quotes and "[strict-mode]:"
// markers dropped.
std::string clean_note(std::string text) {
  auto trim = [](std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    const auto e = s.find_last_not_of(" \t\r\n");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  trim(text);
  text.erase(0, text.find_first_not_of('"') == std::string::npos ? text.size()
                                                                 : text.find_first_not_of('"'));
  trim(text);
  static constexpr std::string_view kMarker = "[strict-mode]:";
  while (text.starts_with(kMarker)) text.erase(0, kMarker.size());
  trim(text);
  return text;
}

}  // namespace

std::expected<JpegOutput, DecodeError> decode_jpeg_pass(std::span<const std::uint8_t> bytes,
                                                        const JpegOptions& options) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  err.pub.output_message = on_output;
  err.strict = options.strict;
  ScanLimit limit{};
  limit.pub.progress_monitor = on_progress;
  limit.err = &err;
  limit.cancel = options.cancel;
  PassState st;
  struct Destroy {
    jpeg_decompress_struct* c;
    ~Destroy() { jpeg_destroy_decompress(c); }
  } destroy{&cinfo};

  if (!run_pass(cinfo, err, limit, st, bytes, options)) {
    if (err.cancelled) return std::unexpected(DecodeError::cancelled());
    if (st.refusal == PassState::Refusal::TooLarge) {
      return std::unexpected(DecodeError::corrupt(
          fmt::format("image size {}x{} exceeds the limit of {}x{} pixels", st.out.full_size.width,
                      st.out.full_size.height, kJpegMaxSide, kJpegMaxSide)));
    }
    if (st.refusal == PassState::Refusal::BeyondMemoryLimit) {
      return std::unexpected(
          *refuse_size(st.decoded_size.width, st.decoded_size.height, st.held_bytes_per_pixel));
    }
    if (st.refusal == PassState::Refusal::Channels) {
      return std::unexpected(
          DecodeError::corrupt(fmt::format("unexpected {} channels", st.channels)));
    }
    return std::unexpected(DecodeError::corrupt(err.message));
  }
  if (st.out.width == 0 || st.out.height == 0) {
    return std::unexpected(DecodeError::corrupt("zero-size image"));
  }
  if (auto error = finish_output(st, options.cancel)) return std::unexpected(std::move(*error));
  return std::move(st.out);
}

std::expected<JpegOutput, DecodeError> decode_jpeg_rgba(std::span<const std::uint8_t> bytes,
                                                        std::optional<ImageSize> fit_box,
                                                        const std::atomic<bool>* cancel) {
  auto strict = decode_jpeg_pass(bytes, {.strict = true, .fit_box = fit_box, .cancel = cancel});
  if (strict || strict.error().is_cancelled()) return strict;
  std::string note = clean_note(strict.error().is_unsupported() ? std::string("unsupported format")
                                                                : strict.error().message());
  auto lenient = decode_jpeg_pass(bytes, {.strict = false, .fit_box = fit_box, .cancel = cancel});
  if (!lenient) return lenient;
  lenient->note = std::move(note);
  return lenient;
}

bool sniff_jpeg(std::span<const std::uint8_t> b) {
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

std::expected<DecodedImage, DecodeError> decode_jpeg(const DecodeInput& input) {
  const std::uint32_t orientation = exif_orientation(input.bytes);
  std::optional<ImageSize> stored_box;
  if (input.max_size) {
    stored_box = orientation_swaps_sides(orientation)
                     ? ImageSize{input.max_size->height, input.max_size->width}
                     : *input.max_size;
  }
  auto out = decode_jpeg_rgba(input.bytes, stored_box, input.cancel);
  if (!out) return std::unexpected(std::move(out.error()));
  auto image = build_decoded_image(std::move(out->pixels), out->width, out->height,
                                   ImageBuild{.orientation = orientation,
                                              .format_label = "JPEG",
                                              .max_size = input.max_size,
                                              .is_preview = false,
                                              .alpha = AlphaHint::Opaque,
                                              .stored_full_size = out->full_size,
                                              .cancel = input.cancel});
  if (!image) return image;
  if (out->icc) image->colour = colour_transform_from_icc(*out->icc);
  image->fallback_note = std::move(out->note);
  return image;
}

}  // namespace rk::decode
