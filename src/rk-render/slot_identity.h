#pragma once
// What a ring slot holds and what a frame draws as the picture.

#include <cstdint>
#include <string>

#include "rk-core/fit_mode.h"

namespace rk::render {

// Which representation of an item a slot holds: the engine's FitMode. The engine decides; the
// renderer only stores and compares it.
using rk::core::fit_mode_name;
using rk::core::FitMode;

struct SlotIdentity {
  std::uint64_t item = 0;         // index in the engine's item list
  std::uint64_t content_gen = 0;  // the engine's content generation when the slot was filled
  FitMode rep = FitMode::Fit;

  bool operator==(const SlotIdentity&) const = default;
};

// "SlotIdentity { item: 12, content_gen: 3, rep: Fit }", for the renderer's diagnostic lines.
std::string to_string(const SlotIdentity& identity);

// What the frame draws as the picture.
enum class SlotRep : std::uint8_t {
  Blank = 0,     // the background colour only
  RingSlot = 1,  // the presented ring slot
  Held = 2,      // the held texture
  Single = 3,    // the Single picture
};

// "Blank", "RingSlot", "Held" or "Single".
const char* slot_rep_name(SlotRep rep);

}  // namespace rk::render
