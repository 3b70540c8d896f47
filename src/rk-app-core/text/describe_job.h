#pragma once
// The worker side of an AI description: the item decoded as the user sees it (RGBA8, turned by
// the view rotation), fitted into 1024 x 1024, encoded as a JPEG of quality 85 and handed with
// the prompt to the request's client. Runs on the description's own worker thread; everything
// it uses is owned by the request or read through the shared source.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "rk-app-core/text/describe_error.h"
#include "rk-app-core/text/endpoint_client.h"
#include "rk-platform/channel.h"
#include "rk-source/item_source.h"

namespace rk::app {

inline constexpr std::uint32_t kDescribeImageBox = 1024;
inline constexpr std::uint8_t kDescribeJpegQuality = 85;

// Everything a description worker needs; moved into its thread, which owns it.
struct DescribeRequest {
  rk::platform::Sender<DescribeResult> reply;
  std::string prompt;
  rk::source::SourceHandle source;
  std::unique_ptr<DescribeClient> client;
  std::uint64_t item = 0;
  std::uint8_t rotation = 0;  // clockwise quarter turns
};

// RGBA8 pixels fitted into 1024 x 1024 (a reduction below 0.1 % leaves them as they are) and
// encoded at quality 85 with the alpha dropped. Failures are ImagePrep with the scaler's or
// encoder's text, or "unsupported format" when it has none.
std::expected<std::vector<std::uint8_t>, DescribeError> encode_describe_image(
    std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

// The item's description by the client. An item that cannot be read or decoded is ImagePrep
// "can't read this image ({})" and sends nothing. A raised stop flag sends nothing either and
// cuts a request short.
DescribeResult describe_job(const rk::source::ItemSource& source, std::uint64_t item,
                            std::uint8_t rotation, const std::string& prompt,
                            const DescribeClient& client,
                            const std::atomic<bool>& stop = rk::platform::kNeverStopped);

// The thread body: describe_job on the request, its result sent (a dropped receiver discards
// it), then the request released.
void describe_thread(DescribeRequest request,
                     const std::atomic<bool>& stop = rk::platform::kNeverStopped);

}  // namespace rk::app
