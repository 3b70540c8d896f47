/*
 * Gives a decode failure its display text; a corrupt image also carries its decoder's message.
 */
#include "rk-decode/decode_error.h"

#include <fmt/format.h>

namespace rk::decode {

std::string DecodeError::text() const {
  if (kind_ == Kind::Unsupported) return "unsupported format";
  if (kind_ == Kind::Cancelled) return "cancelled";
  return fmt::format("corrupt image: {}", message_);
}

}  // namespace rk::decode
