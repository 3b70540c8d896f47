/*
 * Walks a tar stream forward, header by header, and gives out its members. next() passes over what
 * is left of the previous member, then loops: records that only describe the following member are
 * read and remembered, and the first other header becomes the result. read_some is the one place
 * that reads the input; it and skip() keep position_ at the stream offset from which data offsets
 * and seek targets are taken. The data reader lowers the same data_left_ that next() later skips,
 * so a half-read member leaves the walk in step.
 */
#include "rk-archive/tar/tar_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "rk-archive/source_terms.h"

namespace rk::archive {

namespace {

constexpr std::size_t kBlock = 512;

IoError bad_header(std::string_view what) {
  return IoError(IoErrorKind::InvalidData, std::string(what));
}

bool all_zero(const std::uint8_t* block) {
  return std::all_of(block, block + kBlock, [](std::uint8_t b) { return b == 0; });
}

// The text of a NUL-terminated field.
std::string field_text(const std::uint8_t* field, std::size_t width) {
  // A name that fills its field has no NUL; find then returns the field's end and the whole width
  // is the text.
  const auto* end = std::find(field, field + width, std::uint8_t{0});
  return std::string(reinterpret_cast<const char*>(field), static_cast<std::size_t>(end - field));
}

// A numeric header field: octal digits between optional blanks and NULs, or GNU's base-256 form
// (high bit of the first byte set).
std::optional<std::uint64_t> parse_number(const std::uint8_t* field, std::size_t width) {
  if (field[0] & 0x80) {
    if (field[0] == 0xFF) return std::nullopt;  // negative
    std::uint64_t value = field[0] & 0x7F;
    for (std::size_t i = 1; i < width; ++i) {
      // The shift by 8 would push out set bits once the top byte is in use, so such a value is
      // refused instead of wrapping.
      if (value >> 56) return std::nullopt;
      value = (value << 8) | field[i];
    }
    return value;
  }
  // A field of only blanks and NULs passes both loops and reads as 0. The octal field
  // "00000001750" gives 1000.
  std::size_t i = 0;
  while (i < width && (field[i] == ' ' || field[i] == '\0')) ++i;
  std::uint64_t value = 0;
  for (; i < width; ++i) {
    const std::uint8_t c = field[i];
    if (c == ' ' || c == '\0') break;
    if (c < '0' || c > '7' || (value >> 61)) return std::nullopt;
    value = (value << 3) | (c - '0');
  }
  // After the first blank or NUL only more of them may follow: "12 3" is refused, not read as 12.
  for (; i < width; ++i) {
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  }
  return value;
}

// The stored checksum matches the header's bytes summed with the checksum field as blanks,
// either unsigned (the standard) or signed (some old writers).
bool checksum_matches(const std::uint8_t* block) {
  const auto stored = parse_number(block + 148, 8);
  if (!stored) return false;
  std::uint64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The eight checksum bytes count as blanks because the stored sum cannot include itself; they
    // add 8 * 32 = 256 to either sum. The two sums differ only when a byte is 0x80 or higher.
    const std::uint8_t b = (i >= 148 && i < 156) ? ' ' : block[i];
    unsigned_sum += b;
    signed_sum += static_cast<std::int8_t>(b);
  }
  return *stored == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

// An empty optional means no record gave the value, so next() falls back to the header's own
// field.
struct PaxValues {
  std::optional<std::string> path;
  std::optional<std::uint64_t> size;
};

// Records of the form "<length> <key>=<value>\n", the length counting the whole record.
std::expected<PaxValues, IoError> parse_pax(std::string_view data) {
  PaxValues values;
  while (!data.empty() && data.front() != '\0') {
    const std::size_t space = data.find(' ');
    // The length's digits end at the first blank; 20 digits are enough for any 64-bit number.
    if (space == std::string_view::npos || space == 0 || space > 20) {
      return std::unexpected(bad_header("malformed pax extended header"));
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < space; ++i) {
      const char c = data[i];
      if (c < '0' || c > '9') return std::unexpected(bad_header("malformed pax extended header"));
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // These tests run in order: the length must reach past the blank and stay inside data before
    // data[length - 1] is looked at. They also keep length - space - 2 below from going under
    // zero.
    if (length <= space + 1 || length > data.size() || data[length - 1] != '\n') {
      return std::unexpected(bad_header("malformed pax extended header"));
    }
    // Cuts off the length, the blank and the final newline. For "12 path=a.b\n" space is 2 and
    // length 12, so the record is the 8 characters from position 3, "path=a.b".
    const std::string_view record = data.substr(space + 1, length - space - 2);
    data.remove_prefix(length);
    const std::size_t eq = record.find('=');
    if (eq == std::string_view::npos) {
      return std::unexpected(bad_header("malformed pax extended header"));
    }
    const std::string_view key = record.substr(0, eq);
    const std::string_view value = record.substr(eq + 1);
    // Other keys are passed over, and a key that comes twice keeps its last value.
    if (key == "path") {
      values.path = std::string(value);
    } else if (key == "size") {
      std::uint64_t size = 0;
      if (value.empty() || value.size() > 20) {
        return std::unexpected(bad_header("invalid size in pax extended header"));
      }
      for (const char c : value) {
        if (c < '0' || c > '9' || __builtin_mul_overflow(size, 10, &size) ||
            __builtin_add_overflow(size, static_cast<std::uint64_t>(c - '0'), &size)) {
          return std::unexpected(bad_header("invalid size in pax extended header"));
        }
      }
      values.size = size;
    }
  }
  return values;
}

// The outer remainder turns a full block into none: size 1000 needs 24 bytes, size 1024 needs 0.
std::uint64_t padding_for(std::uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

}  // namespace

std::expected<std::size_t, IoError> TarReader::read_some(std::span<std::uint8_t> buffer) {
  for (;;) {
    auto got = input_.read(buffer);
    if (!got) {
      // An interrupted read is tried again here, so no caller has to handle it.
      if (got.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    position_ += *got;
    return *got;
  }
}

std::expected<bool, IoError> TarReader::read_block(std::uint8_t* block) {
  std::size_t have = 0;
  // The input may deliver a header in pieces. An end before the first byte is a clean end of the
  // stream; an end after it is an error.
  while (have < kBlock) {
    auto got = read_some(std::span(block + have, kBlock - have));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) {
      if (have == 0) return false;
      return std::unexpected(
          IoError(IoErrorKind::UnexpectedEof, "the tar archive ends inside a header"));
    }
    have += *got;
  }
  return true;
}

std::expected<void, IoError> TarReader::skip(std::uint64_t count) {
  if (count == 0) return {};
  if (seekable_ != nullptr) {
    std::uint64_t target = 0;
    if (__builtin_add_overflow(position_, count, &target)) {
      return std::unexpected(bad_header("tar member size out of range"));
    }
    auto moved = seekable_->seek(target);
    if (!moved) return std::unexpected(moved.error());
    // Seeking bypasses read_some, so the position is set by hand; later data offsets depend on it.
    position_ = target;
    return {};
  }
  std::array<std::uint8_t, 8192> scratch;
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, 8192));
    auto got = read_some(std::span(scratch.data(), want));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return {};  // the stream ends here; the next header read sees it
    count -= *got;
  }
  return {};
}

std::expected<std::string, IoError> TarReader::read_record_data(std::uint64_t size) {
  std::string data;
  std::array<std::uint8_t, 8192> chunk;
  std::uint64_t left = size;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, 8192));
    auto got = read_some(std::span(chunk.data(), want));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) {
      return std::unexpected(
          IoError(IoErrorKind::UnexpectedEof, "the tar archive ends inside an extended header"));
    }
    data.append(reinterpret_cast<const char*>(chunk.data()), *got);
    left -= *got;
  }
  // The padding after the record is metadata too: read, never sought over.
  std::uint64_t pad = padding_for(size);
  // The padding is under 512 bytes, so it fits the chunk. A stream that ends here is accepted,
  // since the record itself is already complete.
  while (pad > 0) {
    auto got = read_some(std::span(chunk.data(), static_cast<std::size_t>(pad)));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    pad -= *got;
  }
  return data;
}

// The extension blocks stand between the header and the member's data. A flag byte in the header,
// then one in each block, tells whether another block follows.
std::expected<void, IoError> TarReader::skip_sparse_extensions(const std::uint8_t* header) {
  bool more = header[482] != 0;
  std::array<std::uint8_t, kBlock> block;
  while (more) {
    auto got = read_block(block.data());
    if (!got) return std::unexpected(got.error());
    if (!*got) {
      return std::unexpected(
          IoError(IoErrorKind::UnexpectedEof, "the tar archive ends inside a header"));
    }
    more = block[504] != 0;
  }
  return {};
}

std::expected<std::optional<TarMember>, IoError> TarReader::next() {
  if (done_) return std::nullopt;
  std::uint64_t rest = 0;
  // A header or PAX size may be close to the 64-bit limit, where adding the padding would wrap to
  // a small skip.
  if (__builtin_add_overflow(data_left_, padding_, &rest)) {
    return std::unexpected(bad_header("tar member size out of range"));
  }
  if (auto skipped = skip(rest); !skipped) return std::unexpected(skipped.error());
  data_left_ = padding_ = 0;

  // Both live for one call, so a long name or PAX value reaches only the next member returned.
  std::optional<std::string> long_name;
  PaxValues pax;
  std::array<std::uint8_t, kBlock> block;
  for (;;) {
    auto got = read_block(block.data());
    if (!got) return std::unexpected(got.error());
    // The zero test must come before the checksum: a zero block stores 0 but sums to 256 with its
    // checksum field as blanks, and would be reported as damage.
    if (!*got || all_zero(block.data())) {
      done_ = true;
      return std::nullopt;
    }
    if (!checksum_matches(block.data())) {
      return std::unexpected(bad_header("tar header checksum mismatch"));
    }
    const auto size = parse_number(block.data() + 124, 12);
    if (!size) return std::unexpected(bad_header("invalid size in tar header"));
    const char type = static_cast<char>(block[156]);

    if (type == 'L') {
      auto name = read_record_data(*size);
      if (!name) return std::unexpected(name.error());
      // The record's data may carry a terminating NUL, which is not part of the name.
      if (const auto nul = name->find('\0'); nul != std::string::npos) name->resize(nul);
      long_name = std::move(*name);
      continue;
    }
    if (type == 'K' || type == 'g') {
      // A long link target and global records name nothing the listings use.
      auto skipped = read_record_data(*size);
      if (!skipped) return std::unexpected(skipped.error());
      continue;
    }
    if (type == 'x' || type == 'X') {
      auto data = read_record_data(*size);
      if (!data) return std::unexpected(data.error());
      auto values = parse_pax(*data);
      if (!values) return std::unexpected(values.error());
      // Merged by key: a second extended header replaces only the values it holds.
      if (values->path) pax.path = std::move(values->path);
      if (values->size) pax.size = values->size;
      continue;
    }

    TarMember member;
    member.type = type;
    if (long_name) {
      member.path = std::move(*long_name);
    } else if (pax.path) {
      member.path = std::move(*pax.path);
    } else {
      member.path = field_text(block.data(), 100);
      // The sixth byte must be NUL. GNU headers have a blank there and use the prefix area for
      // other fields, so joining it would spoil the path.
      const bool posix_ustar = std::memcmp(block.data() + 257, "ustar\0", 6) == 0;
      if (posix_ustar) {
        const std::string prefix = field_text(block.data() + 345, 155);
        if (!prefix.empty()) member.path = prefix + "/" + member.path;
      }
    }
    member.size = pax.size.value_or(*size);
    if (type == 'S') {
      if (auto ext = skip_sparse_extensions(block.data()); !ext) {
        return std::unexpected(ext.error());
      }
    }
    // Taken only after any sparse extension blocks are consumed, so that it points at data and not
    // at one of them.
    member.data_offset = position_;
    data_left_ = member.size;
    padding_ = padding_for(member.size);
    return member;
  }
}

std::expected<std::size_t, IoError> TarReader::DataReader::read(std::span<std::uint8_t> buffer) {
  // Returning 0 at the member's end keeps a caller from reading into the padding or the next
  // header.
  if (owner_.data_left_ == 0 || buffer.empty()) return 0;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), owner_.data_left_));
  auto got = owner_.read_some(buffer.first(want));
  if (!got) return std::unexpected(got.error());
  owner_.data_left_ -= *got;
  return *got;
}

}  // namespace rk::archive
