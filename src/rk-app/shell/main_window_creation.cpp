#include "rk-app/shell/main_window_creation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "rk-app-core/settings/launch_overrides.h"
#include "rk-app/dialogs/program_picture.h"
#include "rk-app/overlay/overlay_pass.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/desktop_theme.h"
#include "rk-app/shell/os_accent.h"
#include "rk-app/shell/platform_main_window.h"
#include "rk-app/shell/shell_requests.h"
#include "rk-app/shell/window_geometry.h"
#include "rk-platform/gpu_window_surface.h"
#include "rk-platform/product.h"
#include "rk-render/cpu_frame.h"
#include "rk-render/renderer_construction.h"

namespace rk::app {

namespace {

constexpr std::uint32_t kWindowIconSize = 256;

// The display's refresh rate paces held-key repeats; printed for the user's benefit.
void read_refresh_rate(AppCore& core) {
  const auto rate = platform::primary_refresh_rate();
  if (!rate) return;
  fmt::print(stdout, "display refresh: {:.2f} Hz\n", static_cast<double>(*rate));
  std::fflush(stdout);
  if (*rate > 0) {
    core.refresh_period = std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(1.0 / static_cast<double>(*rate)));
  }
}

// The window's options: windowed at the saved rectangle when a monitor still shows it (else
// 1280 x 800 where the system puts it), full screen over the primary monitor. Answers whether
// the saved rectangle was used.
bool window_options(const AppCore& core, platform::GlWindowOptions& options) {
  options.title = std::string(platform::kProductName);
  options.hidden = true;
  options.decorated = core.windowed;
  options.width = static_cast<int>(kDefaultWindowWidth);
  options.height = static_cast<int>(kDefaultWindowHeight);
  const auto monitors = platform::display_rects();
  if (!core.windowed) {
    if (!monitors.empty()) {
      const platform::DisplayRect& primary = monitors.front();
      options.width = static_cast<int>(primary.width);
      options.height = static_cast<int>(primary.height);
      options.position = std::pair(primary.x, primary.y);
    }
    return false;
  }
  const auto& saved = core.settings.window;
  if (!saved || !geometry_usable(*saved, monitors)) return false;
  options.width = static_cast<int>(std::min<std::uint32_t>(saved->w, 1u << 16));
  options.height = static_cast<int>(std::min<std::uint32_t>(saved->h, 1u << 16));
  options.position = std::pair(saved->x, saved->y);
  return true;
}

// The launch appearance when given, else the stored one; System follows the desktop.
bool appearance_dark(const AppCore& core, bool desktop_dark) {
  AppearanceMode mode = core.settings.appearance_mode;
  if (core.overrides.theme) {
    if (const auto launch = appearance_mode_of(*core.overrides.theme)) mode = *launch;
  }
  return mode == AppearanceMode::System ? desktop_dark : mode == AppearanceMode::Dark;
}

// A folder launch is listed on the scan's worker while the window and its GL context are made:
// the first snapshot then waits for the loop's first poll, and the first picture is decoded and
// drawn before the overlay's first pass. An archive opens once the window exists (a zip opens on
// this thread, and what it answers may need the window).
void start_folder_listing(App& app) {
  if (!app.pending_launch || app.pending_launch->mode != rk::source::OpenMode::Folder) return;
  rk::source::OpenPlan plan = std::move(*app.pending_launch);
  app.pending_launch.reset();
  app.core.startup_scan_pending = false;
  app.core.start_launch_listing(std::move(plan));
}

// How long the window's creation waits for the launch listing's first batch, to start decoding
// its first picture before the window exists. A listing slower than this is not waited for.
constexpr std::chrono::milliseconds kFirstBatchWait{50};
// The same before the display connection is made: a folder of a few hundred pictures is listed
// in this time, and its first picture then decodes while the connection is made.
constexpr std::chrono::milliseconds kEarlyFirstBatchWait{20};

// The launch's first picture decodes into the box the window will give it while the window, its
// context and the renderer are made.
void start_launch_decode(AppCore& core, int width, int height,
                         std::chrono::milliseconds listing_wait) {
  std::optional<rk::decode::ImageSize> box;
  if (core.view.scale_mode == ViewScaleMode::Fit) {
    box = rk::decode::ImageSize{static_cast<std::uint32_t>(std::max(width, 1)),
                                static_cast<std::uint32_t>(std::max(height, 1))};
  }
  core.start_launch_decode(box, listing_wait);
}

// How long the window, made without its GL context, waits for the launch's first picture to show
// it drawn by the CPU. The picture cannot come before its decode, and starting the GL driver and
// the renderer first would only put it later: only a decode slower than this is not waited for.
constexpr std::chrono::milliseconds kCpuFrameWait{1000};
// How long the renderer's first frame waits for the first picture of a folder.
constexpr std::chrono::milliseconds kFirstPictureWait{150};

// A folder launch's first picture for the window's first frame, when it has decoded within
// `wait` into the box the window came out with: the viewing starts with the same picture once
// the listing is applied, so the frame after it shows no change. None for an explicit list (its
// picture is the startup image already), for a view other than Fit, and when it is not there in
// time.
const rk::decode::DecodedImage* early_launch_picture(AppCore& core,
                                                     std::chrono::milliseconds wait) {
  if (!core.playlist.is_empty() || !core.launch_decode.started()) return nullptr;
  if (core.view.scale_mode != ViewScaleMode::Fit || !core.fit_viewport) return nullptr;
  const auto box = core.launch_decode.box();
  if (!box || box->width != core.fit_viewport->width || box->height != core.fit_viewport->height) {
    return nullptr;
  }
  const auto* answer = core.launch_decode.peek(std::chrono::steady_clock::now() + wait);
  if (!answer || !answer->image) return nullptr;
  mark_launch_stage(core.metrics, launch_stage::kFirstDecode, answer->finished);
  return &*answer->image;
}

// The first picture drawn by the CPU on the window that has no GL context yet, shown at once:
// on a software rasteriser the GL driver and the renderer take a few hundred milliseconds more.
// The renderer's first frame replaces it with the same pixels, within rounding.
bool show_cpu_frame(AppCore& core, platform::GlWindow& window,
                    const rk::decode::DecodedImage& picture, const rk::render::ViewTransform& view,
                    const Rgb& background) {
  const auto frame =
      rk::render::draw_cpu_frame(picture, view, core.window_size.width, core.window_size.height,
                                 core.toolbar_inset, background);
  if (!frame || !window.show_frame(frame->width, frame->height, frame->rgba.data())) return false;
  core.note_launch_picture_shown(picture.is_preview);
  return true;
}

}  // namespace

void start_launch_work(App& app) {
  AppCore& core = app.core;
  start_folder_listing(app);
  // A full-screen window takes the monitor's size, which only the display can tell; a saved
  // rectangle that no monitor shows any more gives way to the default size, and the decode is
  // then made again for it.
  if (!core.windowed) return;
  const auto& saved = core.settings.window;
  const int width = saved ? static_cast<int>(std::min<std::uint32_t>(saved->w, 1u << 16))
                          : static_cast<int>(kDefaultWindowWidth);
  const int height = saved ? static_cast<int>(std::min<std::uint32_t>(saved->h, 1u << 16))
                           : static_cast<int>(kDefaultWindowHeight);
  start_launch_decode(core, width, height, kEarlyFirstBatchWait);
}

std::expected<void, std::string> create_main_window(App& app, platform::EventLoop& loop) {
  AppCore& core = app.core;
  core.frame_time = std::chrono::steady_clock::now();
  if (core.render_host) return {};

  start_folder_listing(app);
  read_refresh_rate(core);
  // The desktop's light or dark look as far as the portal has answered (never waited for), before
  // anything is drawn in a theme; a later answer is followed by the idle work.
  take_desktop_readings(app);
  const bool desktop_dark = desktop_prefers_dark(app.desktop.now);

  platform::GlWindowOptions options;
  const bool saved_used = window_options(core, options);
  start_launch_decode(core, options.width, options.height, kFirstBatchWait);
  // The window first, its GL context once the first picture is on it.
  auto opened = platform::GlWindow::open(options);
  if (!opened) return std::unexpected(fmt::format("failed to create window: {}", opened.error()));
  mark_launch_stage(core.metrics, launch_stage::kWindow, opened->window_made_at());
  auto owned = std::make_unique<PlatformMainWindow>(std::move(*opened), loop);
  PlatformMainWindow& window = *owned;
  if (saved_used) {
    const WindowGeometry& saved = *core.settings.window;
    window.request_inner_size(saved.w, saved.h);
    window.set_outer_position(saved.x, saved.y);
  }

  core.scale_factor = window.scale_factor();
  auto [width, height] = window.inner_size();
  core.window_size = {std::max(width, 1u), std::max(height, 1u)};
  core.fit_viewport = core.window_size;
  core.toolbar_inset =
      toolbar_inset_for(core.scale_factor, core.windowed, core.settings.show_toolbar);
  const Rgb& background =
      appearance_dark(core, desktop_dark) ? core.settings.letterbox : core.settings.letterbox_light;

  StartupImage first = core.load_startup_image();
  window.set_title(first.title);
  const rk::decode::DecodedImage* early = early_launch_picture(core, kCpuFrameWait);
  // The first picture in the launch's scale mode (Fill, 1:1), as the viewing goes on to show
  // it; the placeholder of a picture that did not decode stays fitted.
  const rk::render::ViewTransform first_view =
      early || first.decoded ? rk::render::ViewTransform{.scale_mode = core.view.scale_mode}
                             : rk::render::ViewTransform{};
  const bool cpu_frame_shown = (early || first.decoded) &&
                               show_cpu_frame(core, window.gl_window(),
                                              early ? *early : first.image, first_view, background);

  if (auto context = window.gl_window().create_context(); !context) {
    return std::unexpected(fmt::format("failed to create window: {}", context.error()));
  }
  mark_launch_stage(core.metrics, launch_stage::kContext);
  auto surface =
      std::make_unique<platform::GpuSurface>(platform::create_window_surface(window.gl_window()));
  if (!early && !cpu_frame_shown) early = early_launch_picture(core, kFirstPictureWait);
  auto built = rk::render::create_renderer(std::move(surface), core.window_size.width,
                                           core.window_size.height, early ? *early : first.image);
  if (!built) return std::unexpected(built.error().text);
  rk::render::Renderer& renderer = **built;
  mark_launch_stage(core.metrics, launch_stage::kRenderer);

  renderer.set_background(background[0], background[1], background[2]);

  std::tie(width, height) = window.inner_size();
  const Viewport now_size{std::max(width, 1u), std::max(height, 1u)};
  if (!(now_size == core.window_size)) {
    core.window_size = now_size;
    core.fit_viewport = now_size;
    renderer.resize(now_size.width, now_size.height);
  }
  if (core.playlist.is_empty() && !early) renderer.show_blank();
  renderer.set_toolbar_inset(core.toolbar_inset);
  renderer.set_view_transform(first_view);

  // The first frame before the window is shown; its outcome is not examined, but for the
  // launch timeline when it shows the folder's first picture.
  const auto drawn = renderer.render();
  if (early && drawn && *drawn) core.note_launch_picture_shown(early->is_preview);
  window.show();
  window.request_redraw();
  // The program's picture as the window's icon (the desktop's task switcher and panel show it),
  // after the first picture: the vector picture's library is opened for it.
  if (const auto icon = decode_program_picture(kWindowIconSize)) {
    window.gl_window().set_icon(icon->width, icon->height, icon->rgba);
  }

  if (core.playlist.is_empty()) {
    core.displayed.reset();
    core.target.reset();
  } else {
    core.displayed = core.target = core.playlist.current;
  }
  core.shown_at = core.frame_time;
  app.overlay = create_overlay_state(appearance_dark(core, desktop_dark), &renderer.device());
  // With a GPU the overlay draws the info line as its media pill; without one the HUD does.
  core.overlay_draws_info_line = app.overlay.gpu.has_value();
  app.main_window = std::move(owned);
  core.render_host = std::move(*built);
  // The ring the window can hold: sized from the viewport, the renderer's ring to match; the
  // first picture becomes the current item's resident Fit when it was decoded for this window.
  core.rebuild_ring(false);
  core.adopt_startup_image(std::move(first));

  // The HUD's fonts, before the appearance sets their palette; without them no HUD picture shows.
  core.hud_fonts = rk::hud::load_hud_fonts();
  // The appearance again, now through the renderer the core owns, and the accent for it.
  core.handle_event(event::ThemeChanged{desktop_dark});
  apply_os_accent(app);
  // Everything the HUD and the overlay drew before there was a window is drawn again.
  core.reset_view_state();

  core.refresh_prefetch();
  if (app.pending_launch) {
    rk::source::OpenPlan plan = std::move(*app.pending_launch);
    app.pending_launch.reset();
    core.startup_scan_pending = false;
    core.open_launch_archive(std::move(plan));
  }
  run_shell_requests(app);
  return {};
}

}  // namespace rk::app
