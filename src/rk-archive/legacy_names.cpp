#include "rk-archive/legacy_names.h"

#include <uchardet/uchardet.h>

#include <array>
#include <cstdint>
#include <optional>

#include "rk-archive/utf16_text.h"
#include "rk-platform/code_page_text.h"
#include "rk-platform/utf8_text.h"

namespace rk::archive {

namespace {

// The characters of the bytes 0x80 to 0xFF.
constexpr std::array<std::uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

constexpr std::string_view kCp437 = "CP437";

// The scripts a name may be read in; Any accepts whatever converts.
enum class Script { Any, Latin, Cyrillic, Japanese };

// The detector's answers that are taken (its name, the code page read in, the script its text
// must show). Multibyte answers are taken as given: their byte rules already refuse most text
// of other code pages. The superset a Windows archiver writes stands for the standard it extends.
struct DetectedAnswer {
  std::string_view detected;
  std::string_view code_page;
  Script script;
};
constexpr DetectedAnswer kDetectedAnswers[] = {
    {"SHIFT_JIS", "CP932", Script::Any},
    {"EUC-JP", "EUC-JP", Script::Any},
    {"GB18030", "GB18030", Script::Any},
    {"BIG5", "CP950", Script::Any},
    {"UHC", "CP949", Script::Any},
    {"EUC-KR", "CP949", Script::Any},
    {"EUC-TW", "EUC-TW", Script::Any},
    {"IBM866", "IBM866", Script::Cyrillic},
    {"WINDOWS-1251", "WINDOWS-1251", Script::Cyrillic},
    {"KOI8-R", "KOI8-R", Script::Cyrillic},
    {"ISO-8859-5", "ISO-8859-5", Script::Cyrillic},
    {"MAC-CYRILLIC", "MAC-CYRILLIC", Script::Cyrillic},
    {"IBM855", "IBM855", Script::Cyrillic},
};

// Step 2's code pages, in the order they are tried.
struct Guess {
  std::string_view code_page;
  Script script;
};
constexpr Guess kGuesses[] = {{kCp437, Script::Latin},
                              {"IBM866", Script::Cyrillic},
                              {"KOI8-R", Script::Cyrillic},
                              {"CP932", Script::Japanese}};

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_cyrillic(char32_t c) { return c >= 0x0400 && c <= 0x04FF; }
bool is_cyrillic_capital(char32_t c) {
  return (c >= 0x0400 && c <= 0x042F) || (c >= 0x0460 && c <= 0x04FF && c % 2 == 0);
}
bool is_latin_letter(char32_t c) {
  return c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7;
}
bool is_japanese(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF9F);
}

// True when every non-ASCII character of text belongs to script. For Cyrillic also: no Cyrillic
// letter touches an ASCII letter, and no capital follows a small letter, as the bytes of another
// code page read in a Cyrillic one do (KOI8-R's "ПРИВЕТ" reads "ЁЄщўхЇ" in IBM866).
bool reads_as(std::string_view text, Script script) {
  if (script == Script::Any) return true;
  char32_t before = 0;
  for (const rk::platform::Utf8Char& c : rk::platform::utf8_chars(text)) {
    const char32_t code = c.code;
    if (code >= 0x80) {
      const bool fits = script == Script::Latin      ? is_latin_letter(code)
                        : script == Script::Cyrillic ? is_cyrillic(code)
                                                     : is_japanese(code);
      if (!fits) return false;
    }
    if (script == Script::Cyrillic &&
        ((is_cyrillic(code) && is_ascii_letter(before)) ||
         (is_ascii_letter(code) && is_cyrillic(before)) ||
         (is_cyrillic_capital(code) && is_cyrillic(before) && !is_cyrillic_capital(before)))) {
      return false;
    }
    before = code;
  }
  return true;
}

// True when the only characters beyond ASCII are half-width katakana: Shift-JIS's single bytes
// 0xA1 to 0xDF, where DOS keeps its box drawing and a good part of its letters. Japanese names
// hold full-width characters too, so such a reading is no evidence for Shift-JIS.
bool only_half_width_kana(const std::vector<std::string>& texts) {
  bool any = false;
  for (const std::string& text : texts) {
    for (const rk::platform::Utf8Char& c : rk::platform::utf8_chars(text)) {
      if (c.code < 0x80) continue;
      if (c.code < 0xFF61 || c.code > 0xFF9F) return false;
      any = true;
    }
  }
  return any;
}

// The names read in code_page when every one converts exactly and reads as script.
std::optional<std::vector<std::string>> read_in(std::span<const std::string_view> names,
                                                std::string_view code_page, Script script) {
  std::vector<std::string> texts;
  texts.reserve(names.size());
  if (code_page == kCp437) {
    for (const std::string_view name : names) {
      texts.push_back(cp437_to_utf8(name));
      if (!reads_as(texts.back(), script)) return std::nullopt;
    }
    return texts;
  }
  auto converter = rk::platform::CodePageText::open(std::string(code_page));
  if (!converter) return std::nullopt;
  for (const std::string_view name : names) {
    bool exact = false;
    texts.push_back(converter->to_utf8(name, &exact));
    if (!exact || !reads_as(texts.back(), script)) return std::nullopt;
  }
  if (only_half_width_kana(texts)) return std::nullopt;
  return texts;
}

// What uchardet makes of all the names together, one a line; empty when it cannot tell.
std::string detected_encoding(std::span<const std::string_view> names) {
  const uchardet_t detector = uchardet_new();
  if (detector == nullptr) return {};
  for (const std::string_view name : names) {
    uchardet_handle_data(detector, name.data(), name.size());
    uchardet_handle_data(detector, "\n", 1);
  }
  uchardet_data_end(detector);
  std::string answer = uchardet_get_charset(detector);
  uchardet_delete(detector);
  return answer;
}

struct Reading {
  std::string_view code_page;
  std::vector<std::string> texts;
};

Reading read_names(std::span<const std::string_view> names) {
  if (names.empty()) return {kCp437, {}};
  const std::string detected = detected_encoding(names);
  for (const DetectedAnswer& answer : kDetectedAnswers) {
    if (detected != answer.detected) continue;
    if (auto texts = read_in(names, answer.code_page, answer.script)) {
      return {answer.code_page, std::move(*texts)};
    }
  }
  for (const Guess& guess : kGuesses) {
    if (auto texts = read_in(names, guess.code_page, guess.script)) {
      return {guess.code_page, std::move(*texts)};
    }
  }
  return {kCp437, *read_in(names, kCp437, Script::Any)};
}

}  // namespace

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      append_utf8(kCp437High[b - 0x80], out);
    }
  }
  return out;
}

std::string legacy_name_code_page(std::span<const std::string_view> names) {
  return std::string(read_names(names).code_page);
}

std::vector<std::string> legacy_names_to_utf8(std::span<const std::string_view> names) {
  return read_names(names).texts;
}

}  // namespace rk::archive
