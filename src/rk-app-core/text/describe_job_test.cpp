/*
 * Follows an AI description from pixels to reply: first the JPEG encoder alone, then describe_job
 * against a test source and a test HTTP server, then DescriptionState with its real worker
 * threads. The server keeps the requests it received, so the tests can decode the JPEG and the
 * prompt that were really sent. State tests that expect a reply start a job, wait until the
 * tracked sources are released, and then poll. A worker sends its result before it releases its
 * request, so after that wait the reply is ready to be taken and no sleep is needed.
 */
#include "rk-app-core/text/describe_job.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "rk-app-core/engine/test_item_source.h"
#include "rk-app-core/text/description_state.h"
#include "rk-app-core/text/job_release_counter_test_support.h"
#include "rk-app-core/text/test_http_server.h"
#include "rk-app-core/text/text_test_fixtures.h"
#include "rk-decode/jpeg_dimensions.h"

namespace rk::app {
namespace {

using testing::chat_reply;
using testing::TestHttpServer;
using testing::TestItem;
using testing::TestItemSource;

// The JPEG a request carried in its data URL.
std::vector<std::uint8_t> sent_jpeg(const std::string& body) {
  const auto json = nlohmann::json::parse(body);
  // The message content holds two parts, the prompt text at index 0 and the picture at index 1.
  const std::string url = json["messages"][0]["content"][1]["image_url"]["url"];
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_TRUE(url.starts_with(prefix));
  const std::string encoded = url.substr(prefix.size());
  // Base64 turns each 4 characters into 3 bytes, so this is the exact size EVP_DecodeBlock writes,
  // padding included.
  std::vector<std::uint8_t> bytes(encoded.size() / 4 * 3);
  const int n =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(encoded.data()),
                      static_cast<int>(encoded.size()));
  EXPECT_GT(n, 0);
  // EVP_DecodeBlock counts the padding as zero bytes, which must come off again: 8 characters
  // ending in "==" decode to 6 bytes, of which 4 are data.
  const std::size_t padding = encoded.ends_with("==") ? 2 : encoded.ends_with('=') ? 1 : 0;
  bytes.resize(static_cast<std::size_t>(n) - padding);
  return bytes;
}

// The first quantisation table of a JPEG, in the order it is stored (zig-zag).
std::vector<int> first_quant_table(const std::vector<std::uint8_t>& jpeg) {
  // The scan starts behind the two-byte start marker. After FF DB come two length bytes and one
  // byte of precision and table number, so the 64 one-byte entries run from i + 5 to i + 68; the
  // loop bound keeps them inside the data.
  for (std::size_t i = 2; i + 5 + 64 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB)
      return {jpeg.begin() + i + 5, jpeg.begin() + i + 69};
  }
  // An empty result makes the size assertion or at(0) in the callers fail instead of comparing
  // stray bytes.
  return {};
}

// Data whose dimensions can't be read gives 0 x 0, which matches no expected size and so fails the
// comparison.
std::pair<std::uint32_t, std::uint32_t> size_of(const std::vector<std::uint8_t>& jpeg) {
  const auto size = rk::decode::jpeg_dimensions(jpeg);
  return size ? std::make_pair(size->width, size->height) : std::make_pair(0u, 0u);
}

// The longer side decides the scale, and the other side is rounded. 4000 x 3000 shrinks by 1024 /
// 4000 to 1024 x 768, and 300 x 5000 by 1024 / 5000 to 61.44, so 61. For 1025 the reduction would
// be 0.098 %, so the picture stays one pixel over the box; for 1026 it is 0.195 %, and 800 becomes
// 798.
TEST(EncodeDescribeImage, FitsInto1024AndEncodesAtQuality85) {
  struct Case {
    std::uint32_t w, h;
    std::pair<std::uint32_t, std::uint32_t> sent;
  };
  const Case cases[] = {{4000, 3000, {1024, 768}},
                        {1025, 800, {1025, 800}},  // within 0.1 %: as it is
                        {1026, 800, {1024, 798}},
                        {300, 5000, {61, 1024}},
                        {1, 1, {1, 1}}};
  for (const Case& c : cases) {
    const auto jpeg =
        encode_describe_image(std::vector<std::uint8_t>(std::size_t{c.w} * c.h * 4, 90), c.w, c.h);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(size_of(*jpeg), c.sent) << c.w << "x" << c.h;
  }
  // Quality 85 scales the standard luminance table by 30 %: 16 -> 5, 11 -> 3, 12 -> 4; 99 -> 30.
  const auto jpeg = encode_describe_image(std::vector<std::uint8_t>(16 * 16 * 4, 90), 16, 16);
  const std::vector<int> table = first_quant_table(*jpeg);
  // Stops here when no table was found, since the lines below index it.
  ASSERT_EQ(table.size(), 64u);
  // Each entry is (standard value * 30 + 50) / 100 in whole numbers: 16 gives 530 / 100 = 5, and
  // 99 gives 3020 / 100 = 30.
  EXPECT_EQ(table[0], 5);
  EXPECT_EQ(table[1], 3);
  // Zig-zag order puts the start of the second row here, 12, which scales to 4. Row order would
  // have 10 here, which scales to 3.
  EXPECT_EQ(table[2], 4);
  EXPECT_EQ(table[63], 30);
}

// A 4 x 4 RGBA8 picture needs 64 bytes and gets 10. The mismatch must come back as an error with a
// text, not as a read past the buffer.
TEST(EncodeDescribeImage, PixelsThatDoNotMatchTheSizeAreImagePrep) {
  const auto jpeg = encode_describe_image(std::vector<std::uint8_t>(10, 0), 4, 4);
  ASSERT_FALSE(jpeg.has_value());
  EXPECT_EQ(jpeg.error().kind(), DescribeError::Kind::ImagePrep);
  EXPECT_FALSE(jpeg.error().detail().empty());
}

// The pictures are generated once for the whole suite and shared by its tests, which only read
// them. They are held by pointer so that they are made in SetUpTestSuite and freed in
// TearDownTestSuite rather than during static initialisation.
class DescribeJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    photo_ = new std::vector<std::uint8_t>(
        testing::magick("-size 4000x3000 gradient:red-blue", "photo.jpg"));
    wide_ = new std::vector<std::uint8_t>(testing::magick("-size 1200x800 plasma:", "wide.jpg"));
  }
  static void TearDownTestSuite() {
    delete photo_;
    delete wide_;
  }
  static std::vector<std::uint8_t>* photo_;
  static std::vector<std::uint8_t>* wide_;
};
std::vector<std::uint8_t>* DescribeJobTest::photo_ = nullptr;
std::vector<std::uint8_t>* DescribeJobTest::wide_ = nullptr;

TEST_F(DescribeJobTest, APhotoArrivesFittedAndTurnedAsShown) {
  // Without a generated picture the size checks below would say nothing about the fitting.
  ASSERT_FALSE(photo_->empty());
  const TestItemSource source({{"photo.jpg", *photo_, {}, false}, {"wide.jpg", *wide_, {}, false}});
  TestHttpServer server;
  // This one reply is set up once and is expected to answer both requests.
  server.reply_json(chat_reply("A gradient."));
  const EndpointClient client(server.base_url(), "", 512);
  EXPECT_EQ(describe_job(source, 0, 0, "prompt", client), "A gradient.");
  EXPECT_EQ(describe_job(source, 1, 1, "prompt", client), "A gradient.");
  const auto requests = server.requests();
  // Must hold before the requests are indexed below.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(size_of(sent_jpeg(requests[0].body)), std::make_pair(1024u, 768u));
  EXPECT_EQ(first_quant_table(sent_jpeg(requests[0].body)).at(0), 5);
  // The quarter turn makes 1200 x 800 into 800 x 1200. Fitting the height to 1024 scales the width
  // to 682.67, rounded to 683.
  EXPECT_EQ(size_of(sent_jpeg(requests[1].body)), std::make_pair(683u, 1024u));
}

TEST_F(DescribeJobTest, AnUndecodableItemSendsNothing) {
  // The bytes begin as a JPEG does and then break off, so the item is recognised as a JPEG and
  // fails as corrupt.
  const TestItemSource source({{"broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 1, 2}, {}, false}});
  TestHttpServer server;
  server.reply_json(chat_reply("never"));
  // The temporary client lives until the end of this full expression, and describe_job returns
  // only with its result, so the reference it takes stays valid throughout.
  const DescribeResult result =
      describe_job(source, 0, 0, "prompt", EndpointClient(server.base_url(), "", 512));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), DescribeError::Kind::ImagePrep);
  EXPECT_TRUE(result.error().detail().starts_with("can't read this image (corrupt image: "))
      << result.error().detail();
  EXPECT_TRUE(describe_error_message(result.error()).starts_with("Couldn't prepare the image ("));
  // Preparing the image fails before the client is used, so the reply set up above is never
  // fetched.
  EXPECT_TRUE(server.requests().empty());
}

// The description state against a real server.
class DescriptionStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The spaces make every request of this fixture depend on the endpoint being trimmed.
    settings_.describe_endpoint = "  " + server_.base_url() + "  ";
    small_ = testing::magick("-size 64x48 xc:teal", "small.jpg");
  }
  // Each call makes a new tracked source, so jobs_ counts one release per call: at once when start
  // refuses or ignores the request, otherwise when the worker is done with it. The counts given to
  // wait_released below include both sorts.
  rk::source::SourceHandle source() {
    return jobs_.track(std::make_shared<TestItemSource>(std::vector<TestItem>{
        {"a.jpg", small_, {}, false}, {"b.jpg", small_, {}, false}, {"c.jpg", small_, {}, false}}));
  }
  // Counts how often a prompt is really made, which shows whether start got as far as building a
  // request. The pointer is kept as it is, so the text must outlive the returned function; the
  // tests pass literals.
  std::function<std::string()> prompt(const char* text) {
    return [this, text] {
      ++prompts_made_;
      return std::string(text);
    };
  }

  TestHttpServer server_;
  Settings settings_;
  std::vector<std::uint8_t> small_;
  testing::JobReleaseCounter jobs_;
  // Declared after the server and the release counter, so it is destroyed before them: its end
  // joins the workers, which may still be using both.
  DescriptionState state_;
  int prompts_made_ = 0;
};

// Both refusals, the on-device backend and an endpoint of only white space, use an item of their
// own, because an entry left by the first would make the second start return early.
TEST_F(DescriptionStateTest, NoBackendFailsAtOnceWithoutARequest) {
  const auto no_backend = describe_error_message(DescribeError::no_backend());
  Settings apple = settings_;
  apple.describe_backend = DescribeBackend::AppleOnDevice;
  Settings blank = settings_;
  blank.describe_endpoint = " \t ";
  state_.start(0, apple, source(), 0, prompt("p"));
  state_.start(1, blank, source(), 0, prompt("p"));
  EXPECT_FALSE(state_.has_job());
  EXPECT_EQ(state_.view(0), (DescriptionView{DescriptionView::Kind::Failed, no_backend}));
  EXPECT_EQ(state_.view(1), (DescriptionView{DescriptionView::Kind::Failed, no_backend}));
  EXPECT_EQ(prompts_made_, 0);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DescriptionStateTest, ADescriptionIsAskedOnceAndCached) {
  server_.reply_json(chat_reply(" Teal. "));
  EXPECT_EQ(state_.view(std::nullopt), DescriptionView{});
  EXPECT_EQ(state_.view(0), (DescriptionView{DescriptionView::Kind::Idle, {}}));
  state_.start(0, settings_, source(), 0, prompt("What colour?"));
  state_.start(0, settings_, source(), 0, prompt("again"));  // running: nothing new
  EXPECT_EQ(state_.view(0), (DescriptionView{DescriptionView::Kind::Describing, {}}));
  // Copying while it runs waits for the reply.
  EXPECT_EQ(state_.copy_description(0, settings_, source(), 0, prompt("copy")),
            (CopyOutcome{std::nullopt, "Describing\u2026"}));
  // Three sources were handed out: the ignored second start and the copy command released theirs
  // at once, the worker releases the third after sending its reply.
  jobs_.wait_released(3);
  const auto arrival = state_.poll();
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(arrival->item, 0u);
  // The copy asked for while the job ran is delivered with the reply, whose surrounding spaces are
  // gone.
  EXPECT_EQ(arrival->copy, (CopyOutcome{"Teal.", "Copied description"}));
  EXPECT_EQ(state_.view(0), (DescriptionView{DescriptionView::Kind::Text, "Teal."}));
  state_.start(0, settings_, source(), 0, prompt("cached"));
  EXPECT_EQ(state_.copy_description(0, settings_, source(), 0, prompt("cached")),
            (CopyOutcome{"Teal.", "Copied description"}));
  EXPECT_FALSE(state_.has_job());
  // One prompt and one request in all: the calls on a running job and on a cached entry return
  // before the prompt is made.
  EXPECT_EQ(prompts_made_, 1);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("\"text\": \"What colour?\""), std::string::npos);
}

TEST_F(DescriptionStateTest, CopyingToastsAFailureInsteadOfCopying) {
  Settings apple = settings_;
  apple.describe_backend = DescribeBackend::AppleOnDevice;
  const std::string no_backend = describe_error_message(DescribeError::no_backend());
  EXPECT_EQ(state_.copy_description(0, apple, source(), 0, prompt("p")),
            (CopyOutcome{std::nullopt, no_backend}));
  // The refusal left a Failed entry for item 0, which the next copy has to remove before start
  // will go ahead.
  EXPECT_FALSE(state_.has_job());

  // The Failed entry goes and the copy waits for a new request, whose failure is toasted.
  server_.reply_json("{}", 503);
  EXPECT_EQ(state_.copy_description(0, settings_, source(), 0, prompt("p")),
            (CopyOutcome{std::nullopt, "Describing\u2026"}));
  // The refused copy accounts for the first release, the worker of the second copy for the other.
  jobs_.wait_released(2);
  const auto arrival = state_.poll();
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(arrival->copy,
            (CopyOutcome{std::nullopt, "The endpoint returned an error (HTTP 503)."}));
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(DescriptionStateTest, AQuestionReplacesTheDescriptionAndCarriesNoMetadata) {
  // White space alone is no question. Its source is released at once and counts as the first
  // release below.
  EXPECT_FALSE(state_.ask(0, " \t\n", settings_, source(), 0));
  EXPECT_FALSE(state_.has_job());
  EXPECT_EQ(state_.view(0).kind, DescriptionView::Kind::Idle);

  server_.reply_json(chat_reply("A teal card."));
  server_.reply_json(chat_reply("No, nobody."));
  state_.start(0, settings_, source(), 0, prompt("Describe, with Filename: a.jpg"));
  jobs_.wait_released(2);
  ASSERT_TRUE(state_.poll().has_value());
  // The cached description would stop a plain start; ask removes the entry first, so a second
  // request goes out.
  EXPECT_TRUE(state_.ask(0, "  Is anyone in it?  ", settings_, source(), 0));
  EXPECT_EQ(state_.view(0).kind, DescriptionView::Kind::Describing);
  jobs_.wait_released(3);
  ASSERT_TRUE(state_.poll().has_value());
  EXPECT_EQ(state_.view(0), (DescriptionView{DescriptionView::Kind::Text, "No, nobody."}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto sent = nlohmann::json::parse(requests[1].body);
  EXPECT_EQ(sent["messages"][0]["content"][0]["text"], "Is anyone in it?");
  // Only the first description called the prompt function. A question is sent as its own trimmed
  // text, so no file name reaches the endpoint.
  EXPECT_EQ(prompts_made_, 1);
}

TEST_F(DescriptionStateTest, AFailingReplyIsCachedAsItsTextAndCanBeRetried) {
  server_.reply_json("{}", 500);
  state_.start(1, settings_, source(), 0, prompt("p"));
  jobs_.wait_released(1);
  ASSERT_TRUE(state_.poll().has_value());
  EXPECT_EQ(state_.view(1), (DescriptionView{DescriptionView::Kind::Failed,
                                             "The endpoint returned an error (HTTP 500)."}));
  // Once the Failed entry is gone, start no longer returns early for this item.
  state_.remove_failed(1);
  EXPECT_EQ(state_.view(1).kind, DescriptionView::Kind::Idle);
}

TEST_F(DescriptionStateTest, RebuildingTheListDuringARequestCachesNothing) {
  server_.reply_held(chat_reply("stale"));
  state_.start(0, settings_, source(), 0, prompt("p"));
  // Makes sure the request is on its way before the list is replaced; otherwise the test might
  // clear a job that had not reached the server.
  server_.wait_requests(1);
  state_.clear();
  EXPECT_EQ(state_.generation(), 1u);
  EXPECT_FALSE(state_.has_job());
  server_.release();
  jobs_.wait_released(1);
  // The worker has finished and tried to send by now, yet nothing may arrive, because clear
  // dropped its receiver.
  EXPECT_FALSE(state_.poll().has_value());
  EXPECT_EQ(state_.entry(0), nullptr);
}

TEST_F(DescriptionStateTest, AnotherItemAbandonsTheRunningJobAndForgettingDropsIt) {
  server_.reply_held(chat_reply("held"));
  state_.start(0, settings_, source(), 0, prompt("p"));
  server_.wait_requests(1);
  state_.start(1, settings_, source(), 0, prompt("p"));
  EXPECT_TRUE(state_.job_for(1));
  // Both requests are held at the same time: giving up the first job doesn't end its thread, it
  // only drops its reply.
  server_.wait_requests(2);
  server_.release();
  // Waits for both workers, so the missing entry of item 0 means that its reply was discarded, not
  // that it was late.
  jobs_.wait_released(2);
  const auto arrival = state_.poll();
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(arrival->item, 1u);
  EXPECT_EQ(state_.entry(0), nullptr);

  state_.start(2, settings_, source(), 0, prompt("p"));
  state_.forget(2);
  EXPECT_FALSE(state_.has_job());
  // The forgotten job still runs to its end. Polling after its release shows that its reply finds
  // no receiver.
  jobs_.wait_released(3);
  EXPECT_FALSE(state_.poll().has_value());
  EXPECT_EQ(state_.view(2).kind, DescriptionView::Kind::Idle);
}

// The quit, then the core's end, while a request waits on a server that never answers: the
// request is cut short at once, far from the client's two-minute time-out, and the state's end
// joins its job, so nothing of it runs on while the program ends.
TEST_F(DescriptionStateTest, TheQuitCutsAWaitingRequestShortAndTheEndJoinsIt) {
  server_.reply_held(chat_reply("never sent"));
  // A state of its own, so that the test decides when it ends; the fixture's state_ would live
  // until the test is over.
  auto state = std::make_unique<DescriptionState>();
  state->start(0, settings_, source(), 0, prompt("p"));
  server_.wait_requests(1);
  const auto quit_at = std::chrono::steady_clock::now();
  state->stop_jobs();
  state->clear();
  // The server still holds the reply, so this release can only come from the request being cut
  // short.
  jobs_.wait_released(1);
  EXPECT_LT(std::chrono::steady_clock::now() - quit_at, std::chrono::seconds(30))
      << "the stopped request waited for the server";
  state.reset();

  // Without the quit, the end alone cuts the request short and joins it.
  state = std::make_unique<DescriptionState>();
  state->start(1, settings_, source(), 0, prompt("p"));
  server_.wait_requests(2);
  const auto end_at = std::chrono::steady_clock::now();
  state.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - end_at, std::chrono::seconds(30));
  // Read without waiting: the destructor joins the worker, so its release must already be counted
  // when reset returns.
  EXPECT_EQ(jobs_.released(), 2u) << "the job ran on after the state's end";
}

TEST(DescribeClientFor, TheSettingsEndpointModelAndLength) {
  Settings settings;
  settings.describe_endpoint = "  http://10.0.0.2:11434/v1 ";
  settings.describe_model = " llava ";
  settings.describe_max_tokens = 1024;
  const auto client = describe_client_for(settings);
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(client->endpoint(), "http://10.0.0.2:11434/v1");
  EXPECT_EQ(client->model(), " llava ");  // trimmed when the body is written
  EXPECT_EQ(client->max_tokens(), 1024u);
  settings.describe_backend = DescribeBackend::LocalEndpoint;
  EXPECT_TRUE(describe_client_for(settings).has_value());
  // The endpoint is still a usable one, so the backend alone causes the refusal.
  settings.describe_backend = DescribeBackend::AppleOnDevice;
  EXPECT_FALSE(describe_client_for(settings).has_value());
}

}  // namespace
}  // namespace rk::app
