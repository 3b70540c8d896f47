// WebP through libwebp: stills straight into the output buffer through the incremental decoder,
// fed the caller's bytes a slice at a time so that the cancel flag is read between slices;
// animations as their first composed frame; the ICCP chunk as the profile.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "rk-decode/raster_decoders.h"

namespace rk::decode {
namespace {

DecodeError webp_error(VP8StatusCode status) {
  const char* text = "decoding failed";
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      text = "out of memory";
      break;
    case VP8_STATUS_INVALID_PARAM:
      text = "invalid parameter";
      break;
    case VP8_STATUS_BITSTREAM_ERROR:
      text = "bitstream error";
      break;
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      text = "unsupported feature";
      break;
    case VP8_STATUS_NOT_ENOUGH_DATA:
      text = "not enough data";
      break;
    default:
      break;
  }
  return DecodeError::corrupt(std::string("WebP: ") + text);
}

std::optional<std::vector<std::uint8_t>> icc_profile(const WebPData& data) {
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> icc;
  WebPChunkIterator chunk;
  if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) &&
      WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    icc.emplace(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
  return icc;
}

// The bytes handed to the incremental decoder between two looks at the cancel flag: a few
// milliseconds of decoding, whatever the compression.
constexpr std::size_t kWebpSliceBytes = 128 * 1024;

// The still into config's output. A file that ends early is "not enough data", as the decoder
// of whole files says.
VP8StatusCode decode_still(std::span<const std::uint8_t> bytes, WebPDecoderConfig& config,
                           const std::atomic<bool>* cancel) {
  WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
  if (!decoder) return VP8_STATUS_OUT_OF_MEMORY;
  struct Delete {
    WebPIDecoder* d;
    ~Delete() { WebPIDelete(d); }
  } del{decoder};
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (std::size_t given = 0; status == VP8_STATUS_SUSPENDED && given < bytes.size();) {
    if (cancel_requested(cancel)) return VP8_STATUS_USER_ABORT;
    given = std::min(bytes.size(), given + kWebpSliceBytes);
    // The bytes from the start, read in place.
    status = WebPIUpdate(decoder, bytes.data(), given);
  }
  return status == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : status;
}

RasterResult first_animation_frame(const WebPData& data) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options))
    return std::unexpected(webp_error(VP8_STATUS_INVALID_PARAM));
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  // The demuxer validates the container before the decoder allocates its canvas.
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return std::unexpected(webp_error(VP8_STATUS_BITSTREAM_ERROR));
  const std::uint32_t w = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t h = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
  WebPDemuxDelete(demux);
  if (auto refusal = refuse_size(w, h, 8)) return std::unexpected(*refusal);

  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return std::unexpected(webp_error(VP8_STATUS_BITSTREAM_ERROR));
  struct Delete {
    WebPAnimDecoder* d;
    ~Delete() { WebPAnimDecoderDelete(d); }
  } del{decoder};
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) || !canvas) {
    return std::unexpected(webp_error(VP8_STATUS_BITSTREAM_ERROR));
  }
  RasterImage image = make_raster(w, h);
  std::memcpy(image.pixels.data(), canvas, image.pixels.size());
  return image;
}

}  // namespace

RasterResult decode_webp_raster(std::span<const std::uint8_t> bytes,
                                const std::atomic<bool>* cancel) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return std::unexpected(webp_error(status));
  const WebPData data{bytes.data(), bytes.size()};

  RasterResult result;
  if (features.has_animation) {
    result = first_animation_frame(data);
  } else {
    if (auto refusal = refuse_size(features.width, features.height)) {
      return std::unexpected(*refusal);
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
      return std::unexpected(webp_error(VP8_STATUS_INVALID_PARAM));
    RasterImage image = make_raster(static_cast<std::uint32_t>(features.width),
                                    static_cast<std::uint32_t>(features.height));
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = features.width * 4;
    config.output.u.RGBA.size = image.pixels.size();
    const VP8StatusCode decoded = decode_still(bytes, config, cancel);
    WebPFreeDecBuffer(&config.output);
    if (decoded == VP8_STATUS_USER_ABORT) return std::unexpected(DecodeError::cancelled());
    if (decoded != VP8_STATUS_OK) return std::unexpected(webp_error(decoded));
    image.alpha = features.has_alpha ? AlphaHint::Unknown : AlphaHint::Opaque;
    result = std::move(image);
  }
  if (result) result->icc = icc_profile(data);
  return result;
}

}  // namespace rk::decode
