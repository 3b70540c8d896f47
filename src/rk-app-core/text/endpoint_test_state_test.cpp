/*
 * Checks the status texts on their own, then EndpointTestState with its worker threads, against
 * scripted servers or a lister passed in by the test. Tests call start() and then poll() with a
 * long wait, which returns as soon as the reply is there, so no sleeping is needed.
 */
#include "rk-app-core/text/endpoint_test_state.h"

#include <gtest/gtest.h>

#include "rk-app-core/text/test_http_server.h"

namespace rk::app {
namespace {

using testing::TestHttpServer;
using Kind = EndpointTestStatus::Kind;

// Only an upper bound, set above the model list's 10 s time-out so that even a slow failure
// arrives within it.
constexpr std::chrono::milliseconds kReplyWait(30'000);

TEST(EndpointTestOutcome, StatusTextsAndThePluralRule) {
  struct Case {
    std::vector<std::string> models;
    EndpointTestStatus status;
  };
  // "Qwen2-VL-7B" is recognised despite its capitals and although it isn't first. The last two
  // cases differ in the plural.
  const Case cases[] = {
      {{}, {Kind::Done, "Reachable, but no models are loaded.", false}},
      {{"llava-1.6"}, {Kind::Done, "Reachable \u00B7 1 model \u00B7 vision model present", true}},
      {{"mistral", "Qwen2-VL-7B"},
       {Kind::Done, "Reachable \u00B7 2 models \u00B7 vision model present", true}},
      {{"mistral"},
       {Kind::Done,
        "Reachable \u00B7 1 model, but none look vision-capable \u2014 describe needs a VLM "
        "(e.g. qwen2.5-vl).",
        false}},
      {{"mistral", "phi-3", "gemma"},
       {Kind::Done,
        "Reachable \u00B7 3 models, but none look vision-capable \u2014 describe needs a VLM "
        "(e.g. qwen2.5-vl).",
        false}},
  };
  for (const Case& c : cases) EXPECT_EQ(endpoint_test_outcome(c.models), c.status);
}

TEST(EndpointTestState, ListsTheModelsVisionFirstAndKeepsThemOnAFailure) {
  TestHttpServer server;
  server.reply_json(R"({"data":[{"id":"mistral-7b"},{"id":"qwen2-vl-7b"},{"id":"phi-3"}]})");
  EndpointTestState test;
  EXPECT_EQ(test.status(), EndpointTestStatus{});
  EXPECT_FALSE(test.poll());  // Idle: nothing to take

  // start() trims the blanks; the slash at the end is dealt with when the URL is built, so the
  // request still goes to /v1/models.
  test.start("  " + server.base_url() + "/  ");
  EXPECT_EQ(test.status(), (EndpointTestStatus{Kind::Running, "Testing\u2026", false}));
  // False means the reply was taken; a wait that ran out would return true, as the test would
  // still be running.
  EXPECT_FALSE(test.poll(kReplyWait));
  EXPECT_EQ(test.status(),
            (EndpointTestStatus{Kind::Done, "Reachable \u00B7 3 models \u00B7 vision model present",
                                true}));
  EXPECT_EQ(test.models(), (std::vector<std::string>{"qwen2-vl-7b", "mistral-7b", "phi-3"}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1/models");

  // A failing test shows its text and leaves the models in the menu.
  test.start(fmt::format("http://127.0.0.1:{}/v1", TestHttpServer::closed_port()));
  EXPECT_FALSE(test.poll(kReplyWait));
  EXPECT_EQ(test.status(),
            (EndpointTestStatus{Kind::Done, describe_error_message(DescribeError::unreachable()),
                                false}));
  EXPECT_EQ(test.models().size(), 3u);
}

TEST(EndpointTestState, TheNewestClickWins) {
  TestHttpServer slow;
  slow.reply_held(R"({"data":[{"id":"from-the-old-test"}]})");
  TestHttpServer fast;
  fast.reply_json(R"({"data":[{"id":"mistral"}]})");
  EndpointTestState test;
  test.start(slow.base_url());
  // Makes sure the old test has reached its server before the second click; otherwise it might not
  // have started yet.
  slow.wait_requests(1);
  test.start(fast.base_url());
  EXPECT_FALSE(test.poll(kReplyWait));
  EXPECT_EQ(test.models(), std::vector<std::string>{"mistral"});
  slow.release();
  // The old reply has now been served, so the checks below cover a late answer and not merely a
  // missing one.
  slow.wait_finished(1);
  EXPECT_FALSE(test.poll(kReplyWait));  // Done: the old test's reply never arrives
  EXPECT_EQ(test.models(), std::vector<std::string>{"mistral"});
  // The one model listed, "mistral", doesn't look vision-capable.
  EXPECT_FALSE(test.status().ok);
}

TEST(EndpointTestState, AFailureIsShownByItsUserText) {
  // This lister stands in for the server, so no request is made, and it sees the endpoint after
  // trimming, without the blank and the tab.
  EndpointTestState test([](const std::string& endpoint, const std::atomic<bool>&) {
    EXPECT_EQ(endpoint, "http://10.0.0.2:1234/v1");
    return std::expected<std::vector<std::string>, DescribeError>(
        std::unexpected(DescribeError::http_status(401)));
  });
  test.start(" http://10.0.0.2:1234/v1\t");
  EXPECT_FALSE(test.poll(kReplyWait));
  EXPECT_EQ(test.status(),
            (EndpointTestStatus{Kind::Done, "The endpoint returned an error (HTTP 401).", false}));
  EXPECT_TRUE(test.models().empty());
}

}  // namespace
}  // namespace rk::app
