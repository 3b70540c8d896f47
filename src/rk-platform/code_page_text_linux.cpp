/*
 * Wraps an iconv descriptor that turns legacy bytes into UTF-8. The object owns the descriptor
 * from open until Close releases it. Each to_utf8 call first resets its shift state, so nothing
 * carries over from earlier text, then collects the output through a small stack buffer.
 */
#include <iconv.h>

#include <cerrno>

#include "rk-platform/code_page_text.h"

namespace rk::platform {

struct CodePageText::Converter {
  iconv_t cd;
};

void CodePageText::Close::operator()(Converter* converter) const {
  iconv_close(converter->cd);
  delete converter;
}

std::optional<CodePageText> CodePageText::open(const std::string& code_page) {
  const iconv_t cd = iconv_open("UTF-8", code_page.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  return CodePageText(std::unique_ptr<Converter, Close>(new Converter{cd}));
}

std::string CodePageText::to_utf8(std::string_view bytes, bool* exact) const {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  iconv(converter_->cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  std::string out;
  bool all = true;
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[256];
  while (in_left > 0) {
    char* out_at = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t done = iconv(converter_->cd, &in, &in_left, &out_at, &out_left);
    // Saved before append, which may allocate and so change errno.
    const int error = errno;
    out.append(buffer, static_cast<std::size_t>(out_at - buffer));
    // E2BIG only means the buffer is full: in and in_left have already moved past what was
    // converted, so the next round goes on from there.
    if (done != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end: the byte stands for itself.
    all = false;
    out += kReplacement;
    // Skips a single byte: in CP932, 81 20 gives U+FFFD, then the space converts by itself.
    ++in;
    --in_left;
    iconv(converter_->cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* out_at = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(converter_->cd, nullptr, nullptr, &out_at, &out_left);  // a stateful code page's end
  out.append(buffer, static_cast<std::size_t>(out_at - buffer));
  if (exact) *exact = all;
  return out;
}

}  // namespace rk::platform
