#pragma once
// The folder tree's child listings in flight: each folder shown expanded but not listed yet is
// read on a short-lived thread of its own (list_child_containers), which sends the folder and its
// children back over one channel. The set of folders being listed keeps a folder from being
// listed twice at once; abandoning replaces the channel, so listings of a replaced tree arrive
// nowhere and are dropped.
//
//   if (!listings.is_listing(folder)) listings.start(folder, show_archives);
//   for (auto& listing : listings.take_arrived()) tree.set_children(listing.folder, ...);
//
// Main thread only (the engine's tick); the workers share nothing with it but their sender.

#include <filesystem>
#include <unordered_set>
#include <vector>

#include "rk-platform/channel.h"
#include "rk-source/folder_tree/child_containers.h"
#include "rk-source/folder_tree/folder_tree_state.h"

namespace rk::source {

struct ChildListing {
  std::filesystem::path folder;
  std::vector<ChildContainer> children;
};

class FolderTreeListings {
 public:
  FolderTreeListings();

  bool is_listing(const std::filesystem::path& folder) const;
  bool empty() const { return listing_.empty(); }
  std::size_t size() const { return listing_.size(); }

  // Records the folder as being listed and lists it on a new thread.
  void start(const std::filesystem::path& folder, bool include_archives);
  // The listings that have arrived, each removed from the set; never waits.
  std::vector<ChildListing> take_arrived();
  // Forgets every listing in flight: a new channel and an empty set.
  void abandon();

 private:
  rk::platform::Sender<ChildListing> sender_;
  rk::platform::Receiver<ChildListing> receiver_;
  std::unordered_set<std::filesystem::path, PathKeyHash> listing_;  // keyed by path_key
};

}  // namespace rk::source
