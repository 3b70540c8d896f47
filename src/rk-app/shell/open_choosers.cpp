/*
 * Runs the modal file and folder choosers and passes their outcome to open_paths. Both entry
 * points build a request, and a shared helper shows it and reduces cancel, failure and a missing
 * chooser to one empty result. Either way open_paths is called exactly once, with none when
 * nothing was picked.
 */
#include "rk-app/shell/open_choosers.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "rk-app/shell/app.h"
#include "rk-app/shell/event_dispatch.h"
#include "rk-app/shell/launch_paths.h"
#include "rk-app/shell/shell_requests.h"

namespace rk::app {

namespace {

// The extensions the open-file chooser offers first: images, videos, archives.
constexpr std::array<std::string_view, 62> kOpenExtensions = {
    "jpg",  "jpeg", "jpe", "jfif", "png",  "gif",  "bmp",  "tif",   "tiff", "webp", "tga",
    "qoi",  "jxl",  "svg", "svgz", "heic", "heif", "avif", "avifs", "hdr",  "exr",  "arw",
    "nef",  "cr2",  "cr3", "dng",  "raf",  "rw2",  "orf",  "srw",   "pef",  "raw",  "mp4",
    "m4v",  "mov",  "qt",  "mkv",  "webm", "avi",  "wmv",  "asf",   "mpg",  "mpeg", "mts",
    "m2ts", "3gp",  "3g2", "zip",  "7z",   "tar",  "tgz",  "tbz2",  "tbz",  "tzst", "txz",
    "gz",   "bz2",  "zst", "xz",   "rar",  "cbr",  "cbz"};

// Changes ASCII letters only, independent of the locale; digits stay, so "m2ts" becomes "M2TS".
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Shows the chooser; none when nothing is to be opened (cancelled, no chooser, or it failed).
std::optional<std::vector<std::filesystem::path>> choose(App& app,
                                                         const platform::ChooserRequest& request) {
  // Without a chooser object this ends silently; the message dialog below is for a chooser that
  // ran and returned an error.
  if (!app.file_chooser) return std::nullopt;
  auto picked = app.file_chooser->choose(request);
  if (!picked) {
    const std::string& text = picked.error().text();
    *app.core.diagnostics << fmt::format("open dialog failed: {}\n", text);
    request_message_dialog(app, text, false);
    return std::nullopt;
  }
  // A cancel arrives as a successful but empty list. Turning it into none here is what lets
  // run_open_folder_chooser take front() unchecked.
  if (picked->empty()) return std::nullopt;
  return std::move(*picked);
}

}  // namespace

std::vector<platform::FileFilter> open_file_filters() {
  platform::FileFilter known{"Images, videos & archives", {}};
  // Desktop choosers match patterns with case; Windows' filters never did.
  for (std::string_view extension : kOpenExtensions) {
    // Each extension adds two neighbouring patterns, "*.jpg" then "*.JPG", so 62 extensions give
    // 124. A mixed spelling such as "*.Jpg" is not listed.
    known.patterns.push_back(fmt::format("*.{}", extension));
    known.patterns.push_back(fmt::format("*.{}", upper(extension)));
  }
  return {std::move(known), platform::FileFilter{"All files", {"*"}}};
}

void run_open_file_chooser(App& app, const std::filesystem::path& start_folder) {
  auto picked =
      choose(app, {.folder = false, .start_folder = start_folder, .filters = open_file_filters()});
  if (!picked) {
    // The call is made even with nothing to open, because open_paths also does bookkeeping such as
    // clearing the held keys.
    open_paths(app, std::nullopt);
    return;
  }
  open_paths(app, resolve_launch_paths(std::move(*picked)));
}

void run_open_folder_chooser(App& app, const std::filesystem::path& start_folder) {
  auto picked = choose(app, {.folder = true, .start_folder = start_folder, .filters = {}});
  if (!picked) {
    open_paths(app, std::nullopt);
    return;
  }
  // Only the first picked folder is opened.
  open_paths(app, launch::Folder{std::move(picked->front())});
}

}  // namespace rk::app
