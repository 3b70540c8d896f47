/*
 * Reads a whole item and turns its EXIF fields into detail rows, on a thread of its own; the
 * caller gets a pending probe at once, and the result arrives later through its channel.
 */
#include "rk-app-core/commands/image_details.h"

#include "rk-decode/exif_fields.h"
#include "rk-platform/thread.h"

namespace rk::app {

MediaDetails read_image_details(const rk::source::ItemSource& source, std::uint64_t item) {
  MediaDetails details;
  auto bytes = source.read_shared(item);
  if (!bytes) {
    // A failed read still yields a result, without rows, so the receiver gets an answer either
    // way.
    details.probe_state = ProbeState::Unreadable;
    return details;
  }
  for (auto& [tag, value] : rk::decode::exif_fields(**bytes)) {
    details.rows.push_back(InfoPair{std::move(tag), std::move(value)});
  }
  details.file_size = (*bytes)->size();
  return details;
}

PendingProbe spawn_image_details(rk::source::SourceHandle source, std::uint64_t item,
                                 std::uint64_t deck, std::string name) {
  auto [sender, receiver] = rk::platform::Channel<MediaDetails>::unbounded();
  // The detached thread may outlive this call, so it captures its own handle and sender by move.
  rk::platform::spawn_thread({"rk-image-details"}, [source = std::move(source), item,
                                                    sender = std::move(sender)]() mutable {
    sender.send(read_image_details(*source, item));
  }).detach();
  return PendingProbe{std::move(receiver), std::move(name), deck, item, false};
}

}  // namespace rk::app
