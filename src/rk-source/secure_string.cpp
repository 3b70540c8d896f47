/*
 * Manages SecureString's buffer, keeping data_ null exactly when size_ is 0 and otherwise size_ +
 * 1 bytes long, so that clear can wipe the terminator along with the text.
 */
#include "rk-source/secure_string.h"

#include <openssl/crypto.h>

#include <cstring>

namespace rk::source {

void wipe_bytes(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

SecureString::SecureString(std::string_view text) {
  if (text.empty()) return;
  data_ = new char[text.size() + 1];
  std::memcpy(data_, text.data(), text.size());
  data_[text.size()] = '\0';
  size_ = text.size();
}

SecureString& SecureString::operator=(const SecureString& other) {
  // The copy is made before the old buffer is wiped, so a failed allocation leaves this string
  // unchanged.
  if (this != &other) *this = SecureString(other.view());
  return *this;
}

SecureString& SecureString::operator=(SecureString&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void SecureString::clear() noexcept {
  if (data_ == nullptr) return;
  wipe_bytes(data_, size_ + 1);
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace rk::source
