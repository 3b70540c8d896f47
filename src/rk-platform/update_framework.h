#pragma once
// The installer and update framework: checks a release feed, downloads a newer release and has
// it installed when the viewer exits.
//
//   auto manager = open_update_manager(feed);   // fails when the viewer was not installed by it
//   if (manager) { auto found = (*manager)->check(); ... }
//
// The Linux build has no such framework: the viewer is installed and updated by the system's
// package manager (or run from its build), so open_update_manager always answers
// kUpdateFrameworkNotInstalled. The update check then ends silently, as it does on any system
// where the viewer was not installed by the framework, and no update is ever downloaded or
// applied. A feed address that is not https is refused before anything else.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rk::platform {

inline constexpr std::string_view kUpdateFrameworkNotInstalled = "update framework: not installed";
inline constexpr std::string_view kUpdateFeedNotHttps =
    "update framework: the feed address is not an https address";

// A release the framework found; the viewer hands it back without looking inside.
struct AvailableUpdate {
  std::string version;
};

class UpdateManager {
 public:
  virtual ~UpdateManager() = default;
  // A newer release, none when there is nothing newer, or an error text.
  virtual std::expected<std::optional<AvailableUpdate>, std::string> check() = 0;
  virtual std::expected<void, std::string> download(const AvailableUpdate& update) = 0;
  // Starts the framework's updater, which waits for this process to end and then installs.
  virtual std::expected<void, std::string> apply_on_exit(const AvailableUpdate& update) = 0;
};

std::expected<std::unique_ptr<UpdateManager>, std::string> open_update_manager(
    std::string_view feed_address);

}  // namespace rk::platform
