/*
 * Puts a picture or a text on the desktop clipboard and tells the user how it went.
 * copy_to_clipboard picks the payload's alternative and calls the matching write overload; both
 * reach the App's single clipboard through clipboard_of, so a display that cannot be opened and a
 * copy that is refused come back as the same kind of error text.
 */
#include "rk-app/shell/clipboard_copy.h"

#include <fmt/format.h>

#include <expected>
#include <filesystem>
#include <variant>

#include "rk-app/shell/app.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

// The App's clipboard, opened on first use; an error when the display cannot be reached.
std::expected<platform::Clipboard*, std::string> clipboard_of(App& app) {
  // A failed opening stores nothing in the App, so the next copy tries again.
  if (!app.clipboard) {
    auto opened = platform::Clipboard::open();
    if (!opened) return std::unexpected(std::move(opened.error()));
    app.clipboard.emplace(std::move(*opened));
  }
  return &*app.clipboard;
}

std::expected<void, std::string> write(App& app, const shell::ImageCopy& image) {
  auto clipboard = clipboard_of(app);
  if (!clipboard) return std::unexpected(std::move(clipboard.error()));
  return (*clipboard)->copy_image(image.width, image.height, image.rgba, image.path);
}

std::expected<void, std::string> write(App& app, const shell::TextCopy& text) {
  auto clipboard = clipboard_of(app);
  if (!clipboard) return std::unexpected(std::move(clipboard.error()));
  return (*clipboard)->copy_text(text.text, text.file);
}

}  // namespace

std::string text_copy_toast(const shell::TextCopy& copy) {
  if (copy.toast) return *copy.toast;
  if (copy.text.find('\n') != std::string::npos) return "Copied to clipboard";
  // "/photos/" has an empty filename, so the toast falls back to the whole text.
  const auto name = platform::path_utf8(std::filesystem::path(copy.text).filename());
  return fmt::format("Copied {}", name && !name->empty() ? *name : copy.text);
}

void copy_to_clipboard(App& app, const shell::ClipboardPayload& payload) {
  AppCore& core = app.core;
  if (const auto* image = std::get_if<shell::ImageCopy>(&payload)) {
    if (auto written = write(app, *image); !written) {
      *core.diagnostics << fmt::format("copy: clipboard write failed: {}\n", written.error());
      core.show_toast("Copy failed", ToastIcon::None);
      return;
    }
    core.show_toast("", ToastIcon::Copied);
    return;
  }
  // std::get throws if the payload holds anything but a TextCopy, so a further alternative needs
  // its own branch above.
  const auto& text = std::get<shell::TextCopy>(payload);
  if (auto written = write(app, text); !written) {
    *core.diagnostics << fmt::format("copy text: clipboard write failed: {}\n", written.error());
    core.show_toast("Copy failed", ToastIcon::None);
    return;
  }
  core.show_toast(text_copy_toast(text), ToastIcon::None);
}

}  // namespace rk::app
