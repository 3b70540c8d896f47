// The HUD in the real viewer window: a command's toast and the quick full screen's hint, drawn
// with the pinned font and composed over the picture on screen, each compared with the picture
// rk-hud draws for the same text, placed where the renderer puts its layer and blended over a
// capture of the window taken before it appeared; and a playing video moving on by itself. (The
// info line is the overlay's media pill in the window: the overlay's window tests show it.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "rk-app-core/commands/toast.h"
#include "rk-app/shell/fit_picture_test_support.h"
#include "rk-app/shell/viewer_test_support.h"
#include "rk-decode/decode_entry.h"
#include "rk-hud/toast.h"
#include "rk-hud/toast_icons.h"

namespace rk::app::testing {
namespace {

const char* const kPinnedFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::uint32_t kDarkPanel = rk::hud::pack_rgba(0, 0, 0, 153);

// Where a layer of `bitmap` lands: its left edge (possibly half a pixel) and its top row.
struct Placement {
  float x = 0;
  int y = 0;
};

// The renderer composes its layers in linear light: sRGB levels to linear and back.
double to_linear(double level) {
  const double v = level / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double to_srgb(double linear) {
  const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return v * 255.0;
}

// How far the capture is from `bitmap` blended over `before` at `at`: the share
// of the layer's pixels that differ by more than a few levels in some channel (the layer is
// blended straight-alpha in linear light). A layer on a half-pixel is sampled between two
// texels: the renderer filters the sRGB-encoded texels as they are stored (colour and alpha
// apart, a transparent texel counting as clear black) and blends the mean.
double layer_mismatch(const platform::WindowCapture& after, const platform::WindowCapture& before,
                      const rk::hud::HudBitmap& bitmap, Placement at) {
  const int x0 = static_cast<int>(std::floor(at.x));
  const bool half = at.x != std::floor(at.x);
  const auto texel = [&](int bx, int by, int c) -> double {
    if (bx < 0 || bx >= int(bitmap.width)) return 0;
    return bitmap.pixels[(std::size_t(by) * bitmap.width + bx) * 4 + c];
  };
  const auto expected = [&](int bx, int by, int c, int screen_x, int screen_y) -> double {
    const double level = half ? (texel(bx, by, c) + texel(bx + 1, by, c)) / 2 : texel(bx, by, c);
    const double a =
        (half ? (texel(bx, by, 3) + texel(bx + 1, by, 3)) / 2 : texel(bx, by, 3)) / 255.0;
    const double under = before.rgba[(std::size_t(screen_y) * before.width + screen_x) * 4 + c];
    return to_srgb(to_linear(level) * a + to_linear(under) * (1 - a));
  };
  std::size_t bad = 0, total = 0;
  for (int by = 0; by < int(bitmap.height); ++by) {
    const int sy = at.y + by;
    if (sy < 0 || sy >= after.height) continue;
    for (int bx = 0; bx < int(bitmap.width); ++bx) {
      const int sx = x0 + bx + (half ? 1 : 0);
      if (sx < 0 || sx >= after.width) continue;
      ++total;
      for (int c = 0; c < 3; ++c) {
        const double want = expected(bx, by, c, sx, sy);
        const double got = after.rgba[(std::size_t(sy) * after.width + sx) * 4 + c];
        if (std::abs(got - want) > 12) {
          ++bad;
          break;
        }
      }
    }
  }
  return total ? double(bad) / double(total) : 1.0;
}

// A committed HUD picture (straight-alpha RGBA, as rk-hud draws it).
std::optional<rk::hud::HudBitmap> read_golden(const fs::path& file) {
  auto bytes = platform::read_file(file);
  if (!bytes) return std::nullopt;
  auto decoded = rk::decode::decode_image(file.filename().string(), *bytes, std::nullopt, false);
  if (!decoded) return std::nullopt;
  return rk::hud::HudBitmap{
      std::vector<std::uint8_t>(decoded->pixels.begin(), decoded->pixels.end()), decoded->width,
      decoded->height};
}

class HudWindowTest : public ViewerWindowFixture {
 protected:
  HudWindowTest() : ViewerWindowFixture("rk-hud-window") {}

  void SetUp() override {
    ViewerWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    // The viewer and this test draw with the same pinned font file.
    ::setenv(rk::hud::kHudFontVariable, kPinnedFont, 1);
    fonts_ = rk::hud::load_hud_fonts();
    ASSERT_TRUE(fonts_);
    make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040", "#40a040", "#3050d0", "#e0c020"});
    make_picture(work_ / "pics" / "b.png", 300, 500, {"#20b0b0"});
  }

  std::unique_ptr<Viewer> start(const std::string& path) {
    auto viewer = std::make_unique<Viewer>(
        display_.name(), work_, std::vector<std::string>{"--theme", "dark", path},
        std::vector<std::pair<std::string, std::string>>{{rk::hud::kHudFontVariable, kPinnedFont}});
    return viewer;
  }

  // The window once it shows a.png as Fit under its toolbar, with nothing over it yet.
  std::optional<platform::WindowCapture> shown_a(Viewer& viewer) {
    return shown(viewer, work_ / "pics" / "a.png");
  }

  // The window once it shows the picture as Fit under its toolbar, with nothing over it yet.
  std::optional<platform::WindowCapture> shown(Viewer& viewer, const fs::path& file) {
    auto bytes = platform::read_file(file);
    EXPECT_TRUE(bytes);
    if (!bytes) return std::nullopt;
    auto decoded = rk::decode::decode_image(file.filename().string(), *bytes, std::nullopt, false);
    EXPECT_TRUE(decoded);
    if (!decoded) return std::nullopt;
    const std::vector<std::uint8_t> rgba(decoded->pixels.begin(), decoded->pixels.end());
    const SourcePicture picture{decoded->width, decoded->height, rgba};
    // Once the window is also steady, the same capture half a second apart: a fading element
    // (the scan card going) can pass the picture's tolerance of 4 levels, and the toast's test
    // compares whole windows with this capture, exactly.
    std::optional<platform::WindowCapture> last;
    std::optional<std::chrono::steady_clock::time_point> same_since;
    const bool shown = viewer.wait_until([&] {
      auto now = viewer.capture();
      const bool a_shown = now && toolbar_drawn(*now) &&
                           fit_mismatches(*now, picture, kToolbarInset, kLetterbox).empty();
      if (!a_shown) {
        same_since.reset();
        return false;
      }
      const auto at = std::chrono::steady_clock::now();
      if (!same_since || !last || last->rgba != now->rgba) {
        same_since = at;
        last = std::move(now);
        return false;
      }
      return at - *same_since >= std::chrono::milliseconds(500);
    });
    EXPECT_TRUE(shown) << file << " is not shown; stderr:\n" << viewer.err();
    if (!shown) return std::nullopt;
    save_capture(*last, work_ / "before.png");
    return last;
  }

  // Waits until the window shows `bitmap` at the place `place` gives for the capture's size;
  // `each` sees every capture of the size of `before` on the way.
  void expect_layer(Viewer& viewer, const platform::WindowCapture& before,
                    const rk::hud::HudBitmap& bitmap,
                    const std::function<Placement(int, int)>& place, const std::string& name,
                    const std::function<void(const platform::WindowCapture&)>& each = {}) {
    expect_layer(viewer, before, std::vector<rk::hud::HudBitmap>{bitmap}, place, name, each);
  }

  // The same for a layer that may be seen in any of its looks (all of one size). A layer that
  // stays only a moment may be gone before a slow capture comes: `again` brings it back, each
  // time 4 s pass without it, up to 8 times.
  void expect_layer(Viewer& viewer, const platform::WindowCapture& before,
                    const std::vector<rk::hud::HudBitmap>& looks,
                    const std::function<Placement(int, int)>& place, const std::string& name,
                    const std::function<void(const platform::WindowCapture&)>& each = {},
                    const std::function<void()>& again = {}) {
    std::optional<platform::WindowCapture> best;
    double mismatch = 1;
    const auto seen_by = [&](std::chrono::seconds limit) {
      return viewer.wait_until(
          [&] {
            auto now = viewer.capture();
            if (!now || now->width != before.width || now->height != before.height) return false;
            if (each) each(*now);
            double m = 1;
            for (const rk::hud::HudBitmap& look : looks) {
              m = std::min(m, layer_mismatch(*now, before, look, place(now->width, now->height)));
              if (m <= 0.01) break;
            }
            if (m < mismatch || !best) {
              mismatch = m;
              best = std::move(now);
            }
            return mismatch <= 0.01;
          },
          limit);
    };
    bool seen = seen_by(std::chrono::seconds(again ? 4 : 20));
    for (int time = 0; !seen && again && time < 8; ++time) {
      again();
      seen = seen_by(std::chrono::seconds(4));
    }
    // The closest capture, to look at.
    if (best) save_capture(*best, work_ / (name + ".png"));
    EXPECT_TRUE(seen) << name << ": " << mismatch * 100 << " % of the layer's pixels differ ("
                      << (work_ / (name + ".png")) << ")\nstderr:\n"
                      << viewer.err();
  }

  std::optional<rk::hud::HudFonts> fonts_;
};

TEST_F(HudWindowTest, ACommandsToastIsShownCentredAboveTheBottomEdge) {
  auto viewer = start("pics");
  ASSERT_TRUE(viewer->wait_for_title("a.png (1/2)")) << viewer->err();
  const auto before = shown_a(*viewer);
  ASSERT_TRUE(before);
  // The subtitles switch confirms itself with a toast: its pictogram and its text. The expected
  // picture is drawn first, so that the toast's 0.95 s at full opacity are all spent watching.
  const auto toast =
      rk::hud::draw_toast(*fonts_, "Subtitles on", toast_font_size(1), toast_padding(1),
                          rk::hud::toast_icon_svg(rk::hud::ToastIcon::SubtitlesOn), kDarkPanel);
  ASSERT_TRUE(toast);
  viewer->press("c");
  expect_layer(
      *viewer, *before, *toast,
      [&](int w, int h) {
        return Placement{std::max((float(w) - float(toast->width)) / 2, 0.0f),
                         h - int(toast_bottom_margin(1)) - int(toast->height)};
      },
      "toast");
  // 1.33 s later it is gone: the window shows the picture alone again.
  EXPECT_TRUE(viewer->wait_until([&] {
    const auto now = viewer->capture();
    return now && now->rgba == before->rgba;
  })) << "the toast did not go away";
  viewer->press("Escape");
  ASSERT_TRUE(viewer->wait_for_exit());
}

// A toast that names a file in its own script, as the viewer draws it: undoing the delete of a
// file named in Arabic shows its letters joined and read from the right after "Restored ", and
// of one named in Devanagari its conjunct and its vowel signs in place (those characters drawn
// by the fallback face that has them), each compared with a committed picture.
TEST_F(HudWindowTest, ARestoredFilesNameIsShapedInItsToast) {
  ASSERT_TRUE(fs::exists("/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf"))
      << "the test fonts are not installed";
  const struct {
    std::string name;
    std::string golden;
  } cases[] = {{"\u0633\u0644\u0627\u0645.png", "toast_restored_arabic"},
               {"\u0928\u092E\u0938\u094D\u0924\u0947 \u0939\u093F\u0928\u094D\u0926\u0940.png",
                "toast_restored_devanagari"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    const fs::path folder = work_ / c.golden;
    fs::create_directories(folder);
    make_picture(folder / c.name, 640, 480, {"#3050d0"});
    make_picture(folder / "a.png", 640, 480, {"#3050d0"});
    const fs::path golden_file =
        fs::path(RK_SOURCE_ROOT) / "src/rk-hud/testdata" / (c.golden + ".png");
    const auto drawn =
        rk::hud::draw_toast(*fonts_, "Restored " + c.name, toast_font_size(1), toast_padding(1),
                            rk::hud::toast_icon_svg(rk::hud::ToastIcon::Undone), kDarkPanel);
    ASSERT_TRUE(drawn);
    if (std::getenv("RK_UPDATE_GOLDENS")) {
      save_capture({int(drawn->width), int(drawn->height), drawn->pixels}, golden_file);
    }
    const auto toast = read_golden(golden_file);
    ASSERT_TRUE(toast) << "no picture " << golden_file;
    if (std::getenv("RK_UPDATE_GOLDENS")) {
      ASSERT_EQ(*toast, *drawn);
    }
    // The toast is at full opacity for 0.95 s only: on a busy machine, whose captures come
    // slowly, it may first be seen fading (each alpha scaled as the core scales it).
    std::vector<rk::hud::HudBitmap> looks;
    for (int percent = 100; percent >= 10; percent -= 2) {
      rk::hud::HudBitmap look = *toast;
      for (std::size_t i = 3; i < look.pixels.size(); i += 4) {
        look.pixels[i] = std::uint8_t(std::lround(look.pixels[i] * (percent / 100.0)));
      }
      looks.push_back(std::move(look));
    }
    // The Trash of the test's own data folder.
    Viewer viewer(
        display_.name(), work_, {"--theme", "dark", (folder / c.name).string()},
        {{rk::hud::kHudFontVariable, kPinnedFont}, {"XDG_DATA_HOME", (work_ / "data").string()}});
    ASSERT_TRUE(viewer.wait_until([&] { return viewer.title().starts_with(c.name + " ("); }))
        << viewer.title() << "\n"
        << viewer.err();
    const auto before = shown(viewer, folder / c.name);
    ASSERT_TRUE(before);
    // Deleted and restored: the restored file is shown again, the list whole.
    const auto restored = [&] {
      return viewer.title().starts_with(c.name + " (") && viewer.title().ends_with("/2)");
    };
    const auto delete_and_undo = [&] {
      ASSERT_TRUE(viewer.wait_until(restored)) << "not restored: " << viewer.title();
      viewer.press("Delete");
      ASSERT_TRUE(viewer.wait_for_title("a.png (1/1)")) << viewer.title() << "\n" << viewer.err();
      viewer.press("ctrl+z");
    };
    delete_and_undo();
    expect_layer(
        viewer, *before, looks,
        [&](int w, int h) {
          return Placement{std::max((float(w) - float(toast->width)) / 2, 0.0f),
                           h - int(toast_bottom_margin(1)) - int(toast->height)};
        },
        c.golden, {}, delete_and_undo);
    EXPECT_TRUE(viewer.wait_until(restored)) << "not restored: " << viewer.title();
    viewer.press("Escape");
    ASSERT_TRUE(viewer.wait_for_exit());
  }
}

// The toolbar's Fullscreen button: the window takes the monitor, the windowed toolbar and menu
// bar leave with its frame (no frame of the monitor's size carries them, stretched, while the
// idle work catches up), half a second later a toast names the key that leaves, and that key
// brings the window back.
TEST_F(HudWindowTest, TheToolbarsFullscreenButtonIsFollowedByTheWayBack) {
  // A picture of the monitor's size fills the quick full screen: the toast lies over one colour.
  constexpr std::uint8_t kBlue[3] = {0x30, 0x50, 0xd0};
  make_picture(work_ / "pics" / "full.png", 1280, 1024, {"#3050d0"});
  auto viewer = start((work_ / "pics" / "full.png").string());
  ASSERT_TRUE(viewer->wait_until([&] { return viewer->title().starts_with("full.png"); }))
      << viewer->title() << "\n"
      << viewer->err();
  std::optional<platform::WindowCapture> shown;
  ASSERT_TRUE(viewer->wait_until([&] {
    shown = viewer->capture();
    return shown && toolbar_drawn(*shown);
  }));
  platform::WindowCapture before{.width = 1280, .height = 1024};
  before.rgba.resize(std::size_t(1280) * 1024 * 4, 255);
  for (std::size_t i = 0; i < before.rgba.size(); i += 4) {
    std::copy(std::begin(kBlue), std::end(kBlue), &before.rgba[i]);
  }
  const auto toast =
      rk::hud::draw_toast(*fonts_, "Press F to exit Quick Full Screen", toast_font_size(1),
                          toast_padding(1), std::nullopt, kDarkPanel);
  ASSERT_TRUE(toast);
  // Fullscreen: the button at the right end of the toolbar, under the menu bar.
  viewer->click(shown->width - 8 - 16, kMenuBarInset + 22);
  // Rows [first, last) of a capture show the picture's blue.
  const auto rows_are_picture = [&](const platform::WindowCapture& shot, int first, int last) {
    for (std::size_t i = std::size_t(shot.width) * first; i < std::size_t(shot.width) * last; ++i) {
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(shot.rgba[i * 4 + c]) - int(kBlue[c])) > 4) return false;
      }
    }
    return true;
  };
  // A frame drawn at the monitor's size (the picture reaches the bottom row; until the first
  // one the enlarged window still holds the last windowed frame over black) shows the picture
  // in the toolbar's band too.
  int frames_with_bars = 0;
  const auto count_bars = [&](const platform::WindowCapture& shot) {
    if (!rows_are_picture(shot, shot.height - 1, shot.height)) return;
    if (rows_are_picture(shot, 0, int(kToolbarInset))) return;
    if (++frames_with_bars == 1) save_capture(shot, work_ / "fullscreen-with-bars.png");
  };
  expect_layer(
      *viewer, before, *toast,
      [&](int w, int h) {
        return Placement{std::max((float(w) - float(toast->width)) / 2, 0.0f),
                         h - int(toast_bottom_margin(1)) - int(toast->height)};
      },
      "fullscreen-hint", count_bars);
  EXPECT_EQ(frames_with_bars, 0) << "frames of the quick full screen still showed the windowed "
                                    "toolbar band (the first: fullscreen-with-bars.png)";
  viewer->press("f");
  ASSERT_TRUE(viewer->wait_until([&] {
    const auto shot = viewer->capture();
    return shot && shot->height != 1024 && toolbar_drawn(*shot);
  })) << "F did not leave the quick full screen";
  viewer->press("Escape");
  ASSERT_TRUE(viewer->wait_for_exit());
}

// 8 s at 25 fps whose left half shows the second in grey (luma 24, 48, ... 192) and whose right
// half the frame within it (luma 20 + 8 n), with a sound track.
constexpr int kClipSeconds = 8;
int second_luma(int second) { return 24 + 24 * second; }
int frame_luma(int frame) { return 20 + 8 * frame; }
// A luma level as the window shows it: limited range to full, in sRGB levels.
double shown_level(int luma) { return (luma - 16) * 255.0 / 219.0; }

// What the picture at a capture's centre row shows: the second and the frame within it, or none
// where neither half holds a level of the clip.
struct ClipFrame {
  int second = -1;
  int frame = -1;
  std::array<std::uint8_t, 2> levels{};  // as shown: the left half's and the right half's
};

std::optional<ClipFrame> clip_frame_in(const platform::WindowCapture& capture) {
  // The picture is placed as Fit below the toolbar band: its halves lie a quarter of the width
  // either side of the centre.
  const int y = kToolbarInset + (capture.height - int(kToolbarInset)) / 2;
  const auto level = [&](int x) {
    return double(capture.rgba[(std::size_t(y) * capture.width + x) * 4 + 1]);
  };
  const auto nearest = [](double got, int count, auto luma) {
    for (int i = 0; i < count; ++i) {
      if (std::abs(got - shown_level(luma(i))) <= 3) return i;
    }
    return -1;
  };
  const int fit_width = (capture.height - int(kToolbarInset)) * 4 / 3;
  const double left = level(capture.width / 2 - fit_width / 4);
  const double right = level(capture.width / 2 + fit_width / 4);
  ClipFrame frame{nearest(left, kClipSeconds, second_luma),
                  nearest(right, 25, frame_luma),
                  {std::uint8_t(left), std::uint8_t(right)}};
  if (frame.second < 0 || frame.frame < 0) return std::nullopt;
  return frame;
}

TEST_F(HudWindowTest, APlayingVideoAdvancesOnScreen) {
  fs::create_directories(work_ / "clip");
  ASSERT_TRUE(run_quietly(
      "ffmpeg -loglevel error -y -f lavfi -i \"color=c=black:s=320x240:r=25:d=8,format=yuv420p,"
      "geq=lum='if(lt(X,W/2),24+24*floor(T),20+8*mod(N,25))':cb=128:cr=128\" -f lavfi -i "
      "\"sine=f=440:d=8\" -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac "
      "-shortest " +
      quote((work_ / "clip" / "clip.mp4").string())));
  // The sound plays through SDL's disk driver, which writes it at its own pace into a file.
  auto viewer = std::make_unique<Viewer>(
      display_.name(), work_, std::vector<std::string>{"--theme", "dark", "clip/clip.mp4"},
      std::vector<std::pair<std::string, std::string>>{
          {rk::hud::kHudFontVariable, kPinnedFont},
          {"SDL_AUDIODRIVER", "disk"},
          {"SDL_DISKAUDIOFILE", (work_ / "sound.raw").string()}});
  ASSERT_TRUE(viewer->wait_for_title("clip.mp4 (1/1)")) << viewer->err();
  // The poster first, then play.
  ASSERT_TRUE(viewer->wait_until([&] {
    const auto now = viewer->capture();
    return now && clip_frame_in(*now);
  })) << "no frame of the clip is shown; stderr:\n"
      << viewer->err();
  viewer->press("p");

  // Playing: the picture moves on from the poster to later frames by itself.
  std::optional<platform::WindowCapture> first;
  std::optional<ClipFrame> first_frame;
  ASSERT_TRUE(viewer->wait_until([&] {
    first = viewer->capture();
    first_frame = first ? clip_frame_in(*first) : std::nullopt;
    return first_frame && first_frame->second >= 2;
  })) << "the video does not play; stderr:\n"
      << viewer->err();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto second = viewer->capture();
  ASSERT_TRUE(second);
  save_capture(*first, work_ / "first.png");
  save_capture(*second, work_ / "second.png");
  const auto second_frame = clip_frame_in(*second);
  ASSERT_TRUE(second_frame) << "the second capture shows no frame of the clip";
  EXPECT_NE(first->rgba, second->rgba);
  EXPECT_GT(second_frame->second * 25 + second_frame->frame,
            first_frame->second * 25 + first_frame->frame)
      << "a second later the picture has not moved on";

  viewer->press("Escape");
  ASSERT_TRUE(viewer->wait_for_exit());
}

}  // namespace
}  // namespace rk::app::testing
