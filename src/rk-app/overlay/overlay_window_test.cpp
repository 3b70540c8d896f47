// The overlay in the real lumora executable on a display server of its own: an empty window shows
// the open screen under the toolbar, the help key toggles the keyboard help over it, and the
// toolbar's Next button steps through a folder, Shift+I opens the inspector on the Details of
// a JPEG with EXIF and T on the text read from a picture, and the Folders panel shows a folder
// tree and the folders of a zip; the media pill names an archive member, and a video's pill
// offers Play, advances while it plays and pauses from its button; a drag over a description
// selects its text and Ctrl+C copies it. The window's pictures are compared with the committed
// ones (RK_UPDATE_GOLDENS=1 writes them anew).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "rk-app-core/text/test_http_server.h"
#include "rk-app/shell/window_golden_test_support.h"
#include "rk-platform/test_processes.h"

namespace rk::app::testing {
namespace {

fs::path window_golden(const std::string& name) {
  return fs::path(RK_SOURCE_ROOT) / "src/rk-app/overlay/testdata" / (name + ".png");
}

class OverlayWindowTest : public ViewerWindowFixture {
 protected:
  OverlayWindowTest() : ViewerWindowFixture("rk-overlay") {}

  void expect_window_like(Viewer& viewer, const std::string& name,
                          const std::optional<IgnoredBox>& ignored = std::nullopt) {
    testing::expect_window_like(viewer, window_golden(name), work_ / (name + ".png"), ignored);
  }
};

TEST_F(OverlayWindowTest, AnEmptyWindowShowsTheOpenScreenAndTheHelpKeyTogglesTheHelp) {
  Viewer viewer(display_.name(), work_, {});
  ASSERT_TRUE(viewer.wait_for_title("Lumora Viewer"));
  // The pointer rests over the empty picture area, away from every button.
  viewer.move_pointer(20, 700);
  expect_window_like(viewer, "window_open_screen");
  viewer.press("slash");
  expect_window_like(viewer, "window_help");
  viewer.press("slash");
  expect_window_like(viewer, "window_open_screen");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

TEST_F(OverlayWindowTest, TheToolbarsNextButtonSteps) {
  make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040"});
  make_picture(work_ / "pics" / "b.png", 300, 500, {"#20b0b0"});
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)"));
  // The title comes before the picture's first frame, and a press while the current item is not
  // on screen yet is held back, not run: click once a.png is shown (the middle of the picture
  // area in its colour) under the drawn toolbar.
  ASSERT_TRUE(viewer.wait_until([&] {
    const auto shown = viewer.capture();
    if (!shown || shown->height <= int(kToolbarInset) || !toolbar_drawn(*shown)) return false;
    const int x = shown->width / 2;
    const int y = int(kToolbarInset) + (shown->height - int(kToolbarInset)) / 2;
    const std::uint8_t* p = &shown->rgba[(std::size_t(y) * shown->width + x) * 4];
    return std::abs(p[0] - 0xd0) <= 4 && std::abs(p[1] - 0x40) <= 4 && std::abs(p[2] - 0x40) <= 4;
  })) << "a.png is not shown";
  // Next: the second button of the row, 8 + 32 + 2 from the left, 6 from the band's top (under
  // the menu bar), 32 square.
  viewer.click(8 + 34 + 16, kMenuBarInset + 22);
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/2)")) << "title: \"" << viewer.title() << "\"";
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

TEST_F(OverlayWindowTest, TheInspectorShowsTheDetailsOfAJpegWithExif) {
  // A JPEG from ImageMagick's encoder with camera fields written by exiftool, in a folder whose
  // absolute path has the same length in every run (/tmp/rk-rt-XXXXXX/pics), so the folder row
  // takes one line; the six letters that differ are left out of the comparison.
  const RuntimeFolder folder;
  ASSERT_FALSE(folder.path().empty());
  fs::create_directories(folder.path() / "pics");
  const fs::path photo = folder.path() / "pics" / "photo.jpg";
  make_picture(photo, 640, 480, {"#3060a0"});
  ASSERT_TRUE(
      run_quietly("exiftool -q -overwrite_original -Make=Lumora '-Model=Test Camera X100' "
                  "'-DateTimeOriginal=2024:05:17 09:41:00' -ExposureTime=1/250 "
                  "-FNumber=5.6 -ISO=200 -FocalLength=35 "
                  "'-LensModel=Lumora 35mm F2 Prime Lens With A Long Name' " +
                  quote(photo.string())));
  Viewer viewer(display_.name(), work_, {photo.string()});
  ASSERT_TRUE(viewer.wait_for_title("photo.jpg (1/1)"));
  viewer.move_pointer(20, 700);
  viewer.press("shift+i");
  expect_window_like(viewer, "window_inspector_details", IgnoredBox{900, 160, 1250, 178});
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

// The Text page of a picture with a printed line and a QR code, both read by the real text
// reader (Tesseract and ZXing) after T opens the page.
TEST_F(OverlayWindowTest, TheTextPageShowsTheCodeAndTheLineOfAPicture) {
  const fs::path code = work_ / "code.png";
  ASSERT_TRUE(
      run_quietly("qrencode -s 6 -m 2 -o " + quote(code.string()) + " https://example.com/lumora"));
  const fs::path photo = work_ / "pics" / "sign.png";
  fs::create_directories(photo.parent_path());
  ASSERT_TRUE(
      run_quietly("convert -size 900x420 xc:white -font DejaVu-Sans -pointsize 48 "
                  "-fill black -annotate +60+90 'HELLO WORLD' " +
                  quote(code.string()) + " -geometry +60+170 -composite " + quote(photo.string())));
  Viewer viewer(display_.name(), work_, {"pics/sign.png"});
  ASSERT_TRUE(viewer.wait_for_title("sign.png (1/1)"));
  viewer.move_pointer(20, 700);
  viewer.press("t");
  expect_window_like(viewer, "window_inspector_text");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

// The rows of light text (the description's colour, brighter than the page's grey notes) from
// `top` down in the inspector's body, and where its leftmost glyph starts; none when there are
// none.
struct TextBand {
  int top = 0, bottom = 0, left = 0;
};
std::optional<TextBand> light_text_band(const platform::WindowCapture& shot, int top) {
  std::optional<TextBand> band;
  for (int y = top; y < top + 40 && y < shot.height; ++y) {
    bool lit = false;
    for (int x = shot.width - 380; x < shot.width - 30; ++x) {
      const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
      if (std::min({p[0], p[1], p[2]}) <= 215) continue;
      lit = true;
      if (!band) band = TextBand{y, y, x};
      band->left = std::min(band->left, x);
    }
    if (lit) band->bottom = y;
    if (!lit && band) break;  // the end of the first row
  }
  return band;
}

// The Describe page of a picture a model server described: a drag along the description's first
// line, which has a bold and a code span, selects it (the highlight shows under the glyphs), and
// Ctrl+C puts the line's text as shown, without its markdown, on the clipboard instead of the
// picture.
TEST_F(OverlayWindowTest, ADragOverTheDescriptionSelectsItAndCtrlCCopiesItsText) {
  TestHttpServer server;
  server.reply_json(chat_reply("The **bold** start and `code` end.\n\nA second paragraph."));
  fs::create_directories(work_ / "config" / "LumoraViewer");
  std::ofstream(work_ / "config" / "LumoraViewer" / "settings.toml")
      << "describe_endpoint = \"" << server.base_url() << "\"\n";
  make_picture(work_ / "pics" / "photo.png", 640, 480, {"#203040"});
  Viewer viewer(display_.name(), work_, {"pics/photo.png"});
  ASSERT_TRUE(viewer.wait_for_title("photo.png (1/1)")) << viewer.err();
  viewer.move_pointer(20, 700);
  viewer.press("d");
  // The inspector's body starts 73 points under the toolbar (as the Text page's lines do); the
  // description comes after the 22-point heading strip and the spacing under it.
  constexpr int kDescriptionTop = int(kToolbarInset) + 73 + 22 + 3;
  std::optional<TextBand> band;
  std::optional<platform::WindowCapture> before;
  ASSERT_TRUE(viewer.wait_until([&] {
    before = viewer.capture();
    band = before ? light_text_band(*before, kDescriptionTop) : std::nullopt;
    return band.has_value();
  })) << "no description shown";
  save_capture(*before, work_ / "describe_before_drag.png");
  const int y = (band->top + band->bottom) / 2;
  viewer.drag(band->left, y, before->width - 40, y);
  // The highlight: the accent's orange behind the glyphs, which are grey on grey otherwise.
  const auto highlighted = [&](const platform::WindowCapture& shot) {
    std::size_t tinted = 0;
    for (int row = band->top; row <= band->bottom; ++row) {
      for (int x = band->left; x < shot.width - 40; ++x) {
        const std::uint8_t* p = &shot.rgba[(std::size_t(row) * shot.width + x) * 4];
        tinted += int(p[0]) > int(p[2]) + 40;
      }
    }
    return tinted;
  };
  ASSERT_EQ(highlighted(*before), 0u);
  std::optional<platform::WindowCapture> after;
  EXPECT_TRUE(viewer.wait_until([&] {
    after = viewer.capture();
    return after && highlighted(*after) > 100;
  })) << "the selection does not show";
  if (after) save_capture(*after, work_ / "describe_selected.png");
  viewer.press("ctrl+c");
  std::string copied;
  EXPECT_TRUE(viewer.wait_until([&] {
    // Quietly: until the viewer owns the clipboard xclip complains.
    const auto [code, text] = platform::testing::run_and_read(
        {"sh", "-c", "xclip -display " + display_.name() + " -selection clipboard -o 2>/dev/null"});
    copied = text;
    return code == 0 && !text.empty();
  })) << "nothing on the clipboard";
  EXPECT_EQ(copied, "The bold start and code end.");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

// True once the middle of the window shows `rgb` (within 4 levels).
bool shows_colour(Viewer& viewer, std::uint32_t rgb) {
  const auto shown = viewer.capture();
  if (!shown || shown->height < 600) return false;
  const std::uint8_t* p =
      &shown->rgba[(std::size_t(shown->height / 2) * shown->width + std::size_t(shown->width / 2)) *
                   4];
  return std::abs(p[0] - int(rgb >> 16)) <= 4 && std::abs(p[1] - int((rgb >> 8) & 0xff)) <= 4 &&
         std::abs(p[2] - int(rgb & 0xff)) <= 4;
}

// The D key on the Describe page, against a model server that describes the first picture and
// then takes every request without ever answering: on the next picture the page offers "Press D
// to describe this image." and the first D sends its request; D on "Describing…" stops waiting
// (the connection closes and the page says so); D then asks afresh, and Esc after a click on the
// inspector stops that request too, without quitting; after a click on the picture Esc quits.
TEST_F(OverlayWindowTest, TheDKeyOnTheDescribePageDescribesOrStopsWaiting) {
  TestHttpServer server;
  server.reply_json(chat_reply("A red square."));
  server.reply_never();
  fs::create_directories(work_ / "config" / "LumoraViewer");
  std::ofstream(work_ / "config" / "LumoraViewer" / "settings.toml")
      << "describe_endpoint = \"" << server.base_url() << "\"\n";
  make_picture(work_ / "pics" / "a.png", 640, 480, {"#c03030"});
  make_picture(work_ / "pics" / "b.png", 640, 480, {"#3050c0"});
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();
  viewer.move_pointer(20, 700);
  ASSERT_TRUE(viewer.wait_until([&] { return shows_colour(viewer, 0xc03030); }));
  viewer.press("d");
  server.wait_requests(1);
  expect_window_like(viewer, "window_describe_first");

  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/2)")) << "title: \"" << viewer.title() << "\"";
  ASSERT_TRUE(viewer.wait_until([&] { return shows_colour(viewer, 0x3050c0); }));
  expect_window_like(viewer, "window_describe_press_d");
  viewer.press("d");
  server.wait_requests(2);
  ASSERT_EQ(server.requests().size(), 2u) << "the first D on the next picture sent nothing";
  expect_window_like(viewer, "window_describe_describing");

  viewer.press("d");
  ASSERT_TRUE(server.wait_hangups(1)) << "D left the request waiting";
  expect_window_like(viewer, "window_describe_stopped");

  viewer.press("d");
  server.wait_requests(3);
  ASSERT_EQ(server.requests().size(), 3u) << "D after the stop asked nothing";
  expect_window_like(viewer, "window_describe_describing");
  // A click on the page's heading (no control there) gives the inspector the keyboard's Esc.
  const int heading_x = 1280 - 360 + 40, heading_y = int(kToolbarInset) + 73 + 11;
  viewer.click(heading_x, heading_y);
  viewer.press("Escape");
  ASSERT_TRUE(server.wait_hangups(2)) << "Esc on the inspector left the request waiting";
  viewer.move_pointer(20, 700);
  expect_window_like(viewer, "window_describe_stopped");
  EXPECT_FALSE(viewer.exit_code()) << "Esc on the inspector quit the viewer";

  viewer.click(20, 700);  // the picture: Esc is the quit again
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
  EXPECT_EQ(server.requests().size(), 3u);
}

// The Folders panel over a real folder tree: the tree rooted at the opened folder's parent, the
// parent row above it, the current folder open with its count and sub-folder, an archive beside
// the folders; a chevron click lists that folder on a worker and shows its sub-folder.
TEST_F(OverlayWindowTest, TheFoldersPanelShowsTheTreeAroundTheCurrentFolder) {
  for (const char* folder : {"pics/album/2024/trip", "pics/album/2023/old"}) {
    fs::create_directories(work_ / folder);
  }
  make_picture(work_ / "pics/album/2024/a.png", 640, 480, {"#4060c0"});
  make_picture(work_ / "pics/album/2024/b.png", 640, 480, {"#4060c0"});
  make_picture(work_ / "pics/album/2023/old/c.png", 64, 48, {"#808080"});
  std::ofstream(work_ / "pics/album/set.zip") << "listed by its name only";
  Viewer viewer(display_.name(), work_, {"pics/album/2024"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)"));
  viewer.move_pointer(900, 700);
  viewer.press("shift+f");
  expect_window_like(viewer, "window_folders");
  // The 2023 row's chevron: the third row (after the parent row and the root), depth 1. The
  // pointer stays until the row has opened (a release away from the chevron is no click).
  const int x = 24 + 14 + 10 + 8, y = int(kToolbarInset) + 24 + 35 + 6 + 2 * 26 + 12;
  const auto collapsed = ui::test::read_png(window_golden("window_folders"));
  ASSERT_TRUE(collapsed);
  viewer.move_pointer(x, y);
  viewer.click(x, y);
  ASSERT_TRUE(viewer.wait_until([&] {
    const auto shown = viewer.capture();
    return shown && differing_pixels(*shown, *collapsed) > 200;
  })) << "the chevron click changed nothing";
  viewer.move_pointer(900, 700);
  expect_window_like(viewer, "window_folders_expanded");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

// A folder named in Cyrillic, Greek and Chinese, with a sub-folder in Greek and a picture named
// in Greek and Chinese, opened with the Folders panel and the inspector shown: the rows and the
// Details' name and folder row draw every name in its own script, the Chinese from the desktop's
// fallback face (WenQuanYi Micro Hei, from the test package list), none as the replacement
// character. The folder's absolute path draws the same in every run: its only varying part is
// the process id, in digits of one width.
struct NamedFolder {
  fs::path path = [] {
    char name[32];
    std::snprintf(name, sizeof name, "rk-names-%07d", int(::getpid()));
    return fs::path("/tmp") / name;
  }();
  NamedFolder() {  // one left by an earlier process of the same id
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  ~NamedFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

TEST_F(OverlayWindowTest, NamesInTheirOwnScriptsInTheFoldersPanelAndTheInspector) {
  ASSERT_TRUE(fs::exists("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"))
      << "the test fonts are not installed";
  const NamedFolder runtime;
  const fs::path folder = runtime.path /
                          "pics/album/\u0424\u043E\u0442\u043E 2024 \u2014 "
                          "\u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u5199\u771F";
  fs::create_directories(folder / "\u03A3\u03B1\u03BD\u03C4\u03BF\u03C1\u03AF\u03BD\u03B7");
  make_picture(folder / "\u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u5199\u771F 01.png", 640, 480,
               {"#4060c0"});
  make_picture(folder / "\u041C\u043E\u0440\u0435 02.png", 640, 480, {"#4060c0"});
  Viewer viewer(display_.name(), work_, {folder.string()});
  ASSERT_TRUE(
      viewer.wait_for_title("\u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u5199\u771F 01.png (1/2)"))
      << viewer.err();
  viewer.move_pointer(900, 700);
  viewer.press("shift+f");
  viewer.press("shift+i");
  expect_window_like(viewer, "window_names_in_their_scripts");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

// A description answered in Chinese by the model server: the inspector's Describe page draws
// it in its own script.
TEST_F(OverlayWindowTest, ADescriptionInChineseIsDrawnInItsOwnScript) {
  ASSERT_TRUE(fs::exists("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"))
      << "the test fonts are not installed";
  TestHttpServer server;
  server.reply_json(
      chat_reply("\u4E00\u53EA\u732B\u5750\u5728\u7A97\u53F0\u4E0A\uFF0C\u9633\u5149\u7167\u8FDB"
                 "\u623F\u95F4\u3002\n\n\u80CC\u666F\u662F\u84DD\u8272\u7684\u5899\u3002"));
  fs::create_directories(work_ / "config" / "LumoraViewer");
  std::ofstream(work_ / "config" / "LumoraViewer" / "settings.toml")
      << "describe_endpoint = \"" << server.base_url() << "\"\n";
  make_picture(work_ / "pics" / "photo.png", 640, 480, {"#203040"});
  Viewer viewer(display_.name(), work_, {"pics/photo.png"});
  ASSERT_TRUE(viewer.wait_for_title("photo.png (1/1)")) << viewer.err();
  viewer.move_pointer(20, 700);
  viewer.press("d");
  expect_window_like(viewer, "window_description_in_chinese");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

// The Folders panel over a real zip: with a member of the folder trip displayed it lists the
// folder holding the archive (the up row), the archive with its total, and the archive's
// folders with trip current; a click on the zoo row narrows the view to that folder.
TEST_F(OverlayWindowTest, TheFoldersPanelShowsTheFoldersOfAnArchive) {
  const fs::path src = work_ / "src";
  for (const char* folder : {"trip", "zoo"}) fs::create_directories(src / folder);
  make_picture(src / "top.png", 640, 480, {"#808080"});
  make_picture(src / "trip/a.png", 640, 480, {"#4060c0"});
  make_picture(src / "trip/b.png", 640, 480, {"#40c060"});
  make_picture(src / "zoo/c.png", 640, 480, {"#c06040"});
  ASSERT_TRUE(run_quietly("cd " + quote(src.string()) + " && zip -q " +
                          quote((work_ / "pics/set.zip").string()) +
                          " top.png trip/a.png trip/b.png zoo/c.png"));
  Viewer viewer(display_.name(), work_, {"pics/set.zip"});
  ASSERT_TRUE(viewer.wait_for_title("top.png (1/4)"));
  viewer.move_pointer(900, 700);
  // A step is held back until the current item is on screen: wait for its grey.
  ASSERT_TRUE(viewer.wait_until([&] {
    const auto shown = viewer.capture();
    if (!shown || shown->height < 600) return false;
    const std::uint8_t* p = &shown->rgba[(std::size_t(shown->height / 2) * shown->width +
                                          std::size_t(shown->width / 2)) *
                                         4];
    return std::abs(p[0] - 0x80) <= 4 && std::abs(p[1] - 0x80) <= 4 && std::abs(p[2] - 0x80) <= 4;
  })) << "top.png is not shown";
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("a.png (2/4)")) << "title: \"" << viewer.title() << "\"";
  viewer.press("shift+f");
  expect_window_like(viewer, "window_folders_archive");
  // The zoo row: the fourth row (after the up row, the archive and trip), depth 1; its label.
  const int x = 24 + 14 + 10 + 21 + 10, y = int(kToolbarInset) + 24 + 35 + 6 + 3 * 26 + 12;
  viewer.move_pointer(x, y);
  viewer.click(x, y);
  ASSERT_TRUE(viewer.wait_for_title("c.png (1/1)")) << "title: \"" << viewer.title() << "\"";
  viewer.move_pointer(900, 700);
  expect_window_like(viewer, "window_folders_archive_zoo");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

// The Thumbnails tab after a round through a folder: the animated GIF carries the film badge and
// the Live Photo (a still with its motion clip beside it, the clip hidden from the list) the
// Live Photo mark, both known from having been shown; the plain picture none.
TEST_F(OverlayWindowTest, TheThumbnailsMarkAnAnimationAndALivePhotoOnceShown) {
  make_picture(work_ / "pics/a.png", 640, 480, {"#4040c0"});
  ASSERT_TRUE(run_quietly("convert -delay 50 -size 320x240 xc:'#40c040' xc:'#c0c040' -loop 0 " +
                          quote((work_ / "pics/b.gif").string())));
  make_picture(work_ / "pics/c.jpg", 640, 480, {"#c04040"});
  ASSERT_TRUE(
      run_quietly("ffmpeg -loglevel error -y -f lavfi -i color=c=0xc04040:s=320x240:r=10:d=1 "
                  "-pix_fmt yuv420p " +
                  quote((work_ / "pics/c.mov").string())));
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/3)"));
  viewer.move_pointer(900, 700);
  // Each step waits until the item is on screen (a step is held back until then).
  ASSERT_TRUE(viewer.wait_until([&] { return shows_colour(viewer, 0x4040c0); }));
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("b.gif (2/3)")) << "title: \"" << viewer.title() << "\"";
  ASSERT_TRUE(viewer.wait_until(
      [&] { return shows_colour(viewer, 0x40c040) || shows_colour(viewer, 0xc0c040); }));
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("c.jpg (3/3)")) << "title: \"" << viewer.title() << "\"";
  ASSERT_TRUE(viewer.wait_until([&] { return shows_colour(viewer, 0xc04040); }));
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/3)")) << "title: \"" << viewer.title() << "\"";
  ASSERT_TRUE(viewer.wait_until([&] { return shows_colour(viewer, 0x4040c0); }));
  viewer.press("shift+t");
  expect_window_like(viewer, "window_thumbnails_badges");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

// Where the media pill of a 320 x 240 clip named clip.mp4 stands in the 1280 x 800 window,
// centred 24 above the bottom edge: its height without and with the transport row, and on that
// row the play / pause icon's centre.
constexpr int kPillHeight = 29;
constexpr int kPlayingPillHeight = 46;
constexpr int kPauseX = 554;
constexpr int kTransportY = 763;

// The window's pixels inside a rectangle.
std::vector<std::uint8_t> pixels_in(const platform::WindowCapture& shot, int x0, int y0, int x1,
                                    int y1) {
  std::vector<std::uint8_t> out;
  for (int y = std::max(y0, 0); y < std::min(y1, shot.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, shot.width); ++x) {
      const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
      out.insert(out.end(), p, p + 3);
    }
  }
  return out;
}

// The info line over an archive member: its name and its byte size (members have no
// resolution piece), with the format in the chip.
TEST_F(OverlayWindowTest, TheMediaPillNamesTheArchiveMemberAndItsSize) {
  make_picture(work_ / "pics" / "a.png", 640, 480, {"#3060a0"});
  ASSERT_TRUE(
      run_quietly("cd " + quote((work_ / "pics").string()) + " && zip -q ../pics.zip a.png"));
  Viewer viewer(display_.name(), work_, {"pics.zip"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/1)"));
  viewer.move_pointer(20, 400);
  viewer.press("i");
  expect_window_like(viewer, "window_media_pill_member");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

// A video with the info line on: the media pill names it, the live button above it offers Play
// and starts it, and the pill's transport row then advances until its pause button pauses it.
TEST_F(OverlayWindowTest, TheMediaPillShowsAVideosTimeAndItsButtonsPlayAndPause) {
  // One colour throughout, so that only the pill moves while the clip plays.
  ASSERT_TRUE(
      run_quietly("ffmpeg -loglevel error -y -f lavfi -i color=c=0x305070:s=320x240:r=25:d=10 -an "
                  "-c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                  quote((work_ / "clip.mp4").string())));
  // The pointer on the live button holds the play hint (which otherwise fades 3.2 s after the
  // item came up): first where it stands alone (34 high, 24 above the bottom edge of the
  // 800-point window, centred), then 24 above the pill once the info line is on.
  Viewer viewer(display_.name(), work_, {"clip.mp4"});
  const int live_x = 640, live_y = 800 - 24 - kPillHeight - 24 - 17;
  ASSERT_TRUE(viewer.wait_until([&] { return viewer.window().has_value(); }));
  viewer.move_pointer(live_x, 800 - 24 - 17);
  ASSERT_TRUE(viewer.wait_for_title("clip.mp4 (1/1)"));
  viewer.press("i");
  viewer.move_pointer(live_x, live_y);
  expect_window_like(viewer, "window_media_pill_offer");

  viewer.click(live_x, live_y);
  // Playing: the transport row's times and bar move on by themselves.
  const int row_top = 800 - 24 - kPlayingPillHeight;
  const auto pill_now = [&] {
    const auto shot = viewer.capture();
    return shot ? pixels_in(*shot, 440, row_top, 840, 800 - 24) : std::vector<std::uint8_t>();
  };
  std::vector<std::uint8_t> first;
  ASSERT_TRUE(viewer.wait_until([&] {
    first = pill_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return !first.empty() && pill_now() != first;
  })) << "the pill does not advance; stderr:\n";

  // Its play / pause button (the icon 11 in from the pill's left edge on the transport row).
  viewer.move_pointer(kPauseX, kTransportY);
  viewer.click(kPauseX, kTransportY);
  std::vector<std::uint8_t> paused;
  ASSERT_TRUE(viewer.wait_until([&] {
    paused = pill_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return !paused.empty() && pill_now() == paused;
  })) << "the pause button did not stop the video";

  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

// The colour at (x, y) of a capture, within 6 levels a channel.
bool colour_at(const platform::WindowCapture& shot, int x, int y, std::uint32_t rgb) {
  if (x >= shot.width || y >= shot.height) return false;
  const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + std::size_t(x)) * 4];
  return std::abs(p[0] - int(rgb >> 16)) <= 6 && std::abs(p[1] - int((rgb >> 8) & 0xff)) <= 6 &&
         std::abs(p[2] - int(rgb & 0xff)) <= 6;
}

// The wheel over the Thumbnails strip scrolls the strip: the first two cells' places (280
// points wide, under the menu bar, the toolbar and the header, 203 apart; their thumbnails'
// middles at (164, 217) and (164, 420)) show the first two items' colours, then, three wheel
// steps down, the second and the third item's.
TEST_F(OverlayWindowTest, TheWheelScrollsTheThumbnailsStrip) {
  const std::vector<std::uint32_t> colours = {0xc04040, 0x40c040, 0x4040c0, 0xc0c040,
                                              0x40c0c0, 0xc040c0, 0x808080, 0xe08020};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06x", unsigned(colours[i]));
    make_picture(work_ / "pics" / ("p" + std::to_string(i) + ".png"), 640, 480, {hex});
  }
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("p0.png (1/8)"));
  ASSERT_TRUE(viewer.wait_until([&] { return shows_colour(viewer, colours[0]); }));
  viewer.press("shift+t");
  viewer.move_pointer(164, 400);
  const fs::path before = work_ / "thumbnails_before_wheel.png";
  ASSERT_TRUE(capture_window_when(viewer, "p0.png (1/8)", before,
                                  [&](const auto& shot) {
                                    return colour_at(shot, 164, 217, colours[0]) &&
                                           colour_at(shot, 164, 420, colours[1]);
                                  }))
      << "the strip shows no thumbnails of p0.png and p1.png (capture: " << before << ")";
  const std::string wheel = "DISPLAY=" + display_.name() + " xdotool click --repeat 3 5";
  ASSERT_TRUE(run_quietly(wheel)) << wheel;
  const fs::path after = work_ / "thumbnails_after_wheel.png";
  EXPECT_TRUE(capture_window_when(viewer, "p0.png (1/8)", after,
                                  [&](const auto& shot) {
                                    return colour_at(shot, 164, 217, colours[1]) &&
                                           colour_at(shot, 164, 420, colours[2]);
                                  }))
      << "the strip did not scroll by one cell (capture: " << after << ")";
  EXPECT_TRUE(shows_colour(viewer, colours[0])) << "the picture stays";
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

// The mean of one channel over a rectangle of a capture.
double mean_red(const platform::WindowCapture& shot, int x0, int y0, int x1, int y1) {
  const std::vector<std::uint8_t> px = pixels_in(shot, x0, y0, x1, y1);
  double sum = 0;
  for (std::size_t i = 0; i < px.size(); i += 3) sum += px[i];
  return px.empty() ? 0 : sum / double(px.size() / 3);
}

// The brightest text of the inspector's Details page (its rows, left of the middle of the card)
// as the least of a pixel's three channels: the white text over a red picture and a grey card.
int brightest_text(const platform::WindowCapture& shot) {
  int best = 0;
  for (int y = 130; y < 250; ++y) {
    for (int x = shot.width - 24 - 360 + 12; x < shot.width - 24 - 120; ++x) {
      const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
      best = std::max(best, int(std::min({p[0], p[1], p[2]})));
    }
  }
  return best;
}

// Closing the inspector fades it out over a quarter of a second, the whole of it: between the
// card's look when open and the picture alone, some frame shows it partly gone, and its text
// as faded as its card. (A slow machine may draw no frame in the middle of one fade, so the
// inspector is opened and closed until one is seen.)
TEST_F(OverlayWindowTest, TheInspectorFadesOut) {
  make_picture(work_ / "pics" / "photo.jpg", 640, 480, {"#e04040"});
  Viewer viewer(display_.name(), work_, {"pics/photo.jpg"});
  ASSERT_TRUE(viewer.wait_for_title("photo.jpg (1/1)")) << viewer.err();
  viewer.move_pointer(20, 700);
  ASSERT_TRUE(viewer.wait_until([&] { return shows_colour(viewer, 0xe04040); }));
  // A part of the card over the red picture (which ends 152 from the window's right edge).
  const auto card = [&](const platform::WindowCapture& shot) {
    return mean_red(shot, shot.width - 280, 135, shot.width - 160, 250);
  };
  // The card's value once the window has settled (the same in 10 captures in a row).
  const auto settled = [&](const fs::path& file) {
    std::optional<double> last;
    int same = 0;
    std::optional<platform::WindowCapture> shot;
    EXPECT_TRUE(viewer.wait_until([&] {
      shot = viewer.capture();
      if (!shot) return false;
      const double v = card(*shot);
      same = last && std::abs(*last - v) < 0.5 ? same + 1 : 0;
      last = v;
      return same >= 10;
    }));
    if (shot) save_capture(*shot, file);
    return last.value_or(0);
  };
  const double gone = settled(work_ / "inspector_closed.png");
  const auto closed_shot = viewer.capture();
  ASSERT_TRUE(closed_shot);
  const int text_gone = brightest_text(*closed_shot);
  viewer.press("shift+i");
  const double shown = settled(work_ / "inspector_open.png");
  ASSERT_LT(shown, gone - 20) << "the inspector did not open";
  const auto open_shot = viewer.capture();
  ASSERT_TRUE(open_shot);
  const int text_shown = brightest_text(*open_shot);
  ASSERT_GT(text_shown, text_gone + 100) << "no white text on the open page";
  const double margin = (gone - shown) * 0.15;
  bool seen = false;
  for (int round = 0; round < 10 && !seen; ++round) {
    viewer.press("shift+i");
    viewer.wait_until([&] {
      const auto shot = viewer.capture();
      if (!shot) return false;
      const double v = card(*shot);
      if (v > shown + margin && v < gone - margin) {
        seen = true;
        save_capture(*shot, work_ / "inspector_mid_fade.png");
        // The card's opacity in this frame, and the text's: the text fades with the card (a
        // text that stayed opaque would keep its full brightness to the end).
        const double card_opacity = (gone - v) / (gone - shown);
        const int text = brightest_text(*shot);
        EXPECT_LT(text, text_shown - 0.5 * (1 - card_opacity) * (text_shown - text_gone))
            << "the card is at " << card_opacity << " of its strength, its text at "
            << double(text - text_gone) / (text_shown - text_gone);
      }
      return seen || v > gone - margin;
    });
    if (!seen) {
      viewer.press("shift+i");
      viewer.wait_until([&] {
        const auto shot = viewer.capture();
        return shot && card(*shot) < shown + margin;
      });
    }
  }
  EXPECT_TRUE(seen) << "no frame showed the inspector fading (open " << shown << ", gone " << gone
                    << ")";
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

// Pixels of white text (the least channel above 140) in [x0, x1) x [y0, y1).
int text_pixels(const platform::WindowCapture& shot, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, shot.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, shot.width); ++x) {
      const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
      if (std::min({p[0], p[1], p[2]}) > 140) ++count;
    }
  }
  return count;
}

// The Folders panel of a folder with thirty siblings is cut to the window's height; when the
// window grows, the panel's list fills the taller card in the first frame of the new size (no
// frame shows the card grown with the list still cut at the old height).
TEST_F(OverlayWindowTest, AfterTheWindowGrowsTheFoldersListFillsItsCardAtOnce) {
  for (int i = 1; i <= 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d", i);
    fs::create_directories(work_ / "pics" / name);
    make_picture(work_ / "pics" / name / "p.png", 64, 48, {"#3050d0"});
  }
  Viewer viewer(display_.name(), work_, {"pics/f01"});
  ASSERT_TRUE(viewer.wait_for_title("p.png (1/1)")) << viewer.title() << "\n" << viewer.err();
  viewer.move_pointer(900, 300);
  viewer.press("shift+f");
  const auto window = viewer.window();
  ASSERT_TRUE(window);
  constexpr int kSmall = 420, kLarge = 900;
  viewer.move(0, 0);  // the grown window stays on the screen, where it can be read back
  for (int round = 0; round < 4; ++round) {
    viewer.resize(1280, kSmall);
    ASSERT_TRUE(viewer.wait_until([&] {
      const auto shot = viewer.capture_of(*window);
      return shot && shot->height == kSmall &&
             text_pixels(*shot, 60, kSmall - 120, 250, kSmall - 40) > 0;
    })) << "the panel's list does not reach the bottom of the small window";
    viewer.resize(1280, kLarge);
    const auto grown_at = Clock::now();
    int grown_captures = 0;
    while (Clock::now() - grown_at < std::chrono::milliseconds(800)) {
      const auto shot = viewer.capture_of(*window);
      if (!shot || shot->height != kLarge) continue;
      ++grown_captures;
      // The card's fill below the old bottom, by its left edge.
      const int y0 = kSmall + 20, y1 = kLarge - 24 - 60;
      const std::uint8_t* card = &shot->rgba[(std::size_t((y0 + y1) / 2) * shot->width + 30) * 4];
      if (card[0] > 25 && text_pixels(*shot, 60, y0, 250, y1) == 0) {
        save_capture(*shot, work_ / "folders_cut.png");
        FAIL() << "round " << round << ": the grown card shows no rows below " << y0;
      }
    }
    ASSERT_GT(grown_captures, 0) << "the grown window could not be read back";
  }
}

}  // namespace
}  // namespace rk::app::testing
