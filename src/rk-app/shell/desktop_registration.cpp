/*
 * Registers the viewer with the desktop, removes it again, and makes it the default for its file
 * types. There are two ways in: find_desktop_hook turns a start-up argument into a hook that
 * run_desktop_hook carries out, and make_viewer_default does the work for the settings window,
 * with default_viewer_toast wording its result. Both write the same entry, built by
 * viewer_desktop_entry from the table in file_type_groups, so a change to that table reaches the
 * entry, the defaults and the toast together. Failures travel as text, and only run_desktop_hook
 * prints.
 */
#include "rk-app/shell/desktop_registration.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "rk-platform/process.h"
#include "rk-platform/product.h"

namespace rk::app {

namespace {

using platform::kProductName;

// Writes the entry and its icon; the line that says what was installed.
std::expected<std::string, std::string> register_viewer() {
  auto folders = platform::desktop_folders();
  if (!folders) return std::unexpected(folders.error().text());
  const platform::DesktopEntrySpec spec = viewer_desktop_entry();
  if (auto written = platform::register_desktop_entry(spec, *folders); !written) {
    return std::unexpected(written.error().text());
  }
  constexpr std::string_view kInstalled =
      "{}: installed the desktop entry {} for {} file types, and its icon {}";
  return fmt::format(kInstalled, kProductName, platform::desktop_entry_file(*folders).string(),
                     platform::file_mime_types(spec).size(),
                     platform::desktop_icon_file(*folders).string());
}

// The line that says what the uninstall hook removed.
std::string removal_line(const platform::DesktopFolders& folders,
                         const platform::DesktopEntryRemoval& removal) {
  // Holds only what the removal reports as really gone, so an uninstall that finds just the icon
  // names just the icon.
  std::vector<std::string> parts;
  if (removal.entry) {
    parts.push_back("the desktop entry " + platform::desktop_entry_file(folders).string());
  }
  if (removal.icon) parts.push_back("the icon " + platform::desktop_icon_file(folders).string());
  if (removal.associations > 0) {
    parts.push_back(fmt::format("{} file association(s) from {}", removal.associations,
                                removal.mimeapps.string()));
  }
  // Besides giving its own message, this return protects parts.front() below, which needs at least
  // one part.
  if (parts.empty()) {
    constexpr std::string_view kNothing =
        "{}: nothing to remove: no desktop entry, icon or file association of the viewer was "
        "found";
    return fmt::format(kNothing, kProductName);
  }
  std::string list = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // Three parts read "a, b and c": the part at index 1 gets a comma, and the last one, at index
    // 2, gets "and".
    list += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  return fmt::format("{}: removed {}", kProductName, list);
}

}  // namespace

// The entry is written first and the default set second, since the default refers to the entry. If
// the second step fails, the entry stays written and the error is returned.
DefaultViewerResult make_viewer_default() {
  auto folders = platform::desktop_folders();
  if (!folders) return std::unexpected(folders.error().text());
  const platform::DesktopEntrySpec spec = viewer_desktop_entry();
  // Without its entry the desktop would name a program it cannot find: nothing is changed.
  if (auto written = platform::register_desktop_entry(spec, *folders); !written) {
    return std::unexpected(written.error().text());
  }
  auto types = platform::set_default_viewer(spec, *folders);
  if (!types) return std::unexpected(types.error().text());
  std::vector<std::string_view> taken;
  for (const FileTypeGroup& group : file_type_groups()) {
    // One extension whose MIME type was taken is enough to name the group, so "images" does not
    // promise that every image type was taken.
    const bool any = std::ranges::any_of(group.extensions, [&](std::string_view extension) {
      return std::ranges::find(*types, platform::mime_type_of_extension(extension)) != types->end();
    });
    if (any) taken.push_back(group.files);
  }
  // The views point at string literals in the static table, so they stay valid after this call.
  return taken;
}

std::string default_viewer_toast(const DefaultViewerResult& result) {
  if (!result) return fmt::format("Set default failed: {}", result.error());
  const std::vector<std::string_view>& files = *result;
  // Success without any named group still gets a toast, and files.front() below is never called on
  // an empty list.
  if (files.empty()) return "Default viewer set";
  std::string list(files.front());
  for (std::size_t i = 1; i < files.size(); ++i) {
    list += i + 1 == files.size() ? " and " : ", ";
    list += files[i];
  }
  return fmt::format("Default viewer for {}", list);
}

const std::vector<FileTypeGroup>& file_type_groups() {
  // Built once, on the first call, and shared by reference afterwards. The order here is the order
  // of the extensions in the entry and of the names in the toast.
  static const std::vector<FileTypeGroup> groups = {
      {"Image",
       "images",
       {".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".gif", ".bmp", ".tif", ".tiff", ".webp", ".heic",
        ".heif", ".avif", ".jxl"}},
      {"Archive", "archives", {".zip", ".7z"}},
      {"Video",
       "videos",
       {".mp4", ".m4v", ".mov", ".qt", ".mkv", ".webm", ".avi", ".wmv", ".asf", ".mpg", ".mpeg",
        ".mts", ".m2ts", ".3gp", ".3g2"}},
  };
  return groups;
}

std::optional<DesktopHook> find_desktop_hook(std::span<const std::string> args) {
  constexpr std::pair<std::string_view, DesktopHook> kHooks[] = {
      {kHookInstall, DesktopHook::Install},
      {kHookUpdated, DesktopHook::Updated},
      {kHookObsolete, DesktopHook::Obsolete},
      {kHookUninstall, DesktopHook::Uninstall},
  };
  // front() on an empty span is undefined, so a start without arguments must leave here.
  if (args.empty()) return std::nullopt;
  for (const auto& [text, hook] : kHooks) {
    if (args.front() == text) return hook;
  }
  return std::nullopt;
}

platform::DesktopEntrySpec viewer_desktop_entry() {
  platform::DesktopEntrySpec spec;
  // Without its own path the entry still names the program, found through PATH.
  spec.executable = platform::running_executable().value_or("lumora");
  // Joins the groups in table order: 14 image, 2 archive and 15 video extensions make 31.
  for (const FileTypeGroup& group : file_type_groups()) {
    spec.extensions.insert(spec.extensions.end(), group.extensions.begin(), group.extensions.end());
  }
  return spec;
}

int run_desktop_hook(DesktopHook hook) {
  switch (hook) {
    case DesktopHook::Install:
    // An update takes the same path as an installation, because registering rewrites the entry.
    case DesktopHook::Updated: {
      auto registered = register_viewer();
      if (!registered) {
        fmt::print(stderr, "{}: file-association registration failed: {}\n", kProductName,
                   registered.error());
        return 1;
      }
      fmt::print(stdout, "{}\n", *registered);
      return 0;
    }
    case DesktopHook::Uninstall: {
      auto folders = platform::desktop_folders();
      if (!folders) {
        // Not knowing the folders is no failure for an uninstall: the reason goes to stdout and
        // the exit code stays 0, unlike a failed registration.
        fmt::print(stdout, "{}: nothing removed: {}\n", kProductName, folders.error().text());
        return 0;
      }
      // The removal happens while the arguments are evaluated, so the line is printed after the
      // work is done.
      fmt::print(stdout, "{}\n",
                 removal_line(*folders, platform::unregister_desktop_entry(*folders)));
      return 0;
    }
    case DesktopHook::Obsolete:
      fmt::print(stdout, "{}: nothing to do for {}\n", kProductName, kHookObsolete);
      return 0;
  }
  // Each case returns by itself; this is reached only by a value outside the enumerators.
  return 0;
}

}  // namespace rk::app
