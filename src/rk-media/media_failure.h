#pragma once
// A failed step of the video readers as a value, and the texts it reaches users as. The kind
// tells the cases that have words of their own (a container FFmpeg does not read, a codec it has
// no decoder for, a stream that cannot be read at positions) from every other failed call,
// which carries FFmpeg's error code.
//
// Plain values and pure functions: callable from any thread.

#include <cstdint>
#include <string>

namespace rk::media {

struct MediaFailure {
  enum class Kind : std::uint8_t {
    ContainerUnsupported,  // no demuxer of ours took the file
    CodecMissing,          // FFmpeg has no decoder for the stream
    InvalidPosition,       // the stream cannot seek
    Call,                  // any other failed FFmpeg call
  };
  Kind kind = Kind::Call;
  int code = 0;  // FFmpeg's (negative) error code; 0 when there is none

  static MediaFailure call(int code) { return {Kind::Call, code}; }
  bool operator==(const MediaFailure&) const = default;
};

// FFmpeg's own message for an error code ("Invalid data found when processing input"), or
// "error {code}" when it has none.
std::string ffmpeg_message(int code);

// "FFmpeg: {}": FFmpeg's message for the code, a space and the code's 32 bits in parentheses
// as "0x" and eight upper-case hexadecimal digits; the parenthesised form alone when FFmpeg has
// no message for it.
std::string ffmpeg_error_text(int code);

// The user's text of a failure: the container and codec cases in their own words, every other
// failure as ffmpeg_error_text.
std::string missing_codec_hint(const MediaFailure& failure);

// A failed positioned read or seek: "positioned reads not permitted (raw stream)" for a stream
// that cannot seek, missing_codec_hint otherwise.
std::string positioned_read_error(const MediaFailure& failure);

inline constexpr const char* kRawStreamText = "positioned reads not permitted (raw stream)";

// A video stream that ended before its first frame (every sample lost or damaged).
inline constexpr const char* kNoFramesText = "video decoded no frames";

}  // namespace rk::media
