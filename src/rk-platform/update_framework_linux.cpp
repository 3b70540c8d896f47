#include "update_framework.h"
#include "utf8_text.h"

namespace rk::platform {

std::expected<std::unique_ptr<UpdateManager>, std::string> open_update_manager(
    std::string_view feed_address) {
  // Releases must come over an authenticated channel; an empty address is a feed with nothing
  // in it, not an insecure one.
  if (!feed_address.empty() && !ascii_lower(feed_address).starts_with("https://")) {
    return std::unexpected(std::string(kUpdateFeedNotHttps));
  }
  return std::unexpected(std::string(kUpdateFrameworkNotInstalled));
}

}  // namespace rk::platform
