/*
 * Builds, resizes and releases the native windows that hold dialogs, each with its own GL context.
 * Opening one makes the window first, then the device, surface, GUI context, input adapter and
 * renderer, because each stage needs earlier ones, and draws it while it is still hidden. Failing
 * at any stage returns an error and lets the destructor release whatever was already made. Later
 * calls work on the same DialogWindow, asking for new frames through state.redraw_requested
 * instead of drawing themselves.
 */
#include "rk-app/dialogs/dialog_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "rk-app/dialogs/dialog_frame.h"
#include "rk-app/dialogs/program_picture.h"
#include "rk-platform/gl_context_scope.h"
#include "rk-platform/gpu_window_surface.h"
#include "rk-ui/fonts.h"
#include "rk-ui/style.h"

namespace rk::app {

namespace {

using rk::platform::CompositeAlphaMode;
using rk::platform::GpuSurfaceConfiguration;
using rk::platform::TextureFormat;

// The size the program picture is decoded at for the window icon and the About picture.
constexpr std::uint32_t kPictureSize = 256;

// Matches this one format only: any other sRGB format is passed over when the surface format is
// picked.
bool is_srgb(TextureFormat format) { return format == TextureFormat::Rgba8UnormSrgb; }

bool dark_for(const Settings& settings, bool system_dark) {
  switch (settings.appearance_mode) {
    case AppearanceMode::Dark:
      return true;
    case AppearanceMode::Light:
      return false;
    case AppearanceMode::System:
      return system_dark;
  }
  // Reached only if the stored mode holds a value outside the enum; it then follows the desktop.
  return system_dark;
}

// The Settings window is never so narrow that a tab leaves the row.
void keep_minimum_size(DialogWindow& dialog) {
  if (dialog.state.kind != DialogKind::Settings) return;
  rk::platform::GlContextScope context(*dialog.window);
  dialog.gui->make_current();
  const ImVec2 least = settings_window_minimum_size();
  const float scale = dialog_scale(dialog);
  // Points become physical pixels, rounded to nearest: 600 points at a scale of 1.25 ask for 750
  // pixels.
  dialog.window->set_minimum_inner_size(std::uint32_t(std::lround(least.x * scale)),
                                        std::uint32_t(std::lround(least.y * scale)));
}

}  // namespace

float dialog_scale(const DialogWindow& dialog) {
  // The window's factor is read anew on each call, so a desktop scale change is picked up without
  // being stored here.
  return dialog.gui_scale.value_or(dialog.window->scale_factor());
}

void rescale_dialog_window(DialogWindow& dialog, std::uint32_t width, std::uint32_t height) {
  dialog.state.redraw_requested = true;
  // The redraw is requested before this return, so a dialog with a fixed scale is still drawn
  // again while its size stays.
  if (dialog.gui_scale) return;
  // The minimum goes first: going from scale 2 to 1, the old minimum, twice as many pixels, could
  // otherwise hold the window above the size requested next.
  keep_minimum_size(dialog);
  dialog.window->request_inner_size(width, height);
}

DialogWindow::~DialogWindow() {
  state.wipe_password();
  state.wipe_password_out();
  // There is no window when its creation failed, and then none of the GPU or GUI objects were made
  // either.
  if (!window) return;
  // The GPU and GUI objects are released on the window's own context.
  rk::platform::GlContextScope context(*window);
  // Released by hand, users before what they use, because members are destroyed only after this
  // body ends, when the context scope is already gone. The window itself is left to that later
  // step.
  about_icon = {};
  toast = {};
  gui_renderer.reset();
  gui_input.reset();
  gui.reset();
  surface.reset();
  device.reset();
}

std::expected<std::unique_ptr<DialogWindow>, std::string> open_dialog_window(
    const DialogOpenRequest& request) {
  // Making the window makes its context current: the caller's (the main window's, which its
  // renderer draws with) is current again when this returns.
  rk::platform::GlContextScope callers_context;
  // An error line present at opening can change the size of the kind, so it is passed along with
  // the kind.
  const DialogKindInfo info = dialog_kind_info(request.kind, request.error_line.has_value());
  const std::optional<ProgramPicture> picture = decode_program_picture(kPictureSize);

  // The kind's size is in points: the window layer scales it by the desktop's scale, unless the
  // request names a scale of its own.
  const float asked = request.gui_scale.value_or(1.0f);
  // Without a requested scale the size stays in points and the window layer scales it. With a
  // scale of 1.5, a width of 450 is passed as 675 and in_points is false, so it is not scaled
  // twice.
  rk::platform::GlWindowOptions options{.title = info.title,
                                        .width = int(std::lround(float(info.width) * asked)),
                                        .height = int(std::lround(float(info.height) * asked)),
                                        .in_points = !request.gui_scale,
                                        .hidden = true,
                                        .resizable = info.resizable,
                                        .owner = request.owner};
  if (request.main_window) {
    options.position = dialog_position(*request.main_window, info.width, info.height);
  }

  auto dialog = std::make_unique<DialogWindow>();
  dialog->gui_scale = request.gui_scale;
  auto window = rk::platform::GlWindow::create(options);
  if (!window) return std::unexpected(fmt::format("the dialog window: {}", window.error()));
  dialog->window = std::make_unique<rk::platform::GlWindow>(std::move(*window));
  // Everything below creates GPU or GUI objects on this context. The scope ends before
  // callers_context does, so the caller's context is the last one restored, on error returns too.
  rk::platform::GlContextScope context(*dialog->window);
  if (!context.ok()) return std::unexpected(std::string("the dialog window's GL context"));
  if (picture) dialog->window->set_icon(picture->width, picture->height, picture->rgba);

  const auto [client_w, client_h] = dialog->window->drawable_size();
  DialogState& state = dialog->state;
  state.dark =
      request.settings ? dark_for(*request.settings, request.system_dark) : request.system_dark;

  auto device = rk::platform::GpuDevice::create({.label = "dialog"});
  if (!device)
    return std::unexpected(fmt::format("the dialog's GPU device: {}", device.error().text));
  dialog->device = std::make_unique<rk::platform::GpuDevice>(std::move(*device));
  // The same limit goes to the Settings services here and to the GUI's textures below.
  dialog->services.max_texture_side = dialog->device->limits().max_texture_dimension_2d;
  dialog->surface = std::make_unique<rk::platform::GpuSurface>(
      rk::platform::create_window_surface(*dialog->window));

  // The first sRGB format the surface offers, else its first; FIFO; its first alpha mode.
  const auto caps = dialog->surface->capabilities();
  if (caps.formats.empty())
    return std::unexpected(std::string("the dialog's surface offers no format"));
  const auto srgb = std::find_if(caps.formats.begin(), caps.formats.end(), is_srgb);
  GpuSurfaceConfiguration& config = dialog->surface_config;
  config.format = srgb != caps.formats.end() ? *srgb : caps.formats.front();
  // The clamped size is needed because a client area can report 0, and the surface is configured
  // with at least 1 x 1.
  std::tie(config.width, config.height) = surface_extent(client_w, client_h);
  config.present_mode = rk::platform::PresentMode::Fifo;
  config.desired_maximum_frame_latency = 2;
  config.alpha_mode =
      caps.alpha_modes.empty() ? CompositeAlphaMode::Opaque : caps.alpha_modes.front();
  if (auto configured = dialog->surface->configure(*dialog->device, config); !configured) {
    return std::unexpected(fmt::format("the dialog's surface: {}", configured.error().text));
  }

  dialog->gui = std::make_unique<rk::ui::UiContext>();
  rk::ui::UiContext& ui = *dialog->gui;
  rk::ui::install_fonts(ui, request.fonts ? *request.fonts : rk::ui::system_font_sources());
  ui.set_max_texture_side(dialog->services.max_texture_side);
  rk::ui::apply_theme(ui, state.dark);
  ui.make_current();
  auto input = rk::platform::UiInputAdapter::attach(*dialog->window);
  if (!input) return std::unexpected(fmt::format("the dialog's GUI input: {}", input.error()));
  dialog->gui_input = std::make_unique<rk::platform::UiInputAdapter>(std::move(*input));
  // The renderer is built for the format chosen above, so the choice has to be final by now.
  auto renderer = rk::ui::UiRenderer::create(*dialog->device, config.format);
  if (!renderer) {
    return std::unexpected(fmt::format("the dialog's GUI renderer: {}", renderer.error().text));
  }
  dialog->gui_renderer = std::make_unique<rk::ui::UiRenderer>(std::move(*renderer));
  // A picture that could not be decoded is no error: the dialog opens without an icon and
  // about_icon stays empty.
  if (picture) {
    dialog->about_icon = ui.textures().add("about-icon", picture->width, picture->height,
                                           premultiplied(picture->rgba), {.linear_filter = true});
  }

  // Absent settings or key map are replaced by defaults, so a request may leave both pointers
  // null.
  dialog->settings = open_settings_state(request.settings ? *request.settings : Settings{},
                                         request.keymap ? *request.keymap : default_keymap(),
                                         request.refresh_rate);
  state.text = request.text;
  state.error_line = request.error_line;
  state.kind = request.kind;
  state.focus_first = request.kind == DialogKind::Password || request.kind == DialogKind::AskImage;

  const auto now = std::chrono::steady_clock::now();
  // An immediate-mode GUI lays some things out from sizes measured in the previous frame, so a
  // second frame at the same instant lets the layout settle before the window is seen.
  run_dialog_frame(*dialog, now);
  run_dialog_frame(*dialog, now);
  keep_minimum_size(*dialog);
  dialog->window->show();
  dialog->window->raise();
  // Asks for one more frame now that the window is visible, as the earlier ones were drawn while
  // it was hidden.
  dialog->state.redraw_requested = true;
  return dialog;
}

// Each side is clamped on its own: (0, 172) gives (1, 172), and a negative value also gives 1.
std::pair<std::uint32_t, std::uint32_t> surface_extent(int width, int height) {
  return {std::uint32_t(std::max(width, 1)), std::uint32_t(std::max(height, 1))};
}

// Takes ownership, so the caller's pointer is empty afterwards; the destructor does the wiping and
// the release. A null pointer does nothing.
void drop_dialog_window(std::unique_ptr<DialogWindow> dialog) { dialog.reset(); }

void retitle_dialog(DialogWindow& dialog) {
  dialog.window->set_title(dialog_kind_info(dialog.state.kind).title);
}

void resize_dialog_surface(DialogWindow& dialog, std::uint32_t width, std::uint32_t height) {
  // One zero side is enough to skip the call; the surface then keeps its last size.
  if (width == 0 || height == 0) return;
  rk::platform::GlContextScope context(*dialog.window);
  // Only the size changes: format, present mode and alpha mode stay as picked at opening, which
  // the GUI renderer depends on for its format.
  dialog.surface_config.width = width;
  dialog.surface_config.height = height;
  (void)dialog.surface->configure(*dialog.device, dialog.surface_config);
  dialog.state.redraw_requested = true;
}

}  // namespace rk::app
