/*
 * Brings archive member names into one form and answers questions about them by string work alone,
 * without touching the disk. A raw name goes through normalize_entry_name first and
 * is_safe_entry_name next, because the other helpers split on '/' only. The copy loop at the end
 * is independent of names: it moves a member's body into memory in chunks and can be stopped
 * between them.
 */
#include "rk-source/entry_names.h"

#include <algorithm>

#include "rk-decode/supported_extensions.h"
#include "rk-source/media_kind.h"
#include "rk-source/path_rules.h"
#include "rk-source/unicode_text.h"

namespace rk::source {

// Only an offset moves while prefixes are peeled off, and the text is cut once at the end. For
// ".//a.jpg" the offset goes to 2, then 3. A leading ".." is not peeled, so "/../a" becomes
// "../a", which the safety test refuses.
std::string normalize_entry_name(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  std::size_t start = 0;
  for (;;) {
    const std::string_view rest = std::string_view(out).substr(start);
    if (rest.starts_with("./")) {
      start += 2;
    } else if (rest.starts_with("/")) {
      start += 1;
    } else {
      break;
    }
  }
  out.erase(0, start);
  return out;
}

bool is_safe_entry_name(std::string_view normalized) {
  if (normalized.empty() || normalized.size() > kMaxEntryNameBytes) return false;
  if (normalized.back() == '/') return false;
  if (normalized.find('\0') != std::string_view::npos) return false;
  std::size_t i = 0;
  while (i <= normalized.size()) {
    std::size_t j = normalized.find('/', i);
    if (j == std::string_view::npos) j = normalized.size();
    // Whole components are compared, so "a/..b.jpg" passes.
    if (normalized.substr(i, j - i) == "..") return false;
    i = j + 1;
  }
  return true;
}

std::string entry_extension(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.empty()) return {};
  const auto ext = name_extension(last);
  if (!ext || !is_valid_utf8(*ext)) return {};
  return ascii_lower(*ext);
}

bool is_media_entry_name(std::string_view name) {
  const std::string ext = entry_extension(name);
  if (ext.empty()) return false;
  return rk::decode::is_supported_image_extension(ext) || media_kind_from_ext(ext).has_value();
}

// The result points into name and is valid only as long as those bytes are.
std::string_view entry_folder(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
}

bool are_siblings(std::string_view a, std::string_view b) {
  return entry_folder(a) == entry_folder(b);
}

std::expected<CopyOutcome, rk::platform::IoError> copy_with_cancel(
    ByteReader& reader, std::uint64_t count, Bytes& out, const std::function<bool()>& cancelled) {
  while (count > 0) {
    if (cancelled && cancelled()) return CopyOutcome::Cancelled;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyChunkBytes));
    // Read straight into out's end: a chunk in between would cost one more pass over the bytes.
    const std::size_t old_size = out.size();
    out.resize(old_size + want);
    auto n = reader.read(std::span(out.data() + old_size, want));
    // Drops the unfilled tail after a short read and the whole chunk after a failed one, so out
    // ends with bytes that were really read.
    out.resize(old_size + (n ? *n : 0));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return CopyOutcome::Done;
    count -= *n;
  }
  return CopyOutcome::Done;
}

}  // namespace rk::source
