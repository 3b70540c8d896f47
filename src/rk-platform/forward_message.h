#pragma once
// The message a second launch sends to the running viewer, integers little-endian:
//   tag      u64  0x524B3134 (the letters R, K, 1, 4 read as a big-endian number)
//   length   u32  payload bytes, at most kMaxForwardPayload
//   payload       the absolute launch paths in order, each as
//     length u32  the path's bytes
//     bytes       the path exactly as the file system names it (a Linux name is bytes, not
//                 necessarily UTF-8, and may hold a line feed)
// Pure code: the single-instance backend (single_instance.h) sends and reads it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace rk::platform {

inline constexpr std::uint64_t kForwardTag = 0x524B3134;
// The most one launch hands over: 6 MiB, the most argument space Linux gives any command line
// (a quarter of the stack limit, never more than three quarters of the kernel's 8 MiB stack, the
// argument pointers counted in; 2 MiB with the usual limit). A path of L bytes costs L + 9 bytes
// there and L + 4 here, so every command line of absolute paths fits (a file manager hands over
// absolute ones); relative ones grow by their folder when made absolute. The sender checks before
// it connects, the receiver reads no further than this from a peer.
inline constexpr std::uint32_t kMaxForwardPayload = 6u << 20;
inline constexpr std::size_t kForwardHeaderBytes = 12;

// A launch path as the viewer keeps it, and as a second launch sends it: absolute against the
// current folder, "." parts dropped ("..", links and the file itself left as they are). A path
// that cannot be made absolute stays as is.
std::filesystem::path absolute_launch_path(const std::filesystem::path& path);

// The payload bytes of the message for these paths (which may be more than a forward carries).
std::uint64_t forward_payload_bytes(std::span<const std::filesystem::path> paths);

// The whole message for these paths, each path's bytes as they are. The caller has checked that
// the payload fits kMaxForwardPayload.
std::vector<std::uint8_t> encode_forward_message(std::span<const std::filesystem::path> paths);

// Reads one message as its bytes arrive, in pieces of any size.
class ForwardMessageReader {
 public:
  enum class State {
    NeedMore,  // feed more bytes
    Complete,  // the whole message is here: answer 1, then take paths()
    Refused,   // a declared length above the cap: close without an answer
  };

  // Takes what it needs of bytes; bytes after a complete message are left unread.
  State feed(std::span<const std::uint8_t> bytes);
  State state() const { return state_; }

  // How many more bytes the message needs at least (0 once it is complete or refused): reading
  // no more than this from the connection never takes a byte past the message.
  std::size_t wanted() const;

  // The paths of a complete message, in order, each exactly as sent; empty paths dropped. Empty
  // for another tag, an empty payload, or a payload that is not a list of whole paths (a length
  // running past its end) or names a path with a NUL byte (no file system path has one).
  std::vector<std::filesystem::path> paths() const;

 private:
  State state_ = State::NeedMore;
  std::uint8_t header_[kForwardHeaderBytes] = {};
  std::size_t header_filled_ = 0;
  std::uint64_t tag_ = 0;
  std::uint32_t length_ = 0;
  std::vector<std::uint8_t> payload_;  // grows as bytes arrive, never ahead of them
};

}  // namespace rk::platform
