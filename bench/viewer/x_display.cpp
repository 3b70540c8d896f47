/*
 * Starts a private Xvfb and drives it over one Xlib connection, through which the harness both
 * reads pixels and sends keys. Starting forks the server, waits for it to report its display
 * number, connects, and checks for the shared-memory and XTEST extensions. After that the caller
 * finds the viewer's window, focuses it, then sends keys and grabs frames. The calls share one
 * State, which owns the server process, the connection and a shared-memory image that grabs of the
 * same size reuse.
 */
#include "x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace rk::bench {

namespace {

// Windows come and go while the harness looks at them: a request on a window that has just
// gone is expected, not fatal.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

struct XDisplay::State {
  // Stays at or below 0 unless fork succeeded, and the destructor signals only positive ids, since
  // kill with 0 would hit the harness's own process group.
  pid_t server = -1;
  std::string name;
  Display* display = nullptr;
  int screen_width = 0, screen_height = 0;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};

  // The server detaches first, while the connection is open. The segment's address is read from
  // shm, so it outlives the XImage destroyed before it.
  void drop_image() {
    if (!image) return;
    XShmDetach(display, &shm);
    XDestroyImage(image);
    shmdt(shm.shmaddr);
    image = nullptr;
  }
  bool ensure_image(int width, int height) {
    if (image && image->width == width && image->height == height) return true;
    drop_image();
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    image = XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &shm, width, height);
    if (!image) return false;
    shm.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(display, &shm);
    // Waits until the server has handled the attach, so that the segment is not marked for removal
    // before then.
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);  // freed once both sides have let go
    return true;
  }
  ~State() {
    // The connection closes before the server is stopped, because Xlib ends the whole process when
    // it finds its server gone.
    if (display) {
      drop_image();
      XCloseDisplay(display);
    }
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }
};

XDisplay::XDisplay(std::unique_ptr<State> state) : state_(std::move(state)) {}
XDisplay::XDisplay(XDisplay&&) noexcept = default;
XDisplay& XDisplay::operator=(XDisplay&&) noexcept = default;
XDisplay::~XDisplay() = default;

// Each early return destroys the state, which closes any open connection and ends any server
// already started.
std::expected<XDisplay, std::string> XDisplay::start(int width, int height) {
  auto state = std::make_unique<State>();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::unexpected("pipe failed");
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(pipe_fds[1]);
  state->server = fork();
  if (state->server == 0) {
    close(pipe_fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-noreset", "+extension", "XTEST", nullptr);
    // Reached only if Xvfb could not be run; _exit skips the exit handlers and buffers copied from
    // the parent.
    _exit(127);
  }
  // With the parent's write end closed, a server that dies early gives end of file and an empty
  // number; otherwise the read below would block forever.
  close(pipe_fds[1]);
  std::string number;
  char c;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  if (number.empty()) return std::unexpected("Xvfb did not start (is the xvfb package installed?)");
  state->name = ":" + number;
  state->display = XOpenDisplay(state->name.c_str());
  if (!state->display) return std::unexpected("cannot open display " + state->name);
  XSetErrorHandler(ignore_x_errors);
  int event_base, error_base, major, minor;
  if (!XShmQueryExtension(state->display)) return std::unexpected("the server has no MIT-SHM");
  if (!XTestQueryExtension(state->display, &event_base, &error_base, &major, &minor)) {
    return std::unexpected("the server has no XTEST");
  }
  state->screen_width = width;
  state->screen_height = height;
  return XDisplay(std::move(state));
}

const std::string& XDisplay::name() const { return state_->name; }

std::optional<ViewerWindow> XDisplay::find_viewer_window() {
  Display* d = state_->display;
  Window root_return, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) {
    return std::nullopt;
  }
  std::optional<ViewerWindow> best;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a)) continue;
    if (a.map_state != IsViewable || a.c_class != InputOutput) continue;
    if (a.width < 64 || a.height < 64) continue;
    // Of windows equal in area, the first listed is kept.
    if (!best || a.width * a.height > best->width * best->height) {
      best = ViewerWindow{children[i], a.x, a.y, a.width, a.height};
    }
  }
  if (children) XFree(children);
  return best;
}

bool XDisplay::grab(const ViewerWindow& window, Frame& frame) {
  // Clips the window to the screen, as the image is read from the root window. On a 1920-wide
  // screen, a 1280-wide window at x = 1000 yields 920 columns, and one at x = -10 yields 1270.
  const int x = std::max(window.x, 0), y = std::max(window.y, 0);
  const int width = std::min(window.x + window.width, state_->screen_width) - x;
  const int height = std::min(window.y + window.height, state_->screen_height) - y;
  if (width <= 0 || height <= 0 || !state_->ensure_image(width, height)) return false;
  if (!XShmGetImage(state_->display, DefaultRootWindow(state_->display), state_->image, x, y,
                    AllPlanes)) {
    return false;
  }
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(std::size_t(width) * height);
  const XImage* image = state_->image;
  // Copied row by row, since the image's rows may be padded while the frame's are packed.
  for (int row = 0; row < height; ++row) {
    std::memcpy(&frame.pixels[std::size_t(row) * width], image->data + row * image->bytes_per_line,
                std::size_t(width) * 4);
  }
  return true;
}

void XDisplay::focus(const ViewerWindow& window) {
  Display* d = state_->display;
  XTestFakeMotionEvent(d, DefaultScreen(d), window.x + window.width / 2,
                       window.y + window.height / 2, CurrentTime);
  XSetInputFocus(d, window.id, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
}

void XDisplay::key_down(unsigned long keysym) {
  Display* d = state_->display;
  // Sends a bare keycode without modifiers.
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), True, CurrentTime);
  XFlush(d);
}

void XDisplay::key_up(unsigned long keysym) {
  Display* d = state_->display;
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), False, CurrentTime);
  XFlush(d);
}

void XDisplay::press(unsigned long keysym) {
  key_down(keysym);
  key_up(keysym);
}

void XDisplay::set_key_repeat(int delay_ms, int per_second) {
  // XKB takes an interval, not a rate: 30 per second becomes 33 ms, and 0 is raised to 1, giving
  // 1000 ms.
  XkbSetAutoRepeatRate(state_->display, XkbUseCoreKbd, unsigned(delay_ms),
                       unsigned(1000 / std::max(per_second, 1)));
  XSync(state_->display, False);
}

}  // namespace rk::bench
