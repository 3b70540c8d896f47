#include "rk-app/shell/desktop_registration.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "rk-platform/process.h"
#include "rk-platform/product.h"

namespace rk::app {

namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

std::expected<void, std::string> register_viewer() {
  auto folders = platform::desktop_folders();
  if (!folders) return std::unexpected(folders.error().text());
  if (auto written = platform::register_desktop_entry(viewer_desktop_entry(), *folders);
      !written) {
    return std::unexpected(written.error().text());
  }
  return {};
}

}  // namespace

void make_viewer_default() {
  const auto folders = platform::desktop_folders();
  if (!folders) return;
  const platform::DesktopEntrySpec spec = viewer_desktop_entry();
  // Without its entry the desktop would name a program it cannot find: nothing is changed.
  if (!platform::register_desktop_entry(spec, *folders)) return;
  (void)platform::set_default_viewer(spec, *folders);
}

const std::vector<FileTypeGroup>& file_type_groups() {
  static const std::vector<FileTypeGroup> groups = {
      {"Image",
       {".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".gif", ".bmp", ".tif", ".tiff", ".webp",
        ".heic", ".heif", ".avif", ".jxl"}},
      {"Archive", {".zip", ".7z"}},
      {"Video",
       {".mp4", ".m4v", ".mov", ".qt", ".mkv", ".webm", ".avi", ".wmv", ".asf", ".mpg", ".mpeg",
        ".mts", ".m2ts", ".3gp", ".3g2"}},
  };
  return groups;
}

std::optional<DesktopHook> find_desktop_hook(std::span<const std::string> arguments) {
  constexpr std::pair<std::string_view, DesktopHook> kHooks[] = {
      {kHookInstall, DesktopHook::Install},
      {kHookUpdated, DesktopHook::Updated},
      {kHookObsolete, DesktopHook::Obsolete},
      {kHookUninstall, DesktopHook::Uninstall},
  };
  for (const std::string& argument : arguments) {
    for (const auto& [text, hook] : kHooks) {
      if (equal_ignoring_ascii_case(argument, text)) return hook;
    }
  }
  return std::nullopt;
}

platform::DesktopEntrySpec viewer_desktop_entry() {
  platform::DesktopEntrySpec spec;
  // Without its own path the entry still names the program, found through PATH.
  spec.executable = platform::running_executable().value_or("lumora");
  for (const FileTypeGroup& group : file_type_groups()) {
    spec.extensions.insert(spec.extensions.end(), group.extensions.begin(),
                           group.extensions.end());
  }
  return spec;
}

int run_desktop_hook(DesktopHook hook) {
  switch (hook) {
    case DesktopHook::Install:
    case DesktopHook::Updated:
      if (auto registered = register_viewer(); !registered) {
        fmt::print(stderr, "{}: file-association registration failed: {}\n",
                   platform::kProductName, registered.error());
        return 1;
      }
      return 0;
    case DesktopHook::Uninstall:
      if (auto folders = platform::desktop_folders()) platform::unregister_desktop_entry(*folders);
      return 0;
    case DesktopHook::Obsolete:
      return 0;
  }
  return 0;
}

}  // namespace rk::app
