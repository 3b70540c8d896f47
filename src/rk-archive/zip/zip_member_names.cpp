#include "rk-archive/zip/zip_member_names.h"

#include "arcflux/crc32.h"
#include "rk-archive/legacy_names.h"
#include "rk-archive/little_endian.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {

namespace {

constexpr std::uint16_t kUnicodePathField = 0x7075;

// The UTF-8 name of the Unicode path field written for this stored name; empty when there is
// none, it was written for another name, or it is not UTF-8.
std::string_view unicode_path_name(std::string_view stored, std::span<const std::uint8_t> extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = le16(&extra[at]);
    const std::size_t length = le16(&extra[at + 2]);
    if (at + 4 + length > extra.size()) break;
    const std::uint8_t* field = &extra[at + 4];
    if (id == kUnicodePathField && length >= 5 && field[0] == 1 &&
        le32(field + 1) ==
            arcflux::crc32(
                std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()))) {
      const std::string_view name(reinterpret_cast<const char*>(field + 5), length - 5);
      return is_valid_utf8(name) ? name : std::string_view{};
    }
    at += 4 + length;
  }
  return {};
}

}  // namespace

std::vector<std::string> zip_name_texts(std::span<const ZipNameRecord> records) {
  std::vector<std::string> texts(records.size());
  std::vector<std::size_t> legacy;  // the records whose names are read in a legacy code page
  std::vector<std::string_view> legacy_names;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ZipNameRecord& record = records[i];
    if (const std::string_view unicode = unicode_path_name(record.stored, record.extra);
        !unicode.empty()) {
      texts[i] = unicode;
    } else if ((record.flags & kZipUtf8Flag) != 0) {
      texts[i] = lossy_utf8(record.stored);
    } else if (is_valid_utf8(record.stored)) {
      texts[i] = record.stored;
    } else {
      legacy.push_back(i);
      legacy_names.push_back(record.stored);
    }
  }
  std::vector<std::string> read = legacy_names_to_utf8(legacy_names);
  for (std::size_t k = 0; k < legacy.size(); ++k) texts[legacy[k]] = std::move(read[k]);
  return texts;
}

}  // namespace rk::archive
