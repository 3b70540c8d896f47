// AI descriptions in the core, against a real model server on loopback: the describe action
// toggles the Describe page, one request per item is cached, the prompt carries the file's
// metadata (a question does not), copies wait for the reply, and no request goes out without a
// usable backend, for a picture that does not decode, or to be cached after the list changed.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/text/describe_error.h"
#include "rk-app-core/text/job_release_counter_test_support.h"
#include "rk-app-core/text/test_http_server.h"
#include "rk-decode/exif_test_fixtures.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using testing::chat_reply;
using testing::CommandRig;
using testing::last_text_copy;
using testing::TestHttpServer;
using Kind = DescriptionView::Kind;

// The prompt a request carried.
std::string sent_prompt(const TestHttpServer::Request& request) {
  return nlohmann::json::parse(request.body)["messages"][0]["content"][0]["text"];
}

// Three files: a.jpg with a camera in its EXIF, b.jpg without, and broken.jpg, no picture.
class DescribeCommandsTest : public ::testing::Test {
 protected:
  DescribeCommandsTest()
      : rig_(tracked(testing::opened_paths(
            {rk::decode::testing::exiftool_jpeg(folder_.path(), "a.jpg", {std::nullopt, true}),
             rk::decode::testing::exiftool_jpeg(folder_.path(), "b.jpg", {}), broken()},
            folder_.path()))) {
    core_.settings.describe_endpoint = server_.base_url();
  }

  // The list's source, its release counted: once the list is replaced, the last release is the
  // end of every job still holding it.
  rk::source::OpenedSource tracked(rk::source::OpenedSource opened) {
    opened.source = jobs_.track(std::move(opened.source));
    return opened;
  }

  fs::path broken() {
    testing::write_file(folder_ / "broken.jpg", "no picture");
    return folder_ / "broken.jpg";
  }

  // Ticks until the running description's reply has been taken.
  void take_reply() {
    testing::tick_until(core_, [&] { return !core_.descriptions.has_job(); });
  }

  testing::TestFolder folder_;
  TestHttpServer server_;
  testing::JobReleaseCounter jobs_;
  CommandRig rig_;
  AppCore& core_ = rig_.core;
};

TEST_F(DescribeCommandsTest, DescribeTogglesThePageAndAsksOncePerItem) {
  server_.reply_json(chat_reply(" A test card. "));
  rig_.show(0);
  EXPECT_EQ(core_.current_description().kind, Kind::Idle);
  core_.run_action(Action::Describe);
  EXPECT_EQ(core_.inspector_page, kInspectorDescribe);
  EXPECT_EQ(core_.current_description().kind, Kind::Describing);
  EXPECT_TRUE(core_.engine_busy()) << "the tick keeps polling while a request runs";
  take_reply();
  EXPECT_EQ(core_.current_description(), (DescriptionView{Kind::Text, "A test card."}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string prompt = sent_prompt(requests[0]);
  EXPECT_TRUE(prompt.starts_with("Describe this image for someone who cannot see it.")) << prompt;
  EXPECT_NE(prompt.find("Filename: a.jpg"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("Camera: Acme"), std::string::npos) << prompt;

  // Pressed on the open page it closes the inspector and asks nothing; pressed again the
  // cached text shows.
  core_.run_action(Action::Describe);
  EXPECT_EQ(core_.inspector_page, kInspectorClosed);
  EXPECT_FALSE(core_.descriptions.has_job());
  core_.run_action(Action::Describe);
  EXPECT_EQ(core_.inspector_page, kInspectorDescribe);
  EXPECT_EQ(core_.current_description().kind, Kind::Text);
  EXPECT_FALSE(core_.descriptions.has_job());
  EXPECT_EQ(server_.requests().size(), 1u);

  // Copied at once now.
  core_.run_action(Action::CopyDescription);
  ASSERT_NE(last_text_copy(core_), nullptr);
  EXPECT_EQ(last_text_copy(core_)->text, "A test card.");
  EXPECT_EQ(last_text_copy(core_)->toast, "Copied description");
}

// After a description, the next picture's page says "Press D to describe this image.": the first
// press describes it, without closing the page first; a failure on the open page is tried again;
// only a page showing a description closes.
TEST_F(DescribeCommandsTest, OnTheOpenPageTheFirstPressDescribesTheNextPicture) {
  server_.reply_json(chat_reply("First."));
  server_.reply_json(chat_reply("Second."));
  rig_.show(0);
  core_.run_action(Action::Describe);
  take_reply();
  ASSERT_EQ(core_.current_description().text, "First.");

  rig_.show(1);
  ASSERT_EQ(core_.current_description().kind, Kind::Idle);
  core_.run_action(Action::Describe);
  EXPECT_EQ(core_.inspector_page, kInspectorDescribe) << "the press closed the page";
  EXPECT_EQ(core_.current_description().kind, Kind::Describing);
  take_reply();
  EXPECT_EQ(core_.current_description().text, "Second.");
  EXPECT_EQ(server_.requests().size(), 2u);

  rig_.show(2);  // no picture: the failure comes without a request
  core_.run_action(Action::Describe);
  EXPECT_EQ(core_.current_description().kind, Kind::Describing);
  take_reply();
  ASSERT_EQ(core_.current_description().kind, Kind::Failed);
  core_.run_action(Action::Describe);
  EXPECT_EQ(core_.inspector_page, kInspectorDescribe);
  EXPECT_EQ(core_.current_description().kind, Kind::Describing) << "the failure is tried again";
  take_reply();

  rig_.show(1);
  core_.run_action(Action::Describe);  // a description on the page: the press closes it
  EXPECT_EQ(core_.inspector_page, kInspectorClosed);
  EXPECT_FALSE(core_.descriptions.has_job());
  EXPECT_EQ(server_.requests().size(), 2u);
}

// A model server that takes the request and never answers: D on the page showing "Describing…"
// stops waiting at once instead of leaving it for the two-minute time-out. The connection is
// closed, the page says so, nothing of that request is ever shown, and the next D asks afresh.
TEST_F(DescribeCommandsTest, DOnARequestUnderWayStopsWaitingForIt) {
  server_.reply_never();
  rig_.show(0);
  core_.run_action(Action::Describe);
  server_.wait_requests(1);
  ASSERT_EQ(core_.current_description().kind, Kind::Describing);

  core_.run_action(Action::Describe);
  EXPECT_EQ(core_.inspector_page, kInspectorDescribe) << "the page stays to say what happened";
  EXPECT_EQ(core_.current_description(),
            (DescriptionView{Kind::Failed, "Stopped waiting for the endpoint."}));
  EXPECT_FALSE(core_.descriptions.has_job());
  EXPECT_TRUE(server_.wait_hangups(1)) << "the request was left open";

  core_.run_action(Action::Describe);  // a fresh request
  EXPECT_EQ(core_.current_description().kind, Kind::Describing);
  server_.wait_requests(2);
  core_.run_action(Action::Describe);
  EXPECT_TRUE(server_.wait_hangups(2));
  EXPECT_EQ(core_.current_description().kind, Kind::Failed);

  // Both requests' threads are over: once the list is replaced nothing holds its source.
  core_.rebuild_playlist(testing::named_items(3), folder_.path(), std::nullopt, false, 1);
  jobs_.wait_released(1);
}

TEST_F(DescribeCommandsTest, NoBackendAndUndecodablePicturesSendNothing) {
  const std::string no_backend = describe_error_message(DescribeError::no_backend());
  rig_.show(0);
  core_.settings.describe_backend = DescribeBackend::AppleOnDevice;
  core_.run_action(Action::Describe);
  EXPECT_EQ(core_.current_description(), (DescriptionView{Kind::Failed, no_backend}));
  EXPECT_FALSE(core_.descriptions.has_job());
  core_.run_action(Action::CopyDescription);
  EXPECT_EQ(core_.toast->text, no_backend);

  core_.settings.describe_backend = DescribeBackend::LocalEndpoint;
  core_.settings.describe_endpoint = "  \t ";
  core_.run_action(Action::Describe);  // on the open page the failure is asked again
  EXPECT_EQ(core_.inspector_page, kInspectorDescribe);
  EXPECT_EQ(core_.current_description(), (DescriptionView{Kind::Failed, no_backend}));

  core_.settings.describe_endpoint = server_.base_url();
  rig_.show(2);
  core_.run_action(Action::CopyDescription);
  EXPECT_EQ(core_.toast->text, "Describing\u2026");
  take_reply();
  const DescriptionView broken = core_.current_description();
  EXPECT_EQ(broken.kind, Kind::Failed);
  EXPECT_TRUE(broken.text.starts_with("Couldn't prepare the image (can't read this image ("))
      << broken.text;
  // The waiting copy toasts the failure, as one line within the window.
  const std::string& toasted = core_.toast->text;
  ASSERT_TRUE(toasted.ends_with("\u2026")) << toasted;
  EXPECT_TRUE(broken.text.starts_with(toasted.substr(0, toasted.size() - 3))) << toasted;
  EXPECT_EQ(last_text_copy(core_), nullptr);
  EXPECT_TRUE(server_.requests().empty());
}

// A model server that answers with a 3 MB error message: what the core stores, shows on the
// Describe page and toasts after Copy AI Description is a short line, the toast within the
// window.
TEST_F(DescribeCommandsTest, AHugeErrorMessageFromTheServerStaysShort) {
  std::string message;
  while (message.size() < 3'000'000) message += "model crashed: tensor shape mismatch; ";
  server_.reply_json(nlohmann::json{{"error", {{"message", message}}}}.dump());
  rig_.show(0);
  core_.run_action(Action::CopyDescription);
  EXPECT_EQ(core_.toast->text, "Describing\u2026");
  take_reply();
  const DescriptionEntry* stored = core_.descriptions.entry(0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->kind, DescriptionEntry::Kind::Failed);
  EXPECT_TRUE(stored->text.starts_with("Couldn't read the endpoint's reply (model crashed: "))
      << stored->text.substr(0, 200);
  EXPECT_TRUE(stored->text.ends_with("\u2026).")) << stored->text.substr(0, 200);
  EXPECT_LE(stored->text.size(), kMaxDescribeErrorDetail + 64);
  EXPECT_EQ(core_.current_description(), (DescriptionView{Kind::Failed, stored->text}));

  ASSERT_TRUE(core_.toast);
  EXPECT_LE(core_.toast->width, core_.window_size.width);
  EXPECT_TRUE(stored->text.starts_with(core_.toast->text.substr(0, core_.toast->text.size() - 3)));
  EXPECT_EQ(last_text_copy(core_), nullptr) << "a failure is toasted, not copied";
}

// What the Describe page says of a refused or broken reply: the server's own message beside its
// status, and a reply cut short in the viewer's words, not the JSON reader's.
TEST_F(DescribeCommandsTest, TheServersMessageAndACutShortReplyReachThePageInOurWords) {
  TestHttpServer::Reply refused;
  refused.status = 401;
  refused.body = R"({"error":{"message":"Invalid API key provided"}})";
  TestHttpServer::Reply cut;
  cut.body = chat_reply("A harbour at dusk.");
  cut.cut_after = 13;
  cut.no_length = true;
  const std::pair<TestHttpServer::Reply, std::string> cases[] = {
      {refused, "The endpoint returned an error (HTTP 401: Invalid API key provided)."},
      {cut, "Couldn't read the endpoint's reply (the reply was cut short)."},
  };
  for (const auto& [reply, shown] : cases) server_.reply_with(reply);
  rig_.show(0);
  for (const auto& [reply, shown] : cases) {
    core_.run_action(Action::Describe);
    take_reply();
    EXPECT_EQ(core_.current_description(), (DescriptionView{Kind::Failed, shown}));
    core_.descriptions.clear();
  }
}

// A 5 MB description: the page's view holds its first kShownDescriptionBytes, cut between
// characters, and says how much follows; the copy copies all of it.
TEST_F(DescribeCommandsTest, AHugeDescriptionIsShownInPartAndCopiedWhole) {
  std::string text;
  while (text.size() < 5'000'000) text += "A r\xC3\xA9sum\xC3\xA9 of the scene. ";
  server_.reply_json(chat_reply(text));
  rig_.show(0);
  core_.run_action(Action::Describe);
  take_reply();
  const std::string described(rk::platform::trim_white_space(text));
  const DescriptionView view = core_.current_description();
  ASSERT_EQ(view.kind, Kind::Text);
  EXPECT_LE(view.text.size(), kShownDescriptionBytes);
  EXPECT_GT(view.text.size(), kShownDescriptionBytes - 4);
  EXPECT_TRUE(rk::platform::is_valid_utf8(view.text));
  EXPECT_TRUE(described.starts_with(view.text));
  EXPECT_EQ(view.hidden_bytes, described.size() - view.text.size());

  core_.run_action(Action::CopyDescription);
  ASSERT_NE(last_text_copy(core_), nullptr);
  EXPECT_EQ(last_text_copy(core_)->text, described);
}

TEST_F(DescribeCommandsTest, ARebuildDuringARequestCachesNothing) {
  server_.reply_held(chat_reply("late"));
  rig_.show(1);
  core_.run_action(Action::Describe);
  ASSERT_TRUE(core_.descriptions.has_job());
  const std::uint64_t generation = core_.descriptions.generation();
  core_.rebuild_playlist(testing::named_items(3), folder_.path(), std::nullopt, false, 1);
  EXPECT_FALSE(core_.descriptions.has_job());
  EXPECT_EQ(core_.descriptions.generation(), generation + 1);
  server_.release();
  jobs_.wait_released(1);  // the abandoned request has had its reply
  core_.tick();
  EXPECT_EQ(core_.descriptions.cached_count(), 0u);
  EXPECT_FALSE(core_.descriptions.has_job());
}

TEST_F(DescribeCommandsTest, AQuestionIsSentAloneAndReplacesTheDescription) {
  server_.reply_json(chat_reply("First."));
  server_.reply_json(chat_reply("Answer."));
  rig_.show(0);
  core_.run_action(Action::Describe);
  take_reply();
  core_.ask_about_image(" \t\n ");  // only white space: nothing at all
  EXPECT_EQ(core_.current_description().text, "First.");
  EXPECT_FALSE(core_.descriptions.has_job());

  core_.run_action(Action::Describe);  // the page closes
  core_.ask_about_image("  What is written here?  ");
  EXPECT_EQ(core_.inspector_page, kInspectorDescribe) << "asking opens the page";
  EXPECT_EQ(core_.current_description().kind, Kind::Describing);
  take_reply();
  EXPECT_EQ(core_.current_description().text, "Answer.");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(sent_prompt(requests[1]), "What is written here?") << "no metadata with a question";
}

TEST_F(DescribeCommandsTest, AutomaticDescriptionsFinishTheRunningOneFirst) {
  server_.reply_held(chat_reply("Held."));
  core_.settings.describe_auto = true;
  rig_.show(0);
  core_.toggle_inspector_page(kInspectorDescribe);
  core_.tick();
  ASSERT_TRUE(core_.descriptions.job_for(0));
  rig_.show(1);
  core_.tick();
  EXPECT_TRUE(core_.descriptions.job_for(0)) << "the request for item 0 is left to finish";
  server_.release();
  testing::tick_until(core_, [&] { return core_.descriptions.job_for(1); });
  EXPECT_EQ(core_.descriptions.entry(0)->text, "Held.");
  take_reply();
  EXPECT_EQ(core_.current_description().text, "Held.");
  EXPECT_EQ(server_.requests().size(), 2u);
}

// The picture and its prompt (the file's name among them) go only where the endpoint points: a
// redirect to another server fails the description with its own text and reaches nobody.
TEST_F(DescribeCommandsTest, ARedirectToAnotherServerSendsThePictureNowhere) {
  TestHttpServer elsewhere;
  elsewhere.reply_json(chat_reply("Read elsewhere."));
  server_.reply_redirect(307, elsewhere.base_url() + "/chat/completions");
  rig_.show(0);
  core_.run_action(Action::Describe);
  take_reply();
  EXPECT_EQ(core_.current_description(),
            (DescriptionView{Kind::Failed,
                             fmt::format("The endpoint redirected to another server "
                                         "(http://127.0.0.1:{}); the request wasn't sent there.",
                                         elsewhere.port())}));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(DescribeCommandsTest, TheHintNamesTheBoundKey) {
  EXPECT_EQ(core_.describe_hint(), "Press D to describe this image.");
  Keymap keymap = default_keymap();
  keymap.replace_bindings(Action::Describe, {parse_key_chord("Shift+I").value()});
  core_.set_keymap(keymap);
  EXPECT_EQ(core_.describe_hint(), "Press Shift+I to describe this image.");
}

}  // namespace
}  // namespace rk::app
