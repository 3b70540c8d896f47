/*
 * Maps a dialog kind to its window title, logical inner size and resizability in one switch,
 * building the titles that carry the product name from kProductName.
 */
#include "rk-app/dialogs/dialog_kinds.h"

#include <fmt/format.h>

#include "rk-platform/product.h"

namespace rk::app {

DialogKindInfo dialog_kind_info(DialogKind kind, bool with_error_line) {
  using platform::kProductName;
  switch (kind) {
    case DialogKind::About:
      return {fmt::format("About {}", kProductName), 380, 540, false};
    case DialogKind::Settings:
      return {fmt::format("{} Settings", kProductName), 560, 660, true};
    case DialogKind::ConfirmDelete:
      return {"Confirm Delete", 450, with_error_line ? 212u : 172u, false};
    case DialogKind::Message:
      return {std::string(kProductName), 470, 185, false};
    case DialogKind::Password:
      return {"Password Required", 500, 250, false};
    case DialogKind::AskImage:
      return {"Ask About Image", 500, 320, false};
    case DialogKind::OpeningArchive:
      return {"Opening Archive", 500, 210, false};
  }
  // Reached only by a value that matches no case, such as a cast integer; it gets the same window
  // as Message.
  return {std::string(kProductName), 470, 185, false};
}

}  // namespace rk::app
