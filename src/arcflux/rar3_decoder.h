#pragma once
// The RAR 2.9 / 3.x / 4.x decoder. decompress gathers a member's packed bytes; the first finish
// decodes the whole member at once (LZ and PPM blocks, standard filters) and every call after
// it delivers the decoded bytes. A decoder built for solid use goes on with the next member of
// its group after start_member, keeping its window, tables, model and filters.
//
// Memory: the member's packed bytes, its decoded bytes (up to expected_size, or up to the
// unknown-size limit when the size is not known), a 4 MiB window and a PPMd model of at most
// 256 MiB.
//
// Not thread-safe: one thread at a time; it may be moved between threads.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "arcflux/decompress_error.h"

namespace arcflux {

struct Rar3State;

class Rar3Decoder {
 public:
  // How much a member of unknown size may decode to before it fails with OutputLimitExceeded.
  static constexpr std::uint64_t kDefaultUnknownSizeLimit = 256 * 1024 * 1024;

  Rar3Decoder(std::uint64_t expected_size, bool solid);
  Rar3Decoder(Rar3Decoder&&) noexcept;
  Rar3Decoder& operator=(Rar3Decoder&&) noexcept;
  ~Rar3Decoder();

  // Re-arms a finished solid decoder for the next member of its group; false (and nothing
  // changed) unless the decoder is solid, has not failed and delivered all of its member.
  bool start_member(std::uint64_t expected_size);

  DecompressResult decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
  DecompressResult finish(std::span<std::uint8_t> output);

  void set_unknown_size_limit(std::uint64_t limit) { unknown_size_limit_ = limit; }
  std::uint64_t expected_size() const { return expected_size_; }
  bool failed() const { return failed_; }
  bool solid() const { return solid_; }

 private:
  enum class Phase : std::uint8_t { Gathering, Delivering, Done };

  std::expected<void, DecompressError> decode_gathered();
  std::uint64_t deliver(std::span<std::uint8_t> output);
  DecompressResult fail(DecompressError error);

  std::uint64_t expected_size_;
  std::uint64_t unknown_size_limit_ = kDefaultUnknownSizeLimit;
  bool solid_;
  bool failed_ = false;
  Phase phase_ = Phase::Gathering;
  std::vector<std::uint8_t> gathered_;
  std::vector<std::uint8_t> decoded_;
  std::size_t delivery_pos_ = 0;
  std::unique_ptr<Rar3State> state_;
};

}  // namespace arcflux
