// Fuzz target: keymap.toml as the viewer reads it, laid over the built-in key map. The key map
// that results is written back and laid over the built-in one again: it must come back the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rk-app-core/settings/keymap.h"
#include "rk-app-core/settings/keymap_toml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rk::app::Keymap keymap = rk::app::default_keymap();
  (void)rk::app::apply_keymap_toml(keymap, text);
  const std::string written = rk::app::keymap_to_toml(keymap);
  rk::app::Keymap reread = rk::app::default_keymap();
  (void)rk::app::apply_keymap_toml(reread, written);
  if (!(reread == keymap)) {
    std::fprintf(stderr, "key map written does not read back the same:\n%s\n", written.c_str());
    std::abort();
  }
  return 0;
}
