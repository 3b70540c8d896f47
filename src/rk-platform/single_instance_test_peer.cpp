// A second viewer process for the single-instance tests: holds the election in a folder and
// reports its role, as the viewer's start-up would.
//
//   single_instance_test_peer FOLDER [PATH...]
//
// Exit code 0: forwarded. 11: standalone (the problem on stderr; "oversized N\n" on stdout when
// the paths came to N payload bytes, more than one launch hands over). As primary it prints
// "primary\n", takes the paths later launches forward as the viewer's loop does, printing
// "taken N LAST\n" for the N paths of each take (LAST the last of them), and ends (code 10)
// when its standard input closes; the tests also kill it.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "rk-platform/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::filesystem::path> paths(argv + 2, argv + argc);
  auto election = rk::platform::hold_single_instance_election(argv[1], paths);
  switch (election.role) {
    case rk::platform::InstanceRole::Forwarded:
      return 0;
    case rk::platform::InstanceRole::Standalone:
      if (election.problem) std::fprintf(stderr, "%s\n", election.problem->text().c_str());
      if (election.oversized_payload) {
        std::printf("oversized %llu\n",
                    static_cast<unsigned long long>(*election.oversized_payload));
      }
      return 11;
    case rk::platform::InstanceRole::Primary:
      break;
  }
  if (!election.primary) return 12;
  election.primary->start_receiving({});
  std::printf("primary\n");
  std::fflush(stdout);
  while (true) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 10) > 0) {
      char byte;
      if (::read(STDIN_FILENO, &byte, 1) <= 0) break;
    }
    const auto taken = election.primary->take_forwarded_paths();
    if (taken.empty()) continue;
    std::printf("taken %zu %s\n", taken.size(), taken.back().c_str());
    std::fflush(stdout);
  }
  return 10;
}
