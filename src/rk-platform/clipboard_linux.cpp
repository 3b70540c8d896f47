/*
 * Owns the X CLIPBOARD selection on a thread of its own and answers paste requests from it.
 * Clipboard::open sets up the connection and then leaves it to that thread until the destructor
 * has joined it, so the copy calls never touch Xlib: they queue a request under a mutex, wake the
 * thread through an eventfd and wait for its reply. The thread alternates between X events, queued
 * copies and stalled transfers, sleeping in poll when there is nothing to do. Small answers are
 * written at once; larger ones become a Transfer that moves on whenever the requestor deletes the
 * property.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "channel.h"
#include "clipboard.h"
#include "clipboard_formats.h"
#include "thread.h"

namespace rk::platform {

namespace fs = std::filesystem;

namespace {

using Answer = std::expected<void, std::string>;
using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using SteadyTime = std::chrono::steady_clock::time_point;

// What was copied: a picture or a text, each with its file when it has one.
struct Content {
  // The size and pixels count only when text is not set; text is what tells the two kinds of copy
  // apart.
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::optional<fs::path> file;
  std::optional<std::string> text;
};

// Carries its own reply channel, so each waiting caller gets the result of its own copy.
struct CopyRequest {
  Content content;
  Sender<Answer> reply;
};

// An answer that goes in pieces (INCR): each time the requestor deletes the property, the next
// piece is written; an empty piece ends it.
struct Transfer {
  // The window and property together identify a transfer; put_answer drops an older one with the
  // same pair before it adds another.
  Window requestor = 0;
  Atom property = 0;
  Atom type = 0;
  // Shared with the cache of made forms, so the bytes outlive a new copy that clears the cache.
  Bytes bytes;
  std::size_t offset = 0;
  // Moved forward with each piece, so it limits the wait for one piece and not the whole transfer.
  SteadyTime deadline;
};

// Xlib reports protocol errors through one handler for the whole process. Errors on the
// clipboard's own connections are expected (a requestor window destroyed while it is being
// answered) and are ignored; every other connection's errors go to the handler that was there
// before.
std::mutex g_quiet_mutex;
std::vector<Display*> g_quiet_displays;  // guarded by g_quiet_mutex
XErrorHandler g_previous_handler = nullptr;

// The lock ends before the earlier handler is called, so foreign code never runs while
// g_quiet_mutex is held.
int on_x_error(Display* display, XErrorEvent* error) {
  {
    std::lock_guard lock(g_quiet_mutex);
    if (std::ranges::find(g_quiet_displays, display) != g_quiet_displays.end()) return 0;
  }
  return g_previous_handler ? g_previous_handler(display, error) : 0;
}

void quiet_errors_of(Display* display) {
  std::lock_guard lock(g_quiet_mutex);
  // The handler is installed once for the process; later connections only join the list.
  if (!g_previous_handler) g_previous_handler = XSetErrorHandler(&on_x_error);
  g_quiet_displays.push_back(display);
}

// A later Display could be allocated at the same address, and its errors would be swallowed if the
// old entry stayed.
void report_errors_of(Display* display) {
  std::lock_guard lock(g_quiet_mutex);
  std::erase(g_quiet_displays, display);
}

// Indexes both kAtomNames and State::atoms, so a new entry must take the same place in the name
// table, and kAtomCount must stay last.
enum AtomIndex {
  kClipboard,
  kTargets,
  kTimestamp,
  kIncr,
  kUtf8String,
  kText,
  kTextPlainUtf8,
  kImagePng,
  kImageBmp,
  kUriList,
  kGnomeCopiedFiles,
  kTimeProperty,
  kClipboardManager,
  kSaveTargets,
  kSaveProperty,
  kAtomCount,
};

constexpr const char* kAtomNames[kAtomCount] = {
    "CLIPBOARD",
    "TARGETS",
    "TIMESTAMP",
    "INCR",
    "UTF8_STRING",
    "TEXT",
    "text/plain;charset=utf-8",
    "image/png",
    "image/bmp",
    "text/uri-list",
    "x-special/gnome-copied-files",
    "RK_CLIPBOARD_TIME",
    "CLIPBOARD_MANAGER",
    "SAVE_TARGETS",
    "RK_CLIPBOARD_SAVE",
};

// A copied file as its URI names it: absolute (as it stands when the folder can't be known).
std::optional<fs::path> absolute_file(const std::optional<fs::path>& file) {
  // Resolved during the copy call, against the folder that is current then: "a.jpg" copied in
  // /photos stays /photos/a.jpg even if the process changes folder before someone pastes.
  if (!file) return std::nullopt;
  std::error_code error;
  fs::path absolute = fs::absolute(*file, error);
  return error ? *file : absolute;
}

}  // namespace

// What the caller's side and the clipboard thread share. It lives on the heap because the thread
// keeps a raw pointer to it, which must stay valid when the Clipboard object is moved.
struct Clipboard::State {
  ClipboardOptions options;
  Display* display = nullptr;
  Window window = 0;
  Atom atoms[kAtomCount] = {};
  // Both the largest answer written in one go and the size of an INCR piece; open keeps it between
  // 1 and what a request can hold.
  std::size_t piece = 0;
  int wake_fd = -1;
  std::optional<Thread> thread;

  // Covers only the queue and the stop flag. It is not held during X calls, so a slow server does
  // not block a caller at the lock.
  std::mutex mutex;
  std::deque<CopyRequest> requests;  // guarded by mutex
  bool stopping = false;             // guarded by mutex

  // The clipboard thread's own.
  std::optional<Content> owned;
  // Server time, not the local clock, because it is compared with the times in paste requests.
  Time owned_since = 0;
  // Keyed by target, and cleared whenever owned changes, since the same target then means other
  // bytes.
  std::map<Atom, Bytes> made;
  std::vector<Transfer> transfers;

  // The thread must end first: it uses the connection and the eventfd until its hand-over is over.
  // The checks let a half-built State from a failed open be destroyed too.
  ~State() {
    if (thread) {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      // Without this the thread could sleep in poll with no time limit and the join would not
      // return.
      wake();
      thread->join();
    }
    if (display) {
      if (window) XDestroyWindow(display, window);
      report_errors_of(display);
      XCloseDisplay(display);
    }
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // The eventfd adds up its writes, so several wakes before the thread reads become one; the
  // thread then takes the whole queue.
  void wake() const {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }

  Atom atom(AtomIndex index) const { return atoms[index]; }

  // Gives the forms in the order TARGETS lists them, and none when nothing is owned. It also
  // decides which targets bytes_for may be asked for.
  std::vector<Atom> offered() const {
    std::vector<Atom> targets;
    if (!owned) return targets;
    if (owned->text) {
      targets = {atom(kUtf8String), atom(kText), atom(kTextPlainUtf8)};
      if (owned->file) targets.push_back(atom(kUriList));
    } else {
      targets = {atom(kImagePng), atom(kImageBmp)};
      if (owned->file) targets.insert(targets.end(), {atom(kUriList), atom(kGnomeCopiedFiles)});
    }
    return targets;
  }

  // The bytes of one offered form, made on first use; none when it can't be made.
  Bytes bytes_for(Atom target) {
    if (auto found = made.find(target); found != made.end()) return found->second;
    const auto of_text = [](const std::string& text) {
      return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
    };
    Bytes bytes;
    // Needs a held copy and a target from offered(): that is what makes the file present where it
    // is dereferenced below.
    const Content& c = *owned;
    if (target == atom(kUriList)) {
      bytes = of_text(uri_list(*c.file));
    } else if (c.text) {
      bytes = of_text(*c.text);
    } else if (target == atom(kImagePng)) {
      auto png = png_file(c.width, c.height, c.rgba);
      // A failure is not cached, so the next request for the PNG tries again.
      if (!png) return nullptr;
      bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*png));
    } else if (target == atom(kImageBmp)) {
      bytes =
          std::make_shared<const std::vector<std::uint8_t>>(bmp_file(c.width, c.height, c.rgba));
    } else {
      // The one offered form left at this point is x-special/gnome-copied-files.
      bytes = of_text(gnome_copied_files(*c.file));
    }
    made[target] = bytes;
    return bytes;
  }

  // A timestamp from the server: the time of a property change on our own window.
  Time server_time() {
    // Appending zero bytes leaves the property as it was, but the server still reports a change,
    // and that event carries its current time.
    XChangeProperty(display, window, atom(kTimeProperty), XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    // Sends the buffered requests and blocks until the matching event comes. Other events stay in
    // Xlib's queue for the main loop.
    XIfEvent(
        display, &event,
        [](Display*, XEvent* e, XPointer self) -> Bool {
          const auto* state = reinterpret_cast<const State*>(self);
          return e->type == PropertyNotify && e->xproperty.window == state->window &&
                 e->xproperty.atom == state->atom(kTimeProperty);
        },
        reinterpret_cast<XPointer>(this));
    return event.xproperty.time;
  }

  void take_ownership(CopyRequest& request) {
    const Time now = server_time();
    XSetSelectionOwner(display, atom(kClipboard), window, now);
    // XSetSelectionOwner reports no result itself, so the server is asked who owns the selection
    // now.
    if (XGetSelectionOwner(display, atom(kClipboard)) != window) {
      request.reply.send(std::unexpected(
          std::string("XSetSelectionOwner: the display server did not give the clipboard over")));
      return;
    }
    // Replaced only after the ownership is confirmed; a refused copy leaves the previous content
    // in place.
    owned = std::move(request.content);
    owned_since = now;
    made.clear();
    request.reply.send({});
  }

  void stop_watching(Window requestor) {
    // One window may be receiving several forms through different properties, so its events are
    // needed until the last of them ends.
    const bool still_used =
        std::ranges::any_of(transfers, [&](const Transfer& t) { return t.requestor == requestor; });
    if (!still_used) XSelectInput(display, requestor, NoEventMask);
  }

  // Writes the answer for target into the requestor's property; false when it is not offered.
  bool put_answer(Window requestor, Atom property, Atom target) {
    if (target == atom(kTargets)) {
      std::vector<Atom> targets = offered();
      // The two targets answered by put_answer itself come first, before the forms of the content.
      targets.insert(targets.begin(), {atom(kTargets), atom(kTimestamp)});
      XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets.data()),
                      static_cast<int>(targets.size()));
      return true;
    }
    if (target == atom(kTimestamp)) {
      // Xlib takes 32-bit property data as an array of long, even where long has 64 bits.
      const long time = static_cast<long>(owned_since);
      XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&time), 1);
      return true;
    }
    if (std::ranges::count(offered(), target) == 0) return false;
    Bytes bytes = bytes_for(target);
    if (!bytes) return false;
    // TEXT leaves the choice of encoding to the owner, so the answer names the real type,
    // UTF8_STRING. For the other forms the type is the target itself.
    const Atom type = target == atom(kText) ? atom(kUtf8String) : target;
    if (bytes->size() <= piece) {
      XChangeProperty(display, requestor, property, type, 8, PropModeReplace, bytes->data(),
                      static_cast<int>(bytes->size()));
      return true;
    }
    // A requestor that asks again with the same property starts over; two transfers on one
    // property would mix their pieces.
    std::erase_if(transfers, [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    // Must come before the INCR property is written, or the deletion that asks for the first piece
    // could be missed. The mask is kept per client, so the requestor's own event selection is
    // unaffected.
    XSelectInput(display, requestor, PropertyChangeMask);
    const long size = static_cast<long>(bytes->size());
    XChangeProperty(display, requestor, property, atom(kIncr), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers.push_back({requestor, property, type, std::move(bytes), 0,
                         std::chrono::steady_clock::now() + options.stalled_transfer});
    return true;
  }

  void answer(const XSelectionRequestEvent& asked) {
    XSelectionEvent notify{};
    notify.type = SelectionNotify;
    notify.display = display;
    notify.requestor = asked.requestor;
    notify.selection = asked.selection;
    notify.target = asked.target;
    notify.time = asked.time;
    // None tells the requestor it was refused; the name is filled in only once the answer has been
    // written.
    notify.property = None;
    // Obsolete requestors name no property: the target's name is used then.
    const Atom property = asked.property == None ? asked.target : asked.property;
    // A request dated before the ownership was meant for an earlier owner: with owned_since 5000,
    // one from 4990 is refused.
    const bool current = asked.time == CurrentTime || asked.time >= owned_since;
    if (asked.selection == atom(kClipboard) && owned && current &&
        put_answer(asked.requestor, property, asked.target)) {
      notify.property = property;
    }
    // Sent for refusals as well, since the requestor is waiting for it, and after the property is
    // written, so the data is there when it looks.
    XSendEvent(display, asked.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
  }

  void next_piece(const XPropertyEvent& changed) {
    // Our own writes to the property are reported here too, as new values, and must not trigger
    // another piece.
    if (changed.state != PropertyDelete) return;
    const auto found = std::ranges::find_if(transfers, [&](const Transfer& t) {
      return t.requestor == changed.window && t.property == changed.atom;
    });
    if (found == transfers.end()) return;
    // With pieces of 262,144 bytes, an answer of 600,000 goes as 262,144, 262,144, 75,712 and at
    // last 0.
    const std::size_t n = std::min(piece, found->bytes->size() - found->offset);
    XChangeProperty(display, found->requestor, found->property, found->type, 8, PropModeReplace,
                    found->bytes->data() + found->offset, static_cast<int>(n));
    found->offset += n;
    found->deadline = std::chrono::steady_clock::now() + options.stalled_transfer;
    if (n == 0) {  // the empty piece: done
      // Saved first because erase invalidates found, and erased first because stop_watching looks
      // at the transfers that remain.
      const Window requestor = found->requestor;
      transfers.erase(found);
      stop_watching(requestor);
    }
  }

  void handle(const XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        answer(event.xselectionrequest);
        break;
      case SelectionClear:
        // Another program copied something: ours is no longer on the clipboard. Transfers in
        // flight keep their bytes and finish.
        if (event.xselectionclear.selection == atom(kClipboard)) {
          owned.reset();
          made.clear();
        }
        break;
      case PropertyNotify:
        // Changes on our own window come from server_time and the hand-over, not from a requestor.
        if (event.xproperty.window != window) next_piece(event.xproperty);
        break;
      default:
        break;
    }
  }

  void give_up_stalled(SteadyTime now) {
    std::vector<Window> dropped;
    std::erase_if(transfers, [&](const Transfer& t) {
      if (t.deadline > now) return false;
      dropped.push_back(t.requestor);
      return true;
    });
    // Done after the erasing, so that a dropped transfer does not count as still using its window.
    for (const Window requestor : dropped) stop_watching(requestor);
  }

  void run() {
    const int x_fd = ConnectionNumber(display);
    while (true) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
      }
      std::deque<CopyRequest> taken;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        // Takes the whole queue at once, so the lock is free while take_ownership waits for the
        // server.
        taken.swap(requests);
      }
      for (CopyRequest& request : taken) take_ownership(request);
      const SteadyTime now = std::chrono::steady_clock::now();
      give_up_stalled(now);
      XFlush(display);
      // The round trips above may have moved events from the socket into Xlib's queue, where poll
      // can't see them; sleeping now would leave them unanswered.
      if (XEventsQueued(display, QueuedAlready) > 0) continue;

      int timeout_ms = -1;  // no transfer: until something happens
      if (!transfers.empty()) {
        const SteadyTime first = std::ranges::min(transfers, {}, &Transfer::deadline).deadline;
        // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and a busy loop
        // until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - now).count();
        timeout_ms = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
      }
      pollfd polled[2] = {{wake_fd, POLLIN, 0}, {x_fd, POLLIN, 0}};
      ::poll(polled, 2, timeout_ms);
      if (polled[0].revents & POLLIN) {
        // Reading sets the counter back to zero; otherwise poll would return at once every time.
        std::uint64_t count;
        (void)!::read(wake_fd, &count, sizeof count);
      }
    }
    hand_over_to_manager();
  }

  // When the viewer stops owning the clipboard by ending, a clipboard manager (the desktop's
  // CLIPBOARD_MANAGER) may keep the copy: it is asked to save our forms (SAVE_TARGETS) and
  // served until it says it is done, or for the hand-over time at most.
  void hand_over_to_manager() {
    // Nothing to hand over when no copy is held, another program has already taken the clipboard,
    // or no manager runs.
    if (!owned || XGetSelectionOwner(display, atom(kClipboard)) != window ||
        XGetSelectionOwner(display, atom(kClipboardManager)) == None) {
      return;
    }
    const std::vector<Atom> targets = offered();
    // The property on our window lists the forms the manager is asked to save; the conversion
    // request below names it.
    XChangeProperty(display, window, atom(kSaveProperty), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()),
                    static_cast<int>(targets.size()));
    XConvertSelection(display, atom(kClipboardManager), atom(kSaveTargets), atom(kSaveProperty),
                      window, CurrentTime);
    XFlush(display);
    const SteadyTime deadline = std::chrono::steady_clock::now() + options.hand_over_time;
    const int x_fd = ConnectionNumber(display);
    while (true) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // The manager's reply to SAVE_TARGETS ends the wait, whether it saved the copy or refused.
        if (event.type == SelectionNotify &&
            event.xselection.selection == atom(kClipboardManager)) {
          return;
        }
        // The manager fetches the forms with ordinary paste requests, so they are served as usual,
        // long ones in pieces.
        handle(event);
      }
      const SteadyTime now = std::chrono::steady_clock::now();
      if (now >= deadline) return;
      give_up_stalled(now);
      XFlush(display);
      if (XEventsQueued(display, QueuedAlready) > 0) continue;
      pollfd polled = {x_fd, POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      ::poll(&polled, 1, static_cast<int>(left));
    }
  }

  // Runs on the caller's thread and blocks it until take_ownership replies or answer_timeout
  // passes.
  Answer submit(Content content) {
    auto [tx, rx] = Channel<Answer>::unbounded();
    {
      std::lock_guard lock(mutex);
      requests.push_back({std::move(content), std::move(tx)});
    }
    wake();
    auto answer = rx.recv_for(options.answer_timeout);
    // No value means that no reply came in time; a refusal by the server arrives as a value that
    // holds the error.
    if (!answer) {
      return std::unexpected(std::string("XSetSelectionOwner: the display server did not answer"));
    }
    return *answer;
  }
};

std::expected<Clipboard, std::string> Clipboard::open(ClipboardOptions options) {
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  // A null name makes XOpenDisplay use $DISPLAY.
  const char* name = state->options.display.empty() ? nullptr : state->options.display.c_str();
  state->display = XOpenDisplay(name);
  if (!state->display) {
    const char* shown = name ? name : std::getenv("DISPLAY");
    return std::unexpected("XOpenDisplay: cannot open display \"" +
                           std::string(shown ? shown : "") + "\"");
  }
  quiet_errors_of(state->display);
  Display* display = state->display;
  XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, state->atoms);
  // Never mapped, so it does not appear on screen; it serves as the selection's owner and holds
  // our properties.
  state->window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
  // server_time waits for a property event on this window and would block for ever without this
  // mask.
  XSelectInput(display, state->window, PropertyChangeMask);
  // Counted in units of 4 bytes; the extended size is 0 when the server lacks big requests.
  long max_units = XExtendedMaxRequestSize(display);
  if (max_units == 0) max_units = XMaxRequestSize(display);
  // Keeps 1024 bytes free for the request's own fields. A limit of 65,535 units gives 262,140 -
  // 1,024 = 261,116, so the default piece of 262,144 would be cut to that.
  const std::size_t largest = static_cast<std::size_t>(max_units) * 4 - 1024;
  state->piece = std::clamp<std::size_t>(state->options.piece_bytes, 1, largest);
  XFlush(display);

  state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake_fd < 0) return std::unexpected(std::string("eventfd: ") + std::strerror(errno));
  State* raw = state.get();
  // Comes last because the thread uses the connection, atoms, window and eventfd at once, with no
  // lock around them.
  state->thread.emplace(spawn_thread({"rk-clipboard"}, [raw] { raw->run(); }));
  return Clipboard(std::move(state));
}

Clipboard::Clipboard(std::unique_ptr<State> state) : state_(std::move(state)) {}
Clipboard::Clipboard(Clipboard&&) noexcept = default;
// Assigning over a Clipboard destroys the State it held, which stops that thread and may wait for
// its hand-over.
Clipboard& Clipboard::operator=(Clipboard&&) noexcept = default;
Clipboard::~Clipboard() = default;

std::expected<void, std::string> Clipboard::copy_image(std::uint32_t width, std::uint32_t height,
                                                       std::span<const std::uint8_t> rgba,
                                                       const std::optional<fs::path>& file) {
  // A picture shorter than its size says is refused rather than read past its end.
  const unsigned __int128 needed = static_cast<unsigned __int128>(width) * height * 4;
  if (needed > rgba.size()) {
    return std::unexpected(fmt::format("copy_image: {} x {} pixels need more than the {} bytes given",
                                       width, height, rgba.size()));
  }
  Content content;
  content.width = width;
  content.height = height;
  // Copied because the forms are made later on another thread, when the caller's pixels may be
  // gone. Bytes beyond the needed ones are left out.
  content.rgba.assign(rgba.begin(), rgba.begin() + static_cast<std::size_t>(needed));
  content.file = absolute_file(file);
  return state_->submit(std::move(content));
}

std::expected<void, std::string> Clipboard::copy_text(std::string text,
                                                      const std::optional<fs::path>& file) {
  Content content;
  content.text = std::move(text);
  content.file = absolute_file(file);
  return state_->submit(std::move(content));
}

}  // namespace rk::platform
