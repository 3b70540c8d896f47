#include "rk-platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

#include "rk-platform/channel.h"
#include "rk-platform/private_folder.h"
#include "rk-platform/test_processes.h"
#include "support/unprivileged.h"

namespace rk::platform {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ScratchFolder;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A payload of these paths, each with its length in front.
std::string framed(const std::vector<std::string_view>& paths) {
  std::string out;
  for (std::string_view path : paths) {
    put_u32(out, static_cast<std::uint32_t>(path.size()));
    out += path;
  }
  return out;
}

std::vector<std::uint8_t> message(std::uint64_t tag, std::string_view payload) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<fs::path> read_whole(const std::vector<std::uint8_t>& bytes,
                                 ForwardMessageReader::State* state = nullptr) {
  ForwardMessageReader reader;
  // Byte by byte: the reader must not depend on how the bytes are cut.
  for (std::uint8_t byte : bytes) reader.feed({&byte, 1});
  if (state) *state = reader.state();
  return reader.paths();
}

TEST(ForwardMessageTest, PathsTravelInOrderEachWithItsLength) {
  const std::vector<fs::path> paths = {"/photos/a.png", "/photos/b c.jpg",
                                       "/\xC3\xA9t\xC3\xA9.gif"};
  const auto bytes = encode_forward_message(paths);
  ASSERT_EQ(bytes.size(), kForwardHeaderBytes + 4 + 13 + 4 + 15 + 4 + 10);
  EXPECT_EQ(bytes[0], 0x34);  // 0x524B3134, little-endian
  EXPECT_EQ(bytes[3], 0x52);
  EXPECT_EQ(std::string(bytes.begin() + kForwardHeaderBytes, bytes.end()),
            framed({"/photos/a.png", "/photos/b c.jpg", "/\xC3\xA9t\xC3\xA9.gif"}));
  ForwardMessageReader::State state;
  EXPECT_EQ(read_whole(bytes, &state), paths);
  EXPECT_EQ(state, ForwardMessageReader::State::Complete);
}

// A Linux file name is bytes: a Latin-1 name, or one with a line feed or a carriage return in
// it, arrives as the file system names it, so the running viewer can open that very file.
TEST(ForwardMessageTest, NamesThatAreNotTextArriveByteForByte) {
  const std::vector<fs::path> paths = {"/caf\xE9.png", "/two\nlines.jpg", "/end\r",
                                       "/\xFF\xFE/\x80.gif"};
  EXPECT_EQ(read_whole(encode_forward_message(paths)), paths);
}

TEST(ForwardMessageTest, MessagesToIgnoreCompleteWithoutPaths) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<fs::path> paths;
  };
  std::string cut_length = framed({"/a.png"});
  cut_length += std::string("\x05\x00", 2);
  const Case cases[] = {
      {"empty payload", message(kForwardTag, ""), {}},
      {"another tag", message(0x524B3135, framed({"/a.png"})), {}},
      {"the tag in the upper half only", message(kForwardTag << 32, framed({"/a.png"})), {}},
      {"a path running past the payload",
       message(kForwardTag, framed({"/a.png"}).substr(0, 8)),
       {}},
      {"a payload ending inside a length", message(kForwardTag, cut_length), {}},
      {"a NUL inside a path", message(kForwardTag, framed({std::string_view("/a\0b.png", 8)})), {}},
      {"empty paths dropped",
       message(kForwardTag, framed({"", "/a.png", "", "/b.png"})),
       {"/a.png", "/b.png"}},
      {"no trimming", message(kForwardTag, framed({" /a.png "})), {" /a.png "}},
  };
  for (const auto& c : cases) {
    ForwardMessageReader::State state;
    EXPECT_EQ(read_whole(c.bytes, &state), c.paths) << c.what;
    EXPECT_EQ(state, ForwardMessageReader::State::Complete) << c.what;
  }
}

TEST(ForwardMessageTest, OversizedLengthIsRefusedBeforeThePayload) {
  auto bytes = message(kForwardTag, "");
  const std::uint32_t huge = kMaxForwardPayload + 1;
  std::memcpy(bytes.data() + 8, &huge, 4);
  ForwardMessageReader reader;
  EXPECT_EQ(reader.feed(bytes), ForwardMessageReader::State::Refused);
  EXPECT_TRUE(reader.paths().empty());
}

TEST(ForwardMessageTest, ShortMessageWaitsAndLaterBytesAreLeftAlone) {
  auto bytes = message(kForwardTag, framed({"/a.png"}));
  ForwardMessageReader reader;
  EXPECT_EQ(reader.feed(std::span(bytes).first(10)), ForwardMessageReader::State::NeedMore);
  bytes.push_back('X');
  EXPECT_EQ(reader.feed(std::span(bytes).subspan(10)), ForwardMessageReader::State::Complete);
  EXPECT_EQ(reader.paths(), std::vector<fs::path>{"/a.png"});
}

// The receiver reads no more from a connection than the reader still wants: the header, then
// the declared payload, never a byte past the message, and nothing once it is refused.
TEST(ForwardMessageTest, WhatTheReaderWantsNeverRunsPastTheMessage) {
  const auto bytes = message(kForwardTag, framed({"/a.png", "/b.png"}));
  ForwardMessageReader reader;
  std::size_t taken = 0;
  while (reader.wanted() > 0) {
    const std::size_t piece = std::min<std::size_t>(reader.wanted(), 5);
    ASSERT_LE(taken + piece, bytes.size());
    reader.feed(std::span(bytes).subspan(taken, piece));
    taken += piece;
  }
  EXPECT_EQ(taken, bytes.size());
  EXPECT_EQ(reader.state(), ForwardMessageReader::State::Complete);

  auto oversized = message(kForwardTag, "");
  const std::uint32_t length = kMaxForwardPayload + 1;
  std::memcpy(oversized.data() + 8, &length, 4);
  ForwardMessageReader refusing;
  EXPECT_EQ(refusing.wanted(), kForwardHeaderBytes);
  EXPECT_EQ(refusing.feed(oversized), ForwardMessageReader::State::Refused);
  EXPECT_EQ(refusing.wanted(), 0u);
}

// The bound lets every command line of absolute paths through: the kernel gives a command line
// at most 6 MiB, each path costing its bytes, its NUL and its pointer there.
TEST(ForwardMessageTest, EveryCommandLineOfAbsolutePathsFitsTheBound) {
  constexpr std::uint64_t kMostArgumentSpace = 6u << 20;
  EXPECT_GE(kMaxForwardPayload, kMostArgumentSpace);
  for (const std::size_t length : {2u, 40u, 4096u}) {
    const fs::path path = "/" + std::string(length - 1, 'a');
    const std::uint64_t paths = kMostArgumentSpace / (length + 1 + sizeof(char*));
    EXPECT_LE(paths * forward_payload_bytes(std::span(&path, 1)), kMaxForwardPayload) << length;
  }
}

TEST(ForwardMessageTest, LaunchPathsBecomeAbsoluteWithoutDotParts) {
  const fs::path here = fs::current_path();
  EXPECT_EQ(absolute_launch_path("b.png"), here / "b.png");
  EXPECT_EQ(absolute_launch_path("./x/./b.png"), here / "x" / "b.png");
  EXPECT_EQ(absolute_launch_path("../b.png"), here / ".." / "b.png");
  EXPECT_EQ(absolute_launch_path("/abs/b.png"), "/abs/b.png");
}

// ---- the election, between real processes ----

class SingleInstanceTest : public ::testing::Test {
 protected:
  fs::path folder() const { return scratch_ / "run"; }

  ChildProcess start_peer(const std::vector<std::string>& paths, const fs::path& cwd = {}) {
    std::vector<std::string> argv = {RK_SINGLE_INSTANCE_PEER, folder().string()};
    argv.insert(argv.end(), paths.begin(), paths.end());
    return ChildProcess::start(argv, cwd);
  }
  int run_peer(const std::vector<std::string>& paths, const fs::path& cwd = {}) {
    ChildProcess peer = start_peer(paths, cwd);
    peer.close_input();
    return peer.wait();
  }

  // The primary, receiving, with a channel that counts its wake-ups.
  Election elect_primary(const SingleInstanceOptions& options = {}) {
    Election election = hold_single_instance_election(folder(), {}, options);
    EXPECT_EQ(election.role, InstanceRole::Primary);
    EXPECT_TRUE(election.primary) << (election.problem ? election.problem->text() : "");
    if (election.primary) {
      election.primary->start_receiving([tx = wakes_.sender]() mutable { tx.send(1); });
    }
    return election;
  }

  // A second launch with these paths, served by the primary as the viewer's loop serves it: the
  // paths are taken once they have woken it, which answers the launch. The launch's exit code
  // and the paths taken.
  std::pair<int, std::vector<fs::path>> forward(SingleInstancePrimary& primary,
                                                const std::vector<std::string>& paths,
                                                const fs::path& cwd = {}) {
    ChildProcess peer = start_peer(paths, cwd);
    peer.close_input();
    EXPECT_EQ(wakes_.receiver.recv(), 1);
    std::vector<fs::path> taken = primary.take_forwarded_paths();
    return {peer.wait(), std::move(taken)};
  }

  // A raw connection to the primary's socket, as a hostile or broken peer would make.
  int connect_raw() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder() / "single-instance.sock").c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }
  static void send_all(int fd, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // The primary's answer: 1, or -1 when it closed the connection without one.
  static int answer(int fd) {
    std::uint8_t byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    ::close(fd);
    return n == 1 ? byte : -1;
  }

  ScratchFolder scratch_{"single-instance"};
  Channel<int> wakes_ = Channel<int>::unbounded();
};

TEST_F(SingleInstanceTest, SecondLaunchForwardsItsAbsolutePathsAndExitsZero) {
  Election first = elect_primary();
  ASSERT_TRUE(first.primary);
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);

  fs::create_directories(scratch_ / "cwd");
  const auto [code, taken] =
      forward(*first.primary, {"b.png", "/x/a.png", "sub/c.png"}, scratch_ / "cwd");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(taken, (std::vector<fs::path>{scratch_ / "cwd/b.png", "/x/a.png",
                                          scratch_ / "cwd/sub/c.png"}));
  EXPECT_TRUE(first.primary->take_forwarded_paths().empty());
}

TEST_F(SingleInstanceTest, ALatin1NameReachesThePrimaryAsItsBytes) {
  Election first = elect_primary();
  ASSERT_TRUE(first.primary);
  const fs::path latin1 = scratch_ / "caf\xE9 cr\xE8me.png";
  EXPECT_EQ(forward(*first.primary, {latin1.native()}),
            (std::pair<int, std::vector<fs::path>>{0, {latin1}}));
}

TEST_F(SingleInstanceTest, LaunchWithoutPathsIsForwardedButQueuesAndWakesNothing) {
  Election first = elect_primary();
  ASSERT_TRUE(first.primary);
  EXPECT_EQ(run_peer({}), 0);
  // The answer comes after any wake-up, so none can still be on its way.
  EXPECT_EQ(wakes_.receiver.try_recv().error(), RecvError::Empty);
  EXPECT_TRUE(first.primary->take_forwarded_paths().empty());
}

TEST_F(SingleInstanceTest, KilledPrimaryLeavesNothingThatBlocksTheNextOne) {
  {
    ChildProcess primary = start_peer({});
    ASSERT_EQ(primary.read_line(), "primary");
    EXPECT_EQ(run_peer({"/forwarded.png"}), 0);  // the child primary serves
    EXPECT_EQ(primary.read_line(), "taken 1 /forwarded.png");
    primary.kill_and_wait();
  }
  ASSERT_TRUE(fs::exists(folder() / "single-instance.sock"));  // stale, left by the kill

  Election next = elect_primary();
  ASSERT_TRUE(next.primary);
  EXPECT_EQ(forward(*next.primary, {"/after.png"}),
            (std::pair<int, std::vector<fs::path>>{0, {"/after.png"}}));
}

TEST_F(SingleInstanceTest, DroppedPrimaryReleasesTheElection) {
  {
    Election first = elect_primary();
    ASSERT_TRUE(first.primary);
  }
  EXPECT_FALSE(fs::exists(folder() / "single-instance.sock"));
  ChildProcess peer = start_peer({"/a.png"});
  EXPECT_EQ(peer.read_line(), "primary");
}

TEST_F(SingleInstanceTest, LockHeldWithoutSocketTurnsTheLaunchStandalone) {
  ASSERT_TRUE(ensure_private_folder(folder()));
  const int lock = ::open((folder() / "single-instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  SingleInstanceOptions quick;
  quick.connect_attempts = 3;
  quick.connect_retry_pause = std::chrono::milliseconds(1);
  Election election = hold_single_instance_election(folder(), {}, quick);
  EXPECT_EQ(election.role, InstanceRole::Standalone);
  EXPECT_FALSE(election.primary);
  ASSERT_TRUE(election.problem);
  EXPECT_EQ(election.problem->kind(), IoErrorKind::NotFound);
  ::close(lock);
}

TEST_F(SingleInstanceTest, FolderThatIsALinkIsNotUsed) {
  fs::create_directories(scratch_ / "elsewhere");
  fs::create_directory_symlink(scratch_ / "elsewhere", folder());
  Election election = hold_single_instance_election(folder(), {});
  EXPECT_EQ(election.role, InstanceRole::Primary);
  EXPECT_FALSE(election.primary);
  EXPECT_TRUE(election.problem);
  EXPECT_FALSE(fs::exists(scratch_ / "elsewhere" / "single-instance.lock"));
}

TEST_F(SingleInstanceTest, IgnoredMessagesAreAnsweredAndQueueNothing) {
  Election first = elect_primary();
  ASSERT_TRUE(first.primary);
  for (const auto& bytes :
       {message(0x11223344, framed({"/a.png"})), message(kForwardTag, "/a.png without its length"),
        message(kForwardTag, "")}) {
    const int fd = connect_raw();
    send_all(fd, bytes);
    EXPECT_EQ(answer(fd), 1);
  }
  EXPECT_EQ(wakes_.receiver.try_recv().error(), RecvError::Empty);
  EXPECT_TRUE(first.primary->take_forwarded_paths().empty());
}

TEST_F(SingleInstanceTest, OversizedAndTruncatedMessagesAreClosedUnanswered) {
  Election first = elect_primary();
  ASSERT_TRUE(first.primary);
  auto huge = message(kForwardTag, "");
  const std::uint32_t length = 0xFFFFFFFF;
  std::memcpy(huge.data() + 8, &length, 4);
  int fd = connect_raw();
  send_all(fd, huge);
  EXPECT_EQ(answer(fd), -1);

  fd = connect_raw();
  const auto whole = message(kForwardTag, framed({"/whole.png"}));
  send_all(fd, std::vector<std::uint8_t>(whole.begin(), whole.begin() + 15));
  ::shutdown(fd, SHUT_WR);  // the sender gives up half-way
  EXPECT_EQ(answer(fd), -1);

  EXPECT_EQ(forward(*first.primary, {"/still-served.png"}),
            (std::pair<int, std::vector<fs::path>>{0, {"/still-served.png"}}));
}

TEST_F(SingleInstanceTest, StalledSendersNeitherBlockOthersNorStayForever) {
  SingleInstanceOptions options;
  options.receive_deadline = std::chrono::milliseconds(50);
  Election first = elect_primary(options);
  ASSERT_TRUE(first.primary);
  // More stalled connections than the primary reads at once: the rest wait in the backlog
  // until the deadline frees their places, and every one of them is closed in the end.
  std::vector<int> stalled;
  for (int i = 0; i < options.max_connections + 4; ++i) {
    stalled.push_back(connect_raw());
    send_all(stalled.back(), bytes_of("\x34\x31"));
  }
  EXPECT_EQ(forward(*first.primary, {"/through.png"}),
            (std::pair<int, std::vector<fs::path>>{0, {"/through.png"}}));
  for (int fd : stalled) EXPECT_EQ(answer(fd), -1);
}

TEST_F(SingleInstanceTest, ConnectionFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  Election first = elect_primary();
  ASSERT_TRUE(first.primary);
  // Open the folder up so that the other user can reach the socket at all: the peer check is
  // what must refuse it.
  ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((folder() / "single-instance.sock").c_str(), 0777), 0);
  const auto bytes = message(kForwardTag, framed({"/from-another-user.png"}));
  const int code = rk::testing::run_unprivileged([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder() / "single-instance.sock").c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::uint8_t byte = 0;
    return ::recv(fd, &byte, 1, 0) == 1 ? 4 : 0;  // closed (or reset) without an answer
  });
  if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "could not drop root";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(forward(*first.primary, {"/own-user.png"}),
            (std::pair<int, std::vector<fs::path>>{0, {"/own-user.png"}}));
}

// A viewer that is ending takes no launch: from its release on, a launch finds the lock free and
// becomes the primary itself, and a later one forwards to that launch.
TEST_F(SingleInstanceTest, AReleasedPrimaryLetsTheNextLaunchBecomeThePrimary) {
  Election first = elect_primary();
  ASSERT_TRUE(first.primary);
  first.primary->release();
  EXPECT_FALSE(fs::exists(folder() / "single-instance.sock"));
  ChildProcess next = start_peer({"/next.png"});
  ASSERT_EQ(next.read_line(), "primary");
  EXPECT_EQ(run_peer({"/later.png"}), 0);
  EXPECT_EQ(next.read_line(), "taken 1 /later.png");
  EXPECT_TRUE(first.primary->take_forwarded_paths().empty());
  first.primary->release();  // again: nothing
}

// A launch that reached the viewer before its release, but whose paths the viewer had not taken
// yet, is not lost: it is closed unanswered and that launch becomes the primary, its paths its
// own.
TEST_F(SingleInstanceTest, ALaunchNotYetTakenWhenThePrimaryEndsBecomesThePrimary) {
  Election first = elect_primary();
  ASSERT_TRUE(first.primary);
  ChildProcess raced = start_peer({"/raced.png"});
  ASSERT_EQ(wakes_.receiver.recv(), 1);  // its paths are queued, not taken
  first.primary->release();
  EXPECT_EQ(raced.read_line(), "primary");
  EXPECT_TRUE(first.primary->take_forwarded_paths().empty());
  EXPECT_EQ(run_peer({"/after.png"}), 0);
  EXPECT_EQ(raced.read_line(), "taken 1 /after.png");
}

// A launch that gave up waiting for the answer (the primary's loop was busy too long) opens its
// paths itself, so the primary leaves them out when it comes to take them.
TEST_F(SingleInstanceTest, ALaunchThatStoppedWaitingIsNotTaken) {
  Election first = elect_primary();
  ASSERT_TRUE(first.primary);
  SingleInstanceOptions impatient;
  impatient.answer_deadline = std::chrono::milliseconds(1);
  const std::vector<fs::path> paths = {"/impatient.png"};
  Election second = hold_single_instance_election(folder(), paths, impatient);
  EXPECT_EQ(second.role, InstanceRole::Standalone);
  EXPECT_FALSE(second.primary);
  ASSERT_EQ(wakes_.receiver.recv(), 1);
  EXPECT_TRUE(first.primary->take_forwarded_paths().empty());
  EXPECT_EQ(forward(*first.primary, {"/patient.png"}),
            (std::pair<int, std::vector<fs::path>>{0, {"/patient.png"}}));
}

// One launch hands over at most kMaxForwardPayload: more is never sent (the primary reads
// nothing of it), and the launch runs by itself, told how much it had.
TEST_F(SingleInstanceTest, PathsBeyondTheBoundAreNotSentAndTheLaunchRunsByItself) {
  ChildProcess primary = start_peer({});
  ASSERT_EQ(primary.read_line(), "primary");
  const std::string stem = "/" + std::string(250, 'p') + "/";
  struct Case {
    std::uint64_t payload;
    InstanceRole role;
  };
  for (const Case c : {Case{kMaxForwardPayload, InstanceRole::Forwarded},
                       Case{kMaxForwardPayload + 1, InstanceRole::Standalone}}) {
    // Paths of about 260 bytes, the last one made up to the size.
    const fs::path path = stem + "x.png";
    const std::uint64_t each = forward_payload_bytes(std::span(&path, 1));
    std::vector<fs::path> paths(c.payload / each - 1, path);
    paths.push_back(stem + std::string(c.payload - each * paths.size() - 4 - stem.size(), 'y'));
    ASSERT_EQ(forward_payload_bytes(paths), c.payload);
    const Election election = hold_single_instance_election(folder(), paths);
    EXPECT_EQ(election.role, c.role) << c.payload;
    EXPECT_FALSE(election.primary);
    if (c.role == InstanceRole::Forwarded) {
      EXPECT_FALSE(election.oversized_payload);
      EXPECT_EQ(primary.read_line(),
                "taken " + std::to_string(paths.size()) + " " + paths.back().native());
    } else {
      EXPECT_EQ(election.oversized_payload, c.payload);
    }
  }
  // The refused launch sent nothing: the primary took nothing more and still serves.
  EXPECT_EQ(run_peer({"/small.png"}), 0);
  EXPECT_EQ(primary.read_line(), "taken 1 /small.png");
}

}  // namespace
}  // namespace rk::platform
