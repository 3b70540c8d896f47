#include "rk-app-core/engine/archive_job.h"

#include <algorithm>

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

void RememberedPasswords::remember(std::string_view password) {
  if (password.empty()) return;
  std::erase_if(list_,
                [&](const rk::source::SecureString& kept) { return kept.view() == password; });
  list_.insert(list_.begin(), rk::source::SecureString(password));
  if (list_.size() > kRememberedPasswordLimit) list_.resize(kRememberedPasswordLimit);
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
