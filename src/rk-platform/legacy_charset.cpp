#include "rk-platform/legacy_charset.h"

#include "rk-platform/code_page_text.h"

namespace rk::platform {

std::optional<std::string> jis_x0208_to_utf8(std::string_view codes) {
  // ISO-2022-JP reads JIS X 0208 codes between its designation escapes; the system has no
  // converter for the bare codes.
  std::string in = "\x1B$B";
  in.append(codes);
  in += "\x1B(B";
  const auto converter = CodePageText::open("ISO-2022-JP");
  if (!converter) return std::nullopt;
  bool exact = false;
  std::string text = converter->to_utf8(in, &exact);
  if (!exact) return std::nullopt;
  return text;
}

}  // namespace rk::platform
