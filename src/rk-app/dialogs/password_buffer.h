#pragma once
// The Password dialog's edit buffer: a fixed array that the text field edits in place, so typing
// never reallocates it and leaves no stray copy of the password on the heap; wiped whole (every
// byte, not only the typed ones) when the dialog is released and when a re-prompt empties it.
//
// Not copyable or movable: it lives inside its dialog. Main thread only.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "rk-source/secure_string.h"

namespace rk::app {

class PasswordBuffer {
 public:
  // Bytes, the terminating zero included: 511 bytes of password at most.
  static constexpr std::size_t kCapacity = 512;

  PasswordBuffer() = default;
  ~PasswordBuffer() { wipe(); }
  PasswordBuffer(const PasswordBuffer&) = delete;
  PasswordBuffer& operator=(const PasswordBuffer&) = delete;

  // The whole array, for the text field to edit (NUL-terminated text).
  std::span<char> bytes() { return buffer_; }
  std::span<const char> bytes() const { return buffer_; }
  std::string_view view() const { return {buffer_.data(), ::strnlen(buffer_.data(), kCapacity)}; }
  bool empty() const { return buffer_[0] == '\0'; }

  // Overwrites every byte with zeros.
  void wipe() noexcept { rk::source::wipe_bytes(buffer_.data(), buffer_.size()); }
  // Replaces the text (cut to the capacity), wiping what was there first.
  void assign(std::string_view text) noexcept {
    wipe();
    std::memcpy(buffer_.data(), text.data(), std::min(text.size(), kCapacity - 1));
  }

 private:
  std::array<char, kCapacity> buffer_{};
};

}  // namespace rk::app
