/*
 * Runs real sh children through run_program and start_detached_program and checks what comes back:
 * exit codes, error kinds, captured streams and a detached child's parent. Results leave the child
 * through a scratch file, strings the launch points to, or a FIFO.
 */
#include "rk-platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "rk-platform/test_processes.h"

namespace rk::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProcessTest, ArgumentsReachTheProgramUntouched) {
  testing::ScratchFolder scratch("process");
  const fs::path out = scratch / "args";
  // Every argument is one argument: no shell splits, expands or runs anything in it.
  const std::vector<std::string> tricky = {"a b", "$(touch pwned)", "`id`", "'q'", "\"d\"",
                                           "*",   "; rm -rf /",     ""};
  // The trailing "sh" becomes $0, so the tricky strings appended after it start at $1 and the loop
  // visits each one, printing the empty string as [].
  ProgramLaunch launch{{"sh", "-c", "for a; do printf '[%s]' \"$a\"; done > \"$OUT\"", "sh"},
                       {{"OUT", out.native()}}};
  launch.argv.insert(launch.argv.end(), tricky.begin(), tricky.end());
  ASSERT_EQ(run_program(launch), 0);
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "[a b][$(touch pwned)][`id`]['q'][\"d\"][*][; rm -rf /][]");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(ProcessTest, ExitStatusAndFailuresToStart) {
  EXPECT_EQ(run_program({{"sh", "-c", "exit 7"}, {}}), 7);
  // The shell ends itself with SIGKILL, so there is no exit code to return and the result must be
  // an error.
  auto killed = run_program({{"sh", "-c", "kill -9 $$"}, {}});
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error().kind(), IoErrorKind::Other);

  for (const auto& name : {std::string("rk-no-such-program"), std::string("/nonexistent/prog")}) {
    auto missing = run_program({{name}, {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
    EXPECT_NE(missing.error().text().find(name), std::string::npos);
    EXPECT_EQ(start_detached_program({{name}, {}}).error().kind(), IoErrorKind::NotFound);
  }
  // An empty argv names no program, so it must give an error too.
  EXPECT_FALSE(run_program({{}, {}}));
}

TEST(ProcessTest, OutputAndErrorsAreReadApartAndInFull) {
  // Far more than a pipe holds on each stream, the errors first: neither waits on the other.
  std::string out, errors;
  ProgramLaunch launch{{"sh", "-c",
                        "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | "
                        "tr '\\0' o; echo ' last' >&2; exit 4"},
                       {}};
  launch.standard_output = &out;
  launch.standard_error = &errors;
  ASSERT_EQ(run_program(launch), 4);
  EXPECT_EQ(out, std::string(300000, 'o'));
  EXPECT_EQ(errors, std::string(300000, 'e') + " last\n");
}

TEST(ProcessTest, DetachedProgramRunsOnItsOwn) {
  testing::ScratchFolder scratch("detached");
  const fs::path fifo = scratch / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // It reports its parent: not us, since it was handed over to init (or a subreaper).
  ASSERT_TRUE(
      start_detached_program({{"sh", "-c", "echo $PPID > \"$1\"", "sh", fifo.native()}, {}}));
  // Opening the FIFO for reading blocks until the child's shell opens it for writing, so the test
  // waits for the detached program without sleeping or needing its process id.
  std::ifstream in(fifo);
  pid_t parent = 0;
  in >> parent;
  // Zero here means no number could be read from the FIFO.
  EXPECT_NE(parent, 0);
  EXPECT_NE(parent, ::getpid());
}

}  // namespace
}  // namespace rk::platform
