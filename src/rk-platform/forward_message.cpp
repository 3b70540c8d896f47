/*
 * Turns launch paths into one length-prefixed message and reads it back from pieces of any size.
 * The encoder writes a 12-byte header and then the paths; the reader's feed fills the header,
 * checks the declared length and gathers the payload, and paths() splits that only once it is
 * complete. Both sides share the little-endian helpers, so the layout does not depend on the
 * machine's byte order.
 */
#include "forward_message.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

namespace rk::platform {

namespace {

constexpr std::size_t kForwardPathLengthBytes = 4;

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  // Lowest byte first: 258 in 4 bytes becomes 2, 1, 0, 0.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get_le(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  // Widened before the shift, since a promoted int could not hold shifts of up to 56 bits.
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

std::filesystem::path absolute_launch_path(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  // Only "." parts go: ".." next to a link means something else than the lexical parent.
  std::filesystem::path cleaned;
  for (const auto& part : absolute) {
    // A trailing separator shows up as an empty last part, so "/home/./u/" becomes "/home/u".
    if (part == "." || part.empty()) continue;
    cleaned /= part;
  }
  return cleaned;
}

std::uint64_t forward_payload_bytes(std::span<const std::filesystem::path> paths) {
  std::uint64_t bytes = 0;
  // Must count just as the encoder writes: "/a" takes 4 + 2 = 6 bytes, and its whole message 12 +
  // 6 = 18.
  for (const auto& path : paths) bytes += kForwardPathLengthBytes + path.native().size();
  return bytes;
}

std::vector<std::uint8_t> encode_forward_message(std::span<const std::filesystem::path> paths) {
  std::vector<std::uint8_t> payload;
  for (const auto& path : paths) {
    const std::string& bytes = path.native();
    put_le(payload, bytes.size(), static_cast<int>(kForwardPathLengthBytes));
    payload.insert(payload.end(), bytes.begin(), bytes.end());
  }
  std::vector<std::uint8_t> message;
  message.reserve(kForwardHeaderBytes + payload.size());
  put_le(message, kForwardTag, 8);
  put_le(message, payload.size(), 4);
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

ForwardMessageReader::State ForwardMessageReader::feed(std::span<const std::uint8_t> bytes) {
  while (state_ == State::NeedMore && !bytes.empty()) {
    if (header_filled_ < kForwardHeaderBytes) {
      // The header itself may arrive split, so header_filled_ carries over between calls.
      const std::size_t take = std::min(kForwardHeaderBytes - header_filled_, bytes.size());
      std::copy_n(bytes.begin(), take, header_ + header_filled_);
      header_filled_ += take;
      bytes = bytes.subspan(take);
      if (header_filled_ < kForwardHeaderBytes) break;
      tag_ = get_le(header_, 8);
      length_ = static_cast<std::uint32_t>(get_le(header_ + 8, 4));
      // Checked before any payload byte is stored, so a refused message takes no payload memory.
      if (length_ > kMaxForwardPayload) {
        state_ = State::Refused;
        break;
      }
    }
    // Also reached with no bytes left right after the header: a length of 0 then completes at once
    // instead of waiting for more.
    const std::size_t take = std::min<std::size_t>(length_ - payload_.size(), bytes.size());
    payload_.insert(payload_.end(), bytes.begin(), bytes.begin() + take);
    bytes = bytes.subspan(take);
    if (payload_.size() == length_) state_ = State::Complete;
  }
  return state_;
}

std::size_t ForwardMessageReader::wanted() const {
  if (state_ != State::NeedMore) return 0;
  if (header_filled_ < kForwardHeaderBytes) return kForwardHeaderBytes - header_filled_;
  return length_ - payload_.size();
}

std::vector<std::filesystem::path> ForwardMessageReader::paths() const {
  // The tag is judged here and not in feed, so a message with another tag still reads through to
  // Complete.
  if (state_ != State::Complete || tag_ != kForwardTag) return {};
  std::vector<std::filesystem::path> paths;
  const std::string_view payload(reinterpret_cast<const char*>(payload_.data()), payload_.size());
  std::size_t at = 0;
  while (at < payload.size()) {
    if (payload.size() - at < kForwardPathLengthBytes) return {};
    const std::uint64_t length =
        get_le(payload_.data() + at, static_cast<int>(kForwardPathLengthBytes));
    at += kForwardPathLengthBytes;
    // Compared with what remains, which cannot wrap because at never passes the payload's end. One
    // bad entry discards the whole list, including paths already read.
    if (length > payload.size() - at) return {};
    const std::string_view path = payload.substr(at, length);
    at += length;
    if (path.find('\0') != std::string_view::npos) return {};
    if (!path.empty()) paths.emplace_back(std::string(path));
  }
  return paths;
}

}  // namespace rk::platform
