/*
 * Turns one blocking HTTP call into either a parsed value or a DescribeError, for both the
 * description and the model list. The outer result fails when the exchange itself failed or was
 * refused. The inner body fails when a reply came but could not be read whole.
 */
#include "rk-app-core/text/endpoint_client.h"

#include "rk-app-core/text/chat_protocol.h"

namespace rk::app {

DescribeResult EndpointClient::describe(std::span<const std::uint8_t> jpeg,
                                        const std::string& prompt,
                                        const std::atomic<bool>& stop) const {
  const std::string url = endpoint_url(endpoint_, kChatCompletionsPath);
  const std::string body = chat_request_body(prompt, jpeg, model_, max_tokens_);
  auto reply =
      http_post(url, "Content-Type: application/json", body, timeouts_, kEndpointReplyLimit, stop);
  // Only the body is handed on below, so an error status has to surface here, before the text is
  // parsed.
  if (!reply) return std::unexpected(describe_error_from_http(std::move(reply.error())));
  if (!reply->body) return std::unexpected(DescribeError::bad_reply(reply->body.error()));
  return description_from_reply(*reply->body);
}

std::expected<std::vector<std::string>, DescribeError> list_models(const std::string& endpoint,
                                                                   HttpTimeouts timeouts,
                                                                   const std::atomic<bool>& stop) {
  auto reply = http_get(endpoint_url(endpoint, kModelsPath), timeouts, kEndpointReplyLimit, stop);
  if (!reply) return std::unexpected(describe_error_from_http(std::move(reply.error())));
  // Checked before the dereference below, which needs a body that was read.
  if (!reply->body) return std::unexpected(DescribeError::bad_reply(reply->body.error()));
  return models_from_reply(*reply->body);
}

}  // namespace rk::app
