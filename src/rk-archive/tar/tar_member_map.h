#pragma once
// The name-ordered member map the tar listings fill: one member per raw (normalised) name, the
// later member of a name replacing the earlier one. Members are keyed by their shown text
// first and their raw bytes second, so two different raw names that decode to the same text
// (invalid UTF-8 turned into U+FFFD) stay two members instead of one silently replacing the
// other, and the map's order is the byte order of the shown names.

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "rk-archive/source_terms.h"
#include "rk-source/entry_names.h"
#include "rk-source/unicode_text.h"

namespace rk::archive {

struct TarMemberName {
  std::string text;  // normalised, lossy UTF-8: the item's name
  std::string raw;   // normalised raw bytes: what tells members apart

  auto operator<=>(const TarMemberName&) const = default;
};

inline TarMemberName tar_member_name(std::string_view raw_path) {
  std::string raw = normalize_entry_name(raw_path);
  std::string text = lossy_utf8(raw);
  return {std::move(text), std::move(raw)};
}

template <class Value>
using TarMemberMap = std::map<TarMemberName, Value>;

}  // namespace rk::archive
