/*
 * Turns the colour tags of an FFmpeg stream into the project's own codes, then into transforms for
 * its pixels. read_stream_colour runs first and replaces missing or unsupported tags with usable
 * values. rgba_colour and scene_colour then work from that result alone.
 */
#include "rk-media/stream_colour.h"

#include "rk-decode/colour_description.h"
#include "rk-media/ff_support.h"
#include "rk-media/ffmpeg.h"
#include "rk-media/video_info.h"

namespace rk::media {

namespace {

// FFmpeg's primaries codes are CICP's; those the colour rules have primaries for are kept.
std::uint8_t known_primaries(int code) {
  switch (code) {
    case AVCOL_PRI_BT709:
    case AVCOL_PRI_BT470M:
    case AVCOL_PRI_BT470BG:
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M:
    case AVCOL_PRI_FILM:
    case AVCOL_PRI_BT2020:
    case AVCOL_PRI_SMPTE428:
    case AVCOL_PRI_SMPTE431:  // DCI-P3: P3 primaries, the DCI white
    case AVCOL_PRI_SMPTE432:  // Display P3: P3 primaries, D65
    case AVCOL_PRI_EBU3213:
      return static_cast<std::uint8_t>(code);
    default:
      // CICP code 1, BT.709, stands in for missing or unsupported primaries.
      return 1;
  }
}

}  // namespace

StreamColour read_stream_colour(const AVCodecParameters& par, std::uint32_t height) {
  StreamColour colour;
  switch (colour_code(par.color_space)) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_SMPTE240M:
      colour.matrix = kMatrixBt709;
      break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      colour.matrix = kMatrixBt601;
      break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      colour.matrix = kMatrixBt2020;
      break;
    default:
      // Without a usable tag the height decides: 720 rows or more count as HD and get BT.709, so a
      // 576-row video gets BT.601.
      colour.matrix = height >= 720 ? kMatrixBt709 : kMatrixBt601;
      break;
  }
  // The YUVJ pixel formats mean full range by themselves, even when the range tag is absent.
  colour.full_range = colour_code(par.color_range) == AVCOL_RANGE_JPEG ||
                      par.format == AV_PIX_FMT_YUVJ420P || par.format == AV_PIX_FMT_YUVJ422P ||
                      par.format == AV_PIX_FMT_YUVJ444P || par.format == AV_PIX_FMT_YUVJ440P ||
                      par.format == AV_PIX_FMT_YUVJ411P;
  const int curve = colour_code(par.color_trc);
  // Code 2 is CICP's "unspecified", used when the value does not fit a byte.
  colour.curve = curve >= 0 && curve <= 255 ? static_cast<std::uint8_t>(curve) : 2;
  if (curve == AVCOL_TRC_SMPTE2084) colour.transfer = kTransferPq;
  if (curve == AVCOL_TRC_ARIB_STD_B67) colour.transfer = kTransferHlg;
  colour.primaries = known_primaries(colour_code(par.color_primaries));
  return colour;
}

rk::decode::ColourTransform rgba_colour(const StreamColour& colour) {
  // HDR streams get no transform here; their primaries and curve are left unapplied.
  if (is_hdr(colour)) return rk::decode::ColourTransform::identity();
  return video_colour(colour.primaries, colour.curve);
}

rk::decode::ColourTransform scene_colour(const StreamColour& colour) {
  // In CICP terms transfer 8 is linear and matrix 0 is RGB, so only the primaries depend on the
  // stream.
  return rk::decode::colour_transform_from_cicp(colour.primaries, 8, 0, true);
}

}  // namespace rk::media
