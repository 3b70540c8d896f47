#include "desktop_scale_linux.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "desktop_scale.h"
#include "env.h"

namespace rk::platform {

namespace {

// 96 dots an inch is 1: the resolution X11 desktops and their toolkits take as unscaled.
constexpr double kUnscaledDpi = 96.0;
// The property is a few kilobytes; this bounds what a hostile one may make us copy.
constexpr long kMostResourceWords = 1L << 20;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// GDK_SCALE's whole number as GTK reads it (white space, a sign, then digits; what follows is
// left alone); none when there is none or it is below 1.
std::optional<double> gdk_window_scale(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at < text.size() && text[at] == '+') ++at;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return kMaxDesktopScale;
  if (error != std::errc() || value < 1) return std::nullopt;
  return double(value);
}

// Xft.dpi of the resources, looked up as Xft looks it up (the resource database's rules, so
// "*dpi" counts too), and read as a number at the start of the value; none when it is not a
// number above 0.
std::optional<double> xft_dpi(std::string_view resources) {
  XrmInitialize();
  const std::string text(resources);
  XrmDatabase database = XrmGetStringDatabase(text.c_str());
  if (!database) return std::nullopt;
  std::optional<double> dpi;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    const char* begin = value.addr;
    const char* end = begin + strnlen(begin, value.size);
    while (begin < end && is_space(*begin)) ++begin;
    double number = 0;
    const auto [rest, error] = std::from_chars(begin, end, number);
    if (error == std::errc() && std::isfinite(number) && number > 0) dpi = number;
  }
  XrmDestroyDatabase(database);
  return dpi;
}

std::optional<std::string> root_resources(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, RootWindow(display, 0), XA_RESOURCE_MANAGER, 0,
                                        kMostResourceWords, False, XA_STRING, &type, &format,
                                        &items, &after, &data);
  std::optional<std::string> text;
  if (status == Success && data && type == XA_STRING && format == 8) {
    text.emplace(reinterpret_cast<const char*>(data), items);
  }
  if (data) XFree(data);
  return text;
}

}  // namespace

float desktop_scale_from(std::optional<std::string_view> gdk_scale,
                         std::optional<std::string_view> resources) {
  std::optional<double> scale = gdk_scale ? gdk_window_scale(*gdk_scale) : std::nullopt;
  if (!scale && resources) {
    if (const auto dpi = xft_dpi(*resources)) {
      // Divided first: a dpi near the double's limit stays finite.
      const double quarters = std::min(*dpi / kUnscaledDpi, double(kMaxDesktopScale)) * 4.0;
      scale = std::round(quarters) / 4.0;
    }
  }
  return float(std::clamp(scale.value_or(1.0), double(kMinDesktopScale), double(kMaxDesktopScale)));
}

float read_desktop_scale(Display* display) {
  const std::optional<std::string> gdk_scale = env_value("GDK_SCALE");
  const std::optional<std::string> resources =
      display ? root_resources(display) : std::optional<std::string>();
  return desktop_scale_from(gdk_scale, resources);
}

void watch_desktop_scale(Display* display) {
  if (!display) return;
  const ::Window root = RootWindow(display, 0);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, root, &attributes) &&
      (attributes.your_event_mask & PropertyChangeMask) == 0) {
    // Added to what this connection already hears of the root window (SDL's own choice).
    XSelectInput(display, root, attributes.your_event_mask | PropertyChangeMask);
  }
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

Display* desktop_scale_announcement(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg) return nullptr;
  const SDL_SysWMmsg& message = *event.syswm.msg;
  if (message.subsystem != SDL_SYSWM_X11) return nullptr;
  const XEvent& x = message.msg.x11.event;
  if (x.type != PropertyNotify || x.xproperty.atom != XA_RESOURCE_MANAGER) return nullptr;
  Display* display = x.xproperty.display;
  if (!display || x.xproperty.window != RootWindow(display, 0)) return nullptr;
  return display;
}

}  // namespace rk::platform
