#pragma once
// What a copy command of the text features asks the shell for: put text on the clipboard and
// then show the toast, or only show the toast. Its toasts have no icon.

#include <optional>
#include <string>

namespace rk::app {

struct CopyOutcome {
  std::optional<std::string> clipboard;  // absent: toast only
  std::string toast;
  bool operator==(const CopyOutcome&) const = default;
};

}  // namespace rk::app
