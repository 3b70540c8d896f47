#include "rk-decode/exif_fields.h"

#include "rk-decode/exif_comment.h"
#include "rk-decode/exif_parse.h"

namespace rk::decode {
namespace {

std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

// An ASCII field may hold several NUL-separated strings; the non-empty ones, joined by a space.
std::string ascii_value(const Exiv2::Exifdatum& datum) {
  std::vector<std::uint8_t> raw(datum.size());
  if (!raw.empty()) datum.copy(raw.data(), Exiv2::invalidByteOrder);
  std::string joined;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= raw.size(); ++i) {
    if (i < raw.size() && raw[i] != 0) continue;
    std::string piece = trim(utf8_lossy(std::span(raw).subspan(start, i - start)));
    if (!piece.empty()) {
      if (!joined.empty()) joined += ' ';
      joined += piece;
    }
    start = i + 1;
  }
  return joined;
}

// A comment value's text alone, decoded by its declared character set (Exiv2 prints it after a
// "charset=" prefix); a code of no known set is shown with the text, as an ASCII field is. None
// for a value that is not a comment.
std::optional<std::string> comment_value(const Exiv2::Exifdatum& datum) {
  const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&datum.value());
  if (!comment) return std::nullopt;
  const std::string& raw = comment->value_;
  auto text = exif_comment_text(
      std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()),
      comment->byteOrder_ == Exiv2::littleEndian ? std::endian::little : std::endian::big);
  return text ? std::move(*text) : ascii_value(datum);
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve(b.size());
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < b.size()) {
    const std::uint8_t c = b[i];
    std::size_t n = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0)
      n = 1, min = 0x80;
    else if ((c & 0xF0) == 0xE0)
      n = 2, min = 0x800;
    else if ((c & 0xF8) == 0xF0)
      n = 3, min = 0x10000;
    std::uint32_t cp = n ? (c & (0x3F >> n)) : 0;
    std::size_t k = 1;
    for (; n && k <= n && i + k < b.size() && (b[i + k] & 0xC0) == 0x80; ++k) {
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if (n == 0 || k <= n || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += kReplacement;
      i += k <= n ? k : 1;
      continue;
    }
    out.append(reinterpret_cast<const char*>(&b[i]), n + 1);
    i += n + 1;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> exif_fields(std::span<const std::uint8_t> file) {
  std::vector<std::pair<std::string, std::string>> fields;
  const auto exif = parse_exif(file);
  if (!exif) return fields;
  try {
    for (const auto& datum : exif->data) {
      std::string value;
      if (datum.typeId() == Exiv2::asciiString) {
        value = ascii_value(datum);
      } else if (auto comment = comment_value(datum)) {
        value = std::move(*comment);
      } else {
        value = datum.print(&exif->data);
      }
      fields.emplace_back(datum.tagName(), std::move(value));
    }
  } catch (...) {
    // Exiv2 throws on values it cannot print; what was listed so far stays.
  }
  return fields;
}

}  // namespace rk::decode
