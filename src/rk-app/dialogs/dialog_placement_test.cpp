// Where a dialog opens: centred over the main window, kept inside the monitor's whole rectangle,
// at the monitor's edge when it is as large as the monitor, rounded and saturated into 32 bits.
#include "rk-app/dialogs/dialog_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "rk-app/dialogs/dialog_kinds.h"
#include "rk-app/dialogs/dialog_window.h"

namespace rk::app {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// One row of the placement table: the name is printed when a check fails, and x and y are the
// expected corner in physical pixels.
struct PlacementCase {
  const char* name;
  MainWindowGeometry main;
  double width, height;  // the dialog's logical size
  std::int32_t x, y;
};

// Each row reaches a different branch or limit of the placement, often a different one on each
// axis, because x and y are worked out separately.
TEST(DialogPlacement, CentresOverTheMainWindowWithinTheMonitor) {
  const std::pair<double, double> full_hd{1920, 1080};
  // In the first row x is 100 + (1280 - 450) / 2 = 515 and y is 100 + (800 - 172) / 2 = 414. At
  // scale 2 the 450 x 172 dialog counts as 900 x 344, so x is (2560 - 900) / 2 = 830. Off the
  // right edge, the centred 1875 is cut to 1920 - 450 = 1470. On the second monitor y comes to
  // 207.5 and rounds to 208.
  const PlacementCase cases[] = {
      {"Confirm Delete over a 1280 x 800 window at (100, 100)",
       {100, 100, 1280, 800, 1, 0, 0, full_hd},
       450,
       172,
       515,
       414},
      {"the main window's scale factor scales the dialog",
       {0, 0, 2560, 1600, 2, 0, 0, std::pair{3840.0, 2160.0}},
       450,
       172,
       830,
       628},
      {"a dialog as wide as the monitor sits at its left edge",
       {50, 40, 700, 500, 1, 0, 0, std::pair{800.0, 600.0}},
       800,
       185,
       0,
       198},
      {"a dialog higher than the monitor once scaled sits at its top edge",
       {0, 0, 1000, 700, 2, 0, 0, std::pair{1280.0, 1000.0}},
       380,
       540,
       120,
       0},
      {"a main window off the monitor's left: the dialog stays inside",
       {-600, 100, 800, 600, 1, 0, 0, full_hd},
       450,
       172,
       0,
       314},
      {"off the right and bottom edges: clamped to the far edges",
       {1700, 1000, 800, 600, 1, 0, 0, full_hd},
       450,
       172,
       1470,
       908},
      {"a second monitor keeps the dialog inside its own rectangle",
       {1800, 100, 600, 400, 1, 1920, 0, std::pair{2560.0, 1440.0}},
       470,
       185,
       1920,
       208},
      {"an unreadable monitor size: only centred",
       {-600, -500, 800, 600, 1, 0, 0, std::nullopt},
       450,
       172,
       -425,
       -286},
      {"a not-a-number position gives 0",
       {kNaN, 100, 800, 600, 1, 0, 0, full_hd},
       450,
       172,
       0,
       314},
      {"positions beyond 32 bits saturate",
       {1e12, -1e12, 800, 600, 1, 0, 0, std::nullopt},
       450,
       172,
       kMax,
       kMin},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
  for (const PlacementCase& c : cases) {
    const auto [x, y] = dialog_position(c.main, c.width, c.height);
    EXPECT_EQ(x, c.x) << c.name;
    EXPECT_EQ(y, c.y) << c.name;
  }
}

TEST(DialogPlacement, RoundsHalfAwayFromZero) {
  // The last two values lie within half a unit of the 32-bit ends: 2147483646.6 rounds up to
  // exactly kMax and -2147483648.4 rounds back to exactly kMin, while 3e9 and -3e9 are far outside
  // and saturate.
  const std::pair<double, std::int32_t> cases[] = {
      {0.5, 1},  {-0.5, -1},  {2.5, 3},     {-2.5, -3},           {2.4999, 2},
      {kNaN, 0}, {3e9, kMax}, {-3e9, kMin}, {2147483646.6, kMax}, {-2147483648.4, kMin},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(round_to_i32(value), expected) << value;
}

TEST(DialogKinds, TitlesAndSizes) {
  struct Row {
    DialogKind kind;
    const char* title;
    std::uint32_t w, h;
    bool resizable;
  };
  // Confirm Delete is expected at 172 high because the loop leaves with_error_line at its default
  // of false; the taller form with an error line is not covered here.
  const Row rows[] = {
      {DialogKind::About, "About Lumora Viewer", 380, 540, false},
      {DialogKind::Settings, "Lumora Viewer Settings", 560, 660, true},
      {DialogKind::ConfirmDelete, "Confirm Delete", 450, 172, false},
      {DialogKind::Message, "Lumora Viewer", 470, 185, false},
      {DialogKind::Password, "Password Required", 500, 250, false},
      {DialogKind::AskImage, "Ask About Image", 500, 320, false},
      {DialogKind::OpeningArchive, "Opening Archive", 500, 210, false},
  };
  for (const Row& row : rows) {
    const DialogKindInfo info = dialog_kind_info(row.kind);
    EXPECT_EQ(info.title, row.title);
    EXPECT_EQ(info.width, row.w) << row.title;
    EXPECT_EQ(info.height, row.h) << row.title;
    EXPECT_EQ(info.resizable, row.resizable) << row.title;
  }
}

// Each side is raised to at least 1 on its own: a zero or negative width becomes 1 while a valid
// height is kept, and a size that is already positive passes through unchanged.
TEST(DialogSurface, AnEmptyClientAreaGetsAOneByOneSurface) {
  EXPECT_EQ(surface_extent(0, 0), (std::pair{1u, 1u}));
  EXPECT_EQ(surface_extent(0, 172), (std::pair{1u, 172u}));
  EXPECT_EQ(surface_extent(-5, 3), (std::pair{1u, 3u}));
  EXPECT_EQ(surface_extent(450, 172), (std::pair{450u, 172u}));
}

// A dialog that cannot open says why, so the caller can answer the flow that waits on it.
TEST(DialogOpen, AWindowThatCannotBeMadeReportsWhy) {
  const char* display = std::getenv("DISPLAY");
  // Copied before the environment changes, since setenv may invalidate the string that getenv
  // returned. After that, display serves only to tell whether the variable was set at all.
  const std::string saved = display ? display : "";
  ::setenv("DISPLAY", ":9871", 1);  // no server there
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  // Declared before the dialog, so both outlive it: the request holds only pointers to them.
  Settings settings;
  Keymap keymap;
  auto dialog = open_dialog_window(
      {.kind = DialogKind::ConfirmDelete, .text = "x", .settings = &settings, .keymap = &keymap});
  // The display variable is put back before the assertions, because a failing ASSERT returns from
  // the test at once and would leave the changed value to later tests in the process.
  if (display)
    ::setenv("DISPLAY", saved.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
  ::unsetenv("SDL_VIDEODRIVER");
  // ASSERT, because error() may be read only when the result holds no dialog.
  ASSERT_FALSE(dialog);
  EXPECT_TRUE(dialog.error().starts_with("the dialog window: ")) << dialog.error();
}

}  // namespace
}  // namespace rk::app
