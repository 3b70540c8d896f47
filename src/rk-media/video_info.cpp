/*
 * Collects a video's facts from an opened reader, its container and its stream parameters,
 * decoding nothing itself. Values that are missing or unusable leave the defaults of VideoInfo in
 * place. The colour in the result comes from the reader's own colour record through rgba_colour;
 * video_colour is a separate mapping from FFmpeg's codes that read_video_info does not call.
 */
#include "rk-media/video_info.h"

#include "rk-decode/colour_description.h"
#include "rk-media/ff_support.h"
#include "rk-media/ffmpeg.h"
#include "rk-media/video_reader.h"

extern "C" {
#include <libavutil/dovi_meta.h>
}

namespace rk::media {

// The views point at string literals, so they stay valid for the whole program. Related codecs
// share a name, as the three WMV versions do.
std::string_view video_codec_name(int codec_id) {
  switch (static_cast<AVCodecID>(codec_id)) {
    case AV_CODEC_ID_H264:
      return "H.264";
    case AV_CODEC_ID_HEVC:
      return "HEVC";
    case AV_CODEC_ID_VP8:
      return "VP8";
    case AV_CODEC_ID_VP9:
      return "VP9";
    case AV_CODEC_ID_AV1:
      return "AV1";
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
    case AV_CODEC_ID_WMV3:
      return "WMV";
    case AV_CODEC_ID_VC1:
      return "VC-1";
    case AV_CODEC_ID_MPEG2VIDEO:
      return "MPEG-2";
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MSMPEG4V3:
      return "MPEG-4";
    case AV_CODEC_ID_MJPEG:
      return "MJPEG";
    case AV_CODEC_ID_H263:
      return "H.263";
    default:
      return "Video";
  }
}

rk::decode::ColourTransform video_colour(int primaries, int transfer) {
  std::uint8_t cicp_primaries = 0;
  switch (primaries) {
    case AVCOL_PRI_BT709:
      cicp_primaries = 1;
      break;
    case AVCOL_PRI_BT2020:
      cicp_primaries = 9;
      break;
    case AVCOL_PRI_SMPTE431:  // DCI-P3: P3 primaries, the DCI white
      cicp_primaries = 11;
      break;
    case AVCOL_PRI_SMPTE432:  // Display P3: P3 primaries, D65
      cicp_primaries = 12;
      break;
    default:
      return rk::decode::ColourTransform::identity();
  }
  std::uint8_t cicp_transfer = 0;
  switch (transfer) {
    // The SDR video transfers name the camera's curve, but players show SDR video as the display
    // signal it is, as they show an untagged copy: the sRGB curve, so that only wider primaries
    // convert. Taken as the inverse camera curve, every mid-tone would show lighter.
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M:
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12:
    case AVCOL_TRC_IEC61966_2_1:
      cicp_transfer = 13;
      break;
    case AVCOL_TRC_SMPTE2084:
      cicp_transfer = 16;
      break;
    case AVCOL_TRC_ARIB_STD_B67:
      cicp_transfer = 18;
      break;
    default:
      return rk::decode::ColourTransform::identity();
  }
  return rk::decode::colour_transform_from_cicp(cicp_primaries, cicp_transfer, 0, true);
}

VideoInfo read_video_info(const VideoReader& reader) {
  const AVStream* stream = reader.stream();
  const AVCodecParameters* par = stream->codecpar;
  const AVFormatContext* context = reader.input().context();
  VideoInfo info;
  // The container's duration is in microseconds, so times 1000 gives nanoseconds: 2,000,000
  // becomes 2 s. It goes before the stream's own, which counts in the stream's time base and is
  // rescaled from that.
  if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
    info.duration = std::chrono::nanoseconds(av_rescale(context->duration, 1'000, 1));
  } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    info.duration = std::chrono::nanoseconds(
        av_rescale_q(stream->duration, stream->time_base, {1, 1'000'000'000}));
  }
  info.codec = video_codec_name(par->codec_id);
  AVRational rate = stream->avg_frame_rate;
  // The average rate is preferred; r_frame_rate stands in when either term is not positive. The
  // second check keeps av_q2d from dividing by zero and leaves 0 for an unknown rate.
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) info.frame_rate = av_q2d(rate);
  info.stream_colour = reader.colour();
  // Derived from the record stored just above, so the two colour fields cannot disagree.
  info.colour = rgba_colour(info.stream_colour);
  // Clamped before the cast, since -1 would turn into 4294967295.
  info.width = static_cast<std::uint32_t>(std::max(par->width, 0));
  info.height = static_cast<std::uint32_t>(std::max(par->height, 0));
  info.rotation = static_cast<std::uint16_t>(reader.rotation());
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) info.has_audio = true;
  }
  size_t size = 0;
  const std::uint8_t* dovi = av_stream_get_side_data(stream, AV_PKT_DATA_DOVI_CONF, &size);
  // The size is checked before the cast, so a block too short for the record is ignored instead of
  // being read past its end.
  if (dovi && size >= sizeof(AVDOVIDecoderConfigurationRecord)) {
    info.dolby_vision_profile =
        reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(dovi)->dv_profile;
  }
  return info;
}

}  // namespace rk::media
