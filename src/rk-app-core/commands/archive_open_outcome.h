#pragma once
// What an archive open means for the shell: nothing yet, the archive is shown, a password is
// needed, it failed, or it was cancelled. The shell turns it into the password prompt or the
// message the user sees. With the user's text for every ArchiveError, the progress of a running
// open and the card of an archive file shown as an item.
//
// Plain values, main thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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

// The Opening Archive dialog shows for an archive open still running after this long, so quick
// opens never flash it.
inline constexpr std::chrono::milliseconds kArchiveProgressDelay{500};

// What the Opening Archive dialog shows of a running open.
struct ArchiveOpenProgress {
  std::string label;   // the archive's file name, or "archive"
  float fraction = 0;  // bytes read of the file's size, 0..1
  bool show = false;   // the open has run 0.5 s: the dialog is due
};

// An archive file shown as an item of a folder listing.
struct ArchiveCard {
  std::string name;      // its file name
  std::string label;     // "ZIP Archive", "7z Archive", "TAR.GZ Archive", ...
  std::string shortcut;  // the first chord of play_pause, which opens it; empty when unbound
  bool operator==(const ArchiveCard&) const = default;
};

// The sentence the user reads for an archive that could not be opened. An archive with nothing
// to show because its members were too large says how many were left out.
std::string archive_error_message(const rk::source::ArchiveError& error);

// The toast of an opened archive whose members, `count` of them, were left out for their size:
// "1 file over 1 GB left out", "4 files over 1 GB left out".
std::string left_out_for_size_toast(std::uint64_t count);

// The toast of an archive that opened although it is damaged or cut short: the members read
// before the damage are its items.
inline constexpr std::string_view kDamagedArchiveToast = "Archive damaged: some files left out";

}  // namespace rk::app
