/*
 * Jobs only format a failure line and send it; the main thread alone writes diagnostics and shows
 * toasts, for failed jobs and failed spawns alike.
 */
#include "rk-app/shell/file_manager_reveal.h"

#include <fmt/format.h>

#include <filesystem>

#include "rk-app/shell/app.h"
#include "rk-platform/file_manager.h"
#include "rk-platform/linux_texts.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

std::string failure_line(const std::string& path, const std::string& reason) {
  return fmt::format("reveal: failed to open file manager for {}: {}\n", platform::lossy_utf8(path),
                     reason);
}

void report_failure(App& app, const std::string& line) {
  *app.core.diagnostics << line;
  app.core.show_toast(fmt::format("{} failed", platform::texts::kRevealActionLabel),
                      ToastIcon::None);
}

}  // namespace

void start_reveal(App& app, const std::string& path) {
  platform::RevealOptions options;
  options.bus_address = app.desktop_bus;
  // The job captures its own copies of path, sender and wake-up, because it outlives this call.
  auto started = app.reveals.threads.spawn(
      {.name = "rk-reveal"},
      [path, options = std::move(options), failures = app.reveals.failures.sender,
       wake = app.wake](const std::atomic<bool>& stop) mutable {
        const auto shown =
            platform::reveal_in_file_manager(std::filesystem::path(path), options, stop);
        // Once stopped, a job ends silently even if the reveal failed.
        if (shown || stop.load()) return;
        // Sent before the wake-up, so the idle pass it causes finds the line.
        failures.send(failure_line(path, shown.error().text()));
        if (wake) wake();
      });
  // Without a job nothing reaches the channel, so the failure is reported at once.
  if (!started) report_failure(app, failure_line(path, started.error().text()));
}

void report_reveal_failures(App& app) {
  while (auto line = app.reveals.failures.receiver.try_recv()) report_failure(app, *line);
}

}  // namespace rk::app
