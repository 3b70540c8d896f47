#include "rk-app-core/subtitles/subtitle_text.h"

#include <array>
#include <bit>
#include <limits>
#include <vector>

#include "rk-platform/utf8_text.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

using rk::platform::trim_white_space;

std::string decode_subtitle_bytes(std::span<const std::uint8_t> bytes) {
  const auto as_text = [](std::span<const std::uint8_t> b) {
    return rk::source::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  };
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return as_text(bytes.subspan(3));
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    return rk::platform::utf16_to_utf8(bytes.subspan(2), std::endian::little);
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return rk::platform::utf16_to_utf8(bytes.subspan(2), std::endian::big);
  }
  return as_text(bytes);
}

CueList parse_subtitle_text(std::string_view text, std::string_view format,
                            const std::atomic<bool>* stop) {
  if (format == "srt" || format == "subrip") return parse_srt_vtt(text, false, stop);
  if (format == "webvtt") return parse_srt_vtt(text, true, stop);
  return {};
}

bool add_cue_line(std::vector<std::string>& lines, std::string line) {
  std::size_t used = 0;
  for (const std::string& kept : lines) used += kept.size();
  if (lines.size() >= kMaxCueLines || used >= kMaxCueTextBytes) return false;
  if (line.empty()) return true;
  const std::size_t room = kMaxCueTextBytes - used;
  if (line.size() > room) {
    // Back to the start of the character the bound falls in (UTF-8 continuation bytes are
    // 10xxxxxx).
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    if (!line.empty()) lines.push_back(std::move(line));
    return false;
  }
  lines.push_back(std::move(line));
  return lines.size() < kMaxCueLines && used + lines.back().size() < kMaxCueTextBytes;
}

namespace {

// The lines of a text one at a time, each without its line end (CR LF, LF or a lone CR); none
// after the last, or as soon as the stop flag is set.
class LineWalk {
 public:
  LineWalk(std::string_view text, const std::atomic<bool>* stop) : text_(text), stop_(stop) {}

  std::optional<std::string_view> next() {
    if (at_ >= text_.size() || (stop_ && stop_->load(std::memory_order_relaxed))) {
      return std::nullopt;
    }
    std::size_t end = text_.find_first_of("\r\n", at_);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view line = text_.substr(at_, end - at_);
    at_ = end + (text_.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    return line;
  }

 private:
  std::string_view text_;
  const std::atomic<bool>* stop_;
  std::size_t at_ = 0;
};

bool starts_with_any(std::string_view line, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (line.starts_with(w)) return true;
  }
  return false;
}

// The first run of characters that are not white space, or empty.
std::string_view first_word(std::string_view text) {
  const auto words = rk::platform::split_white_space(text);
  return words.empty() ? std::string_view() : words.front();
}

// The cue a timing line starts, or none when its start cannot be read.
std::optional<SubtitleCue> timed_cue(std::string_view line) {
  const std::size_t arrow = line.find("-->");
  const auto start = parse_cue_timestamp(line.substr(0, arrow));
  if (!start) return std::nullopt;
  SubtitleCue cue;
  cue.start = *start;
  if (const std::string_view end = first_word(line.substr(arrow + 3)); !end.empty()) {
    cue.end = parse_cue_timestamp(end).value_or(std::chrono::nanoseconds{0});
  }
  return cue;
}

}  // namespace

CueList parse_srt_vtt(std::string_view text, bool is_webvtt, const std::atomic<bool>* stop) {
  CueList cues;
  LineWalk walk(text, stop);
  // A line of white space alone separates blocks like an empty one: files written by hand often
  // carry a stray space on the separator line, and treating it as text would swallow the next
  // cue into the previous one.
  const auto blank = [](std::string_view line) { return trim_white_space(line).empty(); };
  auto line = walk.next();
  while (line && cues.size() < kMaxTrackCues) {
    if (blank(*line)) {
      line = walk.next();
      continue;
    }
    // One block, up to the next blank line: the lines before its timing line are ignored (a
    // counter, a cue identifier), the lines after it are the cue's text.
    const bool skipped = is_webvtt && starts_with_any(*line, {"WEBVTT", "NOTE", "STYLE", "REGION"});
    bool timed = false;
    bool full = false;
    std::optional<SubtitleCue> cue;
    for (; line && !blank(*line); line = walk.next()) {
      if (skipped || full) continue;
      if (!timed) {
        if (line->find("-->") == std::string_view::npos) continue;
        timed = true;
        cue = timed_cue(*line);
        full = !cue;
        continue;
      }
      full = !add_cue_line(cue->lines, clean_cue_line(*line));
    }
    if (cue) {
      cue->seq = cues.size();
      cues.push_back(std::move(*cue));
    }
  }
  return cues;
}

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An optional '+' and one or more decimal digits, as an unsigned 64-bit number.
std::optional<std::uint64_t> read_number(std::string_view piece) {
  piece = trim_white_space(piece);
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (!all_digits(piece)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool checked_mul_add(std::uint64_t& value, std::uint64_t factor, std::uint64_t addend) {
  std::uint64_t product;
  if (__builtin_mul_overflow(value, factor, &product)) return false;
  return !__builtin_add_overflow(product, addend, &value);
}

}  // namespace

std::optional<std::chrono::nanoseconds> parse_cue_timestamp(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  std::string_view clock = text;
  std::string_view fraction;
  if (const std::size_t sep = text.find_last_of(",."); sep != std::string_view::npos) {
    if (all_digits(text.substr(sep + 1))) {
      fraction = text.substr(sep + 1);
      clock = text.substr(0, sep);
    }
  }
  std::array<std::uint64_t, 3> pieces{};  // hours, minutes, seconds
  std::size_t count = 0;
  std::array<std::string_view, 3> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = clock.find(':', start);
    if (count == parts.size()) return std::nullopt;
    parts[count++] = clock.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = read_number(parts[i]);
    if (!number) return std::nullopt;
    pieces[3 - count + i] = *number;
  }
  std::uint64_t seconds = pieces[0];
  if (!checked_mul_add(seconds, 60, pieces[1]) || !checked_mul_add(seconds, 60, pieces[2])) {
    return std::nullopt;
  }
  std::uint64_t millis = 0;
  const std::string_view digits = fraction.substr(0, 3);
  for (char c : digits) millis = millis * 10 + static_cast<std::uint64_t>(c - '0');
  for (std::size_t d = digits.size(); d < 3 && !digits.empty(); ++d) millis *= 10;
  if (!checked_mul_add(seconds, 1000, millis)) return std::nullopt;
  // The cue clock counts nanoseconds in 64 signed bits: about 292 years, far beyond any video.
  std::int64_t nanos;
  if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      __builtin_mul_overflow(static_cast<std::int64_t>(seconds), std::int64_t{1'000'000}, &nanos)) {
    return std::nullopt;
  }
  return std::chrono::nanoseconds{nanos};
}

namespace {

struct Entity {
  std::string_view name;  // after the '&', up to and including the ';'
  char replacement;
};
constexpr std::array<Entity, 8> kEntities{{{"amp;", '&'},
                                           {"lt;", '<'},
                                           {"gt;", '>'},
                                           {"quot;", '"'},
                                           {"apos;", '\''},
                                           {"nbsp;", ' '},
                                           {"#39;", '\''},
                                           {"#160;", ' '}}};

// The drawing level an ASS override block sets: the last piece that is 'p' and a digit decides
// (a level above 0 starts a drawing, 0 or an overflowing number ends it); none when no piece
// names a level.
std::optional<bool> drawing_level(std::string_view block) {
  std::optional<bool> drawing;
  std::size_t start = 0;
  while (start <= block.size()) {
    std::size_t end = block.find('\\', start);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view piece = block.substr(start, end - start);
    if (piece.size() >= 2 && piece[0] == 'p' && piece[1] >= '0' && piece[1] <= '9') {
      std::uint64_t level = 0;
      bool overflow = false;
      for (std::size_t i = 1; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
        level = level * 10 + static_cast<std::uint64_t>(piece[i] - '0');
        if (level > std::numeric_limits<std::uint32_t>::max()) {
          overflow = true;
          break;
        }
      }
      drawing = !overflow && level > 0;
    }
    start = end + 1;
  }
  return drawing;
}

}  // namespace

std::string clean_cue_line(std::string_view line) {
  // The markup characters are ASCII, which never occurs inside a UTF-8 multi-byte sequence, so
  // the walk can go byte by byte and drop or copy whole characters alike.
  std::string out;
  out.reserve(line.size());
  bool drawing = false;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '<') {
      const std::size_t close = line.find('>', i + 1);
      i = close == std::string_view::npos ? line.size() : close + 1;
      continue;
    }
    if (c == '{' && i + 1 < line.size() && line[i + 1] == '\\') {
      const std::size_t close = line.find('}', i + 1);
      const std::size_t block_end = close == std::string_view::npos ? line.size() : close;
      if (const auto level = drawing_level(line.substr(i + 1, block_end - (i + 1)))) {
        drawing = *level;
      }
      i = close == std::string_view::npos ? line.size() : close + 1;
      continue;
    }
    if (drawing) {
      ++i;
      continue;
    }
    if (c == '&') {
      const std::string_view ahead = line.substr(i + 1, 8);
      bool decoded = false;
      for (const Entity& e : kEntities) {
        if (ahead.starts_with(e.name)) {
          out += e.replacement;
          i += 1 + e.name.size();
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    out += c;
    ++i;
  }
  return std::string(trim_white_space(out));
}

}  // namespace rk::app
