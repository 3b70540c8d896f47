// Animated WebP through libwebp's animation decoder, which composes the frames itself; the
// delay of a frame is the step between the end times the decoder reports. The frame table comes
// from libwebp's demuxer, which reads the frames' headers only.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>

#include "rk-decode/animation_frames.h"
#include "rk-decode/raster_image.h"

namespace rk::decode {
namespace {

// Owns the libwebp decoder from construction to destruction. Each call of next() composes one more
// frame, so frames come in file order and none can be skipped.
class WebPFrames final : public AnimationFrameSource {
 public:
  WebPFrames(WebPAnimDecoder* decoder, std::uint32_t width, std::uint32_t height)
      : decoder_(decoder), width_(width), height_(height) {}
  ~WebPFrames() override { WebPAnimDecoderDelete(decoder_); }
  // Not copyable, since two copies would delete the same decoder.
  WebPFrames(const WebPFrames&) = delete;
  WebPFrames& operator=(const WebPFrames&) = delete;

  SourceStep next() override {
    if (!WebPAnimDecoderHasMoreFrames(decoder_)) return std::nullopt;
    std::uint8_t* canvas = nullptr;
    int end_time = 0;
    if (!WebPAnimDecoderGetNext(decoder_, &canvas, &end_time) || !canvas) {
      return std::unexpected(std::string("WebP: frame decoding failed"));
    }
    // The decoder reports when a frame ends, not how long it lasts: end times of 100 and 250 ms
    // give delays of 100 and 150. An end time lower than the one before counts as 0, so the cast
    // to unsigned below cannot wrap.
    const int delay = std::max(end_time - last_end_time_, 0);
    last_end_time_ = end_time;
    // The pixels stay in the decoder's own canvas, which the next call overwrites and the
    // destructor frees; a caller that keeps a frame must copy it first.
    return SourceFrame{{canvas, static_cast<std::size_t>(width_) * height_ * 4},
                       width_,
                       height_,
                       static_cast<std::uint64_t>(delay),
                       1};
  }

 private:
  WebPAnimDecoder* decoder_;
  std::uint32_t width_;
  std::uint32_t height_;
  // Starts at 0, so the first frame's delay is its own end time.
  int last_end_time_ = 0;
};

// The canvas size of the VP8X header, refused before anything allocates the canvas.
std::expected<void, std::string> check_canvas(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(std::string("WebP: bitstream error"));
  }
  if (auto refusal = refuse_size(static_cast<std::uint32_t>(features.width),
                                 static_cast<std::uint32_t>(features.height))) {
    return std::unexpected(refusal->message());
  }
  return {};
}

struct DemuxDelete {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

}  // namespace

std::expected<FrameTable, std::string> read_webp_table(std::span<const std::uint8_t> bytes) {
  if (auto checked = check_canvas(bytes); !checked) return std::unexpected(checked.error());
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
  if (!demux) return std::unexpected(std::string("WebP: bitstream error"));
  FrameTable table;
  table.canvas = {WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH),
                  WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)};
  table.loop_count = WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT);
  const std::uint32_t count = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
  // Set from the file's full count, because the loop below stops at the cap.
  table.more = count > kMaxAnimationFrames;
  // Frame numbers start at 1; libwebp takes 0 to mean the last frame.
  for (std::uint32_t n = 1; n <= count && table.delays.size() < kMaxAnimationFrames; ++n) {
    WebPIterator frame;
    // A frame that cannot be fetched ends the table without an error, keeping the delays gathered
    // so far.
    if (!WebPDemuxGetFrame(demux.get(), static_cast<int>(n), &frame)) break;
    table.delays.push_back(animation_frame_delay(
        AnimationKind::WebP, static_cast<std::uint64_t>(std::max(frame.duration, 0)), 1));
    WebPDemuxReleaseIterator(&frame);
  }
  return table;
}

std::expected<OpenedFrames, std::string> open_webp_frames(std::span<const std::uint8_t> bytes) {
  if (auto checked = check_canvas(bytes); !checked) return std::unexpected(checked.error());
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    return std::unexpected(std::string("WebP: invalid parameter"));
  }
  const WebPData data{bytes.data(), bytes.size()};
  // The decoder reads from the caller's bytes without copying them, so they must outlive the frame
  // source returned here.
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return std::unexpected(std::string("WebP: bitstream error"));
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder, &info)) {
    // No WebPFrames owns the decoder yet, so this path has to delete it by hand.
    WebPAnimDecoderDelete(decoder);
    return std::unexpected(std::string("WebP: bitstream error"));
  }
  return OpenedFrames{std::make_unique<WebPFrames>(decoder, info.canvas_width, info.canvas_height),
                      info.loop_count};
}

}  // namespace rk::decode
