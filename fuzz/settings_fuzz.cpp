// Fuzz target: settings.toml as the viewer reads it. A document that reads as a record is
// sanitised, written back in the file's own layout and read again: what the viewer saves it
// must be able to load, unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "rk-app-core/settings/settings_sanitize.h"
#include "rk-app-core/settings/settings_toml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = rk::app::settings_from_toml(text);
  if (!settings) return 0;
  rk::app::sanitize_settings(*settings);
  const auto written = rk::app::settings_to_toml(*settings);
  if (!written) return 0;
  const auto reread = rk::app::settings_from_toml(*written);
  if (!reread || !(*reread == *settings)) {
    std::fprintf(stderr, "settings written do not read back the same:\n%s\n", written->c_str());
    std::abort();
  }
  return 0;
}
