#include "legacy_charset.h"

#include <iconv.h>

#include <cerrno>

namespace rk::platform {

std::optional<std::string> jis_x0208_to_utf8(std::string_view codes) {
  // ISO-2022-JP reads JIS X 0208 codes between its designation escapes; iconv has no converter
  // for the bare codes.
  std::string in = "\x1B$B";
  in.append(codes);
  in += "\x1B(B";
  const iconv_t converter = iconv_open("UTF-8", "ISO-2022-JP");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // A JIS character (two bytes) takes at most three bytes of UTF-8.
  std::string out(in.size() * 2 + 4, '\0');
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  const bool converted = iconv(converter, &in_at, &in_left, &out_at, &out_left) != std::size_t(-1);
  iconv_close(converter);
  if (!converted || in_left != 0) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace rk::platform
