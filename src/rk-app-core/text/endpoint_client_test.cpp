#include "rk-app-core/text/endpoint_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rk-app-core/text/chat_protocol.h"
#include "rk-app-core/text/test_http_server.h"

namespace rk::app {
namespace {

using testing::chat_reply;
using testing::TestHttpServer;

constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
const HttpTimeouts kShortTimeouts{std::chrono::seconds(1), std::chrono::seconds(1)};

TEST(EndpointClient, PostsTheBodyToChatCompletionsAndReadsTheDescription) {
  TestHttpServer server;
  server.reply_json(chat_reply("  A red bicycle against a wall. "));
  const EndpointClient client(" " + server.base_url() + "// ", " local-model ", 256);
  EXPECT_EQ(client.describe(kJpeg, "What is this?"), "A red bicycle against a wall.");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_NE(requests[0].headers.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(requests[0].headers.find("Authorization"), std::string::npos);
  EXPECT_EQ(requests[0].body, chat_request_body("What is this?", kJpeg, "local-model", 256));
}

TEST(EndpointClient, RepliesAndFailuresBecomeTheirErrors) {
  struct Case {
    int status;
    std::string body;
    DescribeResult expected;
  };
  const Case cases[] = {
      {404, chat_reply("ignored"), std::unexpected(DescribeError::http_status(404))},
      {503, "{\"error\":\"loading\"}", std::unexpected(DescribeError::http_status(503))},
      {200, "{\"error\":{\"message\":\"no vision\"},\"choices\":[]}",
       std::unexpected(DescribeError::bad_reply("no vision"))},
      {200, "{\"choices\":[{\"message\":{\"content\":null}}]}",
       std::unexpected(DescribeError::bad_reply("content wasn't text"))},
  };
  for (const Case& c : cases) {
    TestHttpServer server;
    server.reply_json(c.body, c.status);
    const EndpointClient client(server.base_url(), "", 512);
    EXPECT_EQ(client.describe(kJpeg, "p"), c.expected) << c.status;
  }
}

TEST(EndpointClient, ReplyOfTenMegabytesIsReadAndOneByteMoreIsABadReply) {
  {
    TestHttpServer server;
    std::string body = chat_reply("fits");
    body.resize(kEndpointReplyLimit, ' ');
    server.reply_json(body);
    EXPECT_EQ(EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p"), "fits");
  }
  TestHttpServer server;
  server.reply_json(std::string(kEndpointReplyLimit + 1, ' '));
  const DescribeResult result = EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), DescribeError::bad_reply("the reply is longer than 10485760 bytes"));
  EXPECT_EQ(describe_error_message(result.error()),
            "Couldn't read the endpoint's reply (the reply is longer than 10485760 bytes).");
}

TEST(EndpointClient, GarbageIsABadReplyWithTheReadersMessage) {
  TestHttpServer server;
  TestHttpServer::Reply html;
  html.body = "<html>\xFF\xFE</html>";
  html.content_type = "text/html";
  server.reply_with(html);
  const DescribeResult result = EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), DescribeError::Kind::BadReply);
  EXPECT_NE(describe_error_message(result.error()).find("parse error"), std::string::npos);
}

TEST(EndpointClient, ClosedPortIsUnreachable) {
  const std::string endpoint = fmt::format("http://127.0.0.1:{}/v1", TestHttpServer::closed_port());
  EXPECT_EQ(EndpointClient(endpoint, "", 512, kShortTimeouts).describe(kJpeg, "p"),
            std::unexpected(DescribeError::unreachable()));
  EXPECT_EQ(list_models(endpoint, kShortTimeouts), std::unexpected(DescribeError::unreachable()));
}

TEST(EndpointClient, SlowerThanTheTimeOutIsTimedOut) {
  TestHttpServer server;
  server.reply_held(chat_reply("late"));
  EXPECT_EQ(EndpointClient(server.base_url(), "", 512, kShortTimeouts).describe(kJpeg, "p"),
            std::unexpected(DescribeError::timed_out()));
  EXPECT_EQ(list_models(server.base_url(), kShortTimeouts),
            std::unexpected(DescribeError::timed_out()));
  EXPECT_EQ(describe_error_message(DescribeError::timed_out()), "The description timed out.");
  server.release();
}

TEST(EndpointClient, ConnectionClosedWithoutAReplyIsAnError) {
  TestHttpServer server;
  server.reply_by_closing();
  const DescribeResult result = EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), DescribeError::Kind::Other) << result.error().detail();
  EXPECT_FALSE(result.error().detail().empty());
}

TEST(EndpointClient, UnusableEndpointsAreNoBackend) {
  for (const char* endpoint : {"", "file:///etc/passwd", "ftp://127.0.0.1/v1", "http://[::1"}) {
    EXPECT_EQ(EndpointClient(endpoint, "", 512, kShortTimeouts).describe(kJpeg, "p"),
              std::unexpected(DescribeError::no_backend()))
        << endpoint;
  }
}

TEST(ListModels, GetsModelsInTheServersOrder) {
  TestHttpServer server;
  server.reply_json(R"({"object":"list","data":[{"id":"mistral-7b"},{"id":"qwen2-vl-7b"},
                       {"id":"llava-v1.6"},{"object":"model"}]})");
  const auto models = list_models(server.base_url() + "/models/");
  EXPECT_EQ(models, (std::vector<std::string>{"mistral-7b", "qwen2-vl-7b", "llava-v1.6"}));
  EXPECT_EQ(vision_models_first(*models),
            (std::vector<std::string>{"qwen2-vl-7b", "llava-v1.6", "mistral-7b"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/models");
}

TEST(ListModels, ErrorObjectsAndStatusesAreErrors) {
  TestHttpServer server;
  server.reply_json(R"({"error":{"message":"invalid api key"}})");
  EXPECT_EQ(list_models(server.base_url()),
            std::unexpected(DescribeError::bad_reply("invalid api key")));
  TestHttpServer failing;
  failing.reply_json("{}", 401);
  EXPECT_EQ(list_models(failing.base_url()), std::unexpected(DescribeError::http_status(401)));
  TestHttpServer empty;
  empty.reply_json(R"({"data":[]})");
  EXPECT_EQ(list_models(empty.base_url()), std::vector<std::string>{});
}

}  // namespace
}  // namespace rk::app
