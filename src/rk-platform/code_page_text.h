#pragma once
// Text in a legacy code page (Shift-JIS, IBM866 and the like, as archives of other systems store
// names) turned into UTF-8 through the system's converter. One CodePageText serves one thread at
// a time (it keeps the converter's state); separate objects may serve different threads at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rk::platform {

class CodePageText {
 public:
  // A converter from the code page named as the system's iconv names it ("CP932", "IBM866");
  // none when the system has no converter for it.
  static std::optional<CodePageText> open(const std::string& code_page);

  // bytes as UTF-8; each byte that does not convert becomes U+FFFD. exact, when given, says
  // whether every byte converted.
  std::string to_utf8(std::string_view bytes, bool* exact = nullptr) const;

 private:
  struct Converter;
  struct Close {
    void operator()(Converter* converter) const;
  };
  explicit CodePageText(std::unique_ptr<Converter, Close> converter)
      : converter_(std::move(converter)) {}
  std::unique_ptr<Converter, Close> converter_;
};

}  // namespace rk::platform
