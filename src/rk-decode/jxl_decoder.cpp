// JPEG XL through libjxl: the first frame rendered to float samples, which arrive as scanline
// runs from the library's worker threads and are turned into RGBA8 on the spot, so the float
// frame is never held whole. The file is handed over a slice at a time: the library decodes what
// each slice completes and asks for more, and the cancel flag is read at each of its events.

#include "rk-decode/jxl_decoder.h"

#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "rk-decode/colour_description.h"
#include "rk-decode/image_build.h"
#include "rk-decode/orientation.h"
#include "rk-decode/profile_conversion.h"
#include "rk-decode/raster_image.h"
#include "rk-decode/unit_sample.h"

namespace rk::decode {
namespace {

using Result = std::expected<DecodedImage, DecodeError>;

struct DecoderFree {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct RunnerFree {
  void operator()(void* r) const { JxlResizableParallelRunnerDestroy(r); }
};

enum class Layout { Gray, GrayAlpha, Rgb, Rgba };

std::uint32_t channels_of(Layout layout) {
  switch (layout) {
    case Layout::Gray:
      return 1;
    case Layout::GrayAlpha:
      return 2;
    case Layout::Rgb:
      return 3;
    case Layout::Rgba:
      return 4;
  }
  return 4;
}

// Where the scanline runs go: RGBA8 rows of the upright image.
struct Target {
  std::uint8_t* pixels;
  std::size_t width;
  std::size_t height;
  std::uint32_t channels;
  std::atomic<bool> out_of_range{false};
};

void receive_run(void* opaque, std::size_t x, std::size_t y, std::size_t count,
                 const void* samples) {
  auto* t = static_cast<Target*>(opaque);
  if (y >= t->height || x > t->width || count > t->width - x) {
    t->out_of_range = true;
    return;
  }
  const float* in = static_cast<const float*>(samples);
  std::uint8_t* out = t->pixels + (y * t->width + x) * 4;
  const std::uint32_t c = t->channels;
  for (std::size_t i = 0; i < count; ++i, in += c, out += 4) {
    if (c <= 2) {
      out[0] = out[1] = out[2] = unit_to_byte(in[0]);
      out[3] = c == 2 ? unit_to_byte(in[1]) : 255;
    } else {
      out[0] = unit_to_byte(in[0]);
      out[1] = unit_to_byte(in[1]);
      out[2] = unit_to_byte(in[2]);
      out[3] = c == 4 ? unit_to_byte(in[3]) : 255;
    }
  }
}

// The bytes handed over at a time: a few milliseconds of decoding between two events.
constexpr std::size_t kJxlSliceBytes = 256 * 1024;

std::unexpected<DecodeError> corrupt(const char* text) {
  return std::unexpected(DecodeError::corrupt(text));
}

// XYB images can be rendered into any encoding: their own when it is an encoded one (so wide
// gamut and HDR keep their values), sRGB when they carry an ICC profile (libjxl would otherwise
// pick linear light, which 8 bits cannot hold without banding).
void prefer_own_encoding(JxlDecoder* dec, const JxlBasicInfo& info) {
  if (info.uses_original_profile) return;
  JxlColorEncoding encoding{};
  if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                         &encoding) != JXL_DEC_SUCCESS ||
      encoding.color_space == JXL_COLOR_SPACE_XYB ||
      encoding.color_space == JXL_COLOR_SPACE_UNKNOWN) {
    encoding = JxlColorEncoding{};
    encoding.color_space =
        info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
    encoding.white_point = JXL_WHITE_POINT_D65;
    encoding.primaries = JXL_PRIMARIES_SRGB;
    encoding.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    encoding.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
  }
  JxlDecoderSetPreferredColorProfile(dec, &encoding);
}

std::vector<std::uint8_t> output_icc(JxlDecoder* dec) {
  std::size_t size = 0;
  if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0 || size > kMaxIccProfileBytes) {
    return {};
  }
  std::vector<std::uint8_t> icc(size);
  if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                     size) != JXL_DEC_SUCCESS) {
    return {};
  }
  return icc;
}

}  // namespace

std::expected<DecodedImage, DecodeError> decode_jxl(const DecodeInput& input) {
  std::unique_ptr<JxlDecoder, DecoderFree> dec(JxlDecoderCreate(nullptr));
  if (!dec) return corrupt("jxl decoder could not be created");
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                               JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS) {
    return corrupt("jxl decoder refused its events");
  }
  // The runner must be in place before decoding starts; its thread count follows the image
  // size once the header is known.
  std::unique_ptr<void, RunnerFree> runner(JxlResizableParallelRunnerCreate(nullptr));
  if (runner && JxlDecoderSetParallelRunner(dec.get(), JxlResizableParallelRunner, runner.get()) !=
                    JXL_DEC_SUCCESS) {
    runner.reset();
  }
  // Images with premultiplied alpha come out straight, as every decoded image is.
  JxlDecoderSetUnpremultiplyAlpha(dec.get(), JXL_TRUE);
  // The file is handed over in place, a slice at a time; it outlives the decoder. The input is
  // left open, so a file that ends early is told apart (the decoder asks for more once it has
  // had every byte) from damaged data.
  std::size_t given = std::min(kJxlSliceBytes, input.bytes.size());
  JxlDecoderSetInput(dec.get(), input.bytes.data(), given);

  JxlBasicInfo info{};
  bool have_info = false;
  Layout layout = Layout::Rgba;
  std::uint32_t width = 0, height = 0;
  PixelBuffer pixels;
  std::unique_ptr<Target> target;
  std::vector<std::uint8_t> icc;

  for (;;) {
    if (cancel_requested(input.cancel)) return std::unexpected(DecodeError::cancelled());
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    switch (status) {
      case JXL_DEC_ERROR:
        return corrupt(have_info ? "jxl decoding failed" : "jxl header is invalid");
      case JXL_DEC_NEED_MORE_INPUT: {
        if (given == input.bytes.size()) {
          return corrupt(have_info ? "jxl data ends before the first frame is complete"
                                   : "reader ended before parsing image header");
        }
        // What the decoder has not taken in is handed over again with the next slice.
        const std::size_t taken = given - JxlDecoderReleaseInput(dec.get());
        given = std::min(input.bytes.size(), given + kJxlSliceBytes);
        JxlDecoderSetInput(dec.get(), input.bytes.data() + taken, given - taken);
        break;
      }
      case JXL_DEC_SUCCESS:
        return corrupt("jxl file has no frame");
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) {
          return corrupt("jxl header is invalid");
        }
        have_info = true;
        bool alpha = false;
        for (std::uint32_t i = 0; i < info.num_extra_channels; ++i) {
          JxlExtraChannelInfo extra{};
          if (JxlDecoderGetExtraChannelInfo(dec.get(), i, &extra) != JXL_DEC_SUCCESS) continue;
          if (extra.type == JXL_CHANNEL_BLACK) return corrupt("JXL CMYK unsupported");
          alpha = alpha || extra.type == JXL_CHANNEL_ALPHA;
        }
        const bool gray = info.num_color_channels == 1;
        layout = gray ? (alpha ? Layout::GrayAlpha : Layout::Gray)
                      : (alpha ? Layout::Rgba : Layout::Rgb);
        // The decoder renders upright: the stored sides swap for orientations 5 to 8.
        const bool swaps = orientation_swaps_sides(static_cast<std::uint32_t>(info.orientation));
        width = swaps ? info.ysize : info.xsize;
        height = swaps ? info.xsize : info.ysize;
        if (auto refusal = refuse_size(width, height)) {
          return std::unexpected(std::move(*refusal));
        }
        if (runner) {
          JxlResizableParallelRunnerSetThreads(
              runner.get(), JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize));
        }
        break;
      }
      case JXL_DEC_COLOR_ENCODING:
        prefer_own_encoding(dec.get(), info);
        icc = output_icc(dec.get());
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        pixels = PixelBuffer(static_cast<std::size_t>(width) * height * 4);
        target = std::make_unique<Target>();
        target->pixels = pixels.data();
        target->width = width;
        target->height = height;
        target->channels = channels_of(layout);
        const JxlPixelFormat format{target->channels, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
        if (JxlDecoderSetImageOutCallback(dec.get(), &format, receive_run, target.get()) !=
            JXL_DEC_SUCCESS) {
          return corrupt("jxl framebuffer too small");
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE: {
        // Keyframe 0 is complete; later frames of an animation are not decoded.
        if (!target || target->out_of_range) return corrupt("jxl framebuffer too small");
        dec.reset();
        runner.reset();
        // A grey profile is applied to the pixels here; an RGB one is the renderer's to apply.
        if (!icc.empty()) convert_grey_to_srgb({pixels.data(), pixels.size()}, icc);
        auto image =
            build_decoded_image(std::move(pixels), width, height,
                                ImageBuild{.orientation = 1,
                                           .format_label = "JXL",
                                           .max_size = input.max_size,
                                           .is_preview = false,
                                           .alpha = layout == Layout::Gray || layout == Layout::Rgb
                                                        ? AlphaHint::Opaque
                                                        : AlphaHint::Unknown,
                                           .stored_full_size = std::nullopt,
                                           .cancel = input.cancel});
        if (image && !icc.empty()) image->colour = colour_transform_from_icc(icc);
        return image;
      }
      default:
        break;
    }
  }
}

}  // namespace rk::decode
