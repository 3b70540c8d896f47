#pragma once
// SecureString: a password as the user typed it. Every copy owns its own buffer, and every
// buffer is overwritten with zeros before its memory goes back to the allocator: on
// destruction, on assignment and when the string is cleared. A moved-from string is empty and
// holds no buffer, so a move never leaves a stray copy behind.
//
// Give passwords to other code as view() or c_str() only for the length of a call; a copy into
// a std::string would escape the wiping.
//
// Not synchronised: one thread uses a string at a time (copies may go to other threads).

#include <cstddef>
#include <string_view>

namespace rk::source {

class SecureString {
 public:
  SecureString() = default;
  explicit SecureString(std::string_view text);
  SecureString(const SecureString& other) : SecureString(other.view()) {}
  SecureString(SecureString&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  SecureString& operator=(const SecureString& other);
  SecureString& operator=(SecureString&& other) noexcept;
  ~SecureString() { clear(); }

  std::string_view view() const { return {data_ ? data_ : "", size_}; }
  // NUL-terminated; "" when empty.
  const char* c_str() const { return data_ ? data_ : ""; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Zeroes and releases the buffer.
  void clear() noexcept;

  bool operator==(const SecureString& other) const { return view() == other.view(); }

 private:
  char* data_ = nullptr;  // size_ + 1 bytes, NUL-terminated
  std::size_t size_ = 0;
};

// Overwrites bytes with zeros in a way the compiler may not drop.
void wipe_bytes(void* data, std::size_t size) noexcept;

}  // namespace rk::source
