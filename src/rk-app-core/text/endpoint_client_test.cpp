/*
 * Runs EndpointClient and list_models over HTTP against a TestHttpServer that is scripted with the
 * reply, status, delay or break a case needs. The script is set before the call, since both calls
 * block until they have a result; the recorded requests are read back afterwards to check what was
 * sent. Failures are compared as DescribeError values or through describe_error_message, the text
 * a user sees. Several tests follow describe with list_models on the same endpoint, because both
 * are expected to sort failures alike.
 */
#include "rk-app-core/text/endpoint_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "rk-app-core/text/chat_protocol.h"
#include "rk-app-core/text/test_http_server.h"
#include "rk-app-core/text/text_test_fixtures.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

using testing::chat_reply;
using testing::TestHttpServer;

// Four bytes are enough, because the picture is only base64-encoded into the request: FF D8 FF
// becomes "/9j/" and D9 becomes "2Q==", the data URL expected below.
constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
// One second for both limits keeps the tests that wait for a time-out quick.
const HttpTimeouts kShortTimeouts{std::chrono::seconds(1), std::chrono::seconds(1)};

TEST(EndpointClient, PostsTheBodyToChatCompletionsAndReadsTheDescription) {
  TestHttpServer server;
  server.reply_json(chat_reply("  A red bicycle against a wall. "));
  // The blanks and the surplus slashes are there to be removed: the request must still go to
  // /v1/chat/completions and name the model "local-model".
  const EndpointClient client(" " + server.base_url() + "// ", " local-model ", 256);
  EXPECT_EQ(client.describe(kJpeg, "What is this?"), "A red bicycle against a wall.");

  const auto requests = server.requests();
  // ASSERT rather than EXPECT, since the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_NE(requests[0].headers.find("Content-Type: application/json\r\n"), std::string::npos);
  // The client is given no key, so it must not send this header.
  EXPECT_EQ(requests[0].headers.find("Authorization"), std::string::npos);
  // The body is compared as text, so the order of the keys and the two-space indentation count as
  // much as the values. A change in how the JSON is written fails here even if its meaning stays
  // the same.
  EXPECT_EQ(requests[0].body, R"({
  "max_tokens": 256,
  "messages": [
    {
      "content": [
        {
          "text": "What is this?",
          "type": "text"
        },
        {
          "image_url": {
            "url": "data:image/jpeg;base64,/9j/2Q=="
          },
          "type": "image_url"
        }
      ],
      "role": "user"
    }
  ],
  "model": "local-model",
  "stream": false,
  "temperature": 0.2
})");
}

TEST(EndpointClient, RepliesAndFailuresBecomeTheirErrors) {
  struct Case {
    int status;
    std::string body;
    DescribeResult expected;
  };
  // The 404 carries a perfectly good chat reply, which must be ignored: the status decides first.
  // With status 200 the body decides, and an error object in it comes before the empty choices.
  const Case cases[] = {
      {404, chat_reply("ignored"), std::unexpected(DescribeError::http_status(404))},
      {503, "{\"error\":\"loading\"}", std::unexpected(DescribeError::http_status(503, "loading"))},
      {200, "{\"error\":{\"message\":\"no vision\"},\"choices\":[]}",
       std::unexpected(DescribeError::bad_reply("no vision"))},
      {200, "{\"choices\":[{\"message\":{\"content\":null}}]}",
       std::unexpected(DescribeError::bad_reply("content wasn't text"))},
  };
  for (const Case& c : cases) {
    // A new server for each case, so that no scripted reply is left over from the one before.
    TestHttpServer server;
    server.reply_json(c.body, c.status);
    const EndpointClient client(server.base_url(), "", 512);
    const DescribeResult result = client.describe(kJpeg, "p");
    EXPECT_EQ(result, c.expected) << c.status;
  }
}

// An error status shows what the server said of it, whichever of the usual shapes its body has,
// on one line and as short as any failure's detail; a body that says nothing readable leaves the
// status alone. The model list (the settings' endpoint test) reads the same.
TEST(EndpointClient, AnErrorStatusShowsTheServersOwnMessage) {
  // The phrase is 29 bytes long, so the loop stops after 173 rounds at 5017 bytes.
  std::string long_text;
  while (long_text.size() < 5000) long_text += "quota exceeded for this key; ";
  struct Case {
    int status;
    std::string content_type;
    std::string body;
    std::string shown;
  };
  // The JSON cases hold the message in four places: error.message, error as a string, a top-level
  // message, and detail. Plain text is used as it stands, with its ends trimmed and inner runs of
  // white space reduced to one blank, so "Service\r\n\tunavailable" reads "Service unavailable".
  // An HTML page, an error object without a message, an empty body and an array give no text, and
  // the brackets then hold the status alone.
  const Case cases[] = {
      {401, "application/json",
       R"({"error":{"message":"Invalid API key provided","type":"invalid_request_error"}})",
       "The endpoint returned an error (HTTP 401: Invalid API key provided)."},
      {500, "application/json", R"({"error":"model 'llava' not found, try pulling it first"})",
       "The endpoint returned an error (HTTP 500: model 'llava' not found, try pulling it "
       "first)."},
      {400, "application/json",
       R"({"object":"error","message":"This model does not support images.","code":400})",
       "The endpoint returned an error (HTTP 400: This model does not support images.)."},
      {422, "application/json", R"({"detail":"Not authenticated"})",
       "The endpoint returned an error (HTTP 422: Not authenticated)."},
      {404, "text/plain", "404 page not found\n",
       "The endpoint returned an error (HTTP 404: 404 page not found)."},
      {503, "text/plain", "  Service\r\n\tunavailable  ",
       "The endpoint returned an error (HTTP 503: Service unavailable)."},
      // Nothing readable: the status alone.
      {502, "text/html", "<html><body><h1>502 Bad Gateway</h1></body></html>",
       "The endpoint returned an error (HTTP 502)."},
      {500, "application/json", R"({"error":{"code":5}})",
       "The endpoint returned an error (HTTP 500)."},
      {500, "application/json", "", "The endpoint returned an error (HTTP 500)."},
      {500, "application/json", "[1, 2]", "The endpoint returned an error (HTTP 500)."},
  };
  for (const Case& c : cases) {
    TestHttpServer server;
    TestHttpServer::Reply reply;
    reply.status = c.status;
    reply.content_type = c.content_type;
    reply.body = c.body;
    server.reply_with(reply);
    const DescribeResult result = EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p");
    ASSERT_FALSE(result.has_value()) << c.body;
    EXPECT_EQ(result.error().kind(), DescribeError::Kind::HttpStatus) << c.body;
    EXPECT_EQ(result.error().status(), c.status) << c.body;
    EXPECT_EQ(describe_error_message(result.error()), c.shown);
    // This second request gets the same scripted reply, so the two calls are compared on identical
    // input.
    const auto listed = list_models(server.base_url());
    ASSERT_FALSE(listed.has_value()) << c.body;
    EXPECT_EQ(describe_error_message(listed.error()), c.shown);
  }
  // A long message, in JSON or plain text, is cut as every failure's detail is.
  for (const std::string& body :
       {nlohmann::json{{"error", {{"message", long_text}}}}.dump(), long_text}) {
    TestHttpServer server;
    // The second body is bare text sent through reply_json, so here the message has to be found
    // although the text doesn't parse as JSON.
    server.reply_json(body, 429);
    const DescribeResult result = EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p");
    ASSERT_FALSE(result.has_value());
    // The limit covers the ellipsis too: the detail as a whole has to fit, not just the part taken
    // from the server.
    EXPECT_LE(result.error().detail().size(), kMaxDescribeErrorDetail);
    EXPECT_TRUE(result.error().detail().starts_with("quota exceeded for this key; "));
    // The message puts the detail in brackets and adds a full stop, hence the two characters after
    // the ellipsis.
    EXPECT_TRUE(describe_error_message(result.error()).ends_with("\u2026)."));
  }
}

TEST(EndpointClient, ReplyOfTenMegabytesIsReadAndOneByteMoreIsABadReply) {
  {
    TestHttpServer server;
    std::string body = chat_reply("fits");
    // Pads the reply to exactly 10 * 1024 * 1024 = 10485760 bytes. JSON allows white space after
    // the value, so the padded text still parses and only its length is tested.
    body.resize(kEndpointReplyLimit, ' ');
    server.reply_json(body);
    EXPECT_EQ(EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p"), "fits");
  }
  TestHttpServer server;
  // Blanks alone would be reported as an empty reply if they were read to the end. The different
  // detail expected below shows that the length limit stopped the call first.
  server.reply_json(std::string(kEndpointReplyLimit + 1, ' '));
  const DescribeResult result = EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), DescribeError::bad_reply("the reply is longer than 10485760 bytes"));
  EXPECT_EQ(describe_error_message(result.error()),
            "Couldn't read the endpoint's reply (the reply is longer than 10485760 bytes).");
}

// A server whose error message is 3 MB: the error carries its first few hundred bytes, so the
// user's line stays short wherever it is stored or shown.
TEST(EndpointClient, AHugeErrorMessageIsCutShort) {
  // Each round adds 30 bytes, three of them the dash, so the message reaches 3,000,000 bytes after
  // 100,000 rounds. That is well below the reply limit, so it is the detail that gets cut and not
  // the reply that is refused.
  TestHttpServer server;
  std::string message;
  while (message.size() < 3'000'000) message += "CUDA error: out of memory \xE2\x80\x94 ";
  // No error status is passed, so the message is found while reading the reply and the kind is
  // BadReply, unlike the error statuses tested above.
  server.reply_json(nlohmann::json{{"error", {{"message", message}}}}.dump());
  const DescribeResult result = EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p");
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().kind(), DescribeError::Kind::BadReply);
  const std::string& detail = result.error().detail();
  EXPECT_LE(detail.size(), kMaxDescribeErrorDetail);
  EXPECT_TRUE(detail.ends_with("\u2026"));
  // The ellipsis takes three bytes in UTF-8. Without them the detail must be an unchanged
  // beginning of the server's message.
  EXPECT_TRUE(message.starts_with(detail.substr(0, detail.size() - 3)));
  // A cut at a fixed byte count could fall inside a three-byte dash and leave a broken character;
  // the detail has to end on a whole one.
  EXPECT_TRUE(rk::platform::is_valid_utf8(detail));
}

// A reply that stops early, or is no JSON at all, is said in the viewer's words, never in the
// JSON reader's or the HTTP library's: cut short whether the connection drops before the length
// it announced or the text simply ends in the middle of a value.
TEST(EndpointClient, ACutShortOrGarbledReplyIsSaidInOurWords) {
  const std::string reply = chat_reply("A harbour at dusk with fishing boats.");
  const std::string cut_short = "Couldn't read the endpoint's reply (the reply was cut short).";
  const std::string not_json = "Couldn't read the endpoint's reply (the reply is not JSON).";
  struct Case {
    const char* what;
    TestHttpServer::Reply reply;
    std::string shown;
  };
  // Builds a reply that stops after cut_after bytes. With no_length set no length is announced, so
  // the HTTP exchange can look complete and the missing end shows only in the JSON text.
  const auto scripted = [](std::string body, std::optional<std::size_t> cut_after = {},
                           bool no_length = false) {
    TestHttpServer::Reply scripted_reply;
    scripted_reply.body = std::move(body);
    scripted_reply.cut_after = cut_after;
    scripted_reply.no_length = no_length;
    return scripted_reply;
  };
  // FF and FE occur nowhere in valid UTF-8, so this page is neither JSON nor proper text, and must
  // still give the plain "not JSON" message.
  TestHttpServer::Reply html = scripted("<html>\xFF\xFE</html>");
  html.content_type = "text/html";
  const Case cases[] = {
      {"the connection drops before the announced length", scripted(reply, 13), cut_short},
      {"the text ends in the middle of a value", scripted(reply, 13, true), cut_short},
      {"an HTML page", html, not_json},
      {"text after the value", scripted(reply + " and more"), not_json},
      {"only blanks", scripted(" \n "), "Couldn't read the endpoint's reply (the reply is empty)."},
  };
  for (const Case& c : cases) {
    TestHttpServer server;
    server.reply_with(c.reply);
    const DescribeResult result = EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p");
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().kind(), DescribeError::Kind::BadReply) << c.what;
    const std::string shown = describe_error_message(result.error());
    EXPECT_EQ(shown, c.shown) << c.what;
    // Words that would give away a message passed on from the JSON or HTTP library.
    for (const char* library : {"json.exception", "parse error", "transfer closed", "curl"}) {
      EXPECT_EQ(shown.find(library), std::string::npos) << c.what << ": " << shown;
    }
    // A model list is damaged in the same ways, and the wording must not depend on which call met
    // the damage.
    const auto listed = list_models(server.base_url());
    ASSERT_FALSE(listed.has_value()) << c.what;
    EXPECT_EQ(describe_error_message(listed.error()), c.shown) << c.what;
  }
}

TEST(EndpointClient, ClosedPortIsUnreachable) {
  // Nothing listens on this port, so the connection is refused, which has to be told apart from a
  // server that answers badly.
  const std::string endpoint = fmt::format("http://127.0.0.1:{}/v1", TestHttpServer::closed_port());
  EXPECT_EQ(EndpointClient(endpoint, "", 512, kShortTimeouts).describe(kJpeg, "p"),
            std::unexpected(DescribeError::unreachable()));
  EXPECT_EQ(list_models(endpoint, kShortTimeouts), std::unexpected(DescribeError::unreachable()));
}

TEST(EndpointClient, SlowerThanTheTimeOutIsTimedOut) {
  TestHttpServer server;
  // The reply is held back until release() below, so the one-second limit runs out first in both
  // calls, however fast the machine is.
  server.reply_held(chat_reply("late"));
  EXPECT_EQ(EndpointClient(server.base_url(), "", 512, kShortTimeouts).describe(kJpeg, "p"),
            std::unexpected(DescribeError::timed_out()));
  EXPECT_EQ(list_models(server.base_url(), kShortTimeouts),
            std::unexpected(DescribeError::timed_out()));
  EXPECT_EQ(describe_error_message(DescribeError::timed_out()), "The description timed out.");
  server.release();
}

TEST(EndpointClient, AReplyStallingHalfwayPastTheTimeOutIsTimedOut) {
  TestHttpServer server;
  // Part of the reply has arrived when the time runs out. That must count as a time-out, not as a
  // reply that was cut short.
  server.reply_stalling(chat_reply("late and cut"));
  EXPECT_EQ(EndpointClient(server.base_url(), "", 512, kShortTimeouts).describe(kJpeg, "p"),
            std::unexpected(DescribeError::timed_out()));
  server.release();
}

TEST(EndpointClient, RedirectsAreFollowedOnlyToHttpAndHttps) {
  {
    TestHttpServer server;
    // Replies are given in the order they were scripted: first the redirect, then the description.
    // Status 307 obliges the client to repeat the method and the body, which is why the second
    // request's body must equal the first's.
    server.reply_redirect(307, server.base_url() + "/moved/chat/completions");
    server.reply_json(chat_reply("Moved."));
    EXPECT_EQ(EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p"), "Moved.");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/v1/moved/chat/completions");
    EXPECT_EQ(requests[1].body, requests[0].body);
  }
  // A redirect to a local file is refused, not followed: a failed redirect, not a missing
  // backend.
  const auto secret = testing::scratch_dir() / "secret.json";
  { std::ofstream(secret) << chat_reply("read from disk"); }
  // If the file redirect were followed, describe would succeed with "read from disk", so a failure
  // shows that the file wasn't used as a reply.
  for (const std::string& location :
       {"file://" + secret.string(), std::string("ftp://127.0.0.1/")}) {
    TestHttpServer server;
    server.reply_redirect(302, location);
    const DescribeResult result = EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p");
    ASSERT_FALSE(result.has_value()) << location;
    EXPECT_EQ(result.error().kind(), DescribeError::Kind::Other) << location;
    EXPECT_EQ(list_models(server.base_url()).error().kind(), DescribeError::Kind::Other);
  }
}

TEST(EndpointClient, ConnectionClosedWithoutAReplyIsAnError) {
  TestHttpServer server;
  // The connection is made and then closed without an answer, so the failure is neither
  // unreachable nor a bad reply; it is Other, with a detail that says more.
  server.reply_by_closing();
  const DescribeResult result = EndpointClient(server.base_url(), "", 512).describe(kJpeg, "p");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), DescribeError::Kind::Other) << result.error().detail();
  EXPECT_FALSE(result.error().detail().empty());
}

TEST(EndpointClient, UnusableEndpointsAreNoBackend) {
  // Only http and https are spoken: no local files, no other protocols of the HTTP library.
  for (const char* endpoint :
       {"", "file:///etc/passwd", "FILE:///etc/passwd", "ftp://127.0.0.1/v1", "dict://127.0.0.1/",
        "gopher://127.0.0.1/", "telnet://127.0.0.1/", "smb://127.0.0.1/share", "ldap://127.0.0.1/",
        "scp://127.0.0.1/etc/passwd", "tftp://127.0.0.1/x", "http://[::1"}) {
    EXPECT_EQ(EndpointClient(endpoint, "", 512, kShortTimeouts).describe(kJpeg, "p"),
              std::unexpected(DescribeError::no_backend()))
        << endpoint;
    EXPECT_EQ(list_models(endpoint, kShortTimeouts), std::unexpected(DescribeError::no_backend()))
        << endpoint;
  }
}

TEST(ListModels, GetsModelsInTheServersOrder) {
  TestHttpServer server;
  // The last entry has no id and must be left out without failing the whole list.
  server.reply_json(R"({"object":"list","data":[{"id":"mistral-7b"},{"id":"qwen2-vl-7b"},
                       {"id":"llava-v1.6"},{"object":"model"}]})");
  // The endpoint already ends in /models/, which must not be doubled: the request goes to
  // /v1/models.
  const auto models = list_models(server.base_url() + "/models/");
  EXPECT_EQ(models, (std::vector<std::string>{"mistral-7b", "qwen2-vl-7b", "llava-v1.6"}));
  // Within each group the server's order stays: qwen2-vl-7b before llava-v1.6, then mistral-7b,
  // which came first in the list.
  EXPECT_EQ(vision_models_first(*models),
            (std::vector<std::string>{"qwen2-vl-7b", "llava-v1.6", "mistral-7b"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/models");
}

TEST(ListModels, ErrorObjectsAndStatusesAreErrors) {
  TestHttpServer server;
  // With no error status, the error object in the body is what makes this a failure.
  server.reply_json(R"({"error":{"message":"invalid api key"}})");
  EXPECT_EQ(list_models(server.base_url()),
            std::unexpected(DescribeError::bad_reply("invalid api key")));
  TestHttpServer failing;
  // An empty object holds no message, so the error equals one made from the status alone.
  failing.reply_json("{}", 401);
  EXPECT_EQ(list_models(failing.base_url()), std::unexpected(DescribeError::http_status(401)));
  TestHttpServer empty;
  // An empty list is a success, not an error; the endpoint test has a status line of its own for
  // it.
  empty.reply_json(R"({"data":[]})");
  EXPECT_EQ(list_models(empty.base_url()), std::vector<std::string>{});
}

}  // namespace
}  // namespace rk::app
