/*
 * Carries out one description from start to end: load the item's pixels, scale them to the size
 * limit, encode them as JPEG and send that with the prompt to the client. describe_thread wraps
 * describe_job for a thread and sends the result, text or error, through the request's reply.
 */
#include "rk-app-core/text/describe_job.h"

#include <fmt/format.h>

#include "rk-app-core/text/shown_item_pixels.h"
#include "rk-decode/fit_within.h"
#include "rk-decode/jpeg_encoder.h"

namespace rk::app {
namespace {

// An empty reason would give the user a message with nothing between its parentheses, so a general
// one takes its place.
DescribeError prep_failure(std::string text) {
  return DescribeError::image_prep(text.empty() ? std::string("unsupported format")
                                                : std::move(text));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, DescribeError> encode_describe_image(
    std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  // Declared outside the branch because rgba may point into it until the encoder is done. A
  // picture within the box on both sides skips scaling, and rgba stays on pixels.
  rk::decode::RgbaPixels fitted;
  std::span<const std::uint8_t> rgba = pixels;
  if (width > kDescribeImageBox || height > kDescribeImageBox) {
    auto scaled =
        rk::decode::fit_within_copy(pixels, width, height, kDescribeImageBox, kDescribeImageBox);
    if (!scaled) return std::unexpected(prep_failure(std::move(scaled.error())));
    fitted = std::move(*scaled);
    rgba = fitted.pixels;
    width = fitted.width;
    height = fitted.height;
  }
  auto jpeg = rk::decode::encode_jpeg(rgba, width, height, kDescribeJpegQuality);
  if (!jpeg) return std::unexpected(prep_failure(std::move(jpeg.error())));
  return std::move(*jpeg);
}

DescribeResult describe_job(const rk::source::ItemSource& source, std::uint64_t item,
                            std::uint8_t rotation, const std::string& prompt,
                            const DescribeClient& client, const std::atomic<bool>& stop) {
  std::vector<std::uint8_t> jpeg;
  {
    auto shown = load_shown_pixels(source, item, rotation, stop);
    if (!shown) {
      return std::unexpected(DescribeError::image_prep(
          fmt::format("can't read this image ({})", shown.error().text())));
    }
    // The bytes are moved in, so no second copy of the full picture is made.
    auto encoded = encode_describe_image(std::move(shown->bytes), shown->width, shown->height);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    jpeg = std::move(*encoded);
  }  // the pixels go before the request is sent
  return client.describe(jpeg, prompt, stop);
}

// request is held by value, but stop is a reference and must outlive the thread. source and client
// are dereferenced unchecked, so both must be set.
void describe_thread(DescribeRequest request, const std::atomic<bool>& stop) {
  DescribeResult result = describe_job(*request.source, request.item, request.rotation,
                                       request.prompt, *request.client, stop);
  request.reply.send(std::move(result));
}

}  // namespace rk::app
