// The lumora executable: start-up, the event loop, shutdown. Every early end of the program is
// decided here with its exit code: 0 for help, version, an installer hook, a written screenshot,
// a launch handed to the running viewer and a normal end; 1 for a failed registration hook, a
// failed screenshot or a lost display connection; 2 for a command-line error or a launch path
// that cannot be read (also shown in a message box when nobody sees stderr).
//
// Start-up, in order: closed standard streams pointed at /dev/null, the installer's hook argument
// (ends the run), the update check, the screenshot switches (each ends the run), the command
// line, the Settings, the launch paths checked and made absolute, the single-instance election
// (a forwarded launch names the options it left behind), the first source (an explicit list
// opened now; a folder or an archive only announced and opened once the window exists), the
// window layer's event subsystem (before any worker: its session-bus start may fork), the decode
// pool, the application core and the App record around it, the launch's work that needs no
// display (a folder's listing, the first picture's decode), the event loop with the display
// connection; then the window and the GPU are made and the loop runs. Afterwards the settings
// save still waiting, the timing report of the metrics option and the teardown, which has a
// deadline: the process ends within it whatever a worker is still doing.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rk-app-core/engine/decode_pool.h"
#include "rk-app-core/engine/decode_timings.h"
#include "rk-app-core/engine/timing_report.h"
#include "rk-app-core/engine/video_posters.h"
#include "rk-app-core/settings/keymap_file.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/desktop_registration.h"
#include "rk-app/shell/desktop_theme.h"
#include "rk-app/shell/event_loop_run.h"
#include "rk-app/shell/launch_paths.h"
#include "rk-app/shell/main_window_creation.h"
#include "rk-app/shell/update_check.h"
#include "rk-app/shell/window_geometry.h"
#include "rk-app/shots/shot_modes.h"
#include "rk-cli/cli.h"
#include "rk-cli/command.h"
#include "rk-platform/console.h"
#include "rk-platform/event_loop.h"
#include "rk-platform/exit_deadline.h"
#include "rk-platform/forward_message.h"
#include "rk-platform/linux_texts.h"
#include "rk-platform/message_box.h"
#include "rk-platform/process_clock.h"
#include "rk-platform/product.h"
#include "rk-platform/single_instance.h"
#include "rk-platform/system_info.h"

namespace {

using rk::platform::kProductName;

// The version the command line shows: the release and the build number.
const std::string& version_text() {
  static const std::string text = fmt::format("0.3.1 ({})", "50775079");
  return text;
}

// An error that ends the launch: the line on stderr, and, when nobody sees stderr (a launch from
// the desktop), the same words in a message box. A terminal, file or pipe on stderr gets the line
// alone, and the program ends at once: a script never waits for a box nobody clicks.
void report_launch_error(std::string_view text) {
  fmt::print(stderr, "{}\n", text);
  std::fflush(stderr);
  if (rk::platform::standard_error_unseen()) rk::platform::show_error_box(text);
}

// Help and version end with 0 on stdout (shown nowhere else), every error with 2 on stderr and,
// when nobody sees stderr, in the message box without its colours.
int report_cli_exit(const rk::cli::CliError& error) {
  error.print();
  if (!error.to_stdout() && rk::platform::standard_error_unseen()) {
    std::string text = error.text().plain();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    rk::platform::show_error_box(text);
  }
  return error.exit_code();
}

// A launch whose paths are more than one launch may hand over runs by itself: its paths open in
// a window of its own rather than being lost, and the line says why a second window appears.
void report_oversized_forward(std::size_t paths, std::uint64_t bytes) {
  constexpr double kMiB = 1024.0 * 1024.0;
  fmt::print(stderr,
             "{}: {} launch path(s) of {:.1f} MiB are more than the {:.0f} MiB one launch may "
             "hand to the running viewer; opening them in a new window\n",
             kProductName, paths, static_cast<double>(bytes) / kMiB,
             rk::platform::kMaxForwardPayload / kMiB);
  std::fflush(stderr);
}

// A launch that handed its paths to the running viewer says which of its options stayed behind.
void report_options_left_behind(const rk::cli::Cli& cli) {
  std::string options;
  for (const std::string& word : cli.option_words()) options += (options.empty() ? "" : " ") + word;
  if (options.empty()) return;
  fmt::print(
      stderr, "{}\n",
      fmt::format(fmt::runtime(rk::platform::texts::kOptionsNotForwarded), kProductName, options));
  std::fflush(stderr);
}

// How long the teardown after the loop may take before the process ends without the rest of it:
// joining the workers, releasing the window, the GPU and the libraries takes a fraction of this
// in a normal end. A sanitizer build tears down several times slower, and its normal end must
// keep the leak check of the exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kTeardownPatience{5'000};
#else
constexpr std::chrono::milliseconds kTeardownPatience{1'500};
#endif

// The display server went away: nothing of the window can be used again.
int on_display_lost(const std::string& reason) {
  fmt::print(stderr, "{}: display connection lost \u2014 exiting ({})\n", kProductName, reason);
  return 1;
}

// Windowed unless the launch or the stored start mode asks for full screen; "remember" follows
// how the last run ended.
bool start_windowed(const rk::cli::ViewerOverrides& overrides, const rk::app::Settings& settings) {
  if (overrides.windowed) return *overrides.windowed;
  switch (settings.startup_mode) {
    case rk::app::StartupMode::Fullscreen:
      return false;
    case rk::app::StartupMode::Windowed:
      return true;
    case rk::app::StartupMode::Remember:
      break;
  }
  return !settings.fullscreen;
}

}  // namespace

int main(int argc, char** argv) {
  // A standard stream the launcher closed is /dev/null from here on, before anything is opened.
  rk::platform::fill_closed_standard_streams();
  // The launch timeline starts at the process's creation: the loader's share shows as "main".
  rk::app::LaunchTimeline launch;
  launch.mark(rk::app::launch_stage::kMain);
  const auto age = rk::platform::process_age();
  launch.origin =
      launch.marks.front().second - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        age.value_or(std::chrono::nanoseconds{0}));
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // An installer's hook argument, first and exactly as the installer writes it, comes before
  // everything.
  if (const auto hook = rk::app::find_desktop_hook(args)) return rk::app::run_desktop_hook(*hook);
  rk::app::start_update_check();

  // The offline screenshot modes come before the command line: each writes its files, prints
  // one line and ends the run, touching no preference file.
  if (const auto shot = rk::app::find_shot_mode(args)) return rk::app::run_shot_mode(*shot);

  // The command line. Every option lasts for this launch only; nothing of it is stored.
  rk::cli::Command command = rk::cli::cli_command();
  command.display_name = std::string(kProductName);
  command.version = version_text();
  command.about = rk::cli::cli_about();
  const auto matches = rk::cli::parse_args(command, args);
  if (!matches) return report_cli_exit(matches.error());
  const auto cli = rk::cli::cli_from_matches(*matches);
  if (!cli) return report_cli_exit(cli.error());
  const rk::cli::ViewerOverrides overrides = cli->to_overrides();
  rk::app::SettingsLoad loaded = rk::app::load_settings();
  rk::app::Settings settings = std::move(loaded.settings);
  launch.mark(rk::app::launch_stage::kSettings);

  // Every launch path must exist (or at least have readable file-system information).
  std::vector<std::filesystem::path> paths = cli->launch_paths();
  for (const auto& path : paths) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
      report_launch_error(
          fmt::format("{}: no such file or folder: {}", kProductName, path.string()));
      return 2;
    }
  }
  // Absolute from here on, as forwarded paths are: a relative one would name another place once
  // it is copied, remembered as the last folder or handed to a dialog.
  for (auto& path : paths) path = rk::platform::absolute_launch_path(path);

  // One viewer shows the user's images: a later launch hands its paths to the running one and
  // ends. With --new-window, or when the running one cannot be reached, this one runs by itself.
  std::unique_ptr<rk::platform::SingleInstancePrimary> primary;
  if (!overrides.new_window) {
    rk::platform::Election election =
        rk::platform::hold_single_instance_election(rk::platform::single_instance_folder(), paths);
    if (election.role == rk::platform::InstanceRole::Forwarded) {
      report_options_left_behind(*cli);
      return 0;
    }
    if (election.oversized_payload)
      report_oversized_forward(paths.size(), *election.oversized_payload);
    primary = std::move(election.primary);
  }
  launch.mark(rk::app::launch_stage::kElection);

  // The first source: an explicit list now, a folder or an archive once the window exists.
  rk::source::OpenPlan plan =
      rk::app::plan_open_request(rk::app::resolve_launch_paths(std::move(paths)));
  rk::source::OpenedSource first;
  std::optional<rk::source::OpenPlan> pending;
  switch (plan.mode) {
    case rk::source::OpenMode::List:
      first = rk::source::open_start_source(plan, settings.show_archives);
      fmt::print(stdout, "{}: {} image(s)\n", kProductName, first.source ? first.source->len() : 0);
      if (!first.source || first.source->is_empty()) {
        std::fflush(stdout);
        fmt::print(stderr,
                   "(no images - drop an image or folder on the window, or press O to open)\n");
      }
      break;
    case rk::source::OpenMode::Folder:
      plan.recursive = overrides.recursive.value_or(settings.recursive);
      first = rk::source::empty_start_source();
      fmt::print(stdout, "{}: scanning folder\u2026\n", kProductName);
      pending = std::move(plan);
      break;
    case rk::source::OpenMode::Archive:
      first = rk::source::empty_start_source();
      fmt::print(stdout, "{}: opening archive\u2026\n", kProductName);
      pending = std::move(plan);
      break;
  }
  std::fflush(stdout);

  // The window layer's session-bus connection, made before the workers exist (the update check's
  // thread, started first, answers at once on this system).
  rk::platform::start_event_layer();

  // Decode timings are switched on before any worker exists; the workers' trace with the pool.
  if (overrides.metrics) rk::app::set_decode_timing_enabled(true);
  auto pool = std::make_unique<rk::app::DecodePool>(
      rk::app::decode_worker_count(rk::platform::logical_cpu_count()), rk::app::kDecodeBudget,
      rk::app::timed_decode, rk::app::select_poster,
      overrides.metrics ? rk::app::WorkerTracing::On : rk::app::WorkerTracing::Off);
  const bool windowed = start_windowed(overrides, settings);
  // The loop is made after the App, but outlives it: the App's window uses it to the end. The
  // single-instance hold (released by the quit already) goes after the App and before the loop.
  std::optional<rk::platform::EventLoop> loop;
  std::unique_ptr<rk::platform::SingleInstancePrimary> single_instance = std::move(primary);
  auto app =
      std::make_unique<rk::app::App>(std::move(settings), rk::app::load_keymap(), std::move(first),
                                     std::move(pool), std::chrono::steady_clock::now());
  app->file_chooser = rk::platform::desktop_file_chooser();
  rk::app::AppCore& core = app->core;
  core.windowed = windowed;
  core.metrics.enabled = overrides.metrics;
  if (overrides.metrics) {
    launch.mark(rk::app::launch_stage::kApp);
    core.metrics.launch = std::move(launch);
  }
  core.apply_overrides(overrides);
  // A settings file that must stay as it is is never replaced; what the load met is told once.
  core.settings_file_replaceable = loaded.may_save;
  core.preference_notice = std::move(loaded.notice);
  if (pending) {
    app->pending_launch = std::move(pending);
    core.startup_scan_pending = true;
  }
  // A folder's listing and the first picture's decode run while the display connection is made.
  rk::app::start_launch_work(*app);

  auto created_loop = rk::platform::EventLoop::create(on_display_lost);
  if (!created_loop) {
    fmt::print(stderr, "{}: create event loop: {}\n", kProductName, created_loop.error());
    return 1;
  }
  loop.emplace(std::move(*created_loop));
  // Forwarded paths wake the loop.
  if (single_instance)
    single_instance->start_receiving([wake = loop->wake_handle()] { wake.wake(); });
  app->single_instance = single_instance.get();
  // Workers that report to the shell wake the loop; the desktop's appearance is read on one.
  app->wake = [wake = loop->wake_handle()] { wake.wake(); };
  rk::app::start_desktop_watch(*app);

  if (auto created = rk::app::create_main_window(*app, *loop); !created) {
    fmt::print(stderr, "{}: {}\n", kProductName, created.error());
    return 1;
  }
  rk::app::run_event_loop(*app, *loop);

  // What the user owns first: a change still waiting for its save is written (the quit wrote
  // the window's; a rotation save runs on this thread, so none is half done). Then the report.
  rk::app::flush_armed_settings_save(*app);
  const std::string report = rk::app::format_timing_report(
      core.metrics, rk::app::decode_timings_snapshot(),
      core.pool ? core.pool->worker_trace() : rk::app::WorkerTraceRecord{});
  if (!report.empty()) std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  std::fflush(stderr);

  // The run is over for the user. The teardown joins the workers, and one may be inside a
  // library call that nothing stops (a decode of minutes): past the deadline the process ends
  // without the rest of it, having nothing left to write.
  {
    const rk::platform::ExitDeadline deadline(kTeardownPatience, 0);
    app.reset();
    single_instance.reset();
    loop.reset();
  }
  return 0;
}
