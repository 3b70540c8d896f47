// The archive-open worker on real zips made by `zip`: one reply per job, carrying its request
// number, the source or the error, and the remembered password that opened it.

#include "rk-app-core/engine/archive_job.h"

#include <gtest/gtest.h>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/engine/test_jpegs.h"

namespace rk::app {
namespace {

using rk::source::ArchiveErrorKind;
using rk::source::ArchiveKind;
using rk::source::SecureString;

// Each test gets a folder of its own with three archives: one that opens freely, one locked with
// "secret", and one that has a zip signature followed by plain text. The tests either start a real
// worker and wait in await, or call the worker's body directly.
class Zips : public ::testing::Test {
 protected:
  Zips() {
    for (int i = 0; i < 3; ++i) {
      testing::write_bytes(dir / ("img" + std::to_string(i) + ".jpg"), testing::plain_jpeg(64, 48));
    }
    // Running zip inside the folder keeps the member names bare, and the img*.jpg pattern keeps
    // plain.zip out of locked.zip.
    EXPECT_TRUE(testing::run_quietly("cd " + testing::shell_quote(dir.path()) +
                                     " && zip -q -0 plain.zip img*.jpg" +
                                     " && zip -q -0 -P secret locked.zip img*.jpg"));
    testing::write_file(dir / "broken.zip", "PK\x03\x04 no archive at all");
  }

  // The second receive proves that the worker has finished: the only sender lives in the worker's
  // request, so the channel disconnects once that request is released. A second reply, or a worker
  // still running after a minute, would give something else.
  static ArchiveOpenReply await(ArchiveOpenJob& job) {
    auto reply = job.replies.recv_until(std::chrono::steady_clock::now() + std::chrono::minutes(1));
    EXPECT_TRUE(reply.has_value()) << "the worker answered";
    EXPECT_EQ(
        job.replies.recv_until(std::chrono::steady_clock::now() + std::chrono::minutes(1)).error(),
        rk::platform::RecvError::Disconnected)
        << "one reply, then the worker is gone";
    return reply ? std::move(*reply) : ArchiveOpenReply{};
  }

  testing::TestFolder dir;
};

TEST_F(Zips, APlainArchiveOpensOnItsWorker) {
  auto job = spawn_archive_open(dir / "plain.zip", ArchiveKind::Zip, std::nullopt, {}, 7);
  const ArchiveOpenReply reply = await(job);
  EXPECT_EQ(reply.request, 7u);
  ASSERT_TRUE(reply.outcome.has_value());
  EXPECT_EQ(reply.outcome->source->len(), 3u);
  // No typed password takes the remembered branch, but the archive opens without any, so there is
  // none to report.
  EXPECT_FALSE(reply.password_used.has_value());
}

TEST_F(Zips, TheRememberedPasswordThatOpensIsAnswered) {
  // The wrong entry comes first, so a reply that merely named the head of the list would fail.
  std::vector<SecureString> remembered;
  remembered.emplace_back("wrong");
  remembered.emplace_back("secret");
  auto job = spawn_archive_open(dir / "locked.zip", ArchiveKind::Zip, std::nullopt,
                                std::move(remembered), 2);
  const ArchiveOpenReply reply = await(job);
  ASSERT_TRUE(reply.outcome.has_value());
  ASSERT_TRUE(reply.password_used.has_value());
  EXPECT_EQ(reply.password_used->view(), "secret");
}

TEST_F(Zips, ATypedPasswordIsNeverAnsweredBack) {
  auto job =
      spawn_archive_open(dir / "locked.zip", ArchiveKind::Zip, SecureString("secret"), {}, 3);
  const ArchiveOpenReply reply = await(job);
  ASSERT_TRUE(reply.outcome.has_value());
  EXPECT_EQ(reply.outcome->source->len(), 3u);
  EXPECT_FALSE(reply.password_used.has_value());
  // The job's password was copied before the worker's was moved away, so the worker's reset leaves
  // it intact.
  ASSERT_TRUE(job.typed_password.has_value()) << "the core keeps its own copy";
}

TEST_F(Zips, EveryFailureIsAnAnswer) {
  struct Case {
    const char* what;
    const char* file;
    bool cancelled;
    ArchiveErrorKind expected;
  };
  const Case cases[] = {
      {"damaged", "broken.zip", false, ArchiveErrorKind::Corrupt},
      {"no password known", "locked.zip", false, ArchiveErrorKind::PasswordRequired},
      {"cancelled before it started", "plain.zip", true, ArchiveErrorKind::Cancelled},
  };
  for (const Case& c : cases) {
    // The body runs on the test's own thread, so the cancel flag is certainly set before the open
    // begins, and the reply is already queued when the call returns; try_recv need not wait.
    auto [sender, receiver] = rk::platform::Channel<ArchiveOpenReply>::unbounded();
    auto progress = std::make_shared<rk::source::ArchiveProgress>();
    progress->cancelled.store(c.cancelled);
    archive_open_thread(ArchiveOpenRequest{
        std::move(sender), dir / c.file, ArchiveKind::Zip, std::nullopt, {}, progress, 5});
    auto reply = receiver.try_recv();
    ASSERT_TRUE(reply.has_value()) << c.what;
    EXPECT_EQ(reply->request, 5u) << c.what;
    // Must stop here on success, since error() may only be read when the outcome holds no value.
    ASSERT_FALSE(reply->outcome.has_value()) << c.what;
    EXPECT_EQ(reply->outcome.error().kind, c.expected) << c.what;
    EXPECT_EQ(receiver.try_recv().error(), rk::platform::RecvError::Disconnected) << c.what;
  }
}

}  // namespace
}  // namespace rk::app
