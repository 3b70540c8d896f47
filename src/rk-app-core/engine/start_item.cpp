/*
 * Chooses the item to open on by taking the first rule that applies. An empty source ends the
 * search, an explicit number or name comes next, then shuffle, then reverse. The file-local
 * helpers do the name matching on plain bytes, so non-ASCII letters must match exactly.
 */
#include "rk-app-core/engine/start_item.h"

#include <string_view>

#include "rk-core/shuffle_order.h"

namespace rk::app {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view file_name_part(std::string_view name) {
  const auto separator = name.find_last_of("/\\");
  // Without a separator the whole name is the file name; "x/" gives an empty one.
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

}  // namespace

std::optional<std::uint64_t> resolve_start_index(const rk::cli::ViewerOverrides& launch,
                                                 const rk::source::ItemSource& source) {
  const std::uint64_t len = source.len();
  if (len == 0) return std::nullopt;
  if (!launch.start_at) {
    if (launch.shuffle) {
      // Only the head of this order is used, and the order itself is dropped here.
      return rk::core::ShuffleOrder::build(len, rk::core::fresh_seed()).order.front();
    }
    if (launch.reverse) return len - 1;
    return std::nullopt;
  }
  if (const auto* index = std::get_if<rk::cli::StartAtIndex>(&*launch.start_at)) {
    // Zero is caught before the subtraction, which would wrap to a huge unsigned value and land on
    // the last item.
    const std::uint64_t wanted = index->n == 0 ? 0 : index->n - 1;
    return std::min(wanted, len - 1);
  }
  const auto& name = std::get<rk::cli::StartAtName>(*launch.start_at).text;
  for (std::uint64_t item = 0; item < len; ++item) {
    if (equals_ascii_folded(file_name_part(source.item_name(item)), name)) return item;
  }
  return 0;
}

}  // namespace rk::app
