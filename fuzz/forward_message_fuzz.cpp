// Fuzz target: the bytes a peer sends to the running viewer's single-instance socket, read by
// the forwarded-path message reader at once and in pieces whose sizes come from the input.
// Whatever the bytes, nothing crashes; both roads give the same answer; a refusal happens only
// for a declared length above the cap; the paths of a complete message are non-empty and hold no
// NUL byte, and sending them again reads back the same paths, byte for byte.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "rk-platform/forward_message.h"

namespace {

using rk::platform::ForwardMessageReader;

ForwardMessageReader read_whole(std::span<const std::uint8_t> bytes) {
  ForwardMessageReader reader;
  reader.feed(bytes);
  return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::platform;
  const std::span<const std::uint8_t> bytes(data, size);
  const ForwardMessageReader whole = read_whole(bytes);

  ForwardMessageReader pieces;
  for (std::size_t at = 0; at < size && pieces.state() == ForwardMessageReader::State::NeedMore;) {
    const std::size_t n = std::min<std::size_t>(size - at, 1 + data[at] % 17);
    pieces.feed(bytes.subspan(at, n));
    at += n;
  }
  if (pieces.state() != whole.state()) std::abort();

  if (whole.state() == ForwardMessageReader::State::Refused) {
    std::uint32_t length = 0;
    if (size < kForwardHeaderBytes) std::abort();
    for (int i = 0; i < 4; ++i) length |= std::uint32_t{data[8 + i]} << (8 * i);
    if (length <= kMaxForwardPayload) std::abort();
  }
  if (whole.state() != ForwardMessageReader::State::Complete) return 0;

  const auto paths = whole.paths();
  if (paths != pieces.paths()) std::abort();
  for (const auto& path : paths) {
    const std::string& text = path.native();
    if (text.empty() || text.find('\0') != std::string::npos) std::abort();
  }
  if (!paths.empty()) {
    const std::vector<std::uint8_t> again = encode_forward_message(paths);
    if (read_whole(again).paths() != paths) std::abort();
  }
  return 0;
}
