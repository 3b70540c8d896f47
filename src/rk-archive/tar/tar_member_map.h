#pragma once
// The name-ordered member map the tar listings fill: one member per item name, the later member
// of a name replacing the earlier one. The item name is the member's path as text (invalid
// UTF-8 turned into U+FFFD), normalised; two stored paths that read as the same text are one
// item, and the later one in the archive is it. The map's order is the byte order of the names.

#include <map>
#include <string>
#include <string_view>

#include "rk-archive/source_terms.h"
#include "rk-source/entry_names.h"
#include "rk-source/unicode_text.h"

namespace rk::archive {

inline std::string tar_member_name(std::string_view raw_path) {
  return normalize_entry_name(lossy_utf8(raw_path));
}

template <class Value>
using TarMemberMap = std::map<std::string, Value, std::less<>>;

}  // namespace rk::archive
