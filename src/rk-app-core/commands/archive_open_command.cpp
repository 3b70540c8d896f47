// Opening an archive: the open runs on a worker of its own while the window stays responsive,
// first without a password and then with the passwords that worked earlier in this run (or with
// the one the user typed); its one answer is applied by the shell's poll. Every password copy
// is a SecureString, wiped when released.
//
// What stands here is the open and its outcome. The progress card, the in-place open of small
// zips and the Opening Archive dialog's timing join it with the archive open command itself.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-archive/archive_open.h"
#include "rk-source/archive_kind.h"

namespace rk::app {

namespace {

using rk::source::ArchiveError;
using rk::source::ArchiveErrorKind;
using rk::source::SecureString;

// A size in decimal units: "3.5 GB" from 0.1 GB on, "80 MB" below.
std::string size_text(std::uint64_t bytes) {
  const double gb = static_cast<double>(bytes) / 1e9;
  if (gb >= 0.1) return fmt::format("{:.1f} GB", gb);
  return fmt::format("{:.0f} MB", static_cast<double>(bytes) / 1e6);
}

}  // namespace

std::string archive_error_message(const ArchiveError& error) {
  switch (error.kind) {
    case ArchiveErrorKind::TooLarge:
      return fmt::format(
          "You have insufficient memory to open this archive. It needs at least {}, but only {} "
          "is available.",
          size_text(error.needed), size_text(error.budget));
    case ArchiveErrorKind::OutOfMemory:
      return "Ran out of memory while loading this archive.";
    case ArchiveErrorKind::Corrupt:
      return "This archive cannot be opened. It may be damaged or use unsupported compression.";
    case ArchiveErrorKind::PasswordRequired:
      return "This archive is password protected.";
    case ArchiveErrorKind::Empty:
      return "This archive has no images to show.";
    case ArchiveErrorKind::Unsupported:
      return error.text;
    case ArchiveErrorKind::Io:
      return fmt::format("This archive could not be opened. {}", error.text);
    case ArchiveErrorKind::Cancelled:
      return "Archive open cancelled.";
  }
  return "This archive cannot be opened.";
}

ArchiveOpenOutcome AppCore::start_archive_open(std::filesystem::path archive, std::uint8_t flag,
                                               std::optional<SecureString> password) {
  // The open in progress, a listing or another archive, gives way.
  auto& busy = listing_job.busy();
  if (busy.started && busy.kind == rk::source::BusyKind::Scan) listing_job.cancel();
  cancel_archive_open();
  busy.restart(frame_time, rk::source::BusyKind::ArchiveOpen);

  const auto kind =
      rk::source::archive_kind_for_path(archive).value_or(rk::source::ArchiveKind::Zip);
  std::vector<SecureString> remembered;
  if (!password) remembered = remembered_passwords.copy();
  archive_job = spawn_archive_open(std::move(archive), kind, std::move(password),
                                   std::move(remembered), busy.generation);
  archive_job->flag = flag;
  return archive_outcome::Pending{};
}

ArchiveOpenOutcome AppCore::poll_archive_open() {
  if (!archive_job) return archive_outcome::Pending{};
  auto received = archive_job->replies.try_recv();
  if (!received) {
    if (received.error() == rk::platform::RecvError::Empty) return archive_outcome::Pending{};
    // The worker ended without an answer.
    cancel_archive_open();
    return archive_outcome::Cancelled{};
  }
  if (received->request != archive_job->request) return archive_outcome::Pending{};

  ArchiveOpenJob job = std::move(*archive_job);
  archive_job.reset();
  auto& busy = listing_job.busy();
  if (busy.is_current(job.request)) busy.started.reset();
  ArchiveOpenReply reply = std::move(*received);

  const bool opened = reply.outcome.has_value();
  if (opened || reply.outcome.error().kind == ArchiveErrorKind::Empty) {
    if (job.typed_password) {
      remembered_passwords.remember(job.typed_password->view());
    } else if (reply.password_used) {
      remembered_passwords.remember(reply.password_used->view());
    }
  }
  if (opened) {
    if (!reply.outcome->source || reply.outcome->source->is_empty()) {
      return archive_outcome::Failed{ArchiveError::of(ArchiveErrorKind::Empty)};
    }
    handle_event(event::ArchiveOpened{std::move(*reply.outcome)});
    return archive_outcome::Opened{};
  }
  const ArchiveError error = reply.outcome.error();
  switch (error.kind) {
    case ArchiveErrorKind::PasswordRequired:
      return archive_outcome::NeedsPassword{job.archive, job.flag, job.typed_password.has_value()};
    case ArchiveErrorKind::Cancelled:
      return archive_outcome::Cancelled{};
    default:
      return archive_outcome::Failed{error};
  }
}

}  // namespace rk::app
