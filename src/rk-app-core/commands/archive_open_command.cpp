// Opening an archive: a zip with no password to try is opened at once (reading its central
// directory is quick); every other open runs on a worker of its own while the window stays
// responsive, first without a password and then with the passwords that worked earlier in this
// run, or with the one the user typed. A typed password always goes to the worker: checking it
// can inflate a whole member. The worker's one answer is applied by the shell's poll. Every
// password copy is a SecureString, wiped when released.
//
// Also the Opening Archive dialog's progress, the user's text of every ArchiveError and the card
// of an archive file shown as an item.

#include <fmt/format.h>

#include "rk-app-core/commands/keyboard_help.h"
#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/item_images.h"
#include "rk-app-core/engine/start_item.h"
#include "rk-archive/archive_open.h"
#include "rk-source/archive_kind.h"
#include "rk-source/folder_tree/folder_tree_rows.h"
#include "rk-source/unicode_text.h"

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

// "1 file over 1 GB", "4 files over 1 GB": members too large for a source to read in one piece.
std::string too_large_files(std::uint64_t count) {
  return fmt::format("{} {} over 1 GB", count, count == 1 ? "file" : "files");
}

}  // namespace

std::string left_out_for_size_toast(std::uint64_t count) {
  return too_large_files(count) + " left out";
}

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
      if (error.left_out_for_size == 0) return "This archive has no images to show.";
      return fmt::format("This archive has no images to show. {} {} left out.",
                         too_large_files(error.left_out_for_size),
                         error.left_out_for_size == 1 ? "was" : "were");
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
  // Opening another archive forgets the launch's; the launch's own, opened again with a
  // password, is still the launch's.
  if (launch_archive && *launch_archive != archive) launch_archive.reset();

  // The file's own bytes choose the reader where its name lies about its kind.
  const auto kind =
      rk::source::archive_kind_of_file(archive).value_or(rk::source::ArchiveKind::Zip);
  std::vector<SecureString> remembered;
  if (!password) remembered = remembered_passwords.copy();

  if (kind == rk::source::ArchiveKind::Zip && !password && remembered.empty()) {
    rk::source::ArchiveProgress progress;
    auto result = rk::archive::open_archive(archive, kind, std::nullopt, progress);
    busy.started.reset();
    return apply_archive_open_result(std::move(result), std::nullopt, std::nullopt, archive, flag);
  }
  archive_job = spawn_archive_open(std::move(archive), kind, std::move(password),
                                   std::move(remembered), busy.generation);
  archive_job->flag = flag;
  return archive_outcome::Pending{};
}

ArchiveOpenOutcome AppCore::poll_archive_open() {
  if (!archive_job) return archive_outcome::Pending{};
  auto received = archive_job->replies.try_recv();
  auto& busy = listing_job.busy();
  if (!busy.is_current(archive_job->request) || busy.kind != rk::source::BusyKind::ArchiveOpen) {
    // Another open took over: this one's answer is never applied.
    archive_job.reset();
    return archive_outcome::Cancelled{};
  }
  if (!received) {
    if (received.error() == rk::platform::RecvError::Empty) return archive_outcome::Pending{};
    // The worker ended without an answer.
    cancel_archive_open();
    return archive_outcome::Cancelled{};
  }
  if (received->request != archive_job->request) return archive_outcome::Pending{};

  ArchiveOpenJob job = std::move(*archive_job);
  archive_job.reset();
  busy.started.reset();
  ArchiveOpenReply reply = std::move(*received);
  return apply_archive_open_result(std::move(reply.outcome), std::move(reply.password_used),
                                   std::move(job.typed_password), job.archive, job.flag);
}

ArchiveOpenOutcome AppCore::apply_archive_open_result(
    std::expected<rk::source::OpenedSource, ArchiveError> result,
    std::optional<SecureString> password_used, std::optional<SecureString> typed,
    const std::filesystem::path& archive, std::uint8_t flag) {
  const bool opened = result.has_value();
  // The launch's archive takes the launch's start item; only a password asked for keeps it
  // waiting for its answer.
  const bool launch = launch_archive && *launch_archive == archive;
  if (opened || result.error().kind != ArchiveErrorKind::PasswordRequired) launch_archive.reset();
  if (opened || result.error().kind == ArchiveErrorKind::Empty) {
    if (typed) {
      remembered_passwords.remember(typed->view());
    } else if (password_used) {
      remembered_passwords.remember(password_used->view());
    }
  }
  if (opened) {
    password_archive.reset();
    if (!result->source || result->source->is_empty()) {
      return archive_outcome::Failed{ArchiveError::empty(result->left_out_for_size)};
    }
    if (launch) {
      result->start_index =
          resolve_start_index(overrides, *result->source).value_or(result->start_index);
    }
    const std::uint64_t left_out = result->left_out_for_size;
    const std::optional<std::string> damage = result->damage;
    handle_event(event::ArchiveOpened{std::move(*result)});
    // Once per open, over its first picture: what could not be shown and why, the damage first.
    if (damage) {
      diag() << fmt::format("archive damaged: {}: {}\n", rk::source::lossy_path_text(archive),
                            *damage);
      show_toast(std::string(kDamagedArchiveToast), ToastIcon::None);
    } else if (left_out > 0) {
      show_toast(left_out_for_size_toast(left_out), ToastIcon::None);
    }
    return archive_outcome::Opened{};
  }
  const ArchiveError error = result.error();
  if (error.kind == ArchiveErrorKind::PasswordRequired) {
    password_archive = PasswordArchive{archive, flag};
    return archive_outcome::NeedsPassword{archive, flag, typed.has_value()};
  }
  password_archive.reset();
  if (error.kind == ArchiveErrorKind::Cancelled) return archive_outcome::Cancelled{};
  return archive_outcome::Failed{error};
}

std::optional<ArchiveOpenProgress> AppCore::archive_open_progress() const {
  if (!archive_job) return std::nullopt;
  const std::uint64_t read = archive_job->progress->bytes_read.load();
  const std::uint64_t total = archive_job->progress->total.load();
  const float fraction =
      total == 0 ? 0.0f : static_cast<float>(std::min(1.0, double(read) / double(total)));
  const auto& busy = listing_job.busy();
  const bool show = busy.started && frame_time - *busy.started >= kArchiveProgressDelay;
  return ArchiveOpenProgress{rk::source::archive_label(archive_job->archive), fraction, show};
}

std::optional<ArchiveCard> AppCore::archive_open_hint() const {
  if (!displayed || !is_shown(*displayed) || !source) return std::nullopt;
  const auto path = source->item_path(*displayed);
  const auto kind = path ? rk::source::archive_kind_for_path(*path) : std::nullopt;
  if (!kind) return std::nullopt;
  std::string name = path->has_filename() ? rk::source::lossy_path_text(path->filename())
                                          : std::string(item_name(*displayed));
  return ArchiveCard{std::move(name), fmt::format("{} Archive", archive_label(*kind)),
                     shortcut_text(keymap, Action::PlayPause)};
}

bool AppCore::open_current_archive() {
  if (!archive_open_hint()) return false;
  open_launch_target(rk::source::OpenPlan{
      rk::source::OpenMode::Archive, false, {*source->item_path(*displayed)}, std::nullopt});
  return true;
}

}  // namespace rk::app
