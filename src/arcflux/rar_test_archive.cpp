/*
 * Finds the members of RAR 4 and RAR 5 archives for the tests without unpacking anything. The
 * bytes are searched for a signature, and the walker of that format then steps from header to
 * header, noting where each member's packed data lies. Bounded cursors read the header fields, and
 * a walk simply stops at damage, keeping the members found so far. For volume sets, the parts of
 * each split member are joined into one packed stream.
 */
#include "arcflux/rar_test_archive.h"

#include <fstream>

#include "arcflux/decompress_error.h"

namespace arcflux::testing {
namespace {

// Reads little-endian fields between pos and end. A read that does not fit returns 0 or an empty
// string and clears ok_, which no later read sets again, so callers can read several fields and
// check ok() once.
class Cursor {
 public:
  // The end is cut to the buffer, so a header that claims to be longer than the file fails on
  // reading and never runs past the data.
  Cursor(const std::vector<std::uint8_t>& bytes, std::size_t pos, std::size_t end)
      : bytes_(&bytes), pos_(pos), end_(std::min(end, bytes.size())) {}
  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  std::uint64_t le(unsigned n) {
    if (pos_ + n > end_) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= std::uint64_t{(*bytes_)[pos_ + i]} << (8 * i);
    pos_ += n;
    return v;
  }
  // Seven bits per byte, lowest group first, with the top bit set while more follow: 0x96 0x01
  // gives 22 + (1 << 7) = 150.
  std::uint64_t vint() {
    std::uint64_t v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      if (pos_ >= end_) break;
      std::uint8_t b = (*bytes_)[pos_++];
      v |= std::uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return v;
    }
    // Reached when the data ends too early or when ten bytes have passed without a last one.
    ok_ = false;
    return 0;
  }
  std::string text(std::size_t n) {
    if (pos_ + n > end_) {
      ok_ = false;
      return {};
    }
    std::string s(bytes_->begin() + std::ptrdiff_t(pos_),
                  bytes_->begin() + std::ptrdiff_t(pos_ + n));
    pos_ += n;
    return s;
  }
  void skip(std::size_t n) {
    if (pos_ + n > end_) ok_ = false;
    pos_ = std::min(pos_ + n, end_);
  }

 private:
  const std::vector<std::uint8_t>* bytes_;
  std::size_t pos_;
  std::size_t end_;
  bool ok_ = true;
};

void walk_rar4(RarArchive& archive, std::size_t pos) {
  const auto& bytes = archive.bytes;
  // The fixed fields take 2 + 1 + 2 + 2 = 7 bytes, which is also the smallest head_size accepted
  // below.
  while (pos + 7 <= bytes.size()) {
    Cursor c(bytes, pos, bytes.size());
    c.le(2);  // header CRC
    unsigned type = static_cast<unsigned>(c.le(1));
    unsigned flags = static_cast<unsigned>(c.le(2));
    std::size_t head_size = static_cast<std::size_t>(c.le(2));
    if (!c.ok() || head_size < 7) return;
    std::uint64_t add_size = 0;
    if (type == 0x73) {
      archive.solid = (flags & 0x0008) != 0;
      if (flags & 0x0080) {
        archive.headers_encrypted = true;
        return;
      }
    } else if (type == 0x74 || type == 0x7A) {
      // A second cursor that ends with the header keeps the name from reaching into the packed
      // data.
      Cursor f(bytes, pos + 7, pos + head_size);
      std::uint64_t pack = f.le(4), unpack = f.le(4);
      f.le(1);  // host OS
      std::uint32_t crc = static_cast<std::uint32_t>(f.le(4));
      f.le(4);  // time
      unsigned version = static_cast<unsigned>(f.le(1));
      unsigned method = static_cast<unsigned>(f.le(1));
      std::size_t name_size = static_cast<std::size_t>(f.le(2));
      f.le(4);  // attributes
      if (flags & 0x100) {
        // The upper halves follow the fixed fields and must be read before the name. An upper half
        // of 1 adds 4 GiB.
        pack |= f.le(4) << 32;
        unpack |= f.le(4) << 32;
      }
      std::string name = f.text(name_size);
      if (!f.ok()) return;
      add_size = pack;
      // Type 0x7A has the same layout but is no member; it is parsed only to learn how much data
      // to step over.
      if (type == 0x74) {
        RarMember m;
        m.name = name.substr(0, name.find('\0'));
        m.format = 4;
        m.packed_offset = pos + head_size;
        m.packed_size = pack;
        m.unpacked_size = unpack;
        m.stored = method == 0x30;
        m.directory = (flags & 0xE0) == 0xE0;
        m.encrypted = (flags & 0x04) != 0;
        m.split_before = (flags & 0x01) != 0;
        m.split_after = (flags & 0x02) != 0;
        m.split = m.split_before || m.split_after;
        m.solid = (flags & 0x10) != 0;
        m.supported_version = version >= 29;
        // Three flag bits give the shift: flags 0x40 give 2, so 64 KiB becomes 256 KiB.
        m.dictionary_size = std::uint64_t{64 * 1024} << ((flags >> 5) & 7);
        m.crc32 = crc;
        archive.members.push_back(std::move(m));
      }
    } else if (flags & 0x8000) {
      // The cursor stands just after the seven fixed bytes, where this size field begins.
      add_size = c.le(4);
    }
    if (type == 0x7B) return;
    std::uint64_t next = std::uint64_t{pos} + head_size + add_size;
    // Ends the walk when the position would not advance or would leave the file. A member cut off
    // by the end of the file is already listed.
    if (next <= pos || next > bytes.size()) return;
    pos = static_cast<std::size_t>(next);
  }
}

void walk_rar5(RarArchive& archive, std::size_t pos) {
  const auto& bytes = archive.bytes;
  while (pos + 7 <= bytes.size()) {
    Cursor c(bytes, pos, bytes.size());
    c.le(4);  // header CRC
    std::uint64_t head_size = c.vint();
    std::size_t head_start = c.pos();
    // Comparing with the bytes left, not adding first, keeps a huge head_size from overflowing.
    // head_size counts from the byte after itself.
    if (!c.ok() || head_size == 0 || head_size > bytes.size() - head_start) return;
    std::size_t head_end = head_start + static_cast<std::size_t>(head_size);
    Cursor h(bytes, head_start, head_end);
    std::uint64_t type = h.vint();
    std::uint64_t flags = h.vint();
    std::uint64_t extra_size = (flags & 0x01) ? h.vint() : 0;
    std::uint64_t data_size = (flags & 0x02) ? h.vint() : 0;
    if (!h.ok()) return;
    if (type == 1) {
      std::uint64_t archive_flags = h.vint();
      archive.solid = (archive_flags & 0x04) != 0;
    } else if (type == 4) {
      archive.headers_encrypted = true;
      return;
    } else if (type == 2) {
      RarMember m;
      m.format = 5;
      std::uint64_t file_flags = h.vint();
      m.unpacked_size = h.vint();
      // The size field is present even when the flag calls it unknown, so it is read first and
      // then replaced.
      if (file_flags & 0x08) m.unpacked_size = kUnknownSize;
      h.vint();  // attributes
      if (file_flags & 0x02) h.le(4);
      if (file_flags & 0x04) m.crc32 = static_cast<std::uint32_t>(h.le(4));
      std::uint64_t compression = h.vint();
      h.vint();  // host OS
      std::uint64_t name_size = h.vint();
      if (!h.ok() || name_size > head_size) return;
      m.name = h.text(static_cast<std::size_t>(name_size));
      m.directory = (file_flags & 0x01) != 0;
      m.supported_version = (compression & 0x3F) == 0;
      m.solid = (compression & 0x40) != 0;
      m.stored = ((compression >> 7) & 7) == 0;
      // Four bits give the shift: 5 makes 128 KiB into 4 MiB, and the largest, 15, gives 4 GiB.
      m.dictionary_size = std::uint64_t{128 * 1024} << ((compression >> 10) & 15);
      m.split_before = (flags & 0x08) != 0;
      m.split_after = (flags & 0x10) != 0;
      m.split = m.split_before || m.split_after;
      m.packed_offset = head_end;
      m.packed_size = data_size;
      if (extra_size <= head_size) {
        // The extra area is the tail of the header, so its start is counted back from the end.
        std::size_t extra_start = head_end - static_cast<std::size_t>(extra_size);
        Cursor e(bytes, extra_start, head_end);
        while (e.ok() && e.pos() < head_end) {
          std::uint64_t record_size = e.vint();
          std::size_t record_start = e.pos();
          if (!e.ok() || record_size == 0 || record_size > head_end - record_start) break;
          std::uint64_t record_type = e.vint();
          if (record_type == 1) m.encrypted = true;
          if (record_type == 2 && e.vint() == 0) {
            std::array<std::uint8_t, 32> hash{};
            for (auto& b : hash) b = static_cast<std::uint8_t>(e.le(1));
            // The hash is kept only if all 32 bytes were there.
            if (e.ok()) m.blake2sp = hash;
          }
          // Goes to the stated end of the record however much of it was read, so unknown record
          // types are skipped. The new cursor also starts with ok() true.
          e = Cursor(bytes, record_start + static_cast<std::size_t>(record_size), head_end);
        }
      }
      archive.members.push_back(std::move(m));
    } else if (type == 5) {
      return;
    }
    std::uint64_t next = std::uint64_t{head_end} + data_size;
    if (next > bytes.size()) return;
    pos = static_cast<std::size_t>(next);
  }
}

}  // namespace

RarArchive walk_rar_bytes(std::vector<std::uint8_t> bytes) {
  RarArchive archive;
  archive.bytes = std::move(bytes);
  static const std::uint8_t kSig4[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  static const std::uint8_t kSig5[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  const auto& b = archive.bytes;
  // Self-extracting stubs put the signature after some code; look in the first 1 MiB.
  for (std::size_t i = 0; i + 8 <= b.size() && i < (1u << 20); ++i) {
    if (std::equal(std::begin(kSig5), std::end(kSig5), b.begin() + std::ptrdiff_t(i))) {
      archive.format = 5;
      walk_rar5(archive, i + 8);
      break;
    }
    if (std::equal(std::begin(kSig4), std::end(kSig4), b.begin() + std::ptrdiff_t(i))) {
      archive.format = 4;
      walk_rar4(archive, i + 7);
      break;
    }
  }
  return archive;
}

RarArchive walk_rar_archive(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty and yields no members.
  return walk_rar_bytes({std::istreambuf_iterator<char>(in), {}});
}

std::vector<JoinedMember> join_volume_set(const std::vector<std::filesystem::path>& volumes) {
  std::vector<JoinedMember> joined;
  JoinedMember current;
  bool open = false;
  for (const auto& path : volumes) {
    RarArchive archive = walk_rar_archive(path);
    for (const auto& m : archive.members) {
      // A first part begins a new stream and discards any earlier member that never got its last
      // part.
      if (!m.split_before) {
        current.packed.clear();
        open = true;
      }
      // Continuation parts without their beginning are ignored.
      if (!open) continue;
      std::uint64_t end =
          std::min<std::uint64_t>(m.packed_offset + m.packed_size, archive.bytes.size());
      if (m.packed_offset < end)
        current.packed.insert(current.packed.end(),
                              archive.bytes.begin() + std::ptrdiff_t(m.packed_offset),
                              archive.bytes.begin() + std::ptrdiff_t(end));
      if (!m.split_after) {
        // The details come from the header of the last part, so its packed_offset and packed_size
        // cover that part alone; callers must use packed. Clearing split lets the member count as
        // decodable.
        current.member = m;
        current.member.split = false;
        joined.push_back(std::move(current));
        current = JoinedMember();
        open = false;
      }
    }
  }
  // A member still open after the last volume is left out.
  return joined;
}

}  // namespace arcflux::testing
