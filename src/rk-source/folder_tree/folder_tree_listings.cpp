/*
 * Lists folders on detached threads and collects the results by polling a channel. The key set is
 * the gate: start adds a folder's key and take_arrived removes it, so a finished listing still
 * counts as in flight until it is taken.
 */
#include "rk-source/folder_tree/folder_tree_listings.h"

#include "rk-platform/thread.h"
#include "rk-source/path_rules.h"

namespace rk::source {

namespace {

auto new_channel() { return rk::platform::Channel<ChildListing>::unbounded(); }

}  // namespace

FolderTreeListings::FolderTreeListings() {
  auto [sender, receiver] = new_channel();
  sender_ = std::move(sender);
  receiver_ = std::move(receiver);
}

bool FolderTreeListings::is_listing(const std::filesystem::path& folder) const {
  return listing_.contains(path_key(folder));
}

void FolderTreeListings::start(const std::filesystem::path& folder, bool include_archives) {
  // A folder already in the set starts no second thread, even when include_archives differs from
  // the first call.
  if (!listing_.insert(path_key(folder)).second) return;
  rk::platform::spawn_thread({.name = "rk-tree-list"},
                             [sender = sender_, folder, include_archives]() mutable {
                               auto children = list_child_containers(folder, include_archives);
                               sender.send(ChildListing{folder, std::move(children)});
                             })
      .detach();
}

std::vector<ChildListing> FolderTreeListings::take_arrived() {
  std::vector<ChildListing> arrived;
  while (auto listing = receiver_.try_recv()) {
    listing_.erase(path_key(listing->folder));
    arrived.push_back(std::move(*listing));
  }
  return arrived;
}

void FolderTreeListings::abandon() {
  // Workers still running hold copies of the old sender, so their results cannot reach the new
  // receiver.
  auto [sender, receiver] = new_channel();
  sender_ = std::move(sender);
  receiver_ = std::move(receiver);
  listing_.clear();
}

}  // namespace rk::source
