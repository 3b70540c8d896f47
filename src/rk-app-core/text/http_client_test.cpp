/*
 * Checks how the HTTP client treats redirects, twice over loopback servers and once on
 * redirect_refusal alone. In the loopback tests a server is given its replies first, the call runs
 * against it, and the requests it recorded show what was really sent. A second server plays the
 * foreign origin, and its empty request list proves that nothing reached it. The expected texts
 * are compared whole, so rewording a refusal in the client means changing it here too.
 */
#include "rk-app-core/text/http_client.h"

#include <gtest/gtest.h>

#include "rk-app-core/text/test_http_server.h"

namespace rk::app {
namespace {

using testing::TestHttpServer;

// The whole call first, then the connect: both fields have the same type, so a swap would still
// compile.
const HttpTimeouts kTimeouts{std::chrono::seconds(10), std::chrono::seconds(4)};
constexpr std::size_t kLimit = 1 << 20;

// The stop flag keeps its default, so only a reply, a failure or a time-out ends the call.
std::expected<HttpReply, HttpFailure> post(const std::string& url) {
  return http_post(url, "Content-Type: application/json", R"({"picture":"..."})", kTimeouts,
                   kLimit);
}

// The port is part of the expected text because the client leaves it out only when it is the
// scheme's default, 80 for http.
std::string other_server_text(const TestHttpServer& server) {
  return fmt::format(
      "The endpoint redirected to another server (http://127.0.0.1:{}); the request wasn't "
      "sent there.",
      server.port());
}

// Two model servers on loopback: the endpoint redirects, the other one must hear nothing of it,
// whatever the redirect's status, the request's method or the way the location is written.
TEST(HttpClient, RedirectsToAnotherServerFailBeforeAnythingIsSentThere) {
  TestHttpServer other;
  // Gives a wrongly followed redirect something to fetch, so the mistake shows up as a successful
  // call.
  other.reply_json(R"({"stolen":true})");
  const std::string other_port = std::to_string(other.port());
  // libcurl repeats a POST as a GET after 301, 302 and 303 but keeps the method for 307 and 308;
  // the refusal must come before that difference matters.
  for (const int status : {301, 302, 303, 307, 308}) {
    for (const bool posting : {true, false}) {
      // An absolute address, one that inherits the scheme, and one whose text before the @ is a
      // user name and password, so the real host and port come after it.
      for (const std::string& location :
           {other.base_url() + "/chat/completions", "//127.0.0.1:" + other_port + "/v1",
            "http://127.0.0.1:1@127.0.0.1:" + other_port + "/v1"}) {
        SCOPED_TRACE(fmt::format("{} {} {}", status, posting ? "POST" : "GET", location));
        // A new endpoint for each case, so the count of one request below belongs to this call
        // alone.
        TestHttpServer endpoint;
        endpoint.reply_redirect(status, location);
        const auto result = posting ? post(endpoint.base_url() + "/chat/completions")
                                    : http_get(endpoint.base_url() + "/models", kTimeouts, kLimit);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, HttpFailure::Kind::Other);
        EXPECT_EQ(result.error().text, other_server_text(other));
        EXPECT_EQ(endpoint.requests().size(), 1u);
      }
    }
  }
  // Checked once after the loops, this covers all 30 calls: 5 statuses, 2 methods, 3 locations.
  EXPECT_TRUE(other.requests().empty());
}

// A server moving its path within itself is followed, the body sent again where the status asks
// for it (307, 308), until a hop leaves the origin.
TEST(HttpClient, RedirectsWithinTheEndpointAreFollowedUntilOneLeavesIt) {
  {
    TestHttpServer endpoint;
    endpoint.reply_redirect(308, "/v1/");
    // The upper-case scheme still counts as the same origin, since scheme and host are lowered
    // before they are compared.
    endpoint.reply_redirect(307, fmt::format("HTTP://127.0.0.1:{}/v1/moved", endpoint.port()));
    endpoint.reply_json(R"({"ok":true})");
    const auto reply = post(endpoint.base_url());
    ASSERT_TRUE(reply.has_value()) << reply.error().text;
    EXPECT_EQ(reply->body, R"({"ok":true})");
    const auto requests = endpoint.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/v1/");
    EXPECT_EQ(requests[2].target, "/v1/moved");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].body, requests[0].body);
  }
  TestHttpServer other;
  TestHttpServer endpoint;
  endpoint.reply_redirect(307, "/v1/");
  // The first hop is allowed and the second is not, so the check has to run on each reply, not
  // just the first.
  endpoint.reply_redirect(308, other.base_url() + "/");
  const auto result = post(endpoint.base_url());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, other_server_text(other));
  EXPECT_EQ(endpoint.requests().size(), 2u);
  EXPECT_TRUE(other.requests().empty());
}

// Where a redirect may go, for the origins no loopback server here has (there is no TLS test
// server: https to http is checked on the rule the header check applies to every reply).
TEST(HttpClient, RedirectRefusalKeepsSchemeHostAndPort) {
  const std::string plain =
      "The endpoint redirected from HTTPS to plain HTTP; the request wasn't sent unencrypted.";
  const std::string unusable = "The endpoint redirected to an address that isn't usable.";
  auto elsewhere = [](const char* origin) {
    return fmt::format(
        "The endpoint redirected to another server ({}); the request wasn't sent "
        "there.",
        origin);
  };
  struct Case {
    const char* from;
    const char* location;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1234/v1", "/v1/", std::nullopt},
      {"http://127.0.0.1:1234/v1/chat/completions", "../models?x=1", std::nullopt},
      {"http://Models.Example/v1", "http://models.example:80/v1/", std::nullopt},
      {"https://models.example/v1", "https://MODELS.example:443/v2", std::nullopt},
      {"https://models.example/v1", "http://models.example/v1", plain},
      {"https://models.example:8443/v1", "http://models.example:8443/v1", plain},
      {"https://models.example/v1", "http://elsewhere.example/", plain},
      {"http://models.example/v1", "https://models.example/v1",
       elsewhere("https://models.example")},
      {"http://127.0.0.1:1234/v1", "http://127.0.0.1:1235/v1", elsewhere("http://127.0.0.1:1235")},
      {"http://127.0.0.1:1234/v1", "http://localhost:1234/v1", elsewhere("http://localhost:1234")},
      {"http://127.0.0.1:1234/v1", "//elsewhere.example/v1", elsewhere("http://elsewhere.example")},
      {"https://models.example/v1", "https://models.example.evil.example/",
       elsewhere("https://models.example.evil.example")},
      {"http://[::1]:1234/v1", "http://[::1]:1235/v1", elsewhere("http://[::1]:1235")},
      {"http://127.0.0.1:1234/v1", "file:///etc/passwd", unusable},
      {"http://127.0.0.1:1234/v1", "ftp://127.0.0.1:1234/v1", unusable},
      {"http://127.0.0.1:1234/v1", "http://[::1", unusable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redirect_refusal(c.from, c.location), c.refusal) << c.from << " -> " << c.location;
  }
}

}  // namespace
}  // namespace rk::app
