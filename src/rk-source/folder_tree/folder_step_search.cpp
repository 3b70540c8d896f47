/*
 * Finds the next or previous sibling worth opening, either on the calling thread or on a worker.
 * The spawned worker runs find_folder_step and sends the outcome with its starting path through
 * the channel. step_answer later compares that path with the current origin, so an answer for a
 * folder already left is dropped.
 */
#include "rk-source/folder_tree/folder_step_search.h"

#include "rk-platform/thread.h"
#include "rk-source/listing/folder_media.h"
#include "rk-source/path_rules.h"

namespace rk::source {

std::optional<ChildContainer> find_folder_step(const FolderStepJob& job) {
  // Taken before the directory is listed, so a slow listing uses up part of the allowed time.
  const Instant deadline = job.clock() + kFolderStepDeadline;
  const auto parent = nonempty_parent_of(job.start);
  if (!parent) return std::nullopt;
  const auto start_name = file_name_of(job.start);
  if (!start_name) return std::nullopt;
  const auto siblings = list_child_containers(*parent, job.include_archives);
  std::ptrdiff_t i = -1;
  for (std::size_t k = 0; k < siblings.size(); ++k) {
    if (file_name_of(siblings[k].path) == start_name) {
      i = static_cast<std::ptrdiff_t>(k);
      break;
    }
  }
  // The start is missing from the list when it is gone, hidden or a symbolic link, or is an
  // archive while archives are not included.
  if (i < 0) return std::nullopt;
  const auto count = static_cast<std::ptrdiff_t>(siblings.size());
  int skipped = 0;
  for (;;) {
    i += job.step;
    // Bounds and the skip count come before the flag and the clock; no wrap-around.
    if (i < 0 || i >= count || skipped >= kFolderStepMaxSkipped) return std::nullopt;
    if (job.cancel && job.cancel->load()) return std::nullopt;
    if (job.clock() > deadline) return std::nullopt;
    const ChildContainer& candidate = siblings[static_cast<std::size_t>(i)];
    if (candidate.kind == ChildContainer::Kind::Archive) return candidate;
    if (job.archives_only) {
      ++skipped;
      continue;
    }
    // folder_has_media needs a flag to refer to, so a job without one lends it this constant.
    static const std::atomic<bool> kNeverCancelled{false};
    const auto media =
        folder_has_media(candidate.path, job.include_archives,
                         job.cancel ? *job.cancel : kNeverCancelled, deadline, job.clock);
    if (media == FolderMedia::Found) return candidate;
    // Stopped leaves it unknown whether the folder has media, so the search ends instead of
    // skipping it.
    if (media == FolderMedia::Stopped) return std::nullopt;
    ++skipped;
  }
}

void folder_step_scan(FolderStepJob job) {
  StepResult result{job.start, find_folder_step(job)};
  job.sender.send(std::move(result));
}

FolderJob spawn_folder_step_scan(std::filesystem::path start, int step, bool include_archives,
                                 bool archives_only, Clock clock) {
  auto [sender, receiver] = rk::platform::Channel<FolderJobMessage>::unbounded();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The flag is copied into the worker's job and moved into the returned one, so both sides share
  // it and it outlives whichever ends first. The thread can be detached because its job owns
  // everything else it uses.
  FolderStepJob job{std::move(sender), std::move(start), step,
                    include_archives,  archives_only,    cancel,
                    std::move(clock)};
  rk::platform::spawn_thread({.name = "rk-folder-step"}, [job = std::move(job)]() mutable {
    folder_step_scan(std::move(job));
  }).detach();
  return FolderJob{std::move(receiver), std::nullopt, std::move(cancel)};
}

StepAnswer step_answer(const StepResult& result, const std::filesystem::path& origin) {
  // The default answer is Drop.
  if (!same_path(result.start, origin)) return {};
  if (!result.outcome) return {StepAnswer::Kind::NoMoreFolders, {}};
  if (result.outcome->kind == ChildContainer::Kind::Archive) {
    return {StepAnswer::Kind::OpenArchive, result.outcome->path};
  }
  return {StepAnswer::Kind::OpenFolder, result.outcome->path};
}

std::optional<std::string> archive_child_name(std::string_view folder, std::string_view prefix) {
  std::string_view rest = folder;
  if (!prefix.empty()) {
    // The character after the prefix must be '/': "ab/c" starts with "a" but has 'b' there, so it
    // is not below it. The size test comes first and refuses "a" and "a/", which leave no
    // component.
    if (folder.size() <= prefix.size() + 1 || !folder.starts_with(prefix) ||
        folder[prefix.size()] != '/') {
      return std::nullopt;
    }
    rest = folder.substr(prefix.size() + 1);
  }
  if (rest.empty()) return std::nullopt;
  return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace rk::source
