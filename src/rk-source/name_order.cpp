/*
 * Orders names, paths and folder entries by a two-level key: the lower-cased lossy UTF-8 text,
 * then that text with its case kept, both compared as bytes. compare_names is the pairwise form,
 * and compare_paths and walk_entry_order rest on it. name_order_permutation computes the same keys
 * up front for a whole list and adds tie-breaks of its own. The two forms must change together, or
 * a list sorted in bulk would disagree with a pairwise check.
 */
#include "rk-source/name_order.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "rk-source/path_rules.h"
#include "rk-source/unicode_text.h"

namespace rk::source {

namespace {

bool is_ascii(std::string_view s) {
  for (char c : s) {
    // char may be signed; without the cast a byte such as 0xC3 would be negative and pass as
    // ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// string_view compares bytes as unsigned values, so UTF-8 text comes out in code point order, with
// a prefix before the longer text.
std::weak_ordering bytes_order(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? std::weak_ordering::less
               : (c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

// Both names are ASCII: lower-casing keeps lengths, so one pass decides the first key.
std::weak_ordering compare_ascii(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(lower(a[i]));
    const auto y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  // One name is a prefix of the other apart from case: "photo.jpg" (9 bytes) comes before
  // "photo.jpg.bak" (13).
  if (a.size() != b.size()) {
    return a.size() < b.size() ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  // Only case can still differ here, and capitals have the lower byte: "A.jpg" (0x41) comes before
  // "a.jpg" (0x61).
  return bytes_order(a, b);
}

// The whole-path fallback is a view into p, so p must outlive the result.
std::string_view display_name_view(const std::filesystem::path& p) {
  if (auto name = file_name_of(p)) return *name;
  return p.native();
}

}  // namespace

std::weak_ordering compare_names(std::string_view a, std::string_view b) {
  // A shortcut with the same result as the steps below, since ASCII is valid UTF-8; it spares
  // building the four strings.
  if (is_ascii(a) && is_ascii(b)) return compare_ascii(a, b);
  const std::string ta = lossy_utf8(a);
  const std::string tb = lossy_utf8(b);
  const auto first = bytes_order(unicode_lower(ta), unicode_lower(tb));
  if (first != 0) return first;
  // Equivalent does not mean identical bytes: "\xFE" and "\xFF" both become U+FFFD and tie here.
  return bytes_order(ta, tb);
}

bool name_is_less(std::string_view a, std::string_view b) { return compare_names(a, b) < 0; }

std::weak_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto pa = path_components(a);
  const auto pb = path_components(b);
  for (std::size_t i = 0;; ++i) {
    const bool a_done = i >= pa.size();
    const bool b_done = i >= pb.size();
    if (a_done && b_done) return std::weak_ordering::equivalent;
    if (a_done) return std::weak_ordering::less;
    if (b_done) return std::weak_ordering::greater;
    const auto c = compare_names(pa[i], pb[i]);
    // Components that tie in the name order count as the same folder, and the next pair decides.
    if (c == 0) continue;
    // Whether a path ends here outranks the names: for x/b.jpg against x/a/c.jpg the pair at i = 1
    // is "b.jpg" and "a", yet the first path wins because it has no further component.
    const bool a_more = i + 1 < pa.size();
    const bool b_more = i + 1 < pb.size();
    if (!a_more && b_more) return std::weak_ordering::less;
    if (a_more && !b_more) return std::weak_ordering::greater;
    return c;
  }
}

bool path_name_is_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ka = unicode_lower(lossy_utf8(display_name_view(a)));
  const auto kb = unicode_lower(lossy_utf8(display_name_view(b)));
  if (ka != kb) return ka < kb;
  // Names that differ only in case tie above, so their folders decide before the case does;
  // components are compared here without lower-casing.
  const auto pa = path_components(a);
  const auto pb = path_components(b);
  return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

std::weak_ordering walk_entry_order(const WalkEntry& a, const WalkEntry& b) {
  const bool fa = a.is_directory && !a.is_symlink;
  const bool fb = b.is_directory && !b.is_symlink;
  if (fa != fb) return fa ? std::weak_ordering::greater : std::weak_ordering::less;
  return compare_names(display_name_view(a.path), display_name_view(b.path));
}

// Element k of the result is the index in names of the item that belongs at position k. A
// non-empty groups needs an entry for each name.
std::vector<std::size_t> name_order_permutation(std::span<const std::string_view> names,
                                                std::span<const std::uint8_t> groups) {
  // Keys live in one buffer: the lower-cased text, and for a name that is not valid UTF-8 its
  // lossy text (a valid name is its own exact text).
  struct Key {
    // Positions rather than views, because the arena may move its buffer while it grows.
    std::uint32_t lower_at, lower_len;
    std::uint32_t text_at, text_len;  // text_at == UINT32_MAX: the name itself
    std::uint8_t group;
  };
  std::string arena;
  std::size_t total = 0;
  for (auto n : names) total += n.size();
  // An estimate only: the extra eighth leaves room for lossy texts and for letters that grow when
  // lower-cased, and the arena can still grow past it.
  arena.reserve(total + total / 8);
  std::vector<Key> keys(names.size());
  std::string scratch;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Key& k = keys[i];
    k.group = groups.empty() ? 0 : groups[i];
    std::string_view text = names[i];
    k.text_at = UINT32_MAX;
    k.text_len = static_cast<std::uint32_t>(text.size());
    if (!is_valid_utf8(text)) {
      scratch = lossy_utf8(text);
      k.text_at = static_cast<std::uint32_t>(arena.size());
      k.text_len = static_cast<std::uint32_t>(scratch.size());
      arena += scratch;
    }
    // Taken after any lossy text was appended. For {"A", "\xFF"}, "a" lies at 0, the lossy text at
    // 1 to 3 and its lower-case text from 4.
    k.lower_at = static_cast<std::uint32_t>(arena.size());
    if (k.text_at == UINT32_MAX) {
      append_unicode_lower(text, arena);
    } else {
      append_unicode_lower(scratch, arena);
    }
    k.lower_len = static_cast<std::uint32_t>(arena.size() - k.lower_at);
  }
  // Taken only once the arena is complete; an append after this could leave base dangling.
  const char* base = arena.data();
  auto lower_of = [&](const Key& k) { return std::string_view(base + k.lower_at, k.lower_len); };
  auto text_of = [&](std::size_t i) {
    const Key& k = keys[i];
    return k.text_at == UINT32_MAX ? names[i] : std::string_view(base + k.text_at, k.text_len);
  };
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const Key& a = keys[x];
    const Key& b = keys[y];
    if (a.group != b.group) return a.group < b.group;
    if (int c = lower_of(a).compare(lower_of(b)); c != 0) return c < 0;
    if (int c = text_of(x).compare(text_of(y)); c != 0) return c < 0;
    // Equal in the name order (two ill-formed names with the same lossy text): raw bytes, then
    // position, so the result never depends on the sort's whims.
    if (int c = names[x].compare(names[y]); c != 0) return c < 0;
    return x < y;
  });
  return order;
}

}  // namespace rk::source
