#pragma once
// The dialog windows the engine can ask the shell for.

#include <cstdint>

namespace rk::app {

enum class DialogKind : std::uint8_t {
  About = 0,
  Settings = 1,
  ConfirmDelete = 2,
  Message = 3,
  Password = 4,
  AskImage = 5,
  OpeningArchive = 6,
};

// The raw value that stands for "no dialog" where a DialogKind is stored as a byte.
inline constexpr std::uint8_t kNoDialogKind = 7;

}  // namespace rk::app
