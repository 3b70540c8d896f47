#pragma once
// Asking a model server for a description: the DescribeClient interface of the description job
// and EndpointClient, which speaks the OpenAI-compatible chat-completions protocol to the
// endpoint of the settings; and the model list of the settings window's endpoint test.
//
//   EndpointClient client{.endpoint = "http://127.0.0.1:1234/v1", .model = "", .max_tokens = 512};
//   std::expected<std::string, DescribeError> text = client.describe(jpeg, prompt);
//
// Every call blocks its worker thread for at most its whole-call time-out, or until its stop
// flag goes up; it builds its own HTTP client and keeps nothing between calls; a client may be
// moved to another thread and serve any number of calls. Nothing is logged: errors are values.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "rk-app-core/text/describe_error.h"
#include "rk-app-core/text/http_client.h"

namespace rk::app {

using DescribeResult = std::expected<std::string, DescribeError>;

// Replies above 10 MiB are not read.
inline constexpr std::size_t kEndpointReplyLimit = 10 * 1024 * 1024;
inline constexpr HttpTimeouts kDescribeTimeouts{std::chrono::seconds(120), std::chrono::seconds(4)};
inline constexpr HttpTimeouts kModelListTimeouts{std::chrono::seconds(10), std::chrono::seconds(4)};

class DescribeClient {
 public:
  virtual ~DescribeClient() = default;
  // The description of the JPEG picture for the prompt (sent unchanged): trimmed, never empty.
  // A raised stop flag ends the call early with a failure.
  virtual DescribeResult describe(std::span<const std::uint8_t> jpeg, const std::string& prompt,
                                  const std::atomic<bool>& stop) const = 0;
  DescribeResult describe(std::span<const std::uint8_t> jpeg, const std::string& prompt) const {
    return describe(jpeg, prompt, rk::platform::kNeverStopped);
  }
};

class EndpointClient final : public DescribeClient {
 public:
  EndpointClient(std::string endpoint, std::string model, std::uint32_t max_tokens,
                 HttpTimeouts timeouts = kDescribeTimeouts)
      : endpoint_(std::move(endpoint)),
        model_(std::move(model)),
        max_tokens_(max_tokens),
        timeouts_(timeouts) {}

  // POST <endpoint>/chat/completions.
  DescribeResult describe(std::span<const std::uint8_t> jpeg, const std::string& prompt,
                          const std::atomic<bool>& stop) const override;
  using DescribeClient::describe;

  const std::string& endpoint() const { return endpoint_; }
  const std::string& model() const { return model_; }
  std::uint32_t max_tokens() const { return max_tokens_; }

 private:
  std::string endpoint_;      // the server's base URL
  std::string model_;         // blank: the server's loaded model
  std::uint32_t max_tokens_;  // 0 is sent as 512
  HttpTimeouts timeouts_;
};

// GET <endpoint>/models: the model ids in the server's order (not sorted, not de-duplicated).
std::expected<std::vector<std::string>, DescribeError> list_models(
    const std::string& endpoint, HttpTimeouts timeouts = kModelListTimeouts,
    const std::atomic<bool>& stop = rk::platform::kNeverStopped);

}  // namespace rk::app
