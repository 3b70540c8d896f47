/*
 * Plays the manager's side of an X11 clipboard save on its own display connection. The constructor
 * claims the manager selection; serve_one_save then blocks through the exchange: take the request,
 * list the offered targets, have the clipboard's owner convert its text, and only then report
 * completion. Saving needs an open display, so ready() must be true first.
 */
#include "rk-platform/test_clipboard_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace rk::platform::testing {

using Saved = FakeClipboardManager::Saved;

struct FakeClipboardManager::Impl {
  explicit Impl(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, atom("CLIPBOARD_MANAGER"), window_, CurrentTime);
    // The round trip has the server process the claim before the constructor returns, so a client
    // that looks for a manager afterwards can find it.
    XSync(display_, False);
  }
  ~Impl() {
    if (display_) XCloseDisplay(display_);
  }
  std::optional<Saved> serve_one_save() {
    XEvent asked;
    if (!next_event(SelectionRequest, asked)) return std::nullopt;
    const XSelectionRequestEvent request = asked.xselectionrequest;
    if (request.target != atom("SAVE_TARGETS")) return std::nullopt;
    Saved saved;
    for (const Atom target : property_atoms(request.requestor, request.property)) {
      char* name = XGetAtomName(display_, target);
      saved.offered.emplace_back(name);
      XFree(name);
    }
    // The owner answers by writing the text to SAVED on our window and sending SelectionNotify, so
    // the property is read only after that event. A refusal sends the same event and leaves the
    // text empty.
    XConvertSelection(display_, atom("CLIPBOARD"), atom("UTF8_STRING"), atom("SAVED"), window_,
                      CurrentTime);
    XEvent converted;
    if (!next_event(SelectionNotify, converted)) return std::nullopt;
    saved.text = property_text(window_, atom("SAVED"));

    XSelectionEvent done{};
    done.type = SelectionNotify;
    done.requestor = request.requestor;
    done.selection = request.selection;
    done.target = request.target;
    done.property = request.property;
    done.time = request.time;
    // Sent last, because the requestor may exit once told the save is done, taking the clipboard
    // text with it.
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&done));
    XFlush(display_);
    return saved;
  }

  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // Drops events of other types while waiting. Each poll lasts at most a second, so the one-minute
  // deadline is checked again even when the connection stays silent.
  bool next_event(int type, XEvent& event) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XNextEvent(display_, &event);
        if (event.type == type) return true;
      }
      pollfd polled = {ConnectionNumber(display_), POLLIN, 0};
      ::poll(&polled, 1, 1000);
    }
    return false;
  }

  std::vector<Atom> property_atoms(Window window, Atom property) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window, property, 0, 1024, False, XA_ATOM, &type, &format, &count,
                       &left, &data);
    std::vector<Atom> atoms;
    // Xlib returns format 32 items as C longs, the size of Atom, even where a long has 64 bits.
    if (data && format == 32) {
      const auto* list = reinterpret_cast<const Atom*>(data);
      atoms.assign(list, list + count);
    }
    if (data) XFree(data);
    return atoms;
  }

  std::string property_text(Window window, Atom property) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 4 MiB is read; True deletes the property once it
    // has been read to its end.
    XGetWindowProperty(display_, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                       &format, &count, &left, &data);
    std::string text = data && format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
    if (data) XFree(data);
    return text;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
};

FakeClipboardManager::FakeClipboardManager(const std::string& display_name)
    : impl_(std::make_unique<Impl>(display_name)) {}
FakeClipboardManager::~FakeClipboardManager() = default;
bool FakeClipboardManager::ready() const { return impl_->display_ != nullptr; }
std::optional<Saved> FakeClipboardManager::serve_one_save() { return impl_->serve_one_save(); }

}  // namespace rk::platform::testing
