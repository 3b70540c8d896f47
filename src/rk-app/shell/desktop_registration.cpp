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
    const bool any = std::ranges::any_of(group.extensions, [&](std::string_view extension) {
      return std::ranges::find(*types, platform::mime_type_of_extension(extension)) != types->end();
    });
    if (any) taken.push_back(group.files);
  }
  return taken;
}

std::string default_viewer_toast(const DefaultViewerResult& result) {
  if (!result) return fmt::format("Set default failed: {}", result.error());
  const std::vector<std::string_view>& files = *result;
  if (files.empty()) return "Default viewer set";
  std::string list(files.front());
  for (std::size_t i = 1; i < files.size(); ++i) {
    list += i + 1 == files.size() ? " and " : ", ";
    list += files[i];
  }
  return fmt::format("Default viewer for {}", list);
}

const std::vector<FileTypeGroup>& file_type_groups() {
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
