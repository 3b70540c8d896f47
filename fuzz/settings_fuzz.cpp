// Fuzz target: settings.toml as the viewer reads it. Whatever the document, its record is
// sanitised, written back in the file's own layout and read again: what the viewer saves it must
// be able to load, unchanged and without a complaint, the unknown keys it kept included.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "rk-app-core/settings/settings_sanitize.h"
#include "rk-app-core/settings/settings_toml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = rk::app::settings_from_toml(text);
  rk::app::sanitize_settings(read.settings);
  const std::string written = rk::app::settings_to_toml(read.settings);
  const auto reread = rk::app::settings_from_toml(written);
  if (!(reread.settings == read.settings) || !reread.problems.empty() || reread.syntax_error) {
    std::fprintf(stderr, "settings written do not read back the same:\n%s\n", written.c_str());
    for (const auto& problem : reread.problems) std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
