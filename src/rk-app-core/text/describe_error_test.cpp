/*
 * Pins the user's line for each kind of error, the cut of long details and the mapping from HTTP
 * failures to errors. The tables compare whole DescribeError values or their texts, so kind,
 * status and detail are checked together. Details go in through the public factories, which is how
 * the limit gets applied.
 */
#include "rk-app-core/text/describe_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

TEST(DescribeError, UserTexts) {
  // The whole sentences are compared, so a change of wording in describe_error_message must be
  // repeated here. HTTP status appears twice because an empty detail drops the colon and the
  // message.
  const std::pair<DescribeError, const char*> cases[] = {
      {DescribeError::no_backend(),
       "No description backend is set up (Settings \u25B8 AI Descriptions)."},
      {DescribeError::unreachable(),
       "Can't reach the model server for AI descriptions. Check that the server (LM Studio / "
       "Ollama) is running and the endpoint URL is correct."},
      {DescribeError::timed_out(), "The description timed out."},
      {DescribeError::http_status(503), "The endpoint returned an error (HTTP 503)."},
      {DescribeError::http_status(401, "Invalid API key provided"),
       "The endpoint returned an error (HTTP 401: Invalid API key provided)."},
      {DescribeError::bad_reply("x"), "Couldn't read the endpoint's reply (x)."},
      {DescribeError::image_prep("can't read this image (unsupported format)"),
       "Couldn't prepare the image (can't read this image (unsupported format))."},
      {DescribeError::other("TLS handshake failed"), "TLS handshake failed"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(describe_error_message(error), text);
}

// A detail is kept to kMaxDescribeErrorDetail bytes: a longer one is cut at a character
// boundary before "…", whichever error carries it.
TEST(DescribeError, LongDetailsAreCutAtACharacterBoundary) {
  const std::string e_acute = "\xC3\xA9";
  // Each "é" takes two bytes, so one starts at offset 296 and a cut at 297 would split it. The
  // kept text is therefore 296 bytes, and 299 with the mark.
  std::string accents = "xy";  // "é" at even offsets: the cut at 297 falls inside one
  while (accents.size() < 3'000'000) accents += e_acute;
  // The limit is tested on both sides: 300 bytes stay as they are, while 301 become 297 bytes and
  // the 3-byte mark, 300 again.
  const struct {
    std::string detail;
    std::string kept;
  } cases[] = {
      {"short", "short"},
      {std::string(kMaxDescribeErrorDetail, 'a'), std::string(kMaxDescribeErrorDetail, 'a')},
      {std::string(kMaxDescribeErrorDetail + 1, 'a'),
       std::string(kMaxDescribeErrorDetail - 3, 'a') + "\u2026"},
      {accents, accents.substr(0, 296) + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail.size());
    // Each factory that takes a detail is tried, so none can skip the cut. The size and UTF-8
    // checks state the rule itself, apart from the expected text.
    for (const DescribeError& error :
         {DescribeError::bad_reply(c.detail), DescribeError::image_prep(c.detail),
          DescribeError::other(c.detail), DescribeError::http_status(500, c.detail)}) {
      EXPECT_EQ(error.detail(), c.kept);
      EXPECT_LE(error.detail().size(), kMaxDescribeErrorDetail);
      EXPECT_TRUE(rk::platform::is_valid_utf8(error.detail()));
    }
  }
}

TEST(DescribeError, FromHttpFailures) {
  using Kind = HttpFailure::Kind;
  // The failures list kind, HTTP status, socket error and text. The filler "x" shows that the text
  // is dropped where the expected error has no detail, since equality compares the detail too.
  // EPIPE stands for socket errors that do not mean an unreachable server and keep their text.
  const std::pair<HttpFailure, DescribeError> cases[] = {
      {{Kind::Status, 404, 0, ""}, DescribeError::http_status(404)},
      {{Kind::Status, 401, 0, R"({"error":{"message":"Invalid API key provided"}})"},
       DescribeError::http_status(401, "Invalid API key provided")},
      {{Kind::BadRequest, 0, 0, "x"}, DescribeError::no_backend()},
      {{Kind::BadUrl, 0, 0, "x"}, DescribeError::no_backend()},
      {{Kind::Io, 0, ECONNREFUSED, "x"}, DescribeError::unreachable()},
      {{Kind::Io, 0, ECONNRESET, "x"}, DescribeError::unreachable()},
      {{Kind::Io, 0, EHOSTUNREACH, "x"}, DescribeError::unreachable()},
      {{Kind::Io, 0, ENETUNREACH, "x"}, DescribeError::unreachable()},
      {{Kind::Io, 0, ECONNABORTED, "x"}, DescribeError::unreachable()},
      {{Kind::Io, 0, ENOTCONN, "x"}, DescribeError::unreachable()},
      {{Kind::Io, 0, ETIMEDOUT, "x"}, DescribeError::unreachable()},
      {{Kind::Io, 0, EPIPE, "Send failure: Broken pipe"},
       DescribeError::other("network error: Send failure: Broken pipe")},
      {{Kind::TimedOut, 0, 0, "x"}, DescribeError::timed_out()},
      {{Kind::HostNotFound, 0, 0, "x"}, DescribeError::unreachable()},
      {{Kind::ConnectFailed, 0, 0, "x"}, DescribeError::unreachable()},
      {{Kind::Other, 0, 0, "SSL certificate problem"},
       DescribeError::other("SSL certificate problem")},
  };
  for (const auto& [failure, error] : cases) {
    // The function takes its argument by value and may move the text out of it; the case keeps its
    // own copy, so the label is still intact.
    EXPECT_EQ(describe_error_from_http(failure), error) << failure.text;
  }
}

}  // namespace
}  // namespace rk::app
