// Icons through librsvg into a cairo image surface. The document is parsed from memory with no
// base file, so nothing outside it is ever fetched.

#include "rk-hud/svg_icon.h"

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include <bit>
#include <memory>
#include <string>

#include "rk-hud/hud_math.h"

namespace rk::hud {
namespace {

constexpr double kMaxIconWidth = 536'870'911;  // 0x1FFFFFFF
// Cairo's image surfaces hold at most this many pixels a side.
constexpr double kMaxSurfaceSide = 32767;

static_assert(std::endian::native == std::endian::little, "cairo pixel order below");

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

std::string tinted(std::string_view svg, std::uint32_t rgb) {
  const std::string colour =
      fmt::format("#{:02x}{:02x}{:02x}", red_of(rgb), green_of(rgb), blue_of(rgb));
  constexpr std::string_view kCurrent = "currentColor";
  std::string out;
  out.reserve(svg.size());
  for (std::size_t at = 0;;) {
    const std::size_t hit = svg.find(kCurrent, at);
    out.append(svg.substr(at, hit - at));
    if (hit == std::string_view::npos) break;
    out += colour;
    at = hit + kCurrent.size();
  }
  return out;
}

// The document's size in pixels: its width and height, else its viewBox.
std::optional<std::pair<double, double>> document_size(RsvgHandle* handle) {
  double w = 0, h = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) return std::pair{w, h};
  gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
  RsvgLength lw{}, lh{};
  RsvgRectangle box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
  if (!has_box) return std::nullopt;
  return std::pair{box.width, box.height};
}

}  // namespace

std::optional<HudBitmap> rasterize_svg_icon(std::string_view svg, std::uint32_t height_px,
                                            std::uint32_t rgb) {
  const std::string document = tinted(svg, rgb);
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, Unref> handle(rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(document.data()), document.size(), &error));
  if (error) g_error_free(error);
  if (!handle) return std::nullopt;
  rsvg_handle_set_dpi(handle.get(), 96.0);

  const auto size = document_size(handle.get());
  if (!size || !(size->first > 0) || !(size->second > 0)) return std::nullopt;
  const auto [w, h] = *size;
  const double target_h = std::max<std::uint32_t>(1, height_px);
  const double s = target_h / h;
  const double target_w = std::max(1.0, std::round(w * s));
  if (target_w > kMaxIconWidth) return std::nullopt;
  // What cairo cannot hold is no icon either.
  if (target_w > kMaxSurfaceSide || target_h > kMaxSurfaceSide) return std::nullopt;

  HudBitmap icon = HudBitmap::transparent(std::uint32_t(target_w), std::uint32_t(target_h));
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(icon.pixels.data(), CAIRO_FORMAT_ARGB32, int(icon.width),
                                          int(icon.height), int(icon.width) * 4);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, s, s);
  const RsvgRectangle viewport{0, 0, w, h};
  error = nullptr;
  const bool rendered = rsvg_handle_render_document(handle.get(), cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  if (!rendered) return std::nullopt;

  // Cairo's premultiplied B, G, R, A words become straight R, G, B, A.
  for (std::size_t i = 0; i < icon.pixels.size(); i += 4) {
    std::uint8_t* p = icon.pixels.data() + i;
    std::swap(p[0], p[2]);
    const std::uint32_t a = p[3];
    if (a == 255) continue;
    for (int k = 0; k < 3; ++k) p[k] = a == 0 ? 0 : round_byte(p[k] * 255.0 / a);
  }
  return icon;
}

}  // namespace rk::hud
