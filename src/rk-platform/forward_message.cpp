#include "forward_message.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "utf8_text.h"

namespace rk::platform {

namespace {

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get_le(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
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
    if (part == "." || part.empty()) continue;
    cleaned /= part;
  }
  return cleaned;
}

std::vector<std::uint8_t> encode_forward_message(std::span<const std::filesystem::path> paths) {
  std::string payload;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) payload.push_back('\n');
    payload += lossy_utf8(paths[i].native());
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
      const std::size_t take = std::min(kForwardHeaderBytes - header_filled_, bytes.size());
      std::copy_n(bytes.begin(), take, header_ + header_filled_);
      header_filled_ += take;
      bytes = bytes.subspan(take);
      if (header_filled_ < kForwardHeaderBytes) break;
      tag_ = get_le(header_, 8);
      length_ = static_cast<std::uint32_t>(get_le(header_ + 8, 4));
      if (length_ > kMaxForwardPayload) {
        state_ = State::Refused;
        break;
      }
    }
    const std::size_t take = std::min<std::size_t>(length_ - payload_.size(), bytes.size());
    payload_.insert(payload_.end(), bytes.begin(), bytes.begin() + take);
    bytes = bytes.subspan(take);
    if (payload_.size() == length_) state_ = State::Complete;
  }
  return state_;
}

std::vector<std::filesystem::path> ForwardMessageReader::paths() const {
  std::vector<std::filesystem::path> paths;
  if (state_ != State::Complete || tag_ != kForwardTag) return paths;
  const std::string_view text(reinterpret_cast<const char*>(payload_.data()), payload_.size());
  if (!is_valid_utf8(text)) return paths;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) paths.push_back(path_from_utf8(text.substr(start, end - start)));
    start = end + 1;
  }
  return paths;
}

}  // namespace rk::platform
