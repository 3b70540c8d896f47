// Fuzz target: what the description endpoint answers. Over HTTP, the input is the server's whole
// reply (status line, headers, a plain, sized or chunked body) to the viewer's chat request or
// model-list request, as the endpoint client makes them, sent by a loopback peer in pieces;
// without HTTP it is the reply body, read as a chat reply and as a model list. Whatever the
// bytes, each call ends in a description, a model list or a DescribeError with its message; a
// description is trimmed and never empty.
//
// Control byte: bit 0, the model list rather than a description; bit 1, the body alone; bits
// 2-7, the size of the pieces the reply is sent in (1 + 97 x the value bytes).

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "loopback_http.h"
#include "rk-app-core/text/chat_protocol.h"
#include "rk-app-core/text/endpoint_client.h"
#include "rk-decode/exif_fields.h"
#include "rk-platform/utf8_text.h"

namespace {

using rk::app::DescribeError;

void check_description(const std::expected<std::string, DescribeError>& description) {
  if (!description) {
    (void)rk::app::describe_error_message(description.error());
    return;
  }
  if (description->empty() || rk::platform::trim_white_space(*description) != *description) {
    std::abort();
  }
}

void check_models(const std::expected<std::vector<std::string>, DescribeError>& models) {
  if (!models) {
    (void)rk::app::describe_error_message(models.error());
    return;
  }
  const auto ordered = rk::app::vision_models_first(*models);
  if (ordered.size() != models->size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::FuzzInput in(data, size);
  const std::uint8_t control = in.byte();
  const bool model_list = control & 1;
  if (control & 2) {
    const std::string body = rk::decode::utf8_lossy(in.rest());
    check_description(rk::app::description_from_reply(body));
    check_models(rk::app::models_from_reply(body));
    return 0;
  }
  auto& peer = rk::fuzz::LoopbackHttp::instance();
  peer.set_reply(in.rest(), 1 + 97 * static_cast<std::size_t>(control >> 2));
  const rk::app::HttpTimeouts timeouts{std::chrono::seconds(5), std::chrono::seconds(2)};
  if (model_list) {
    check_models(rk::app::list_models(peer.base_url(), timeouts));
  } else {
    static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
    const rk::app::EndpointClient client(peer.base_url(), "", 64, timeouts);
    check_description(client.describe(kJpeg, "Describe the picture."));
  }
  return 0;
}
