/*
 * Looks an extension up by linear search, after folding ASCII capitals in a stack copy.
 */
#include "supported_extensions.h"

#include <algorithm>

namespace rk::decode {

bool is_supported_image_extension(std::string_view ext) {
  // This bound also keeps the loop inside lower: a longer listed extension needs both raised.
  if (ext.empty() || ext.size() > 5) return false;  // the longest listed extension has 5 letters
  char lower[5];
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(lower, ext.size());
  return std::ranges::find(kSupportedImageExtensions, key) != kSupportedImageExtensions.end();
}

}  // namespace rk::decode
