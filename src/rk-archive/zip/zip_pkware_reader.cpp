#include "rk-archive/zip/zip_pkware_reader.h"

#include <zip.h>

#include <limits>
#include <optional>

#include "arcflux/crc32.h"
#include "rk-archive/little_endian.h"
#include "rk-archive/rar/rar_packed_readers.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_method_decoder.h"

namespace rk::archive {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::uint16_t kDataDescriptorFlag = 1 << 3;

// The cipher advances its keys by single CRC-32 steps without the checksum's inversions. The
// table of those steps comes from arcflux's CRC: for a byte i, one step from the register i over
// a zero byte is the table's entry i.
struct CrcSteps {
  std::array<std::uint32_t, 256> table;
  CrcSteps() {
    const std::uint8_t zero = 0;
    for (std::uint32_t i = 0; i < 256; ++i) table[i] = ~arcflux::crc32_update(~i, {&zero, 1});
  }
  std::uint32_t step(std::uint32_t crc, std::uint8_t byte) const {
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  }
};

const CrcSteps& crc_steps() {
  static const CrcSteps steps;
  return steps;
}

using Keys = std::array<std::uint32_t, 3>;

std::uint8_t key_stream(const Keys& keys) {
  const std::uint32_t t = (keys[2] | 2) & 0xFFFF;
  return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
}

void advance(const CrcSteps& crc, Keys& keys, std::uint8_t plain) {
  keys[0] = crc.step(keys[0], plain);
  keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813 + 1;
  keys[2] = crc.step(keys[2], static_cast<std::uint8_t>(keys[1] >> 24));
}

// The decrypted data of a member, read from its byte range of the archive file.
class DecryptingReader final : public ByteReader {
 public:
  DecryptingReader(ByteReader& encrypted, PkwareKeys& keys) : encrypted_(encrypted), keys_(keys) {}
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override {
    auto n = encrypted_.read(buffer);
    if (n) keys_.decrypt(buffer.first(*n));
    return n;
  }

 private:
  ByteReader& encrypted_;
  PkwareKeys& keys_;
};

// Exactly out.size() bytes from reader; ZIP_ER_EOF when its data end first.
std::expected<void, ZipFailure> read_exact(ByteReader& reader, std::span<std::uint8_t> out) {
  for (std::size_t done = 0; done < out.size();) {
    auto got = reader.read(out.subspan(done));
    if (!got) return std::unexpected(zip_read_failure(std::move(got.error()), kZipStored));
    if (*got == 0) return std::unexpected(zip_failure(ZIP_ER_EOF));
    done += *got;
  }
  return {};
}

constexpr std::string_view kDataEnds = "the member's data end early";

}  // namespace

PkwareKeys::PkwareKeys(std::string_view password) : keys_{0x12345678, 0x23456789, 0x34567890} {
  const CrcSteps& crc = crc_steps();
  for (const char c : password) advance(crc, keys_, static_cast<std::uint8_t>(c));
}

PkwareKeys::~PkwareKeys() { wipe_bytes(keys_.data(), sizeof(keys_)); }

// The loops work on a local copy of the keys: stores through the byte pointer could otherwise
// alias the keys and keep them out of registers.
void PkwareKeys::decrypt(std::span<std::uint8_t> bytes) {
  const CrcSteps& crc = crc_steps();
  Keys keys = keys_;
  for (std::uint8_t& b : bytes) {
    b ^= key_stream(keys);
    advance(crc, keys, b);
  }
  keys_ = keys;
  wipe_bytes(keys.data(), sizeof(keys));
}

struct PkwareMemberReader::State {
  State(const rk::platform::ReadOnlyFile& file, std::uint64_t data_start,
        const PkwareMember& member, std::string_view password)
      : member(member),
        range(file, data_start, member.compressed_size, kDataEnds),
        keys(password),
        decrypting(range, keys),
        tally(member.crc, member.size) {}
  PkwareMember member;
  RarRangeReader range;
  PkwareKeys keys;
  DecryptingReader decrypting;
  std::unique_ptr<ByteReader> decompressing;  // over decrypting; none for stored data
  ZipMemberTally tally;
  bool finished = false;
  std::optional<ZipFailure> failure;  // once failed, every later read answers the same
};

PkwareMemberReader::PkwareMemberReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

PkwareMemberReader::~PkwareMemberReader() = default;

bool PkwareMemberReader::decodes(std::uint16_t method) { return zip_method_decoded_here(method); }

std::expected<std::unique_ptr<PkwareMemberReader>, ZipFailure> PkwareMemberReader::open(
    const rk::platform::ReadOnlyFile& file, const PkwareMember& member,
    const SecureString& password) {
  // The data start after the local header's own name and extra field, whose lengths may differ
  // from the central directory's.
  std::array<std::uint8_t, kLocalHeaderBytes> local{};
  constexpr std::uint64_t kLocalMost = kLocalHeaderBytes + 2 * 65'535;
  if (member.local_header_offset > std::numeric_limits<std::uint64_t>::max() - kLocalMost) {
    return std::unexpected(zip_failure(ZIP_ER_INCONS));
  }
  if (!decodes(member.method)) return std::unexpected(zip_unsupported_method(member.method));
  auto got = read_full_at(file, member.local_header_offset, local);
  if (!got) return std::unexpected(zip_read_failure(std::move(got.error()), kZipStored));
  if (*got < local.size() || le32(local.data()) != kLocalSignature) {
    return std::unexpected(zip_failure(ZIP_ER_INCONS));
  }
  const std::uint64_t data_start =
      member.local_header_offset + kLocalHeaderBytes + le16(&local[26]) + le16(&local[28]);

  auto state = std::make_unique<State>(file, data_start, member, password.view());
  std::array<std::uint8_t, kPkwareHeaderBytes> header{};
  struct Wipe {
    std::array<std::uint8_t, kPkwareHeaderBytes>& bytes;
    ~Wipe() { wipe_bytes(bytes.data(), bytes.size()); }
  } wipe{header};
  if (member.compressed_size < header.size()) return std::unexpected(zip_failure(ZIP_ER_EOF));
  if (auto read = read_exact(state->decrypting, header); !read) {
    return std::unexpected(read.error());
  }
  const std::uint8_t check = header.back();
  const bool crc_matches = check == static_cast<std::uint8_t>(member.crc >> 24);
  const bool time_matches = (member.flags & kDataDescriptorFlag) != 0 &&
                            check == static_cast<std::uint8_t>(member.dos_time >> 8);
  // Writers differ in what they check with a data descriptor, so either value is taken there.
  if (!crc_matches && !time_matches) return std::unexpected(zip_failure(ZIP_ER_WRONGPASSWD));
  auto decompressing = zip_method_decoder(state->decrypting, member.method, member.size);
  if (!decompressing) return std::unexpected(decompressing.error());
  state->decompressing = std::move(*decompressing);
  return std::unique_ptr<PkwareMemberReader>(new PkwareMemberReader(std::move(state)));
}

std::expected<std::size_t, ZipFailure> PkwareMemberReader::read(std::span<std::uint8_t> out) {
  State& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  if (s.finished || out.empty()) return 0;
  ByteReader& plain = s.decompressing ? *s.decompressing : s.decrypting;
  auto n = plain.read(out);
  if (!n) {
    s.failure = zip_read_failure(std::move(n.error()), s.member.method);
    return std::unexpected(*s.failure);
  }
  if (*n > 0) {
    s.tally.add(out.first(*n));
    return *n;
  }
  s.finished = true;
  s.failure = s.tally.at_end();
  if (s.failure) return std::unexpected(*s.failure);
  return 0;
}

}  // namespace rk::archive
