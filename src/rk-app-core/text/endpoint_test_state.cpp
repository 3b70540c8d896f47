/*
 * Runs the endpoint test as a small state machine: start() puts a worker thread on the job and
 * sets Running, and poll() moves on to Done once the thread's reply or the end of its channel is
 * seen. The thread shares no state with the owner; the reply travels through a channel made for
 * that one test. Replacing the receiver is thus all it takes to abandon an older test.
 */
#include "rk-app-core/text/endpoint_test_state.h"

#include <fmt/format.h>

#include <algorithm>

#include "rk-app-core/text/chat_protocol.h"
#include "rk-app-core/text/endpoint_client.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

constexpr const char* kTestFailed = "Test failed.";

}  // namespace

EndpointTestStatus endpoint_test_outcome(const std::vector<std::string>& models) {
  using Kind = EndpointTestStatus::Kind;
  const std::size_t n = models.size();
  if (n == 0) return {Kind::Done, "Reachable, but no models are loaded.", false};
  // Zero has returned above, so 1 gives "1 model" and 2 gives "2 models".
  const char* plural = n == 1 ? "" : "s";
  if (std::ranges::any_of(models,
                          [](const std::string& id) { return looks_like_vision_model(id); })) {
    return {Kind::Done,
            fmt::format("Reachable \u00B7 {} model{} \u00B7 vision model present", n, plural),
            true};
  }
  return {Kind::Done,
          fmt::format("Reachable \u00B7 {} model{}, but none look vision-capable \u2014 describe "
                      "needs a VLM (e.g. qwen2.5-vl).",
                      n, plural),
          false};
}

void endpoint_test_thread(rk::platform::Sender<EndpointTestReply> reply, std::string endpoint,
                          const ModelLister& lister, const std::atomic<bool>& stop) {
  auto models = lister(endpoint, stop);
  if (models) {
    reply.send(std::move(*models));
  } else {
    reply.send(std::unexpected(describe_error_message(models.error())));
  }
}

EndpointTestState::EndpointTestState(ModelLister lister) : lister_(std::move(lister)) {}

ModelLister EndpointTestState::default_lister() {
  return [](const std::string& endpoint, const std::atomic<bool>& stop) {
    return list_models(endpoint, kModelListTimeouts, stop);
  };
}

// The thread gets its own copies of the trimmed endpoint and the lister, so it doesn't reach into
// this object while the owner goes on using it.
void EndpointTestState::start(std::string_view endpoint) {
  auto [sender, receiver] = rk::platform::Channel<EndpointTestReply>::unbounded();
  // Without a thread the channel is closed at once: the next poll says the test failed.
  (void)workers_.spawn(
      {.name = "rk-endpoint-test"},
      [sender = std::move(sender), endpoint = std::string(rk::platform::trim_white_space(endpoint)),
       lister = lister_](const std::atomic<bool>& stop) mutable {
        endpoint_test_thread(std::move(sender), endpoint, lister, stop);
      });
  running_ = std::move(receiver);  // an older test's reply is lost
  status_ = {EndpointTestStatus::Kind::Running, "Testing\u2026", false};
}

bool EndpointTestState::poll(std::chrono::milliseconds wait) {
  // Idle and Done have no receiver to read, so this check has to come before running_ is used.
  if (status_.kind != EndpointTestStatus::Kind::Running) return false;
  auto reply = wait.count() > 0 ? running_.recv_for(wait) : running_.try_recv();
  if (!reply && (reply.error() == rk::platform::RecvError::Empty ||
                 reply.error() == rk::platform::RecvError::Timeout)) {
    return true;
  }
  // Whatever came, this test is over; each branch below sets Done, so the emptied receiver isn't
  // read again.
  running_.reset();
  if (!reply) {
    status_ = {EndpointTestStatus::Kind::Done, kTestFailed, false};
  } else if (!*reply) {
    status_ = {EndpointTestStatus::Kind::Done, std::move(reply->error()), false};
  } else {
    // The status is worked out first, because the next line gives the list away.
    status_ = endpoint_test_outcome(**reply);
    models_ = vision_models_first(std::move(**reply));
  }
  return false;
}

}  // namespace rk::app
