#pragma once
// Test-only: files with a video's name that hold no readable video, as users meet them: empty,
// random bytes, an MP4 cut short before its index, MP4s whose box sizes or sample tables were
// damaged, a JPEG renamed, text files that would make FFmpeg read other files (an HLS playlist,
// an SDP description, a concat script), and containers that hold sound alone. Each is made
// from a clip of the real encoder (media_test_clips.h), the damage written by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rk-media/media_test_clips.h"

namespace rk::media::testing {

struct DamagedClip {
  std::string name;  // the file's name: its extension is what makes it a video to the viewer
  std::vector<std::uint8_t> bytes;
};

namespace damaged_detail {

inline std::uint32_t be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
         std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

inline void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(value >> (24 - 8 * i));
}

// The offset of the first box of the type (its size field), searching the whole file.
inline std::optional<std::size_t> find_box(const std::vector<std::uint8_t>& bytes,
                                           std::string_view type) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto at = text.find(type);
  if (at == std::string_view::npos || at < 4) return std::nullopt;
  return at - 4;
}

inline std::vector<std::uint8_t> text_bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> clip_bytes(const std::string& name, const std::string& arguments) {
  const auto clip = make_clip(name, arguments);
  EXPECT_TRUE(clip) << name;
  return clip ? read_bytes(*clip) : std::vector<std::uint8_t>();
}

}  // namespace damaged_detail

// Every damaged kind, in a fixed order.
inline std::vector<DamagedClip> damaged_clips() {
  using namespace damaged_detail;
  const std::string picture = test_picture(320, 240, 25, 2) + " " + kQuickH264;
  // The index (moov) after the media data, as FFmpeg writes it by default.
  const auto index_last = clip_bytes("index-last.mp4", picture);
  const auto index_first = clip_bytes("index-first.mp4", picture + " -movflags +faststart");

  std::vector<DamagedClip> clips;
  clips.push_back({"empty.mp4", {}});

  std::vector<std::uint8_t> random(96 * 1024);
  std::uint32_t state = 0x2545F491u;
  for (auto& byte : random) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  clips.push_back({"random.mkv", random});

  auto cut = index_last;
  cut.resize(cut.size() * 6 / 10);
  clips.push_back({"cut-short.mp4", cut});

  // The index box claims no more than its own header: the tracks it held are lost.
  auto box_size = index_first;
  if (const auto moov = find_box(box_size, "moov")) put32(box_size, *moov, 16);
  clips.push_back({"box-size.mp4", box_size});

  // Every chunk of the sample table points far past the end of the file.
  auto sample_table = index_first;
  if (const auto stco = find_box(sample_table, "stco")) {
    const std::uint32_t count = be32(sample_table, *stco + 12);
    for (std::uint32_t i = 0; i < count; ++i) {
      put32(sample_table, *stco + 16 + 4 * i, 0xFFFFFF00u - i);
    }
  }
  clips.push_back({"sample-table.mp4", sample_table});

  const auto jpeg = make_clip("still.jpg", "-f lavfi -i testsrc2=size=320x240 -frames:v 1");
  EXPECT_TRUE(jpeg);
  clips.push_back({"photo.mp4", jpeg ? read_bytes(*jpeg) : std::vector<std::uint8_t>()});

  clips.push_back({"playlist.mp4", text_bytes("#EXTM3U\n#EXT-X-TARGETDURATION:10\n"
                                              "#EXTINF:10,\nfile:///etc/passwd\n"
                                              "#EXT-X-ENDLIST\n")});
  clips.push_back({"stream.mp4", text_bytes("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\n"
                                            "c=IN IP4 127.0.0.1\nt=0 0\nm=video 5004 RTP/AVP 96\n"
                                            "a=rtpmap:96 H264/90000\n")});
  clips.push_back({"joined.mkv", text_bytes("ffconcat version 1.0\nfile 'index-first.mp4'\n")});

  clips.push_back({"sound-only.mp4", clip_bytes("sound-only.mp4", test_tone(2) + " -c:a aac")});
  clips.push_back(
      {"sound-only.mkv", clip_bytes("sound-only.mkv", test_tone(2) + " -c:a libvorbis")});
  return clips;
}

}  // namespace rk::media::testing
