#pragma once
// The name-ordered member map the tar listings fill: one member per item name, the later member
// of a name replacing the earlier one. The item name is the member's path as text, normalised;
// two stored paths that read as the same text are one item, and the later one in the archive is
// it. A path that is valid UTF-8 (what PAX records hold, and what tar writes in a UTF-8 locale)
// is that text. Any other path is the bytes of a legacy code page (tar run in a Shift-JIS or
// KOI8-R locale, or on an old system): the walk keys it by its bytes, and at its end
// settle_tar_names reads all such paths of the archive together in one code page
// (legacy_names.h). The settled map's order is the byte order of the names.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rk-archive/legacy_names.h"
#include "rk-archive/source_terms.h"
#include "rk-source/entry_names.h"
#include "rk-source/unicode_text.h"

namespace rk::archive {

template <class Value>
using TarMemberMap = std::map<std::string, Value, std::less<>>;

// A member during the walk: its value and its position among the archive's members.
template <class Value>
struct TarWalked {
  std::uint64_t sequence = 0;
  Value value;
};

// The walk's map: a name that is valid UTF-8 is keyed by its text, any other path by a byte no
// UTF-8 text holds (0xFF) and the path's bytes.
template <class Value>
using TarWalkMap = std::map<std::string, TarWalked<Value>, std::less<>>;

struct TarWalkName {
  std::string text;  // what the walk's tests look at: the path as lossy UTF-8, normalised
  std::string key;   // the member's key in the walk's map
};

inline constexpr char kLegacyKeyMark = '\xFF';

inline TarWalkName tar_walk_name(std::string_view raw_path) {
  std::string text = normalize_entry_name(lossy_utf8(raw_path));
  if (is_valid_utf8(raw_path)) return {text, text};
  return {std::move(text), kLegacyKeyMark + std::string(raw_path)};
}

// The walk's map with every legacy path read, keyed by the names. Where two keys read as one
// name, the later member's value stays; a name the reading makes unsafe (too long) is left out.
template <class Value>
TarMemberMap<Value> settle_tar_names(TarWalkMap<Value> walked) {
  const auto is_legacy = [](std::string_view key) {
    return !key.empty() && key.front() == kLegacyKeyMark;
  };
  std::vector<std::string_view> legacy_paths;
  for (const auto& [key, member] : walked) {
    if (is_legacy(key)) legacy_paths.push_back(std::string_view(key).substr(1));
  }
  std::vector<std::string> texts = legacy_names_to_utf8(legacy_paths);
  TarWalkMap<Value> settled;
  std::size_t next = 0;
  for (auto& [key, member] : walked) {
    std::string name = is_legacy(key) ? normalize_entry_name(texts[next++]) : key;
    if (!is_safe_entry_name(name)) continue;
    auto [at, fresh] = settled.try_emplace(std::move(name), std::move(member));
    if (!fresh && at->second.sequence < member.sequence) at->second = std::move(member);
  }
  TarMemberMap<Value> members;
  for (auto& [name, member] : settled) {
    members.emplace_hint(members.end(), name, std::move(member.value));
  }
  return members;
}

}  // namespace rk::archive
