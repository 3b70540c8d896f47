#pragma once
// What an archive open means for the shell: nothing yet, the archive is shown, a password is
// needed, it failed, or it was cancelled. The shell turns it into the password prompt or the
// message the user sees. With the user's text for every ArchiveError.
//
// Plain values, main thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "rk-source/archive_error.h"

namespace rk::app {

namespace archive_outcome {
struct Pending {};  // the open runs on its worker, or nothing was asked
struct Opened {};   // the archive became the item source
struct NeedsPassword {
  std::filesystem::path archive;
  std::uint8_t flag = 0;
  bool wrong = false;  // a typed password was tried and did not fit
};
struct Failed {
  rk::source::ArchiveError error;
};
struct Cancelled {};
}  // namespace archive_outcome

using ArchiveOpenOutcome =
    std::variant<archive_outcome::Pending, archive_outcome::Opened, archive_outcome::NeedsPassword,
                 archive_outcome::Failed, archive_outcome::Cancelled>;

// The sentence the user reads for an archive that could not be opened.
std::string archive_error_message(const rk::source::ArchiveError& error);

}  // namespace rk::app
