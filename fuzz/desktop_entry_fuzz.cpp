// Fuzz target: the desktop files the viewer reads back and writes. Variant 0: the input is the
// user's mimeapps.list, from which unregistering takes this viewer's entry out of the defaults
// and added associations; the list is read, written back, and unregistering again changes
// nothing. Variant 1: the input is the viewer's path (up to the first NUL) and the extensions
// it opens (NUL between them), made into the desktop entry's text: whatever the path holds, the
// entry keeps its twelve lines.
//
// Control byte: bit 0, the variant.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_input.h"
#include "rk-platform/desktop_entry.h"

namespace {

namespace fs = std::filesystem;
using namespace rk::platform;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void read_back_mimeapps(std::span<const std::uint8_t> bytes) {
  const fs::path home = rk::fuzz::scratch_folder() / "desktop";
  std::error_code error;
  fs::remove_all(home, error);
  const DesktopFolders folders{home / "data", home / "config"};
  fs::create_directories(folders.config_home, error);
  const fs::path list = rk::fuzz::scratch_file("desktop/config/mimeapps.list", bytes);
  unregister_desktop_entry(folders);
  const std::string once = file_text(list);
  unregister_desktop_entry(folders);
  if (file_text(list) != once) std::abort();
}

void entry_text(std::string_view input) {
  const std::size_t cut = input.find('\0');
  DesktopEntrySpec spec;
  spec.executable = std::string(input.substr(0, cut));
  for (std::size_t at = cut; at != std::string_view::npos && at < input.size();) {
    const std::size_t next = input.find('\0', at + 1);
    spec.extensions.emplace_back(input.substr(at + 1, next - at - 1));
    at = next;
  }
  const auto text = desktop_entry_text(spec);
  if (!text) return;
  std::size_t lines = 0;
  for (const char c : *text) lines += c == '\n';
  if (lines != 12) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::FuzzInput in(data, size);
  if (in.byte() & 1) {
    entry_text(in.rest_text());
  } else {
    read_back_mimeapps(in.rest());
  }
  return 0;
}
