/*
 * Reads windows of an X11 display through Xlib. capture_x11_window turns the pixels of a shown
 * window into RGBA8, and DisplayClient adds listing, icons, focus and close requests over the one
 * connection its State owns. connect must come first: it opens that connection, replaces the Xlib
 * error handler and looks up the atoms the property readers use. Windows belong to other programs
 * and can vanish between two requests, so lookups report a missing window as an empty result or an
 * error text.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "window_capture.h"
#include "x11_capture_linux.h"

namespace rk::platform {

std::expected<WindowCapture, std::string> capture_x11_window(Display* display, Window window,
                                                             std::optional<CaptureArea> area) {
  // Waits until the server has handled the requests already sent on this connection, so drawing
  // they asked for is done before the pixels are read.
  XSync(display, False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) {
    return std::unexpected("XGetWindowAttributes failed");
  }
  if (attributes.map_state != IsViewable)
    return std::unexpected("capture: the window is not shown");
  CaptureArea at_most{0, 0, attributes.width, attributes.height};
  if (area) {
    // The position is clamped first because the room left for the size depends on it: x 150 and
    // width 100 in a window 200 wide give x 150 and width 50.
    at_most.x = std::clamp(area->x, 0, attributes.width);
    at_most.y = std::clamp(area->y, 0, attributes.height);
    at_most.width = std::clamp(area->width, 0, attributes.width - at_most.x);
    at_most.height = std::clamp(area->height, 0, attributes.height - at_most.y);
  }
  // A rectangle starting at or past the right or bottom edge has been clamped to an empty one; a
  // requested size of zero ends here too.
  if (at_most.width == 0 || at_most.height == 0) {
    return std::unexpected("capture: the rectangle lies outside the window");
  }
  // The image is allocated by Xlib and must be released with XDestroyImage once the pixels are
  // copied.
  XImage* image = XGetImage(display, window, at_most.x, at_most.y, at_most.width, at_most.height,
                            AllPlanes, ZPixmap);
  if (!image) return std::unexpected("XGetImage failed");
  WindowCapture capture{at_most.width, at_most.height, {}};
  auto& rgba = capture.rgba;
  rgba.resize(static_cast<std::size_t>(at_most.width) * at_most.height * 4);
  // Shifts the masked bits down by the mask's trailing zeros: pixel 0x336699 with mask 0xFF0000
  // gives 0x33. The mask must not be zero, for which __builtin_ctzl is undefined.
  auto channel = [&](unsigned long pixel, unsigned long mask) {
    return static_cast<std::uint8_t>((pixel & mask) >> __builtin_ctzl(mask));
  };
  std::size_t at = 0;
  for (int y = 0; y < at_most.height; ++y) {
    for (int x = 0; x < at_most.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      rgba[at++] = channel(pixel, image->red_mask);
      rgba[at++] = channel(pixel, image->green_mask);
      rgba[at++] = channel(pixel, image->blue_mask);
      // The picture is always opaque; whatever the pixel holds outside the three colour masks is
      // ignored.
      rgba[at++] = 255;
    }
  }
  XDestroyImage(image);
  return capture;
}

namespace {

// Requests about a window that vanished meanwhile fail with BadWindow; they answer nothing
// instead of ending the program.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A window property of the given type and format, as bytes; none when absent or of another
// type.
std::optional<std::string> read_property(Display* display, Window window, Atom property, Atom type,
                                         int format, long length) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // length counts 32-bit units whatever the format is; a longer value is cut there, and the
  // remainder reported in after is not fetched.
  if (XGetWindowProperty(display, window, property, 0, length, False, type, &actual_type,
                         &actual_format, &count, &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<std::string> bytes;
  // A property stored under another type still answers Success, so type and format are compared
  // before the data is used.
  if (actual_type == type && actual_format == format) {
    // Xlib hands 32-bit items as longs.
    const std::size_t item = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    bytes.emplace(reinterpret_cast<char*>(data), count * item);
  }
  // The data was copied above, and it has to be freed on a type mismatch as well.
  XFree(data);
  return bytes;
}

std::optional<std::string> text_property(Display* display, Window window, Atom property,
                                         Atom type) {
  // 4096 units of 32 bits let through up to 16384 bytes of text.
  return read_property(display, window, property, type, 8, 4096);
}

std::optional<std::int64_t> pid_property(Display* display, Window window, Atom property) {
  const auto bytes = read_property(display, window, property, XA_CARDINAL, 32, 1);
  // An empty property has no item to copy, so the size must be that of exactly one.
  if (!bytes || bytes->size() != sizeof(long)) return std::nullopt;
  long pid = 0;
  std::memcpy(&pid, bytes->data(), sizeof pid);
  return static_cast<std::int64_t>(pid);
}

// The pictures of an _NET_WM_ICON value: width, height, then width x height ARGB pixels, each
// item a 32-bit number (held in a long by Xlib), one picture after another. The largest one.
std::optional<WindowCapture> largest_icon(const std::string& bytes) {
  const std::size_t items = bytes.size() / sizeof(long);
  const auto item = [&](std::size_t i) {
    long value = 0;
    std::memcpy(&value, bytes.data() + i * sizeof(long), sizeof value);
    // Only the low 32 bits of the long carry the item; the cast drops any sign extension above
    // them.
    return static_cast<std::uint32_t>(value);
  };
  std::optional<WindowCapture> largest;
  // at stands on a picture's width. A 16 x 16 picture moves it on by 2 + 256 items, to the width
  // of the next one.
  for (std::size_t at = 0; at + 2 <= items;) {
    const std::uint64_t width = item(at), height = item(at + 1);
    // The product of two 32-bit sides fits in 64 bits, so this bound holds for absurd sizes too.
    // It also stops at a picture cut off by the read limit, keeping the largest one found before
    // it.
    if (width == 0 || height == 0 || width * height > items - at - 2) break;
    if (!largest || width * height > std::uint64_t(largest->width) * largest->height) {
      WindowCapture picture{int(width), int(height), {}};
      picture.rgba.reserve(width * height * 4);
      for (std::uint64_t i = 0; i < width * height; ++i) {
        const std::uint32_t argb = item(at + 2 + i);
        // Reorders ARGB to RGBA: 0x80FF4020 becomes FF 40 20 80.
        for (int shift : {16, 8, 0, 24}) picture.rgba.push_back(std::uint8_t(argb >> shift));
      }
      largest = std::move(picture);
    }
    at += 2 + width * height;
  }
  return largest;
}

}  // namespace

// Owns the server connection and the atoms looked up on it. display stays null when opening fails,
// which the destructor allows for.
struct DisplayClient::State {
  Display* display = nullptr;
  Atom net_wm_name = None;
  Atom utf8_string = None;
  Atom net_wm_pid = None;
  Atom net_wm_icon = None;

  ~State() {
    if (display) XCloseDisplay(display);
  }

  std::optional<DisplayWindow> describe(Window window) const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    DisplayWindow described;
    described.id = window;
    described.viewable = attributes.map_state == IsViewable;
    described.width = static_cast<std::uint32_t>(attributes.width);
    described.height = static_cast<std::uint32_t>(attributes.height);
    Window child = None;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's own origin is translated to root coordinates.
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    described.x = x;
    described.y = y;
    if (auto title = text_property(display, window, net_wm_name, utf8_string)) {
      described.title = std::move(*title);
    } else if (auto name = text_property(display, window, XA_WM_NAME, XA_STRING)) {
      described.title = std::move(*name);
    }
    described.pid = pid_property(display, window, net_wm_pid);
    return described;
  }

  // Appends each described window before its descendants. Calls run at depths 0 to 2, so windows
  // up to three levels below the starting one are reached; one with neither title nor process id
  // is left out, but its children are still searched.
  void collect(Window parent, int depth, std::vector<DisplayWindow>& out) const {
    Window root = None, parent_of = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parent_of, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
      if (auto described = describe(children[i])) {
        if (!described->title.empty() || described->pid) out.push_back(std::move(*described));
      }
      // A window manager's frame holds the program's window one level down.
      if (depth < 2) collect(children[i], depth + 1, out);
    }
    // Xlib allocated the list of children, so it is released here after the recursion.
    if (children) XFree(children);
  }
};

// The special members are defined here because State is incomplete in the header, and unique_ptr
// needs the full type to destroy it.
DisplayClient::DisplayClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
DisplayClient::DisplayClient(DisplayClient&&) noexcept = default;
DisplayClient& DisplayClient::operator=(DisplayClient&&) noexcept = default;
DisplayClient::~DisplayClient() = default;

std::expected<DisplayClient, std::string> DisplayClient::connect(const std::string& display_name) {
  auto state = std::make_unique<State>();
  // A null name makes Xlib take the display from $DISPLAY.
  state->display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!state->display) {
    return std::unexpected(fmt::format("XOpenDisplay({}): cannot connect", display_name));
  }
  // The handler applies to the whole process, other Xlib connections included. Without it, Xlib's
  // default handler would end the program at the first request about a vanished window.
  XSetErrorHandler(ignore_x_error);
  // False has the server create an atom that does not exist yet, so the lookup does not depend on
  // another program having used the name.
  state->net_wm_name = XInternAtom(state->display, "_NET_WM_NAME", False);
  state->utf8_string = XInternAtom(state->display, "UTF8_STRING", False);
  state->net_wm_pid = XInternAtom(state->display, "_NET_WM_PID", False);
  state->net_wm_icon = XInternAtom(state->display, "_NET_WM_ICON", False);
  return DisplayClient(std::move(state));
}

std::vector<DisplayWindow> DisplayClient::windows() const {
  std::vector<DisplayWindow> out;
  state_->collect(DefaultRootWindow(state_->display), 0, out);
  return out;
}

std::optional<DisplayWindow> DisplayClient::window(std::uint64_t id) const {
  return state_->describe(static_cast<Window>(id));
}

std::expected<WindowCapture, std::string> DisplayClient::capture(std::uint64_t id) const {
  return capture_x11_window(state_->display, static_cast<Window>(id));
}

std::expected<WindowCapture, std::string> DisplayClient::capture(std::uint64_t id, std::int32_t x,
                                                                 std::int32_t y,
                                                                 std::uint32_t width,
                                                                 std::uint32_t height) const {
  // Limits the size before the conversion to int, where a huge value could turn negative:
  // 4000000000 becomes 65536 and is then clamped to the window.
  const auto side = [](std::uint32_t n) { return int(std::min<std::uint32_t>(n, 1u << 16)); };
  return capture_x11_window(state_->display, static_cast<Window>(id),
                            CaptureArea{x, y, side(width), side(height)});
}

bool DisplayClient::ask_to_close(std::uint64_t id) const {
  Display* display = state_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(id);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window. The result
  // tells only whether the request could be encoded, not whether the window will close.
  const bool sent = XSendEvent(display, static_cast<Window>(id), False, NoEventMask, &event) != 0;
  // Sends the buffered request now; otherwise it could wait until a later call on this connection.
  XFlush(display);
  return sent;
}

std::optional<std::uint64_t> DisplayClient::input_focus() const {
  Window focus = None;
  int revert_to = 0;
  XGetInputFocus(state_->display, &focus, &revert_to);
  // PointerRoot is a special value meaning that the focus follows the pointer, not the id of a
  // window.
  if (focus == None || focus == PointerRoot) return std::nullopt;
  return static_cast<std::uint64_t>(focus);
}

std::optional<WindowCapture> DisplayClient::icon(std::uint64_t id) const {
  // Room for a few pictures up to 512 x 512.
  const auto bytes = read_property(state_->display, static_cast<Window>(id), state_->net_wm_icon,
                                   XA_CARDINAL, 32, 4 * (512 * 512 + 2));
  if (!bytes) return std::nullopt;
  return largest_icon(*bytes);
}

}  // namespace rk::platform
