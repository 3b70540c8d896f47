/*
 * Opens the decoder of one stream and seeks an input under a deadline, both reporting failure as
 * FFmpeg's negative code.
 */
#include "rk-media/ff_support.h"

namespace rk::media {

// On success the caller owns the context and must release it with avcodec_free_context.
std::expected<AVCodecContext*, int> open_stream_decoder(const AVStream& stream, AVMediaType type,
                                                        int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (!codec) return std::unexpected(AVERROR_DECODER_NOT_FOUND);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  if (!decoder) return std::unexpected(AVERROR(ENOMEM));
  int r = avcodec_parameters_to_context(decoder, stream.codecpar);
  if (r >= 0) {
    decoder->pkt_timebase = stream.time_base;
    decoder->thread_count = threads;
    if (type == AVMEDIA_TYPE_VIDEO) decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    r = avcodec_open2(decoder, codec, nullptr);
  }
  if (r >= 0 && decoder->codec_type != type) r = AVERROR(EINVAL);
  if (r < 0) {
    // Failed parameters, a failed open and a wrong media type all end here, so the context is
    // freed on each.
    avcodec_free_context(&decoder);
    return std::unexpected(r);
  }
  return decoder;
}

int seek_at_or_before(FfInput& input, int stream, std::int64_t ts) {
  constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
  ArmedDeadline armed(input.interrupt(), kReadDeadlineMs);
  const int r = avformat_seek_file(input.context(), stream, kEarliest, ts, ts, 0);
  if (r >= 0) return r;
  // Lifts the upper bound, for a stream whose first seek point lies after ts. Both tries share the
  // one deadline armed above.
  return avformat_seek_file(input.context(), stream, kEarliest, ts, kLatest, 0);
}

}  // namespace rk::media
