/*
 * Plays the source side of an XDND drag over its own X connection, with no pointer involved.
 * drop_files claims the drag selection, sends enter and position, and then lets the target's
 * replies drive the loop: an accepting status triggers the drop message, a selection request is
 * served the URI list, and the finished message ends the call. A single deadline covers these
 * waits, and Connection releases the window and display on each return path.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fmt/format.h>
#include <poll.h>


#include "file_uri.h"
#include "window_drop.h"

namespace rk::platform {

namespace {

constexpr long kXdndVersion = 5;

struct Connection {
  Display* display = nullptr;
  Window source = None;
  // The window goes first because destroying it needs the connection still open.
  ~Connection() {
    if (!display) return;
    if (source != None) XDestroyWindow(display, source);
    XCloseDisplay(display);
  }
};

// Waits for the next event on the connection until `deadline`; false when it passed.
bool wait_for_event(Display* display, std::chrono::steady_clock::time_point deadline) {
  // XPending comes before poll because events may already sit in Xlib's queue while the socket is
  // silent. The loop checks again after poll, which can also wake for a signal or for data that
  // completes no event.
  while (XPending(display) == 0) {
    // The cast truncates, so 0.4 ms left counts as 0 and ends the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    ::poll(&connection, 1, static_cast<int>(left.count()));
  }
  return true;
}

}  // namespace

std::expected<void, std::string> drop_files(const std::string& display_name, std::uint64_t window,
                                            const std::vector<std::filesystem::path>& files,
                                            std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  Connection connection;
  connection.display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  Display* display = connection.display;
  if (!display)
    return std::unexpected(fmt::format("XOpenDisplay({}): cannot connect", display_name));
  const Window target = static_cast<Window>(window);
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, target, &attributes)) {
    return std::unexpected("drop: no such window");
  }

  auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
  const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"),
             status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
             leave = atom("XdndLeave"), selection = atom("XdndSelection"),
             copy = atom("XdndActionCopy"), uri_list = atom("text/uri-list");

  // The drag source: a window of our own that never shows and owns the drag's selection.
  connection.source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const Window source = connection.source;
  // Ownership is taken before the first message, since the target may request the data as soon as
  // it learns of the drag.
  XSetSelectionOwner(display, selection, source, CurrentTime);
  std::string list;
  for (const auto& file : files) list += file_uri(file) + "\r\n";

  auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
  };

  int x = 0, y = 0;
  Window child = None;
  // XDND positions are in root coordinates: an 800x600 window at (100, 50) gives (500, 350).
  XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &x, &y,
                        &child);
  // The version sits in the top byte, 5 << 24 being 0x05000000. Bit 0 stays clear, meaning the
  // offered types fit in this message.
  send(enter, kXdndVersion << 24, static_cast<long>(uri_list), 0, 0);
  // Packs x above y, so (500, 350) becomes 32768350. The mask stops a negative y from overwriting
  // the x half.
  send(position, 0, (static_cast<long>(x) << 16) | (y & 0xFFFF), CurrentTime,
       static_cast<long>(copy));

  bool dropped = false;
  while (wait_for_event(display, deadline)) {
    XEvent event;
    XNextEvent(display, &event);
    // Once dropped is set, later status messages are ignored, so the drop is sent only once.
    if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
      // Bit 0 of the status tells whether the target would accept the drop.
      if (!(event.xclient.data.l[1] & 1)) {
        send(leave, 0, 0, 0, 0);
        return std::unexpected("drop: the window does not take files");
      }
      send(drop, 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
      return {};
    } else if (event.type == SelectionRequest) {
      // The window asks for the dragged data: the URI list, when that is what it asks for.
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent answer{};
      answer.xselection.type = SelectionNotify;
      answer.xselection.display = display;
      answer.xselection.requestor = request.requestor;
      answer.xselection.selection = request.selection;
      answer.xselection.target = request.target;
      answer.xselection.time = request.time;
      // None means refusal. The answer is sent either way, so a requestor asking for another type
      // isn't left waiting.
      answer.xselection.property = None;
      if (request.target == uri_list && request.property != None) {
        XChangeProperty(display, request.requestor, request.property, uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
        answer.xselection.property = request.property;
      }
      XSendEvent(display, request.requestor, False, NoEventMask, &answer);
      XFlush(display);
    }
  }
  return std::unexpected(dropped ? "drop: the window did not finish the drop"
                                 : "drop: the window did not answer");
}

}  // namespace rk::platform
