#pragma once
// Key chords written as text, for the key-map tests.

#include <initializer_list>
#include <string_view>
#include <vector>

#include "rk-app-core/settings/key_chord.h"

namespace rk::app::testing {

inline std::vector<KeyChord> keys(std::initializer_list<std::string_view> texts) {
  std::vector<KeyChord> out;
  for (const auto text : texts) out.push_back(parse_key_chord(text).value());
  return out;
}

}  // namespace rk::app::testing
