#pragma once
// The next / previous folder search: walks the siblings of the starting folder (or archive file)
// in name order, in the direction of the step, and reports the first one worth opening: a folder
// with a media file somewhere below it, or an archive file (accepted without looking inside).
// Bounded by a 3-second deadline and 64 skipped candidates; never wraps around; cancellable.
//
// Threads: the search runs on its own worker ("rk-folder-step"); it shares only the cancel flag
// (read between candidates and inside folder_has_media) and its channel.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rk-source/clock.h"
#include "rk-source/folder_tree/folder_job.h"

namespace rk::source {

inline constexpr std::chrono::seconds kFolderStepDeadline{3};
inline constexpr int kFolderStepMaxSkipped = 64;
inline constexpr std::string_view kNoMoreFoldersWithImages = "No more folders with images";

struct FolderStepJob {
  rk::platform::Sender<FolderJobMessage> sender;
  std::filesystem::path start;
  int step = 1;                   // +1 next, -1 previous
  bool include_archives = false;  // archive files count as siblings
  bool archives_only = false;     // folders are passed over without looking inside
  CancelFlag cancel;
  Clock clock = real_clock();
};

// The search itself, on the calling thread: the outcome it sends.
std::optional<ChildContainer> find_folder_step(const FolderStepJob& job);

// The worker body: sends one StepResult (a failed send is ignored).
void folder_step_scan(FolderStepJob job);

// Starts the search on a new worker; the returned job (no key) goes into the core's slot.
FolderJob spawn_folder_step_scan(std::filesystem::path start, int step, bool include_archives,
                                 bool archives_only, Clock clock = real_clock());

// What the core does with a search's answer, given its origin (the current item's folder, or
// the opened folder without an on-disk item).
struct StepAnswer {
  enum class Kind : std::uint8_t { OpenFolder, OpenArchive, NoMoreFolders, Drop };
  Kind kind = Kind::Drop;
  std::filesystem::path path;  // OpenFolder, OpenArchive
};
StepAnswer step_answer(const StepResult& result, const std::filesystem::path& origin);

// The first component of an archive folder below prefix: "a/b/c" below "a" is "b". None when
// folder does not lie strictly below prefix.
std::optional<std::string> archive_child_name(std::string_view folder, std::string_view prefix);

}  // namespace rk::source
