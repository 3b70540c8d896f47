#pragma once
// DecoderReader: the standard read operation over the bytes a decoder produces from an inner
// byte source, refilling its input 64 KiB at a time. Decoding errors come back as
// DecoderReadError values that carry the DecompressError, so a caller can tell Unsupported
// apart from damage; errors of the inner source pass through unchanged.
//
// Not thread-safe: one thread at a time; it may be moved between threads.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include "arcflux/decompress_error.h"

namespace arcflux {

// A byte source: read fills the buffer's start and answers the count (0 at its end) or an error.
template <class S>
concept ByteSource = requires(S source, std::span<std::uint8_t> buf) {
  {source.read(buf)};
  requires std::same_as<typename decltype(source.read(buf))::value_type, std::size_t>;
};

// A decoder with the decompress / finish contract.
template <class D>
concept StreamDecoder = requires(D decoder, std::span<const std::uint8_t> in,
                                 std::span<std::uint8_t> out) {
  { decoder.decompress(in, out) } -> std::same_as<DecompressResult>;
  { decoder.finish(out) } -> std::same_as<DecompressResult>;
};

// A failed read: the decoder's error (an I/O error of kind "other" to the caller) or the
// inner source's own.
template <class InnerError>
struct DecoderReadError {
  std::variant<DecompressError, InnerError> cause;

  // The decoding error, when that is what failed.
  const DecompressError* decompress_error() const { return std::get_if<DecompressError>(&cause); }
  const InnerError* inner_error() const { return std::get_if<InnerError>(&cause); }
};

template <StreamDecoder Decoder, ByteSource Source>
class DecoderReader {
 public:
  using InnerError = typename decltype(std::declval<Source&>().read(
      std::declval<std::span<std::uint8_t>>()))::error_type;
  using Error = DecoderReadError<InnerError>;
  static constexpr std::size_t kInputSize = 65536;

  DecoderReader(Decoder decoder, Source source)
      : decoder_(std::move(decoder)),
        source_(std::move(source)),
        input_(std::make_unique<std::uint8_t[]>(kInputSize)) {}

  // Up to buf.size() decoded bytes; 0 at the end of the stream (or for an empty buf).
  std::expected<std::size_t, Error> read(std::span<std::uint8_t> buf) {
    if (buf.empty() || done_) return 0;
    for (;;) {
      auto step = decoder_.decompress({input_.get() + pos_, filled_ - pos_}, buf);
      if (!step) return std::unexpected(Error{step.error()});
      if (step->status == DecompressStatus::Finished) done_ = true;
      pos_ += static_cast<std::size_t>(step->consumed);
      if (step->produced > 0) return static_cast<std::size_t>(step->produced);
      if (done_) return 0;
      if (inner_eof_) break;
      pos_ = 0;
      filled_ = 0;
      auto count = source_.read({input_.get(), kInputSize});
      if (!count) return std::unexpected(Error{count.error()});
      filled_ = *count;
      if (*count == 0) inner_eof_ = true;
    }
    auto last = decoder_.finish(buf);
    if (!last) return std::unexpected(Error{last.error()});
    if (last->status == DecompressStatus::Finished) done_ = true;
    if (last->produced > 0) return static_cast<std::size_t>(last->produced);
    if (done_) return 0;
    return std::unexpected(Error{DecompressError::UnexpectedEnd});
  }

  Decoder& decoder() { return decoder_; }
  Source& source() { return source_; }

 private:
  Decoder decoder_;
  Source source_;
  std::unique_ptr<std::uint8_t[]> input_;
  std::size_t filled_ = 0;
  std::size_t pos_ = 0;
  bool inner_eof_ = false;
  bool done_ = false;
};

}  // namespace arcflux
