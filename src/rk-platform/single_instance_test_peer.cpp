// A second viewer process for the single-instance tests: holds the election in a folder and
// reports its role, as the viewer's start-up would.
//
//   single_instance_test_peer FOLDER [PATH...]
//
// Exit code 0: forwarded. 11: standalone. As primary it prints "primary\n", serves forwarded
// paths and ends (code 10) when its standard input closes; the tests also kill it.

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
      return 11;
    case rk::platform::InstanceRole::Primary:
      break;
  }
  if (!election.primary) return 12;
  election.primary->start_receiving({});
  std::printf("primary\n");
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 10;
}
