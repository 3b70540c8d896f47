#pragma once
// A clipboard manager for the clipboard tests: it owns CLIPBOARD_MANAGER on a display and, asked
// to save, fetches the clipboard's UTF8_STRING form, keeps it and says it is done. Xlib stays in
// its own source file (its macros would leak into the tests compiled beside it).

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rk::platform::testing {

class FakeClipboardManager {
 public:
  explicit FakeClipboardManager(const std::string& display_name);
  ~FakeClipboardManager();
  bool ready() const;

  struct Saved {
    std::vector<std::string> offered;  // the targets the owner asked to save
    std::string text;
  };
  // Serves one save request; none when nothing came within a minute.
  std::optional<Saved> serve_one_save();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rk::platform::testing
