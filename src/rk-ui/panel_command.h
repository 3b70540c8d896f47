#pragma once
// What an overlay panel appends instead of changing the viewer: a 40-byte command, run after the
// GUI pass. The kinds are the overlay's; this is the record they share.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rk::ui {

struct PanelCommand {
  std::uint8_t kind = 0;
  std::uint8_t payload = 0;
  std::uint8_t pad[2] = {0, 0};
  float value = 0;
  std::uint64_t words[4] = {0, 0, 0, 0};
};
static_assert(sizeof(PanelCommand) == 40);
static_assert(offsetof(PanelCommand, value) == 4 && offsetof(PanelCommand, words) == 8);

using PanelCommands = std::vector<PanelCommand>;

}  // namespace rk::ui
