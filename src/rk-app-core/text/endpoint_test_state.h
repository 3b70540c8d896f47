#pragma once
// The settings window's endpoint test ("Test & list models"): every click starts a test on its
// own worker thread that lists the server's models; only the newest test's reply reaches the
// page, which then shows whether the server is reachable and has a vision model loaded, and
// offers the listed models (vision models first) in its Model menu.
//
//   EndpointTestState test;                      // Idle, no models, when the window opens
//   test.start(form.describe_endpoint);       // on the click
//   if (test.poll()) request_frame_now();     // each frame the AI page is drawn
//   status_line(test.status());  model_menu(test.models());
//
// Threads: an EndpointTestState lives on the settings window's thread and is touched only there. A
// test's thread owns its endpoint text and its sender; a test that lost to a newer click runs to
// its end (at most the model list's 10 s time-out) and its reply is dropped. The state's end
// (the window closed) cuts its running tests short and joins them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rk-app-core/text/describe_error.h"
#include "rk-platform/channel.h"
#include "rk-platform/job_threads.h"

namespace rk::app {

struct EndpointTestStatus {
  enum class Kind : std::uint8_t { Idle, Running, Done };
  Kind kind = Kind::Idle;
  std::string text;  // Running: "Testing…"; Done: the status line
  bool ok = false;   // Done with a vision model present
  bool operator==(const EndpointTestStatus&) const = default;
};

// The model ids in the server's order, or the user text of the failure.
using EndpointTestReply = std::expected<std::vector<std::string>, std::string>;

// What the test asks of the server: list_models in the program, something steered in tests.
// The flag goes up when the test's owner goes; the call then ends as soon as it can.
using ModelLister = std::function<std::expected<std::vector<std::string>, DescribeError>(
    const std::string& endpoint, const std::atomic<bool>& stop)>;

// The Done status for a model list: "Reachable, but no models are loaded.", "Reachable · {}
// model{} · vision model present" (ok), or "Reachable · {} model{}, but none look vision-capable
// — describe needs a VLM (e.g. qwen2.5-vl)."; "s" unless there is exactly one model.
EndpointTestStatus endpoint_test_outcome(const std::vector<std::string>& models);

// The thread body of one test: the lister's answer for the endpoint as a reply (a failure as
// its describe_error_message), sent; a dropped receiver discards it.
void endpoint_test_thread(rk::platform::Sender<EndpointTestReply> reply, std::string endpoint,
                          const ModelLister& lister,
                          const std::atomic<bool>& stop = rk::platform::kNeverStopped);

class EndpointTestState {
 public:
  explicit EndpointTestState(ModelLister lister = default_lister());

  // Starts a test of the endpoint (trimmed of white space). A test still running is abandoned:
  // its reply is lost.
  void start(std::string_view endpoint);

  // Takes the running test's reply; true while the test still runs (the page then asks for
  // another frame at once). A list replaces the models, vision models first; a failure keeps
  // them; a test whose thread ended without a reply is "Test failed.". The page polls without
  // waiting; `wait` is for callers that may block.
  bool poll(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

  const EndpointTestStatus& status() const { return status_; }
  // The models of the newest test that listed any (endpoint_models).
  const std::vector<std::string>& models() const { return models_; }

  static ModelLister default_lister();

 private:
  ModelLister lister_;
  rk::platform::Receiver<EndpointTestReply> running_;  // valid while Running
  EndpointTestStatus status_;
  std::vector<std::string> models_;
  rk::platform::JobThreads workers_;  // last: joined before the rest goes
};

}  // namespace rk::app
