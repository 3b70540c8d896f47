#include "rk-platform/exit_deadline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace rk::platform {
namespace {

using namespace std::chrono_literals;

// A teardown stuck for good (a worker inside a call that never returns) ends at the deadline
// with the given code, what stdout held written first.
TEST(ExitDeadlineDeathTest, AStuckTeardownEndsAtTheDeadlineWithItsCode) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("rk-exit-deadline-" + std::to_string(::getpid()));
  EXPECT_EXIT(
      {
        if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(2);
        std::fputs("written before the teardown\n", stdout);  // a file: held in the buffer
        const ExitDeadline deadline(50ms, 7);
        std::this_thread::sleep_for(1h);
      },
      ::testing::ExitedWithCode(7), "");
  std::ifstream written(out);
  std::string line;
  std::getline(written, line);
  EXPECT_EQ(line, "written before the teardown");
  std::filesystem::remove(out);
}

// A teardown done in time carries on as usual: the watch ends with it.
TEST(ExitDeadlineTest, ATeardownDoneInTimeCarriesOn) {
  { const ExitDeadline deadline(10s, 7); }
  SUCCEED();
}

}  // namespace
}  // namespace rk::platform
