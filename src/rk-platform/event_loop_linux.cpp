// The event loop on SDL2. SDL's waits sleep on the display connection (no polling); the wake-up
// and the redraw requests are two event types registered with SDL, pushed into its queue.
#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "desktop_scale_linux.h"
#include "event_loop.h"
#include "sdl_video_linux.h"

namespace rk::platform {

namespace {

// A global, because Xlib hands its error handler nothing but the display. EventLoop::create sets
// it; while it is null the exit code is 1.
DisplayLostHandler display_lost_handler = nullptr;

// Xlib calls this when the connection to the server breaks, and ends the process if it returns;
// nothing of the display may be used again, so the program ends here.
int on_x_connection_broken(Display* display) {
  const std::string reason =
      fmt::format("X connection to {} broken", display ? DisplayString(display) : "the display");
  // The handler runs while the display is already unusable, so it must not call into SDL or Xlib.
  const int code = display_lost_handler ? display_lost_handler(reason) : 1;
  // _exit skips atexit handlers and static destructors, which might touch the dead display. It
  // also skips flushing the C streams, so that is done here or the last output would be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

// Maps by position on the keyboard, not by the letter the layout gives. The ranges are mapped by
// offset, so PhysicalKey must list their members consecutively and in SDL's order: SDL_SCANCODE_C
// is KeyA + 2. Keys with no entry become Unidentified.
PhysicalKey physical_key_of(SDL_Scancode code) {
  using K = PhysicalKey;
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
    return static_cast<K>(static_cast<int>(K::KeyA) + (code - SDL_SCANCODE_A));
  }
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
    return static_cast<K>(static_cast<int>(K::Digit1) + (code - SDL_SCANCODE_1));
  }
  if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
    return static_cast<K>(static_cast<int>(K::Numpad1) + (code - SDL_SCANCODE_KP_1));
  }
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
    return static_cast<K>(static_cast<int>(K::F1) + (code - SDL_SCANCODE_F1));
  }
  // SDL does not number F13 directly after F12, hence a second range.
  if (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F24) {
    return static_cast<K>(static_cast<int>(K::F13) + (code - SDL_SCANCODE_F13));
  }
  // clang-format off
  switch (code) {
    // SDL places 0 after 9, on the keypad too, so the zeros fall outside the offset ranges.
    case SDL_SCANCODE_0: return K::Digit0;
    case SDL_SCANCODE_KP_0: return K::Numpad0;
    case SDL_SCANCODE_GRAVE: return K::Backquote;
    case SDL_SCANCODE_BACKSLASH: return K::Backslash;
    case SDL_SCANCODE_LEFTBRACKET: return K::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return K::BracketRight;
    case SDL_SCANCODE_COMMA: return K::Comma;
    case SDL_SCANCODE_EQUALS: return K::Equal;
    case SDL_SCANCODE_MINUS: return K::Minus;
    case SDL_SCANCODE_PERIOD: return K::Period;
    case SDL_SCANCODE_APOSTROPHE: return K::Quote;
    case SDL_SCANCODE_SEMICOLON: return K::Semicolon;
    case SDL_SCANCODE_SLASH: return K::Slash;
    case SDL_SCANCODE_NONUSBACKSLASH: return K::IntlBackslash;
    case SDL_SCANCODE_BACKSPACE: return K::Backspace;
    case SDL_SCANCODE_RETURN: return K::Enter;
    case SDL_SCANCODE_SPACE: return K::Space;
    case SDL_SCANCODE_TAB: return K::Tab;
    case SDL_SCANCODE_DELETE: return K::Delete;
    case SDL_SCANCODE_END: return K::End;
    case SDL_SCANCODE_HOME: return K::Home;
    case SDL_SCANCODE_INSERT: return K::Insert;
    case SDL_SCANCODE_PAGEDOWN: return K::PageDown;
    case SDL_SCANCODE_PAGEUP: return K::PageUp;
    case SDL_SCANCODE_DOWN: return K::ArrowDown;
    case SDL_SCANCODE_LEFT: return K::ArrowLeft;
    case SDL_SCANCODE_RIGHT: return K::ArrowRight;
    case SDL_SCANCODE_UP: return K::ArrowUp;
    case SDL_SCANCODE_ESCAPE: return K::Escape;
    case SDL_SCANCODE_LALT: return K::AltLeft;
    case SDL_SCANCODE_RALT: return K::AltRight;
    case SDL_SCANCODE_LCTRL: return K::ControlLeft;
    case SDL_SCANCODE_RCTRL: return K::ControlRight;
    case SDL_SCANCODE_LSHIFT: return K::ShiftLeft;
    case SDL_SCANCODE_RSHIFT: return K::ShiftRight;
    case SDL_SCANCODE_LGUI: return K::SuperLeft;
    case SDL_SCANCODE_RGUI: return K::SuperRight;
    case SDL_SCANCODE_CAPSLOCK: return K::CapsLock;
    case SDL_SCANCODE_NUMLOCKCLEAR: return K::NumLock;
    case SDL_SCANCODE_SCROLLLOCK: return K::ScrollLock;
    case SDL_SCANCODE_APPLICATION: return K::ContextMenu;
    case SDL_SCANCODE_KP_PLUS: return K::NumpadAdd;
    case SDL_SCANCODE_KP_PERIOD: return K::NumpadDecimal;
    case SDL_SCANCODE_KP_DIVIDE: return K::NumpadDivide;
    case SDL_SCANCODE_KP_ENTER: return K::NumpadEnter;
    case SDL_SCANCODE_KP_MULTIPLY: return K::NumpadMultiply;
    case SDL_SCANCODE_KP_MINUS: return K::NumpadSubtract;
    case SDL_SCANCODE_KP_EQUALS: return K::NumpadEqual;
    case SDL_SCANCODE_KP_COMMA: return K::NumpadComma;
    case SDL_SCANCODE_PRINTSCREEN: return K::PrintScreen;
    case SDL_SCANCODE_PAUSE: return K::Pause;
    case SDL_SCANCODE_HELP: return K::Help;
    default: return K::Unidentified;
  }
  // clang-format on
}

window_event::MouseButton mouse_button_of(Uint8 button) {
  using B = window_event::MouseButton;
  switch (button) {
    case SDL_BUTTON_LEFT:
      return B::Left;
    case SDL_BUTTON_RIGHT:
      return B::Right;
    case SDL_BUTTON_MIDDLE:
      return B::Middle;
    case SDL_BUTTON_X1:
      return B::Back;
    case SDL_BUTTON_X2:
      return B::Forward;
    default:
      return B::Other;
  }
}

// SDL's masks cover the left and right keys together, so either one sets the flag. Lock keys such
// as Caps Lock are ignored.
window_event::ModifiersChanged modifiers_of(Uint16 mod) {
  return {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0,
          (mod & KMOD_GUI) != 0};
}

// A field added to ModifiersChanged must be compared here as well, or its changes would not be
// reported.
bool same_modifiers(const window_event::ModifiersChanged& a,
                    const window_event::ModifiersChanged& b) {
  return a.ctrl == b.ctrl && a.shift == b.shift && a.alt == b.alt && a.cmd == b.cmd;
}

}  // namespace

// Shared by the loop and its handles, so it outlives the loop while a handle remains. The mutex
// keeps a push and the loop's shutdown apart.
struct WakeHandle::Target {
  std::mutex mutex;
  bool alive = true;  // guarded by mutex
  Uint32 event_type = 0;
  std::atomic<bool> pending{false};  // a wake-up waits in SDL's queue
};

void WakeHandle::wake() const {
  if (!target_) return;
  // Many wakes collapse into one queued event: the first caller sets the flag and pushes, and
  // later ones return until the loop has taken that event.
  if (target_->pending.exchange(true)) return;
  // Held across the push, so the loop cannot shut SDL's video down in the middle of it.
  std::lock_guard lock(target_->mutex);
  if (!target_->alive) return;
  SDL_Event event{};
  event.type = target_->event_type;
  // With nothing queued, no event would come to clear the flag, and later wakes would be
  // swallowed; it is cleared here so that the next one tries again.
  if (SDL_PushEvent(&event) != 1) target_->pending = false;
}

// Holds what must persist between two waits. Apart from the wake target, it is used on the main
// thread without a lock.
struct EventLoop::State {
  bool video_started = false;
  Uint32 redraw_type = 0;
  std::shared_ptr<WakeHandle::Target> wake = std::make_shared<WakeHandle::Target>();
  // Windows with a redraw still owed. An id here normally has an event in SDL's queue, but the set
  // decides: an event whose id is gone is dropped.
  std::unordered_set<std::uint32_t> redraws_pending;
  // The state last sent, kept once for the whole loop and not per window.
  window_event::ModifiersChanged modifiers;
  // The fingers down on the touch surface, by id, at their normalised positions: two of them
  // moving make a pinch.
  std::map<SDL_FingerID, std::pair<float, float>> fingers;
  // The windows that have had an event, told of a change of the desktop's scale (those gone
  // are forgotten then).
  std::unordered_set<std::uint32_t> windows;

  ~State() {
    {
      // Marks the loop dead before SDL is shut down. A wake in progress finishes its push first,
      // and later ones see the flag and do nothing.
      std::lock_guard lock(wake->mutex);
      wake->alive = false;
    }
    if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void translate(const SDL_Event& event, const std::function<void(LoopEvent&)>& deliver);
  std::optional<window_event::Pinch> track_finger(const SDL_TouchFingerEvent& finger,
                                                  Uint32 type);
  void follow_desktop_scale(Display* display, const std::function<void(LoopEvent&)>& deliver);
};

// Keeps the positions of the fingers that are down and compares the distance between two of them
// before and after a move. A lifted finger is forgotten at once, so a stale position cannot enter
// a later pinch.
std::optional<window_event::Pinch> EventLoop::State::track_finger(
    const SDL_TouchFingerEvent& finger, Uint32 type) {
  if (type == SDL_FINGERUP) {
    fingers.erase(finger.fingerId);
    return std::nullopt;
  }
  const auto spread = [&] {
    const auto& a = fingers.begin()->second;
    const auto& b = std::next(fingers.begin())->second;
    return std::hypot(a.first - b.first, a.second - b.second);
  };
  // Decided before the new position is stored: the moving finger must be one of exactly two known
  // ones. With three fingers down, positions are still tracked but no pinch results.
  const bool pair = fingers.size() == 2 && fingers.contains(finger.fingerId);
  const float before = pair ? spread() : 0.0f;
  fingers[finger.fingerId] = {finger.x, finger.y};
  // Fingers almost on top of each other give no usable ratio.
  constexpr float kMinSpread = 0.01f;
  if (type != SDL_FINGERMOTION || !pair || before < kMinSpread) return std::nullopt;
  // The ratio of the distances less one: fingers 0.2 apart that move to 0.22 apart give 0.22 / 0.2
  // - 1 = 0.1.
  return window_event::Pinch{static_cast<double>(spread()) / before - 1.0};
}

namespace {

// Converts a side in pixels to points and on to the new scale: 800 from 1 to 1.5 gives 1200. The
// result stays within 1 to 65536, so a zero side becomes 1. The old scale must not be zero.
std::uint32_t scaled_side(int pixels, float from, float to) {
  const double side = std::round(double(std::max(pixels, 1)) / double(from) * double(to));
  return std::uint32_t(std::clamp(side, 1.0, double(1u << 16)));
}

// The event is a local object passed by reference, so the receiver may move its contents out but
// must not keep the reference.
void deliver_window(const std::function<void(LoopEvent&)>& deliver, Uint32 window_id,
                    WindowEventKind kind, const SDL_Event* native = nullptr) {
  LoopEvent event = WindowEvent{window_id, std::move(kind), native};
  deliver(event);
}

// SDL positions the inner area; the shell keeps the outer corner, borders included.
window_event::Moved outer_position(Uint32 window_id, int x, int y) {
  // Borders that cannot be read count as 0, which leaves the inner corner. With an inner x of 100
  // and a left border of 4, the outer x is 96.
  int top = 0, left = 0;
  if (SDL_Window* window = SDL_GetWindowFromID(window_id)) {
    if (SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) != 0) top = left = 0;
  }
  return {x - left, y - top};
}

}  // namespace

void EventLoop::State::follow_desktop_scale(Display* display,
                                            const std::function<void(LoopEvent&)>& deliver) {
  const float scale = read_desktop_scale(display);
  // A copy, because the loop erases from the set, which would invalidate an iterator over it.
  std::vector<std::uint32_t> ids(windows.begin(), windows.end());
  for (const std::uint32_t id : ids) {
    // A window may go while an earlier one's event is handled.
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (!window) {
      windows.erase(id);
      continue;
    }
    auto* held = static_cast<float*>(SDL_GetWindowData(window, kWindowScaleKey));
    // Windows without a stored scale are not followed. An equal scale means that some other
    // resource changed, and the window hears nothing.
    if (!held || *held == scale) continue;
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    // The new size is worked out from the old scale, so this must come before the stored value is
    // overwritten. That in turn comes before delivery, so the receiver already reads the new scale
    // from its window.
    const window_event::ScaleChanged change{scale, scaled_side(width, *held, scale),
                                            scaled_side(height, *held, scale)};
    *held = scale;
    deliver_window(deliver, id, change);
  }
}

// Turns one SDL event into none, one or two portable ones. The loop's own two types are tested
// first with ifs, since their numbers are assigned at run time and cannot be case labels.
void EventLoop::State::translate(const SDL_Event& event,
                                 const std::function<void(LoopEvent&)>& deliver) {
  namespace we = window_event;
  if (event.type == wake->event_type) {
    // Cleared before delivery: a wake that arrives while the receiver is at work queues a fresh
    // event and is not lost.
    wake->pending = false;
    LoopEvent woken = WakeUp{};
    deliver(woken);
    return;
  }
  if (event.type == redraw_type) {
    const auto window_id = static_cast<std::uint32_t>(event.user.code);
    // Erased before delivery, so the receiver can ask for the next redraw from within this one. If
    // an expose event has already served the request, nothing is left to erase and the event is
    // dropped.
    if (redraws_pending.erase(window_id) > 0)
      deliver_window(deliver, window_id, we::RedrawRequested{});
    return;
  }
  switch (event.type) {
    case SDL_QUIT: {
      LoopEvent quit = QuitRequested{};
      deliver(quit);
      return;
    }
    case SDL_WINDOWEVENT: {
      const SDL_WindowEvent& w = event.window;
      // Done for window events of every kind, including those ignored below, so that a later scale
      // change reaches the window.
      windows.insert(w.windowID);
      switch (w.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          deliver_window(deliver, w.windowID,
                         we::Resized{static_cast<std::uint32_t>(std::max(w.data1, 0)),
                                     static_cast<std::uint32_t>(std::max(w.data2, 0))}, &event);
          return;
        case SDL_WINDOWEVENT_MINIMIZED:
          deliver_window(deliver, w.windowID, we::Resized{0, 0}, &event);
          return;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          // The receiver last heard 0 x 0 if the window was minimised, and coming back need not
          // change SDL's own size, so the current size is read and sent here.
          if (SDL_Window* window = SDL_GetWindowFromID(w.windowID)) {
            int width = 0, height = 0;
            SDL_GetWindowSizeInPixels(window, &width, &height);
            deliver_window(deliver, w.windowID,
                           we::Resized{static_cast<std::uint32_t>(std::max(width, 0)),
                                       static_cast<std::uint32_t>(std::max(height, 0))}, &event);
          }
          return;
        case SDL_WINDOWEVENT_MOVED:
          deliver_window(deliver, w.windowID, outer_position(w.windowID, w.data1, w.data2), &event);
          return;
        case SDL_WINDOWEVENT_EXPOSED:
          // This redraw also answers a pending request, whose queued event will then find nothing
          // to do.
          redraws_pending.erase(w.windowID);
          deliver_window(deliver, w.windowID, we::RedrawRequested{});
          return;
        case SDL_WINDOWEVENT_CLOSE:
          deliver_window(deliver, w.windowID, we::CloseRequested{}, &event);
          return;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          deliver_window(deliver, w.windowID, we::Focused{true}, &event);
          return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          deliver_window(deliver, w.windowID, we::Focused{false}, &event);
          return;
        case SDL_WINDOWEVENT_LEAVE:
          deliver_window(deliver, w.windowID, we::CursorLeft{}, &event);
          return;
        default:
          return;
      }
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_KeyboardEvent& k = event.key;
      const auto modifiers = modifiers_of(k.keysym.mod);
      // Sent ahead of the key, so the receiver already knows the modifiers when it handles the key
      // itself.
      if (!same_modifiers(modifiers, this->modifiers)) {
        this->modifiers = modifiers;
        deliver_window(deliver, k.windowID, modifiers);
      }
      deliver_window(
          deliver, k.windowID,
          we::Key{physical_key_of(k.keysym.scancode), k.state == SDL_PRESSED, k.repeat != 0},
          &event);
      return;
    }
    case SDL_MOUSEMOTION:
      // SDL also makes mouse events out of touches; they are dropped here, as are the touch-made
      // buttons and wheel events below.
      if (event.motion.which == SDL_TOUCH_MOUSEID) return;
      deliver_window(deliver, event.motion.windowID,
                     we::CursorMoved{static_cast<double>(event.motion.x),
                                     static_cast<double>(event.motion.y)}, &event);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (event.button.which == SDL_TOUCH_MOUSEID) return;
      deliver_window(deliver, event.button.windowID,
                     we::Button{mouse_button_of(event.button.button),
                                event.button.state == SDL_PRESSED, event.button.clicks}, &event);
      return;
    case SDL_MOUSEWHEEL: {
      const SDL_MouseWheelEvent& wheel = event.wheel;
      if (wheel.which == SDL_TOUCH_MOUSEID) return;
      // A flipped wheel reports its deltas with the opposite sign; undoing that keeps positive dy
      // pointing away from the user.
      const float flip = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      deliver_window(deliver, wheel.windowID,
                     we::Wheel{false, flip * wheel.preciseX, flip * wheel.preciseY}, &event);
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      if (auto pinch = track_finger(event.tfinger, event.type)) {
        deliver_window(deliver, event.tfinger.windowID, *pinch, &event);
      }
      return;
    case SDL_DROPFILE:
      if (event.drop.file) {
        // SDL leaves the string to the receiver of the event. It is copied before being freed, and
        // no native event is passed on, since its pointer would dangle.
        std::filesystem::path path(event.drop.file);
        SDL_free(event.drop.file);
        deliver_window(deliver, event.drop.windowID, we::DroppedFile{std::move(path)});
      }
      return;
    case SDL_TEXTINPUT:
      deliver_window(deliver, event.text.windowID, we::TextInput{event.text.text}, &event);
      return;
    case SDL_DROPTEXT:
      // Dropped text is not reported, but its string still has to be freed.
      SDL_free(event.drop.file);
      return;
    case SDL_SYSWMEVENT:
      // Null for other window-manager events, which are ignored.
      if (Display* display = desktop_scale_announcement(event)) {
        follow_desktop_scale(display, deliver);
      }
      return;
    default:
      return;
  }
}

EventLoop::EventLoop(std::unique_ptr<State> state) : state_(std::move(state)) {}
EventLoop::EventLoop(EventLoop&&) noexcept = default;
// Assigning over a live loop destroys its state, so handles taken from the old one go quiet.
EventLoop& EventLoop::operator=(EventLoop&&) noexcept = default;
EventLoop::~EventLoop() = default;

// The static is initialised once, so a failed start is neither repeated nor reported here.
void start_event_layer() {
  // Held for the program's life: SDL counts the starts of each subsystem.
  static const bool started = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
  (void)started;
}

std::expected<EventLoop, std::string> EventLoop::create(DisplayLostHandler on_display_lost) {
  // Closing a window is the program's decision, not SDL's: no quit event follows the last one.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  auto state = std::make_unique<State>();
  if (auto started = start_sdl_video(); !started) return std::unexpected(started.error());
  // Set after success, so that a failed start is not matched by a shutdown; from here on, an early
  // return shuts video down through the destructor.
  state->video_started = true;
  // Reserves two consecutive numbers: the first for wakes, the next for redraws.
  const Uint32 first = SDL_RegisterEvents(2);
  if (first == static_cast<Uint32>(-1)) {
    return std::unexpected(fmt::format("SDL_RegisterEvents: {}", SDL_GetError()));
  }
  state->wake->event_type = first;
  state->redraw_type = first + 1;
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  // Stored before the handler is installed, so a connection that breaks right afterwards already
  // finds it.
  display_lost_handler = on_display_lost;
  XSetIOErrorHandler(on_x_connection_broken);
  return EventLoop(std::move(state));
}

void EventLoop::wait(std::optional<Instant> deadline,
                     const std::function<void(LoopEvent&)>& deliver) {
  SDL_Event event;
  bool got = false;
  if (!deadline) {
    got = SDL_WaitEvent(&event) == 1;
  } else {
    const auto left = *deadline - std::chrono::steady_clock::now();
    if (left > std::chrono::steady_clock::duration::zero()) {
      // Rounded up, so the loop never wakes before its instant.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      // 1.2 ms left becomes a wait of 2 ms. SDL takes an int, so a deadline more than about 24
      // days away ends the wait early with nothing delivered; the caller has to check the time and
      // wait again.
      got = SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(ms, INT_MAX))) == 1;
    } else {
      // The deadline has passed, so take what is queued without sleeping.
      got = SDL_PollEvent(&event) == 1;
    }
  }
  // The time ran out or SDL failed; the receiver is not called, and returning is the only sign of
  // it.
  if (!got) return;
  // The first event was already taken from the queue by the wait, so it is handled before the rest
  // are drained.
  state_->translate(event, deliver);
  while (SDL_PollEvent(&event) == 1) state_->translate(event, deliver);
}

void EventLoop::request_redraw(std::uint32_t window_id) {
  // An id already in the set has its redraw on the way, so a second event would be redundant.
  if (!state_->redraws_pending.insert(window_id).second) return;
  SDL_Event event{};
  event.type = state_->redraw_type;
  event.user.code = static_cast<Sint32>(window_id);
  // Without an event in the queue the id would block later requests for this window, so it is
  // taken out again.
  if (SDL_PushEvent(&event) != 1) state_->redraws_pending.erase(window_id);
}

WakeHandle EventLoop::wake_handle() const {
  WakeHandle handle;
  // Shares ownership of the target, not of the loop, so a handle may safely outlast the loop.
  handle.target_ = state_->wake;
  return handle;
}

}  // namespace rk::platform
