#include "rk-archive/zip/zip_decoded_member.h"

#include <zip.h>

#include <array>

#include "rk-archive/zip/zip_method_decoder.h"

namespace rk::archive {

namespace {

// libzip's reader of a member's stored bytes as a byte reader. Its failure is kept whole, so
// that it, not what a decompressor makes of it, is the member's answer.
class StoredBytesReader final : public ByteReader {
 public:
  explicit StoredBytesReader(zip_file* file) : file_(file) {}
  ~StoredBytesReader() override { zip_fclose(file_); }
  StoredBytesReader(const StoredBytesReader&) = delete;
  StoredBytesReader& operator=(const StoredBytesReader&) = delete;

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override {
    const zip_int64_t n = zip_fread(file_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    zip_error_t* error = zip_file_get_error(file_);
    failure_ = error != nullptr ? zip_error_failure(error) : zip_failure(ZIP_ER_INTERNAL);
    return std::unexpected(failure_->error);
  }
  const std::optional<ZipFailure>& failure() const { return failure_; }

 private:
  zip_file* file_;
  std::optional<ZipFailure> failure_;
};

}  // namespace

struct ZipDecodedMember::State {
  State(zip_file* raw, std::uint16_t method, std::uint64_t size, std::optional<std::uint32_t> crc)
      : stored(raw), method(method), tally(crc, size) {}
  StoredBytesReader stored;
  std::uint16_t method;
  std::unique_ptr<ByteReader> decompressing;  // over stored; none for stored data
  ZipMemberTally tally;
  bool finished = false;
  std::optional<ZipFailure> failure;  // once failed, every later read answers the same

  ZipFailure failure_of(IoError error) {
    return stored.failure() ? *stored.failure() : zip_read_failure(std::move(error), method);
  }
};

ZipDecodedMember::ZipDecodedMember(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipDecodedMember::~ZipDecodedMember() = default;

std::expected<std::unique_ptr<ZipDecodedMember>, ZipFailure> ZipDecodedMember::open(
    zip_file* raw, std::uint16_t method, std::uint64_t size, std::optional<std::uint32_t> crc) {
  auto state = std::make_unique<State>(raw, method, size, crc);
  auto decompressing = zip_method_decoder(state->stored, method, size);
  if (!decompressing) {
    return std::unexpected(state->stored.failure() ? *state->stored.failure()
                                                   : decompressing.error());
  }
  state->decompressing = std::move(*decompressing);
  return std::unique_ptr<ZipDecodedMember>(new ZipDecodedMember(std::move(state)));
}

std::expected<std::size_t, ZipFailure> ZipDecodedMember::read(std::span<std::uint8_t> out) {
  State& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  if (s.finished || out.empty()) return 0;
  ByteReader& plain = s.decompressing ? *s.decompressing : s.stored;
  auto n = plain.read(out);
  if (!n) {
    s.failure = s.failure_of(std::move(n.error()));
    return std::unexpected(*s.failure);
  }
  if (*n > 0) {
    s.tally.add(out.first(*n));
    return *n;
  }
  s.finished = true;
  // What the decompressor left of the stored bytes: libzip checks an AES member's
  // authentication code when they end.
  std::array<std::uint8_t, 4096> rest;
  for (;;) {
    auto left = s.stored.read(rest);
    if (!left) {
      s.failure = s.failure_of(std::move(left.error()));
      return std::unexpected(*s.failure);
    }
    if (*left == 0) break;
  }
  s.failure = s.tally.at_end();
  if (s.failure) return std::unexpected(*s.failure);
  return 0;
}

}  // namespace rk::archive
