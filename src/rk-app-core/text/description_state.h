#pragma once
// The core's AI description state: the per-item cache of descriptions and failures, the one
// running description job, the rule that refuses a request without a usable backend, and the
// hand-over of a request to its worker thread.
//
//   state.start(item, settings, source, rotation, [&] { return prompt_for(item); });
//   if (auto arrival = state.poll()) ...   // every tick: stored under arrival->item
//   DescriptionView view = state.view(current_item);
//
// Threads: DescriptionState lives on the main thread (inside AppCore) and is touched only there.
// Each job runs on its own "rk-describe" thread that owns its DescribeRequest and talks back only
// through its one-message channel; an abandoned job runs to its end (up to the client's
// time-out) and its send fails quietly. A job the user stops waiting for (stop_waiting) is cut
// short: its request is abandoned on the wire, its socket closed within moments. No job outlives
// the state: stop_jobs (at quit) cuts the running requests short, and the state's end joins them
// (../../rk-platform/job_threads.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "rk-app-core/settings/settings.h"
#include "rk-app-core/text/copy_outcome.h"
#include "rk-app-core/text/describe_job.h"
#include "rk-app-core/text/endpoint_client.h"
#include "rk-app-core/text/item_job_slot.h"
#include "rk-platform/job_threads.h"

namespace rk::app {

struct DescriptionEntry {
  enum class Kind : std::uint8_t { Text, Failed };
  Kind kind = Kind::Text;
  std::string text;  // Text: the description; Failed: the user text of the failure
  bool operator==(const DescriptionEntry&) const = default;
};

// What the Describe page says of a request the user stopped waiting for.
inline constexpr std::string_view kStoppedWaitingText = "Stopped waiting for the endpoint.";

// The most bytes of a description the Describe page shows: a reply of max_tokens 4096 (the
// setting's top) is about 16 KB, so only a reply no model writes is cut. The copy command
// copies the whole text.
inline constexpr std::size_t kShownDescriptionBytes = 32 * 1024;

// What the Describe page shows for the current item. A cached entry wins over a job.
struct DescriptionView {
  enum class Kind : std::uint8_t { None, Idle, Describing, Text, Failed };
  Kind kind = Kind::None;
  std::string text;              // Text and Failed: the entry's first kShownDescriptionBytes
  std::size_t hidden_bytes = 0;  // what follows the shown text (cut at a character boundary)
  bool operator==(const DescriptionView&) const = default;
};

// The page's view of a stored entry: Text or Failed with the entry's first
// kShownDescriptionBytes (cut between characters) and the count of bytes that follow.
DescriptionView description_view(const DescriptionEntry& entry);

// A reply that poll stored, with the copy the copy command left waiting for it.
struct DescriptionArrival {
  std::uint64_t item = 0;
  std::optional<CopyOutcome> copy;
};

// The client for the settings: the trimmed endpoint, the model as stored and the reply length;
// none when no request can be made (the Apple on-device backend, or an endpoint of only white
// space).
std::optional<EndpointClient> describe_client_for(const Settings& settings);

class DescriptionState {
 public:
  const DescriptionEntry* entry(std::uint64_t item) const;
  std::size_t cached_count() const { return descriptions_.size(); }
  std::uint64_t generation() const { return describe_generation_; }

  // None without a current item; else the entry, Describing while the job is for the item, or
  // Idle.
  DescriptionView view(std::optional<std::uint64_t> current) const;

  bool has_job() const { return description_job_.has_job(); }
  bool job_for(std::uint64_t item) const { return description_job_.job_for(item); }

  // Starts a description of the item unless it has an entry or its job runs already. Without a
  // usable backend the item gets the Failed entry of NoBackend and nothing is sent. The prompt
  // is made only when a request goes out. A job for another item is abandoned. When the system
  // refuses a thread, the item gets a Failed entry with the system's text.
  void start(std::uint64_t item, const Settings& settings, rk::source::SourceHandle source,
             std::uint8_t rotation, const std::function<std::string()>& make_prompt);

  // The copy command on the current item: a Text entry is copied ("Copied description").
  // Otherwise a Failed entry goes and a description is started; while its job runs the toast is
  // "Describing…" and the reply is copied when it comes; a refused request toasts its failure.
  CopyOutcome copy_description(std::uint64_t item, const Settings& settings,
                               rk::source::SourceHandle source, std::uint8_t rotation,
                               const std::function<std::string()>& make_prompt);

  // A question about the item, trimmed: nothing happens for an empty one (false). Otherwise the
  // item's entry goes, its running job is abandoned and the question alone is sent, without the
  // file's metadata.
  bool ask(std::uint64_t item, std::string_view question, const Settings& settings,
           rk::source::SourceHandle source, std::uint8_t rotation);

  // Takes the job's reply without waiting. A reply of the current generation is stored as Text
  // or Failed (replacing the item's entry) and reported, with the copy when one waits: a Text
  // copied, a failure toasted. A stale reply is dropped; a job that ended without replying
  // leaves no trace.
  std::optional<DescriptionArrival> poll();

  // The item list was replaced: every entry goes, the job is abandoned, the generation
  // advances.
  void clear();
  // The item was turned or asked about: its entry goes, and its job, when running, is abandoned.
  void forget(std::uint64_t item);
  // A Failed entry of the item goes (before describing it again).
  void remove_failed(std::uint64_t item);
  // The item's running job, when there is one, is stopped: its request is cut short, its reply
  // never taken, and the item gets the Failed entry kStoppedWaitingText, which a later describe
  // replaces with a fresh request. False when no job ran for the item.
  bool stop_waiting(std::uint64_t item);
  // Above 5120 entries, only the 4096 nearest the displayed item stay.
  void prune(std::uint64_t displayed);

  // The quit: every job's request is cut short and its reply dropped; nothing waits.
  void stop_jobs() { workers_.stop(); }

 private:
  std::unordered_map<std::uint64_t, DescriptionEntry> descriptions_;
  ItemJobSlot<DescribeResult> description_job_;
  rk::platform::JobStop job_stop_;  // the awaited job's own stop
  std::uint64_t describe_generation_ = 0;
  rk::platform::JobThreads workers_;  // last: joined before the rest goes
};

}  // namespace rk::app
