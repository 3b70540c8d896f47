/*
 * Turns a MediaFailure or a bare FFmpeg code into user text; positioned_read_error hands all but
 * one kind to missing_codec_hint, which ends in ffmpeg_error_text.
 */
#include "rk-media/media_failure.h"

#include <fmt/format.h>

#include "rk-media/ffmpeg.h"
#include "rk-platform/linux_texts.h"

namespace rk::media {

std::string ffmpeg_message(int code) {
  char message[AV_ERROR_MAX_STRING_SIZE] = {};
  // The return value counts too: av_strerror fills the buffer with a generic text even when it
  // knows no message for the code.
  if (av_strerror(code, message, sizeof message) == 0 && message[0] != '\0') return message;
  return fmt::format("error {}", code);
}

std::string ffmpeg_error_text(int code) {
  // Cast to unsigned so that a negative code shows its bits: -1 gives 0xFFFFFFFF.
  const auto hex = fmt::format("0x{:08X}", static_cast<std::uint32_t>(code));
  char message[AV_ERROR_MAX_STRING_SIZE] = {};
  std::string platform_text;
  if (av_strerror(code, message, sizeof message) == 0 && message[0] != '\0') {
    platform_text = fmt::format("{} ({})", message, hex);
  } else {
    platform_text = hex;
  }
  // fmt::runtime moves the format check to run time, so a malformed kMediaFailure would throw
  // here.
  return fmt::format(fmt::runtime(rk::platform::texts::kMediaFailure), platform_text);
}

std::string missing_codec_hint(const MediaFailure& failure) {
  switch (failure.kind) {
    case MediaFailure::Kind::ContainerUnsupported:
      return std::string(rk::platform::texts::kMediaContainerUnsupported);
    case MediaFailure::Kind::CodecMissing:
      return std::string(rk::platform::texts::kMediaNoCodec);
    case MediaFailure::Kind::InvalidPosition:
    case MediaFailure::Kind::Call:
      break;
  }
  return ffmpeg_error_text(failure.code);
}

std::string positioned_read_error(const MediaFailure& failure) {
  if (failure.kind == MediaFailure::Kind::InvalidPosition) return kRawStreamText;
  return missing_codec_hint(failure);
}

}  // namespace rk::media
