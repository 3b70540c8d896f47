#include "rk-decode/raw_previews.h"

#include <algorithm>
#include <optional>

namespace rk::decode {
namespace {

bool is_restart_or_tem(std::uint8_t code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

// Every walk that abandons may have run to the end of the file, so a file crowded with false
// starts could cost the square of its length. The scan as a whole therefore takes at most this
// many steps for each byte of the file (real files use a small fraction of one); a hostile file
// that exhausts it keeps the candidates found so far.
constexpr std::uint64_t kStepsPerByte = 32;

struct Walk {
  std::span<const std::uint8_t> b;
  std::uint64_t budget;

  bool spend() {
    if (budget == 0) return false;
    --budget;
    return true;
  }

  // The end (just after EOI) of the JPEG whose markers start at p; none when the walk runs off
  // the file, meets a bad segment length or the budget runs out.
  std::optional<std::uint64_t> markers(std::uint64_t p);
};

std::optional<std::uint64_t> Walk::markers(std::uint64_t p) {
  const std::uint64_t n = b.size();
  for (;;) {
    while (p < n && b[p] != 0xFF && spend()) ++p;
    while (p < n && b[p] == 0xFF && spend()) ++p;  // fill bytes
    if (p >= n || budget == 0) return std::nullopt;
    const std::uint64_t m = p;
    const std::uint8_t code = b[m];
    if (is_restart_or_tem(code)) {
      p = m + 1;
      continue;
    }
    if (code == 0xD9) return m + 1;
    if (m + 2 >= n) return std::nullopt;
    const std::uint64_t length = (static_cast<std::uint64_t>(b[m + 1]) << 8) | b[m + 2];
    if (code == 0xDA) {
      // Entropy-coded data: stuffed FF 00 and restart markers are data; any other marker
      // ends it.
      p = m + 1 + length;
      for (;;) {
        if (p >= n || !spend()) return std::nullopt;
        if (b[p] == 0xFF) {
          if (p + 1 >= n) return std::nullopt;
          const std::uint8_t next = b[p + 1];
          if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            p += 2;
            continue;
          }
          break;
        }
        ++p;
      }
      continue;
    }
    if (length < 2 || !spend()) return std::nullopt;
    p = m + 1 + length;
  }
}

}  // namespace

std::vector<PreviewRange> find_embedded_jpegs(std::span<const std::uint8_t> b) {
  std::vector<PreviewRange> found;
  Walk walk{b, kStepsPerByte * b.size() + 65'536};
  std::uint64_t pos = 0;
  while (pos + 3 < b.size() && walk.budget > 0) {
    if (b[pos] == 0xFF && b[pos + 1] == 0xD8 && b[pos + 2] == 0xFF) {
      if (const auto end = walk.markers(pos + 2)) {
        found.push_back({pos, *end});
        pos = *end;
        continue;
      }
    }
    ++pos;
  }
  std::stable_sort(found.begin(), found.end(), [](const PreviewRange& a, const PreviewRange& c) {
    return a.length() > c.length();
  });
  return found;
}

}  // namespace rk::decode
