// SVG and SVGZ through librsvg, rendered directly at the size the box asks for (however
// large the document says it is: a vector picture shown in a box needs only the box). The
// document is parsed from memory with no base file, so librsvg resolves no reference outside it
// (images, stylesheets and XIncludes of other files are never fetched); data: URLs inside the
// document still work.

#include "rk-decode/svg_decoder.h"

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rk-decode/premultiplied_alpha.h"
#include "rk-decode/raster_image.h"
#include "rk-platform/utf8_text.h"

namespace rk::decode {
namespace {

using Result = std::expected<DecodedImage, DecodeError>;
using Bytes = std::span<const std::uint8_t>;

// What an SVGZ may inflate to.
constexpr std::size_t kMaxInflatedBytes = 67'108'864;
// The widest pixmap the rasteriser may be asked for.
constexpr std::uint64_t kMaxPixmapWidth = 0x1FFFFFFF;
// Cairo's image surfaces hold at most this many pixels a side.
constexpr double kMaxSurfaceSide = 32767;
// A box enlarges a small document at most this much.
constexpr double kMaxScale = 64;
// A large pixmap is drawn in bands of rows of about this many bytes, each a whole drawing of the
// document clipped to its rows, so that a cancel is seen between two of them: librsvg itself has
// no way to stop a drawing.
constexpr std::uint64_t kBandBytes = 16'777'216;

static_assert(std::endian::native == std::endian::little, "cairo pixel order below");

bool is_gzip(Bytes b) { return b.size() > 1 && b[0] == 0x1F && b[1] == 0x8B; }

constexpr std::string_view kBeyondLimit = "svgz inflates beyond the size limit";

// Why a gzip stream did not inflate: more than kMaxInflatedBytes, or zlib's reason.
struct InflateFailure {
  bool beyond_limit = false;
  std::string reason;
};

// One gzip member, inflated to at most kMaxInflatedBytes.
std::expected<std::vector<std::uint8_t>, InflateFailure> inflate_gzip(Bytes in) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    return std::unexpected(InflateFailure{false, "out of memory"});
  }
  std::vector<std::uint8_t> out;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
  int rc = Z_OK;
  // One byte beyond the limit is read, so a document of exactly the limit is told apart.
  while (rc != Z_STREAM_END && out.size() <= kMaxInflatedBytes) {
    const std::size_t at = out.size();
    const std::size_t grow =
        std::min<std::size_t>(std::max<std::size_t>(at, 32'768), kMaxInflatedBytes + 1 - at);
    out.resize(at + grow);
    z.next_out = out.data() + at;
    z.avail_out = static_cast<uInt>(grow);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(at + grow - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) rc = Z_DATA_ERROR;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      const std::string reason = z.avail_in == 0 && rc == Z_DATA_ERROR && !z.msg
                                     ? "unexpected end of file"
                                     : (z.msg ? z.msg : zError(rc));
      inflateEnd(&z);
      return std::unexpected(InflateFailure{false, reason});
    }
  }
  inflateEnd(&z);
  if (out.size() > kMaxInflatedBytes) return std::unexpected(InflateFailure{true, {}});
  return out;
}

// The document inside an SVGZ: gzip data is inflated, twice at most. The second layer is the
// parser's own reading of gzip data, so a failure there is worded as the parser's. A third layer
// is left as it is and fails as data that is not UTF-8: the parser is never handed gzip data
// (librsvg would inflate it without a limit).
std::expected<Bytes, DecodeError> svg_document(Bytes file, std::vector<std::uint8_t>& inflated) {
  Bytes document = file;
  for (const bool parser : {false, true}) {
    if (!is_gzip(document)) break;
    auto out = inflate_gzip(document);
    if (!out && out.error().beyond_limit) {
      return std::unexpected(DecodeError::corrupt(std::string(kBeyondLimit)));
    }
    if (!out) {
      return std::unexpected(
          DecodeError::corrupt(parser ? "provided data has a malformed GZip content"
                                      : "svgz inflate failed: " + out.error().reason));
    }
    inflated = std::move(*out);
    document = inflated;
  }
  return document;
}

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// The document's size in user units: its width and height, else its viewBox (scaled by
// percentage sides), else the extent of what it draws, measured from the origin.
// A width or height the document itself declares as zero: a size the parser refuses.
bool declares_zero_size(RsvgHandle* handle) {
  gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
  RsvgLength lw{}, lh{};
  RsvgRectangle box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
  return (has_w && lw.length == 0) || (has_h && lh.length == 0);
}

std::optional<std::pair<double, double>> document_size(RsvgHandle* handle) {
  double w = 0, h = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) return std::pair{w, h};
  gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
  RsvgLength lw{}, lh{};
  RsvgRectangle box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
  if (has_box) {
    w = box.width * (has_w && lw.unit == RSVG_UNIT_PERCENT ? lw.length : 1.0);
    h = box.height * (has_h && lh.unit == RSVG_UNIT_PERCENT ? lh.length : 1.0);
    return std::pair{w, h};
  }
  const RsvgRectangle viewport{0, 0, 100, 100};
  RsvgRectangle ink{}, logical{};
  if (!rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, nullptr)) {
    return std::nullopt;
  }
  return std::pair{ink.x + ink.width, ink.y + ink.height};
}

std::uint32_t pixel_side(double v) {
  return static_cast<std::uint32_t>(std::clamp(std::round(v), 1.0, 4'294'967'295.0));
}

}  // namespace

DecodeError svg_parse_error(Bytes document, std::string_view parser_message) {
  if (!platform::is_valid_utf8({reinterpret_cast<const char*>(document.data()), document.size()})) {
    return DecodeError::corrupt("provided data has not an UTF-8 encoding");
  }
  // librsvg's own words for its element limit: "cannot load more than 1000000 XML elements".
  if (parser_message.starts_with("cannot load more than ") &&
      parser_message.ends_with(" XML elements")) {
    return DecodeError::corrupt("the maximum number of SVG elements has been reached");
  }
  return DecodeError::corrupt(fmt::format("SVG data parsing failed cause {}", parser_message));
}

namespace {

// Draws the document at scale `s` into `pixmap` (width x height, cairo's ARGB32), band by band.
std::expected<void, DecodeError> render_in_bands(RsvgHandle* handle, double w, double h, double s,
                                                 PixelBuffer& pixmap, std::uint32_t width,
                                                 std::uint32_t height,
                                                 const std::atomic<bool>* cancel) {
  const std::uint64_t stride = std::uint64_t{width} * 4;
  const auto band_rows =
      static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kBandBytes / stride, 1, height));
  const RsvgRectangle viewport{0, 0, w, h};
  for (std::uint32_t top = 0; top < height; top += band_rows) {
    if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
    const std::uint32_t rows = std::min(band_rows, height - top);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        pixmap.data() + top * stride, CAIRO_FORMAT_ARGB32, static_cast<int>(width),
        static_cast<int>(rows), static_cast<int>(stride));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return std::unexpected(DecodeError::corrupt("svg pixmap alloc failed"));
    }
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, 0, -static_cast<double>(top));
    cairo_scale(cr, s, s);
    GError* render_error = nullptr;
    const bool rendered = rsvg_handle_render_document(handle, cr, &viewport, &render_error);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    std::unique_ptr<GError, GErrorFree> render_failure(render_error);
    if (!rendered) {
      return std::unexpected(DecodeError::corrupt(fmt::format(
          "SVG rendering failed: {}", render_failure ? render_failure->message : "unknown error")));
    }
  }
  return {};
}

}  // namespace

std::expected<DecodedImage, DecodeError> decode_svg(const DecodeInput& input) {
  // The content decides: gzip data is inflated whatever the name says.
  std::vector<std::uint8_t> inflated;
  const auto read = svg_document(input.bytes, inflated);
  if (!read) return std::unexpected(read.error());
  const Bytes document = *read;
  if (!platform::is_valid_utf8({reinterpret_cast<const char*>(document.data()), document.size()})) {
    return std::unexpected(DecodeError::corrupt("provided data has not an UTF-8 encoding"));
  }

  std::unique_ptr<GInputStream, Unref> stream(
      g_memory_input_stream_new_from_data(document.data(), document.size(), nullptr));
  GError* raw_error = nullptr;
  std::unique_ptr<RsvgHandle, Unref> handle(rsvg_handle_new_from_stream_sync(
      stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &raw_error));
  std::unique_ptr<GError, GErrorFree> error(raw_error);
  if (!handle) {
    return std::unexpected(
        svg_parse_error(document, error && error->message ? error->message : "unknown error"));
  }
  rsvg_handle_set_dpi(handle.get(), 96.0);
  if (declares_zero_size(handle.get())) {
    return std::unexpected(DecodeError::corrupt("SVG has an invalid size"));
  }

  const auto size = document_size(handle.get());
  if (!size || !(size->first > 0) || !(size->second > 0)) {
    return std::unexpected(DecodeError::corrupt("svg has zero size"));
  }
  const auto [w, h] = *size;
  // Into a box, the document is drawn at the box's size whatever size it declares; without one
  // at its natural size.
  double s = 1.0;
  if (input.max_size) {
    s = std::min({input.max_size->width / w, input.max_size->height / h, kMaxScale});
  }
  std::uint32_t width = pixel_side(w * s), height = pixel_side(h * s);
  if (width > kMaxPixmapWidth)
    return std::unexpected(DecodeError::corrupt("svg pixmap alloc failed"));
  // However large the document says it is, the pixmap stays within the decoding limit and what
  // the rasteriser can draw: the scale shrinks until it does.
  const double pixels = static_cast<double>(width) * height;
  const double fit = std::min({kMaxSurfaceSide / width, kMaxSurfaceSide / height,
                               std::sqrt(static_cast<double>(kMaxDecodedBytes) / 4 / pixels)});
  if (fit < 1.0) {
    s *= fit;
    const auto side = static_cast<std::uint32_t>(kMaxSurfaceSide);
    width = std::min(pixel_side(w * s), side);
    height = std::min(pixel_side(h * s), side);
    if (std::uint64_t{width} * height * 4 > kMaxDecodedBytes) {
      width = std::min(pixel_side(std::floor(w * s)), side);
      height = std::min(pixel_side(std::floor(h * s)), side);
    }
  }
  if (auto refusal = refuse_size(width, height)) {
    return std::unexpected(DecodeError::corrupt("svg pixmap alloc failed"));
  }

  PixelBuffer pixmap(static_cast<std::size_t>(width) * height * 4);
  if (auto rendered = render_in_bands(handle.get(), w, h, s, pixmap, width, height, input.cancel);
      !rendered) {
    return std::unexpected(std::move(rendered.error()));
  }

  // Cairo's pixels are premultiplied 32-bit words: B, G, R, A in memory order here.
  for (std::size_t i = 0; i < pixmap.size(); i += 4) std::swap(pixmap[i], pixmap[i + 2]);
  unpremultiply_rgba8(pixmap);
  // Rendered at the box's size already: no second downscale.
  return new_decoded_image(std::move(pixmap), width, height, 1, "SVG", std::nullopt, false);
}

}  // namespace rk::decode
