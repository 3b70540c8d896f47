/*
 * Keeps one entry per item, a description or a failure text, and one slot for the job whose reply
 * is awaited. start either refuses with a Failed entry or spawns a worker that owns its request;
 * poll later takes the reply from the slot and stores it, and view looks at the entry before the
 * job. copy_description and ask build on start and first remove the entry that would make it
 * return at once.
 */
#include "rk-app-core/text/description_state.h"

#include "rk-app-core/text/item_cache_prune.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

// A Text entry goes to the clipboard; a Failed one is only toasted.
CopyOutcome copied(const DescriptionEntry& entry) {
  if (entry.kind == DescriptionEntry::Kind::Failed) return {std::nullopt, entry.text};
  return {entry.text, "Copied description"};
}

}  // namespace

DescriptionView description_view(const DescriptionEntry& entry) {
  // Of 40000 ASCII bytes, 32768 are shown and 7232 reported as hidden.
  const std::string_view shown = rk::platform::utf8_head(entry.text, kShownDescriptionBytes);
  return {entry.kind == DescriptionEntry::Kind::Text ? DescriptionView::Kind::Text
                                                     : DescriptionView::Kind::Failed,
          std::string(shown), entry.text.size() - shown.size()};
}

std::optional<EndpointClient> describe_client_for(const Settings& settings) {
  const std::string_view endpoint = rk::platform::trim_white_space(settings.describe_endpoint);
  if (settings.describe_backend == DescribeBackend::AppleOnDevice || endpoint.empty()) {
    return std::nullopt;
  }
  return EndpointClient(std::string(endpoint), settings.describe_model,
                        settings.describe_max_tokens);
}

const DescriptionEntry* DescriptionState::entry(std::uint64_t item) const {
  const auto it = descriptions_.find(item);
  // The pointer holds until the entry is erased; adding other items doesn't move it.
  return it == descriptions_.end() ? nullptr : &it->second;
}

DescriptionView DescriptionState::view(std::optional<std::uint64_t> current) const {
  if (!current) return {};
  if (const DescriptionEntry* cached = entry(*current)) return description_view(*cached);
  return {job_for(*current) ? DescriptionView::Kind::Describing : DescriptionView::Kind::Idle, {}};
}

void DescriptionState::start(std::uint64_t item, const Settings& settings,
                             rk::source::SourceHandle source, std::uint8_t rotation,
                             const std::function<std::string()>& make_prompt) {
  // A Failed entry counts too, so a retry has to remove it first.
  if (descriptions_.contains(item) || job_for(item)) return;
  // A refusal here returns before the slot is touched, so a job for another item stays awaited.
  std::optional<EndpointClient> client = describe_client_for(settings);
  if (!client) {
    descriptions_[item] = {DescriptionEntry::Kind::Failed,
                           describe_error_message(DescribeError::no_backend())};
    return;
  }
  auto [sender, receiver] = rk::platform::Channel<DescribeResult>::unbounded();
  DescribeRequest request{std::move(sender),
                          make_prompt(),
                          std::move(source),
                          std::make_unique<EndpointClient>(std::move(*client)),
                          item,
                          rotation};
  // The thread body must be copyable; the request it owns is not.
  auto owned = std::make_shared<DescribeRequest>(std::move(request));
  auto started = workers_.spawn({.name = "rk-describe"}, [owned](const std::atomic<bool>& stop) {
    describe_thread(std::move(*owned), stop);
  });
  description_job_.drop();  // a job for another item is abandoned either way
  if (!started) {
    descriptions_[item] = {DescriptionEntry::Kind::Failed,
                           describe_error_message(DescribeError::other(started.error().text()))};
    return;
  }
  // Stored with the generation and the item, so that poll can tell whether the reply still belongs
  // to the present list.
  description_job_.await(std::move(receiver), describe_generation_, item);
  // Replaced with every awaited job, so stop_waiting reaches this job and not one abandoned
  // earlier.
  job_stop_ = *started;
}

CopyOutcome DescriptionState::copy_description(std::uint64_t item, const Settings& settings,
                                               rk::source::SourceHandle source,
                                               std::uint8_t rotation,
                                               const std::function<std::string()>& make_prompt) {
  if (const DescriptionEntry* cached = entry(item);
      cached && cached->kind == DescriptionEntry::Kind::Text) {
    return copied(*cached);
  }
  remove_failed(item);
  start(item, settings, std::move(source), rotation, make_prompt);
  // True for a job just started as well as for one that was already running, in which case start
  // did nothing.
  if (job_for(item)) {
    description_job_.set_copy_when_done();
    return {std::nullopt, "Describing\u2026"};
  }
  const DescriptionEntry* refused = entry(item);  // NoBackend, or no thread
  return {std::nullopt, refused ? refused->text : std::string()};
}

bool DescriptionState::ask(std::uint64_t item, std::string_view question, const Settings& settings,
                           rk::source::SourceHandle source, std::uint8_t rotation) {
  const std::string trimmed(rk::platform::trim_white_space(question));
  if (trimmed.empty()) return false;
  // Without this, a cached description or a running job for the item would make start ignore the
  // question.
  forget(item);
  start(item, settings, std::move(source), rotation, [&] { return trimmed; });
  return true;
}

std::optional<DescriptionArrival> DescriptionState::poll() {
  auto arrived = description_job_.take(describe_generation_);
  if (!arrived) return std::nullopt;
  // A reference into the map: the reply is moved into the entry, so the copy below has to be made
  // from there.
  DescriptionEntry& stored = descriptions_[arrived->item];
  if (arrived->reply) {
    stored = {DescriptionEntry::Kind::Text, std::move(*arrived->reply)};
  } else {
    stored = {DescriptionEntry::Kind::Failed, describe_error_message(arrived->reply.error())};
  }
  DescriptionArrival arrival{arrived->item, std::nullopt};
  if (arrived->copy_when_done) arrival.copy = copied(stored);
  return arrival;
}

void DescriptionState::clear() {
  descriptions_.clear();
  description_job_.drop();
  // A reply awaited under the old number no longer matches in poll, where the same item number may
  // now mean another picture.
  ++describe_generation_;
}

void DescriptionState::forget(std::uint64_t item) {
  descriptions_.erase(item);
  if (job_for(item)) description_job_.drop();
}

void DescriptionState::remove_failed(std::uint64_t item) {
  const auto it = descriptions_.find(item);
  if (it != descriptions_.end() && it->second.kind == DescriptionEntry::Kind::Failed) {
    descriptions_.erase(it);
  }
}

bool DescriptionState::stop_waiting(std::uint64_t item) {
  if (!job_for(item)) return false;
  // The stop cuts the request short, and the drop keeps a reply that was already sent from
  // replacing the text stored next.
  job_stop_.raise();
  description_job_.drop();
  descriptions_[item] = {DescriptionEntry::Kind::Failed, std::string(kStoppedWaitingText)};
  return true;
}

void DescriptionState::prune(std::uint64_t displayed) {
  prune_item_cache(descriptions_, displayed);
}

}  // namespace rk::app
