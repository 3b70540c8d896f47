#include "rk-app-core/engine/archive_job.h"

#include <algorithm>

#include "rk-app-core/engine/app_core.h"
#include "rk-archive/archive_open.h"
#include "rk-platform/thread.h"

namespace rk::app {

void RememberedPasswords::remember(std::string_view password) {
  if (password.empty()) return;
  std::erase_if(list_,
                [&](const rk::source::SecureString& kept) { return kept.view() == password; });
  list_.insert(list_.begin(), rk::source::SecureString(password));
  if (list_.size() > kRememberedPasswordLimit) list_.resize(kRememberedPasswordLimit);
}

void archive_open_thread(ArchiveOpenRequest job) {
  ArchiveOpenReply reply;
  reply.request = job.request;
  if (job.typed_password) {
    // The open consumes its own copy; the job's copy is wiped when the job is released.
    reply.outcome = rk::archive::open_archive(
        job.archive, job.kind, rk::source::SecureString(*job.typed_password), *job.progress);
  } else {
    auto tried = rk::archive::open_archive_with_passwords(job.archive, job.kind, job.remembered,
                                                          *job.progress);
    reply.outcome = std::move(tried.outcome);
    reply.password_used = std::move(tried.password);
  }
  job.typed_password.reset();
  job.reply.send(std::move(reply));  // a core that moved on has dropped the receiver
}

ArchiveOpenJob spawn_archive_open(std::filesystem::path archive, rk::source::ArchiveKind kind,
                                  std::optional<rk::source::SecureString> typed_password,
                                  std::vector<rk::source::SecureString> remembered,
                                  std::uint64_t request) {
  auto [sender, receiver] = rk::platform::Channel<ArchiveOpenReply>::unbounded();
  auto progress = std::make_shared<rk::source::ArchiveProgress>();
  ArchiveOpenJob job{std::move(receiver), progress, archive, typed_password, request};
  auto worker = std::make_shared<ArchiveOpenRequest>(
      ArchiveOpenRequest{std::move(sender), std::move(archive), kind, std::move(typed_password),
                         std::move(remembered), std::move(progress), request});
  rk::platform::spawn_thread({.name = "rk-archive-open"}, [worker] {
    archive_open_thread(std::move(*worker));
  }).detach();
  return job;
}

void AppCore::cancel_archive_open() {
  if (auto job = std::exchange(archive_job, std::nullopt)) {
    job->progress->cancelled.store(true);
    // The typed password never proved itself: a cancelled open, however far it read, is no
    // evidence that it is right, so it is not remembered. Dropping the job wipes it.
  }
  auto& busy = listing_job.busy();
  if (busy.started && busy.kind == rk::source::BusyKind::ArchiveOpen) busy.started.reset();
}

}  // namespace rk::app
