/*
 * Reveals a file by trying the session bus first and a folder opener second. The bus call is
 * asynchronous and driven by a loop here, so that a stop flag can be checked between short waits;
 * its callback stores the outcome in a local record that ends the loop. A failed call leads to the
 * opener only if no stop was raised and the desktop's folder handler is not this viewer. The steps
 * run in that order on the calling thread.
 */
#include <fmt/format.h>

#include <cerrno>
#include <optional>

#include "file_manager.h"
#include "file_uri.h"
#include "process.h"
#include "product.h"
#include "session_bus_linux.h"
#include "utf8_text.h"

namespace rk::platform {

namespace {

// How often a wait for the file manager looks at the stop flag.
constexpr std::uint64_t kStopCheckUsec = 50'000;

// What the file manager answered: nothing yet, or its error (none: it showed the file).
struct ShowItemsAnswer {
  bool answered = false;
  std::optional<IoError> error;

  static int on_reply(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& answer = *static_cast<ShowItemsAnswer*>(self);
    // Set for error replies too, since either kind ends the wait. When the call times out, sd-bus
    // delivers an error reply here as well, so the loop needs no clock of its own.
    answer.answered = true;
    if (const sd_bus_error* failed = sd_bus_message_get_error(reply)) {
      dbus::CallError error;
      sd_bus_error_copy(error.get(), failed);
      answer.error = error.to_io_error(sd_bus_message_get_errno(reply), "ShowItems");
    }
    return 0;
  }
};

std::expected<void, IoError> show_items(const std::string& uri, const RevealOptions& options,
                                        const std::atomic<bool>& stop) {
  // Before the bus, so that it outlives the call's callback, which a closed bus never calls.
  ShowItemsAnswer answer;
  auto bus = dbus::open_session_bus(options.bus_address, options.call_timeout);
  if (!bus) return std::unexpected(bus.error());
  sd_bus_message* raw = nullptr;
  int rc = sd_bus_message_new_method_call(bus->get(), &raw, "org.freedesktop.FileManager1",
                                          "/org/freedesktop/FileManager1",
                                          "org.freedesktop.FileManager1", "ShowItems");
  const dbus::Message call(raw);
  // The 1 is the array's element count: a list with one URI, followed by a separate string.
  if (rc >= 0) rc = sd_bus_message_append(call.get(), "ass", 1, uri.c_str(), "");
  // Timeout 0: the connection's own, the call timeout.
  if (rc >= 0) {
    rc = sd_bus_call_async(bus->get(), nullptr, call.get(), &ShowItemsAnswer::on_reply, &answer, 0);
  }
  while (rc >= 0 && !answer.answered) {
    if (stop.load()) return std::unexpected(IoError(IoErrorKind::Other, "ShowItems: cancelled"));
    rc = sd_bus_process(bus->get(), nullptr);
    // sd_bus_process returns 0 when it had nothing to do, and only then is it time to sleep. A
    // positive result loops at once, as more messages may be queued.
    if (rc == 0) rc = sd_bus_wait(bus->get(), kStopCheckUsec);
    // A signal that interrupts the wait is no failure; the loop goes round and checks the flag
    // again.
    if (rc == -EINTR) rc = 0;
  }
  if (rc < 0) return std::unexpected(IoError::from_errno(-rc, "ShowItems"));
  if (answer.error) return std::unexpected(std::move(*answer.error));
  return {};
}

// Whether the opener would hand a folder to this viewer's own desktop entry.
bool opener_starts_this_viewer(const RevealOptions& options) {
  ProgramLaunch query;
  query.argv = options.folder_handler_query;
  std::string answer, errors;
  query.standard_output = &answer;
  query.standard_error = &errors;
  const auto status = run_program(query);
  // A query that fails to run or exits non-zero counts as "no". Trimming removes the newline the
  // program prints, and the whole name must match, so "LumoraViewer.desktop.old" does not.
  return status && *status == 0 && trim_white_space(answer) == kDesktopEntryName;
}

}  // namespace

std::expected<RevealRoute, IoError> reveal_in_file_manager(const std::filesystem::path& file,
                                                           const RevealOptions& options,
                                                           const std::atomic<bool>& stop) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
  auto shown = show_items(file_uri(absolute), options, stop);
  if (shown) return RevealRoute::FileManager;
  // Checked before the query and the opener, so a stopped reveal starts no program.
  if (stop.load()) return std::unexpected(std::move(shown.error()));

  if (opener_starts_this_viewer(options)) {
    return std::unexpected(IoError(
        IoErrorKind::Other,
        fmt::format("{}; the folder was not handed to {}, which would open it in {} itself ({} "
                    "is the default for {})",
                    shown.error().text(),
                    options.folder_opener.empty() ? "xdg-open" : options.folder_opener.front(),
                    kProductName, kDesktopEntryName, kFolderMimeType)));
  }
  ProgramLaunch launch;
  launch.argv = options.folder_opener;
  // One argument whatever the name contains: "/photos/a b/x.jpg" adds "/photos/a b".
  launch.argv.push_back(absolute.parent_path().native());
  if (auto started = start_detached_program(launch); !started) {
    return std::unexpected(started.error());
  }
  return RevealRoute::FolderOpened;
}

}  // namespace rk::platform
