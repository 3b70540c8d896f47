/*
 * Renders an SVG text into a square RGBA buffer with librsvg and cairo. The text is recoloured,
 * parsed and measured, then drawn through a transform that fits its whole extent into the square,
 * and last the pixels are reordered from cairo's layout. The result buffer exists from the start,
 * so a failure at a step on the way returns it still transparent and of the full size.
 */
#include "icon_raster.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace rk::ui {

namespace {

std::string white(std::string_view svg) {
  std::string text(svg);
  constexpr std::string_view kCurrent = "currentColor", kWhite = "#ffffff";
  // The search resumes behind each replacement, since the text shrinks by five characters every
  // time.
  for (std::size_t at = text.find(kCurrent); at != std::string::npos;
       at = text.find(kCurrent, at + kWhite.size())) {
    text.replace(at, kCurrent.size(), kWhite);
  }
  return text;
}

// The handle is a reference-counted GObject, so it is released by unref, on the early returns too.
struct HandleUnref {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};

}  // namespace

std::vector<std::uint8_t> rasterise_icon_svg(std::string_view svg, std::uint32_t px) {
  px = std::max(px, 1u);
  std::vector<std::uint8_t> rgba(std::size_t(px) * px * 4, 0);
  const std::string text = white(svg);
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, HandleUnref> handle(rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(text.data()), gsize(text.size()), &error));
  if (!handle) {
    if (error) g_error_free(error);
    return rgba;
  }
  gdouble width = 0, height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) return rgba;
  const RsvgRectangle document{0, 0, width, height};
  RsvgRectangle ink{}, logical{};
  if (!rsvg_handle_get_geometry_for_layer(handle.get(), nullptr, &document, &ink, &logical,
                                          &error)) {
    if (error) g_error_free(error);
    return rgba;
  }
  // A 100 x 100 document whose ink starts at x = -100 gives x0 = -100 and x1 = 100, an extent of
  // 200 x 100.
  const double x0 = std::min(0.0, ink.x), y0 = std::min(0.0, ink.y);
  const double x1 = std::max(width, ink.x + ink.width), y1 = std::max(height, ink.y + ink.height);
  const double ew = x1 - x0, eh = y1 - y0;
  // Written as negated comparisons so that a NaN extent is turned away as well.
  if (!(ew > 0) || !(eh > 0)) return rgba;

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(px), int(px));
  cairo_t* cr = cairo_create(surface);
  const double s = double(px) / std::max(ew, eh);
  // Set before the scale, so the offsets are in pixels. For that 200 x 100 extent at px = 40, s is
  // 0.2 and the shift is (20, 10), which puts x = -100 at column 0 and the top at row 10.
  cairo_translate(cr, (double(px) - ew * s) / 2.0 - x0 * s, (double(px) - eh * s) / 2.0 - y0 * s);
  cairo_scale(cr, s, s);
  const bool drawn = rsvg_handle_render_document(handle.get(), cr, &document, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  // Cairo wants pending drawing flushed before the pixels are read directly.
  cairo_surface_flush(surface);
  if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < px; ++y) {
      for (std::uint32_t x = 0; x < px; ++x) {
        // Cairo's premultiplied ARGB in a native 32-bit word.
        std::uint32_t argb;
        // Rows are stepped by cairo's stride, which may exceed px * 4. Reading a whole word and
        // shifting it gives the same channels on either byte order.
        std::memcpy(&argb, data + std::size_t(y) * std::size_t(stride) + x * 4, 4);
        std::uint8_t* out = rgba.data() + (std::size_t(y) * px + x) * 4;
        out[0] = std::uint8_t(argb >> 16);
        out[1] = std::uint8_t(argb >> 8);
        out[2] = std::uint8_t(argb);
        out[3] = std::uint8_t(argb >> 24);
      }
    }
  }
  // The pixel pointer belongs to the surface, so this comes after the copy.
  cairo_surface_destroy(surface);
  return rgba;
}

}  // namespace rk::ui
