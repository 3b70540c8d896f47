#pragma once
// The desktop clipboard. A copy makes the viewer the owner of the CLIPBOARD selection of the X
// display; programs that paste ask the owner for the form they want, and the viewer's thread
// "rk-clipboard" answers for as long as the viewer owns the clipboard (until another program
// copies something, or the Clipboard object is dropped).
//
//   auto clipboard = Clipboard::open();              // once, on the main thread
//   clipboard->copy_image(w, h, rgba, file);         // the picture, and the file when given
//   clipboard->copy_text("/photos/a.jpg", "/photos/a.jpg");  // a path, with the file it names
//
// A picture is offered as image/png and image/bmp (a DIBV5 bitmap, opaque, sRGB), its file as
// text/uri-list and x-special/gnome-copied-files (so that file managers paste the file); text as
// UTF8_STRING, TEXT and text/plain;charset=utf-8, and a copied path's file as text/uri-list too.
// A file:// URI keeps the name's bytes, so it names the file even when the name is not UTF-8 and
// the text can show it only with U+FFFD in it. The forms are made when a program first asks
// for them, on the clipboard's thread, and kept while the copy lasts. Large answers go in pieces
// (the INCR protocol). When the viewer ends, a running clipboard manager is handed the copy
// (SAVE_TARGETS), so that it can still be pasted. Errors are texts that start with the failed
// call's name.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace rk::platform {

struct ClipboardOptions {
  std::string display;  // empty: $DISPLAY
  // How long a copy waits for the display server to confirm the ownership.
  std::chrono::milliseconds answer_timeout{2000};
  // Answers longer than this go in pieces of this size (it is also capped by the server's
  // largest request). A requestor that takes no piece for stalled_transfer is given up.
  std::size_t piece_bytes = 256 * 1024;
  std::chrono::milliseconds stalled_transfer{10'000};
  // When the Clipboard is dropped while it holds the clipboard, how long a clipboard manager is
  // served so that it can keep the copy (none running: no wait).
  std::chrono::milliseconds hand_over_time{3000};
};

class Clipboard {
 public:
  // Connects to the display server and starts the thread.
  static std::expected<Clipboard, std::string> open(ClipboardOptions options = {});

  Clipboard(Clipboard&&) noexcept;
  Clipboard& operator=(Clipboard&&) noexcept;
  // Stops the thread. A clipboard manager, when one runs, is first given the copy to keep;
  // otherwise what the viewer owned is no longer offered.
  ~Clipboard();

  // rgba: width x height x 4 bytes, rows top to bottom (fewer is an error). The previous copy is
  // replaced.
  std::expected<void, std::string> copy_image(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgba,
                                              const std::optional<std::filesystem::path>& file);
  // file: the file the text names (a copied path), offered beside the text.
  std::expected<void, std::string> copy_text(
      std::string text, const std::optional<std::filesystem::path>& file = std::nullopt);

 private:
  struct State;
  explicit Clipboard(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::platform
