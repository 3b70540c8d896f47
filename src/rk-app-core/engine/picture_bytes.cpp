/*
 * Fetches an item in two steps: a bounded head that may_decode judges together with the name, then
 * the whole. A source error from either step is rewrapped as a decode error, so callers handle one
 * error type.
 */
#include "rk-app-core/engine/picture_bytes.h"

#include "rk-decode/decode_entry.h"

namespace rk::app {

namespace {

rk::decode::DecodeError read_error(const rk::source::IoError& error) {
  return rk::decode::DecodeError::corrupt(std::string(kReadErrorPrefix) + error.text());
}

}  // namespace

std::expected<rk::source::SharedBytes, rk::decode::DecodeError> read_picture_bytes(
    const rk::source::ItemSource& source, std::uint64_t item, std::string_view name) {
  const auto head = source.read_head(item, rk::decode::kSniffHeadBytes);
  if (!head) return std::unexpected(read_error(head.error()));
  if (!rk::decode::may_decode(name, *head)) {
    return std::unexpected(rk::decode::DecodeError::unsupported());
  }
  auto bytes = source.read_shared(item);
  if (!bytes) return std::unexpected(read_error(bytes.error()));
  return std::move(*bytes);
}

}  // namespace rk::app
