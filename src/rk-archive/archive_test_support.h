#pragma once
// Test-only helpers of the archive tests: fixture files made by the real tools (tar, gzip,
// bzip2, xz, zstd, 7zz) in a temporary folder, byte patterns, and whole-file reads and writes.

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "arcflux/crc32.h"
#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"
#include "rk-source/item_source.h"
#include "rk-source/test_tree.h"

namespace rk::archive::testing {

using rk::source::testing::TestTree;

inline std::string quote(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs a shell command (quiet); true when it exits 0.
inline bool run(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

inline Bytes read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const std::filesystem::path& p, const Bytes& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Bytes that compress well but are not trivial: words from a small vocabulary.
inline Bytes text_bytes(std::size_t n, unsigned seed) {
  static const char* kWords[] = {"lumora ", "viewer ", "archive ", "member ", "photo ",
                                 "folder ", "budget ", "\n",       "solid ",  "block "};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(n + 16);
  while (out.size() < n) {
    const char* w = kWords[rng() % 10];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(n);
  return out;
}

inline Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

inline Bytes as_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// ZipCrypto's writing direction as PKWARE's APPNOTE gives it, written apart from the reader's
// cipher so that the two check each other.
inline void zipcrypto_encrypt(Bytes& bytes, std::string_view password) {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  const auto crc = [&](std::uint32_t c, std::uint8_t b) {
    return (c >> 8) ^ table[(c ^ b) & 0xFF];
  };
  std::uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  const auto update = [&](std::uint8_t plain) {
    k0 = crc(k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813 + 1;
    k2 = crc(k2, static_cast<std::uint8_t>(k1 >> 24));
  };
  for (const char c : password) update(static_cast<std::uint8_t>(c));
  for (std::uint8_t& b : bytes) {
    const std::uint16_t t = static_cast<std::uint16_t>(k2 | 2);
    const auto key = static_cast<std::uint8_t>((std::uint32_t{t} * (t ^ 1u)) >> 8);
    update(b);
    b ^= key;
  }
}

// A reader over bytes in memory.
class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override {
    const std::size_t n = std::min(out.size(), bytes_.size() - pos_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }

 private:
  Bytes bytes_;
  std::size_t pos_ = 0;
};

// A reader over bytes in memory whose read fails with a system I/O error (EIO) at byte fail_at:
// the bytes before it are delivered, the read that would pass it fails (never when fail_at is at
// or beyond the end).
class FailingReader final : public ByteReader {
 public:
  FailingReader(Bytes bytes, std::size_t fail_at) : bytes_(std::move(bytes)), fail_at_(fail_at) {}
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override {
    if (pos_ >= fail_at_ && pos_ < bytes_.size() && !out.empty()) {
      return std::unexpected(IoError::from_errno(EIO, "read"));
    }
    const std::size_t n = std::min({out.size(), bytes_.size() - pos_, fail_at_ - pos_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }

 private:
  Bytes bytes_;
  std::size_t fail_at_;
  std::size_t pos_ = 0;
};

}  // namespace rk::archive::testing

namespace rk::archive::testing {

// A tar stream written by hand, for members the tar tool cannot make (huge long names, names
// that are not UTF-8, cut-off data).
class TarBuilder {
 public:
  // A header block of the given type; the data follows, padded to 512 bytes.
  TarBuilder& member(std::string_view name, const Bytes& data, char type = '0') {
    header(name, data.size(), type);
    append_padded(data);
    return *this;
  }
  // A GNU long-name record followed by a member whose header names it by a short stand-in.
  TarBuilder& long_name_member(std::string_view long_name, const Bytes& data) {
    header("././@LongLink", long_name.size() + 1, 'L');
    Bytes name(long_name.begin(), long_name.end());
    name.push_back(0);
    append_padded(name);
    return member("short-stand-in", data);
  }
  Bytes finish() {
    bytes_.resize(bytes_.size() + 1024, 0);
    return bytes_;
  }

 private:
  void header(std::string_view name, std::uint64_t size, char type) {
    std::uint8_t h[512] = {};
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 100), h);
    std::snprintf(reinterpret_cast<char*>(h + 100), 8, "%07o", 0644);
    std::snprintf(reinterpret_cast<char*>(h + 108), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(h + 116), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(h + 124), 12, "%011llo",
                  static_cast<unsigned long long>(size));
    std::snprintf(reinterpret_cast<char*>(h + 136), 12, "%011o", 0);
    h[156] = static_cast<std::uint8_t>(type);
    std::memcpy(h + 257, "ustar  ", 8);  // the GNU magic
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (std::uint8_t b : h) sum += b;
    std::snprintf(reinterpret_cast<char*>(h + 148), 8, "%06o", sum);
    bytes_.insert(bytes_.end(), h, h + 512);
  }
  void append_padded(const Bytes& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    bytes_.resize((bytes_.size() + 511) / 512 * 512, 0);
  }
  Bytes bytes_;
};

// A zip written by hand, for names, sizes and layouts no zip tool writes: stored members, or
// members whose data are given already compressed (and encrypted), of any method.
class ZipBuilder {
 public:
  // How a member given as its stored bytes is described.
  struct Layout {
    std::uint16_t flags = 0;   // general-purpose bit flags; bit 3 writes a data descriptor
    std::uint16_t method = 0;  // 0 stored, 8 deflate, ...
    std::uint16_t dos_time = 0;
    std::uint32_t crc = 0;     // of the plain bytes
    std::uint32_t size = 0;    // the uncompressed size both headers record
    Bytes central_extra = {};  // extra fields of the central record (after the ZIP64 one)
    Bytes comment = {};        // the central record's comment
    Bytes local_extra = {};    // extra fields of the local header
  };
  struct Member {
    std::string name;
    Bytes data;
    Layout layout;
  };
  ZipBuilder& add(std::string name, Bytes data) {
    const auto size = static_cast<std::uint32_t>(data.size());
    return add_declared(std::move(name), std::move(data), size);
  }
  // Records a size other than the data's.
  ZipBuilder& add_declared(std::string name, Bytes data, std::uint32_t declared) {
    const Layout layout{.crc = arcflux::crc32(data), .size = declared};
    members_.push_back({std::move(name), std::move(data), layout});
    return *this;
  }
  // data as they stand in the archive, described by layout. With flag bit 3 the local header
  // records zeros for the CRC and sizes, and a data descriptor with them follows the data.
  ZipBuilder& add_stored_bytes(std::string name, Bytes data, Layout layout) {
    members_.push_back({std::move(name), std::move(data), layout});
    return *this;
  }
  // Writes the central directory in its ZIP64 form: sizes and offsets in the extended-information
  // field, the counts in a ZIP64 end record found through its locator.
  ZipBuilder& zip64() {
    zip64_ = true;
    return *this;
  }
  Bytes finish() {
    Bytes out, central;
    for (const Member& m : members_) {
      const auto offset = static_cast<std::uint32_t>(out.size());
      const Layout& l = m.layout;
      const std::uint32_t c = l.crc;
      const auto packed = static_cast<std::uint32_t>(m.data.size());
      const bool descriptor = (l.flags & 8) != 0;
      put32(out, 0x04034b50);
      put16(out, 20);
      put16(out, l.flags);
      put16(out, l.method);
      put16(out, l.dos_time);
      put16(out, 0);
      put32(out, descriptor ? 0 : c);
      put32(out, descriptor ? 0 : packed);
      put32(out, descriptor ? 0 : l.size);
      put16(out, static_cast<std::uint16_t>(m.name.size()));
      put16(out, static_cast<std::uint16_t>(l.local_extra.size()));
      out.insert(out.end(), m.name.begin(), m.name.end());
      out.insert(out.end(), l.local_extra.begin(), l.local_extra.end());
      out.insert(out.end(), m.data.begin(), m.data.end());
      if (descriptor) {
        put32(out, 0x08074b50);
        put32(out, c);
        put32(out, packed);
        put32(out, l.size);
      }
      put32(central, 0x02014b50);
      put16(central, 20);
      put16(central, 20);
      put16(central, l.flags);
      put16(central, l.method);
      put16(central, l.dos_time);
      put16(central, 0);
      put32(central, c);
      put32(central, zip64_ ? 0xFFFFFFFF : packed);
      put32(central, zip64_ ? 0xFFFFFFFF : l.size);
      put16(central, static_cast<std::uint16_t>(m.name.size()));
      put16(central, static_cast<std::uint16_t>((zip64_ ? 28 : 0) + l.central_extra.size()));
      put16(central, static_cast<std::uint16_t>(l.comment.size()));
      put16(central, 0);
      put16(central, 0);
      put32(central, 0);
      put32(central, zip64_ ? 0xFFFFFFFF : offset);
      central.insert(central.end(), m.name.begin(), m.name.end());
      if (zip64_) {
        put16(central, 0x0001);
        put16(central, 24);
        put64(central, l.size);
        put64(central, m.data.size());
        put64(central, offset);
      }
      central.insert(central.end(), l.central_extra.begin(), l.central_extra.end());
      central.insert(central.end(), l.comment.begin(), l.comment.end());
    }
    const auto cd_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    const auto count = static_cast<std::uint16_t>(members_.size());
    if (zip64_) {
      const auto end64_offset = out.size();
      put32(out, 0x06064b50);
      put64(out, 44);
      put16(out, 45);
      put16(out, 45);
      put32(out, 0);
      put32(out, 0);
      put64(out, count);
      put64(out, count);
      put64(out, central.size());
      put64(out, cd_offset);
      put32(out, 0x07064b50);
      put32(out, 0);
      put64(out, end64_offset);
      put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, zip64_ ? 0xFFFF : count);
    put16(out, zip64_ ? 0xFFFF : count);
    put32(out, zip64_ ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
    put32(out, zip64_ ? 0xFFFFFFFF : cd_offset);
    put16(out, 0);
    return out;
  }

 private:
  static void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static void put32(Bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
  }
  static void put64(Bytes& b, std::uint64_t v) {
    put32(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(v >> 32));
  }
  std::vector<Member> members_;
  bool zip64_ = false;
};

// utf8 written in code_page (as iconv names it), as an archiver of that system stores it.
inline std::string encoded_in(const char* code_page, const std::string& utf8) {
  iconv_t cd = iconv_open(code_page, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << code_page;
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = utf8, out(utf8.size() * 4, '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  EXPECT_NE(iconv(cd, &in_at, &in_left, &out_at, &out_left), static_cast<std::size_t>(-1))
      << utf8 << " in " << code_page;
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// One member of a zip that Python's zipfile writes as an archiver of another system would: its
// name in that system's code page (a Python codec name: "utf-8", "cp932", "cp866", "cp437") and
// the UTF-8 flag clear, its data the file at `data`.
struct LegacyZipMember {
  std::string name;  // UTF-8
  std::string code_page;
  std::filesystem::path data;
};

// Writes the zip with Python's zipfile; true when it did. zipfile itself flags every non-ASCII
// name as UTF-8, so its ZipInfo is given the stored bytes as they are.
inline bool write_legacy_zip(const std::filesystem::path& zip,
                             const std::vector<LegacyZipMember>& members) {
  static constexpr const char* kScript = R"(
import sys, zipfile
class StoredName(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.stored, self.flag_bits & ~0x800
args = sys.argv[1:]
with zipfile.ZipFile(args[0], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(1, len(args), 3):
        stored = args[i].encode(args[i + 1])
        info = StoredName(stored.decode("cp437"))
        info.stored = stored
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(args[i + 2], "rb") as data:
            z.writestr(info, data.read())
)";
  std::string command = "python3 -c " + quote(kScript) + " " + quote(zip);
  for (const LegacyZipMember& m : members) {
    command += " " + quote(m.name) + " " + quote(m.code_page) + " " + quote(m.data);
  }
  return run(command);
}

}  // namespace rk::archive::testing
