// The real lumora executable as a user meets it: on a display server of its own, started on a
// folder, an archive, a damaged picture; stepped with the keyboard, resized, closed with Esc, or
// left behind by a dying display server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "rk-app-core/engine/decode_pool.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-app-core/text/test_http_server.h"
#include "rk-app/shell/fit_picture_test_support.h"
#include "rk-app/shell/viewer_test_support.h"
#include "rk-decode/decode_entry.h"
#include "rk-platform/system_info.h"

namespace rk::app::testing {
namespace {

// What the display's clipboard offers in the form `target` (xclip's own choice of text when
// empty), read with xclip; empty when nobody offers it.
std::string clipboard_text(const std::string& display, const std::string& target = "") {
  const std::string command = "DISPLAY=" + display + " timeout 10 xclip -selection clipboard" +
                              (target.empty() ? "" : " -t " + quote(target)) + " -o 2>/dev/null";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      text.append(buffer, n);
    ::pclose(pipe);
  }
  return text;
}

class ViewerWindowTest : public ViewerWindowFixture {
 protected:
  ViewerWindowTest() : ViewerWindowFixture("rk-viewer") {}

  // a.png, b.png, c.png: three pictures of different shapes and colours.
  void make_three_pngs() {
    make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040", "#40a040", "#3050d0", "#e0c020"});
    make_picture(work_ / "pics" / "b.png", 300, 500, {"#20b0b0", "#b020b0", "#f08020", "#808080"});
    make_picture(work_ / "pics" / "c.png", 900, 300, {"#ffffff"});
  }

  // The window shows the file's decoded picture placed as Fit.
  void expect_shows(Viewer& viewer, const fs::path& file, const std::string& shot_name) {
    auto bytes = platform::read_file(file);
    ASSERT_TRUE(bytes);
    auto decoded = rk::decode::decode_image(file.filename().string(), *bytes, std::nullopt, false);
    ASSERT_TRUE(decoded) << decoded.error().text();
    const std::vector<std::uint8_t> rgba(decoded->pixels.begin(), decoded->pixels.end());
    const SourcePicture picture{decoded->width, decoded->height, rgba};
    // The window shows the picture once its frame is presented; the check itself is the wait.
    std::string mismatches = "nothing captured";
    std::optional<platform::WindowCapture> last;
    const bool shown = viewer.wait_until([&] {
      last = viewer.capture();
      if (!last) return false;
      mismatches = fit_mismatches(*last, picture, kToolbarInset, kLetterbox);
      return mismatches.empty();
    });
    if (!shown && last) save_capture(*last, work_ / (shot_name + ".png"));
    EXPECT_TRUE(shown) << "the window does not show " << file.filename() << " as Fit:\n"
                       << mismatches << "(capture: " << (work_ / (shot_name + ".png")) << ")";
  }
};

TEST_F(ViewerWindowTest, AFolderOpensOnItsFirstPictureAndStepsWithTheNextKey) {
  make_three_pngs();
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/3)"))
      << "title: \"" << viewer.title() << "\"\nstdout:\n"
      << viewer.out() << "stderr:\n"
      << viewer.err();
  EXPECT_TRUE(viewer.out().starts_with("Lumora Viewer: scanning folder\u2026\n")) << viewer.out();
  expect_shows(viewer, work_ / "pics" / "a.png", "a");

  // The screenshot helper writes the same picture as a PNG file. The window may still change
  // after a.png is first shown: a scan that outlasts 250 ms (a loaded machine) shows its card over
  // the picture until the scan ends and the card fades. So the helper is run until its file shows
  // a.png as Fit, the check itself being the wait.
  const fs::path shot = work_ / "shot.png";
  auto a_bytes = platform::read_file(work_ / "pics" / "a.png");
  ASSERT_TRUE(a_bytes);
  auto a = rk::decode::decode_image("a.png", *a_bytes, std::nullopt, false);
  ASSERT_TRUE(a);
  const std::vector<std::uint8_t> a_rgba(a->pixels.begin(), a->pixels.end());
  std::string shot_mismatches = "no shot written";
  std::optional<std::pair<std::uint32_t, std::uint32_t>> shot_size;
  const bool shot_shows_a = viewer.wait_until([&] {
    if (!run_quietly(std::string(WINDOW_SHOT_BINARY) + " --display " + display_.name() +
                     " --title 'a.png (1/3)' " + quote(shot.string()))) {
      return false;
    }
    auto png = platform::read_file(shot);
    if (!png) return false;
    auto written = rk::decode::decode_image("shot.png", *png, std::nullopt, false);
    if (!written) {
      shot_mismatches = written.error().text();
      return false;
    }
    shot_size = std::pair(written->width, written->height);
    platform::WindowCapture as_capture{static_cast<int>(written->width),
                                       static_cast<int>(written->height),
                                       {written->pixels.begin(), written->pixels.end()}};
    shot_mismatches =
        fit_mismatches(as_capture, {a->width, a->height, a_rgba}, kToolbarInset, kLetterbox);
    return shot_mismatches.empty();
  });
  EXPECT_TRUE(shot_shows_a) << "the shot does not show a.png as Fit:\n" << shot_mismatches;
  const auto window = viewer.window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(shot_size);
  EXPECT_EQ(shot_size->first, window->width);
  EXPECT_EQ(shot_size->second, window->height);

  viewer.press("space");  // the default Next key
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/3)")) << "title: \"" << viewer.title() << "\"";
  expect_shows(viewer, work_ / "pics" / "b.png", "b");

  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

TEST_F(ViewerWindowTest, AZipArchiveOpensOnItsFirstImage) {
  make_three_pngs();
  ASSERT_TRUE(run_quietly("cd " + quote((work_ / "pics").string()) +
                          " && zip -q ../pics.zip c.png a.png b.png"));
  Viewer viewer(display_.name(), work_, {"pics.zip"});
  // Archive members are shown in name order.
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/3)"))
      << "title: \"" << viewer.title() << "\"\nstderr:\n"
      << viewer.err();
  EXPECT_TRUE(viewer.out().starts_with("Lumora Viewer: opening archive\u2026\n")) << viewer.out();
  expect_shows(viewer, work_ / "pics" / "a.png", "zip-a");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

// The start choices of the command line pick the launch archive's first item, as a folder's.
TEST_F(ViewerWindowTest, AnArchiveLaunchStartsWhereTheCommandLineSays) {
  make_three_pngs();
  ASSERT_TRUE(run_quietly("cd " + quote((work_ / "pics").string()) +
                          " && zip -q ../pics.zip c.png a.png b.png"));
  const struct {
    std::vector<std::string> args;
    std::string title;
  } cases[] = {
      {{"--start-at", "2", "pics.zip"}, "b.png (2/3)"},
      {{"--start-at", "C.PNG", "pics.zip"}, "c.png (3/3)"},
      {{"--reverse", "pics.zip"}, "c.png (3/3)"},
  };
  for (const auto& c : cases) {
    Viewer viewer(display_.name(), work_, c.args);
    EXPECT_TRUE(viewer.wait_for_title(c.title))
        << c.args[0] << ": title \"" << viewer.title() << "\"\nstderr:\n"
        << viewer.err();
    viewer.press("Escape");
    ASSERT_TRUE(viewer.wait_for_exit());
    EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
  }
}

// A zip listed among a folder's pictures is shown as its card; the door diagnostics name the card
// the frame carries.
TEST_F(ViewerWindowTest, AnArchiveInAFolderIsACardThatTheDoorDiagnosticsName) {
  make_three_pngs();
  ASSERT_TRUE(run_quietly("cd " + quote((work_ / "pics").string()) +
                          " && zip -q 0-comics.zip a.png b.png"));
  Viewer viewer(display_.name(), work_, {"pics"}, {{"RK_DOOR_DIAG", "1"}});
  ASSERT_TRUE(viewer.wait_for_title("0-comics.zip (1/4)")) << viewer.err();
  const std::string card =
      R"(door_presented=true door_card=Some(ArchiveCard { name: "0-comics.zip", label: "ZIP Archive", shortcut: "P" }))";
  EXPECT_TRUE(viewer.wait_until([&] { return viewer.err().find(card) != std::string::npos; }))
      << viewer.err();
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("a.png (2/4)"));
  EXPECT_TRUE(viewer.wait_until(
      [&] { return viewer.err().find("name=Some(\"a.png\")") != std::string::npos; }));
  const std::string err = viewer.err();
  const auto last_draw = err.rfind("[door-diag] draw ");
  ASSERT_NE(last_draw, std::string::npos);
  EXPECT_NE(err.find("door_presented=false door_card=None", last_draw), std::string::npos)
      << err.substr(last_draw);
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
}

TEST_F(ViewerWindowTest, ADamagedStartItemIsReported) {
  make_three_pngs();
  std::ofstream(work_ / "pics" / "bad.png", std::ios::binary) << "\x89PNG\r\n\x1a\n\0\0\0\rIH";
  Viewer viewer(display_.name(), work_, {"pics/bad.png", "pics/a.png"});
  // Both items fail or show; the damaged one is current and named as such.
  ASSERT_TRUE(viewer.wait_for_title("bad.png (1/2) - decode error"))
      << "title: \"" << viewer.title() << "\"\nstderr:\n"
      << viewer.err();
  EXPECT_TRUE(viewer.out().starts_with("Lumora Viewer: 2 image(s)\n")) << viewer.out();
  EXPECT_NE(viewer.err().find("decode failed: bad.png: "), std::string::npos) << viewer.err();
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("a.png (2/2)"));
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

// A file named on the command line or dropped that is no picture, video or archive the viewer
// reads is the one item, with the reason as its error, instead of its folder opening at another
// picture. A FIFO is told by its type and never opened (the open would wait for a writer for
// good); in a listed folder it is no item at all.
TEST_F(ViewerWindowTest, ANamedFileTheViewerDoesNotShowIsTheOneItemWithTheReason) {
  make_three_pngs();
  const fs::path pics = work_ / "pics";
  for (const char* name : {"notes.txt", "split.7z.001", "comic.cb7", "shadow"}) {
    std::ofstream(pics / name) << "not a picture";
  }
  fs::permissions(pics / "shadow", fs::perms::none);  // unreadable, as /etc/shadow is
  for (const char* name : {"pipe.png", "pipe.mp4"}) {
    ASSERT_EQ(::mkfifo((pics / name).c_str(), 0600), 0);
  }
  for (const char* name :
       {"notes.txt", "split.7z.001", "comic.cb7", "shadow", "pipe.png", "pipe.mp4"}) {
    SCOPED_TRACE(name);
    Viewer viewer(display_.name(), work_, {"pics/" + std::string(name)});
    ASSERT_TRUE(viewer.wait_for_title(std::string(name) + " (1/1) - decode error"))
        << "title: \"" << viewer.title() << "\"\nstderr:\n"
        << viewer.err();
    const std::string reason = "Not a picture, video or archive: " + std::string(name);
    EXPECT_TRUE(viewer.wait_until([&] { return viewer.err().find(reason) != std::string::npos; }))
        << viewer.err();
    viewer.press("Escape");
    ASSERT_TRUE(viewer.wait_for_exit());
    EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
  }

  // The folder lists its pictures only; a dropped FIFO is the one item, and the viewer goes on.
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/3)")) << viewer.err();
  viewer.drop({pics / "pipe.png"});
  ASSERT_TRUE(viewer.wait_for_title("pipe.png (1/1) - decode error"))
      << "title: \"" << viewer.title() << "\"\n"
      << viewer.err();
  viewer.drop({pics / "b.png"});
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/3)")) << viewer.err();
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

TEST_F(ViewerWindowTest, WithoutPathsTheWindowOpensEmpty) {
  Viewer viewer(display_.name(), work_, {});
  ASSERT_TRUE(viewer.wait_for_title("Lumora Viewer")) << viewer.err();
  EXPECT_TRUE(viewer.out().starts_with("Lumora Viewer: 0 image(s)\n")) << viewer.out();
  EXPECT_TRUE(viewer.err().starts_with(
      "(no images - drop an image or folder on the window, or press O to open)\n"))
      << viewer.err();
  // Below the menu bar and the toolbar band, the background with the open screen in the middle
  // (whose look the overlay's window tests compare).
  ASSERT_TRUE(viewer.wait_until([&] {
    const auto shown = viewer.capture();
    if (!shown) return false;
    const auto at = [&](int x, int y) {
      return &shown->rgba[(std::size_t(y) * shown->width + x) * 4];
    };
    for (const auto& [x, y] : {std::pair{10, shown->height - 10},
                               std::pair{shown->width - 10, int(kToolbarInset) + 16}}) {
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(at(x, y)[c]) - int(kLetterbox[c])) > 2) return false;
      }
    }
    return true;
  }));
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

TEST_F(ViewerWindowTest, ADroppedFolderOrFilesOpenInTheWindow) {
  make_three_pngs();
  // A name a URI must encode: a space and a letter outside ASCII.
  const fs::path more = work_ / "more pictures \u00fc";
  fs::create_directories(more);
  make_picture(more / "d.png", 400, 400, {"#ff00ff"});
  make_picture(more / "e.png", 200, 600, {"#00ffff", "#ffff00", "#000080", "#800000"});
  Viewer viewer(display_.name(), work_, {"pics/a.png", "pics/b.png"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();

  viewer.drop({more});
  ASSERT_TRUE(viewer.wait_for_title("d.png (1/2)")) << "title: \"" << viewer.title() << "\"\n"
                                                    << viewer.err();
  expect_shows(viewer, more / "d.png", "dropped-d");

  // Files dropped together become one list.
  viewer.drop({work_ / "pics" / "c.png", work_ / "pics" / "b.png"});
  ASSERT_TRUE(viewer.wait_for_title("c.png (1/2)")) << "title: \"" << viewer.title() << "\"";
  expect_shows(viewer, work_ / "pics" / "c.png", "dropped-c");
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/2)")) << "title: \"" << viewer.title() << "\"";

  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

// `lumora link.png` on a link to a picture kept elsewhere: the link's folder is listed with the
// link itself as its own item, in name order, and shown first with the picture it names.
TEST_F(ViewerWindowTest, ALaunchOnALinkToAPictureShowsTheLinkInItsFolder) {
  make_three_pngs();
  fs::create_directories(work_ / "store");
  make_picture(work_ / "store" / "kept.png", 500, 500,
               {"#ff00ff", "#00ff00", "#0000ff", "#ffffff"});
  fs::create_symlink("../store/kept.png", work_ / "pics" / "link.png");
  fs::create_symlink("../store/gone.png", work_ / "pics" / "dangling.png");
  Viewer viewer(display_.name(), work_, {"pics/link.png"});
  ASSERT_TRUE(viewer.wait_for_title("link.png (4/4)")) << "title: \"" << viewer.title() << "\"\n"
                                                       << viewer.err();
  expect_shows(viewer, work_ / "store" / "kept.png", "linked");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

// A launch path relative to the folder the viewer was started in is made absolute at the launch:
// the copied path and the remembered last folder name the same place from anywhere.
TEST_F(ViewerWindowTest, ARelativeLaunchPathIsCopiedAndRememberedAbsolute) {
  make_three_pngs();
  Viewer viewer(display_.name(), work_, {"pics/b.png"});
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/3)")) << viewer.err();
  viewer.press("ctrl+shift+c");  // Copy file path
  const std::string expected = (work_ / "pics" / "b.png").string();
  std::string copied;
  EXPECT_TRUE(viewer.wait_until([&] {
    copied = clipboard_text(display_.name());
    return copied == expected;
  })) << "copied: \""
      << copied << "\"";
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
  const Settings saved = load_settings_from(work_ / "config" / "LumoraViewer" / kSettingsFileName);
  EXPECT_EQ(saved.last_folder, std::optional<fs::path>(work_ / "pics"));
}

// A name that is not UTF-8 (a Latin-1 \xE9): a copied path's text can show it only as U+FFFD and
// so names no file; every copy of the file offers it as text/uri-list too, its bytes
// percent-encoded, beside the copy's other forms.
TEST_F(ViewerWindowTest, ACopiedFileWhoseNameIsNotUtf8IsOfferedByItsBytes) {
  const fs::path file = work_ / "pics" / "caf\xE9.png";
  make_picture(file, 64, 48, {"#d04040"});
  Viewer viewer(display_.name(), work_, {file.native()});
  ASSERT_TRUE(viewer.wait_until([&] { return viewer.title().ends_with(".png (1/1)"); }))
      << viewer.title() << "\n" << viewer.err();
  const std::string uri = "file://" + (work_ / "pics").native() + "/caf%E9.png\r\n";
  const struct {
    const char* keys;
    std::string targets;
  } copies[] = {
      {"ctrl+shift+c",  // Copy file path
       "TARGETS\nTIMESTAMP\nUTF8_STRING\nTEXT\ntext/plain;charset=utf-8\ntext/uri-list\n"},
      {"ctrl+c",  // Copy: the picture and its file
       "TARGETS\nTIMESTAMP\nimage/png\nimage/bmp\ntext/uri-list\nx-special/gnome-copied-files\n"},
  };
  for (const auto& copy : copies) {
    viewer.press(copy.keys);
    std::string targets;
    EXPECT_TRUE(viewer.wait_until([&] {
      targets = clipboard_text(display_.name(), "TARGETS");
      return targets == copy.targets;
    })) << copy.keys << " offers:\n"
        << targets << viewer.err();
    EXPECT_EQ(clipboard_text(display_.name(), "text/uri-list"), uri) << copy.keys;
  }
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

// Page Down beside a folder: the next folder is searched for on a worker, listed and shown with
// no further input reaching the window (the key's release comes before the answer).
TEST_F(ViewerWindowTest, PageDownShowsTheNextFolderWithoutAnotherInput) {
  fs::create_directories(work_ / "pics" / "a");
  fs::create_directories(work_ / "pics" / "b");
  make_picture(work_ / "pics" / "a" / "one.png", 320, 240, {"#d04040"});
  make_picture(work_ / "pics" / "b" / "two.png", 240, 320,
               {"#3050d0", "#40a040", "#e0c020", "#808080"});
  Viewer viewer(display_.name(), work_, {"pics/a"});
  ASSERT_TRUE(viewer.wait_for_title("one.png (1/1)")) << viewer.err();
  viewer.press("Page_Down");
  ASSERT_TRUE(viewer.wait_for_title("two.png (1/1)")) << "title: \"" << viewer.title() << "\"\n"
                                                      << viewer.err();
  expect_shows(viewer, work_ / "pics" / "b" / "two.png", "next-folder");
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

TEST_F(ViewerWindowTest, TheWindowSizeOfAResizeJustBeforeQuittingIsKept) {
  make_three_pngs();
  Viewer viewer(display_.name(), work_, {"pics/a.png", "pics/b.png"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();
  viewer.resize(900, 640);
  ASSERT_TRUE(viewer.wait_until([&] {
    const auto w = viewer.window();
    return w && w->width == 900 && w->height == 640;
  }));
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
  const Settings saved = load_settings_from(work_ / "config" / "LumoraViewer" / kSettingsFileName);
  ASSERT_TRUE(saved.window.has_value()) << "no window geometry was saved";
  EXPECT_EQ(saved.window->w, 900u);
  EXPECT_EQ(saved.window->h, 640u);

  // The next run opens at that size.
  Viewer again(display_.name(), work_, {"pics/a.png", "pics/b.png"});
  ASSERT_TRUE(again.wait_for_title("a.png (1/2)"));
  const auto w = again.window();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->width, 900u);
  EXPECT_EQ(w->height, 640u);
}

TEST_F(ViewerWindowTest, AMovedWindowIsSavedWhileTheViewerRuns) {
  make_three_pngs();
  Viewer viewer(display_.name(), work_, {"pics/a.png", "pics/b.png"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();
  viewer.move(300, 200);
  // Nothing else happens: the save half a second later wakes the sleeping loop by itself.
  const fs::path file = work_ / "config" / "LumoraViewer" / kSettingsFileName;
  ASSERT_TRUE(viewer.wait_until([&] {
    if (!fs::exists(file)) return false;
    const Settings saved = load_settings_from(file);
    return saved.window && saved.window->x == 300 && saved.window->y == 200;
  })) << "the moved window was not saved";
  EXPECT_FALSE(viewer.exit_code().has_value());
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

TEST_F(ViewerWindowTest, TheMetricsOptionPrintsTheTimingReportAtExit) {
  make_three_pngs();
  Viewer viewer(display_.name(), work_, {"--metrics", "pics/a.png", "pics/b.png"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)"));
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/2)"));
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
  const std::string& out = viewer.out();
  EXPECT_NE(out.find("\npool decode (under load): n="), std::string::npos) << out;
  EXPECT_NE(out.find("slowest decodes:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("drain"), std::string::npos) << out;
  EXPECT_NE(out.find("render"), std::string::npos) << out;
}

// The launch timeline of the metrics report: every stage once, from the process's start to the
// overlay's first pass, in the order a launch reaches them, for a folder (listed on its worker,
// its first picture decoded on a thread of its own while the window is made and shown in the
// first frame, which may come before the listing is applied) and for an explicit list (its first
// picture for the first frame).
TEST_F(ViewerWindowTest, TheMetricsReportTimesTheLaunchByStage) {
  make_three_pngs();
  struct Case {
    std::vector<std::string> args;
    std::string title;
  };
  const Case cases[] = {{{"--metrics", "pics"}, "a.png (1/3)"},
                        {{"--metrics", "pics/b.png", "pics/c.png"}, "b.png (1/2)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Viewer viewer(display_.name(), work_, c.args);
    ASSERT_TRUE(viewer.wait_for_title(c.title)) << viewer.err();
    viewer.press("Escape");
    ASSERT_TRUE(viewer.wait_for_exit());
    const std::string& out = viewer.out();
    const auto header = out.find("\nlaunch timeline (ms from process start)\n");
    ASSERT_NE(header, std::string::npos) << out;
    std::map<std::string, double> at;
    std::istringstream lines(out.substr(header + 1));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.starts_with("  ")) {
      const auto end = line.find_first_of("0123456789");
      ASSERT_NE(end, std::string::npos) << line;
      std::string name = line.substr(2, end - 2);
      while (name.ends_with(' ')) name.pop_back();
      EXPECT_FALSE(at.contains(name)) << "twice: " << line;
      at[name] = std::stod(line.substr(end));
    }
    // The first picture is drawn by the CPU as soon as it has decoded into the new window, before
    // the GL context exists (or by the renderer, when it came too late for that).
    const std::vector<std::string> stages = {
        "process start", "main",     "settings",      "application core", "window",
        "context",       "renderer", "first present", "sharp picture",    "overlay"};
    for (const std::string& stage : stages) {
      ASSERT_TRUE(at.contains(stage)) << stage << "\n" << out;
    }
    const std::vector<std::pair<std::string, std::string>> in_order = {
        {"process start", "main"},
        {"main", "settings"},
        {"settings", "application core"},
        {"application core", "window"},
        {"window", "context"},
        {"context", "renderer"},
        {"window", "first present"},
        {"first present", "sharp picture"},
        {"renderer", "overlay"},
        {"sharp picture", "overlay"}};
    for (const auto& [before, after] : in_order) {
      EXPECT_LE(at[before], at[after]) << before << " / " << after << "\n" << out;
    }
    // An explicit list's picture is decoded before the window's first frame; a folder's when it
    // has decoded within the second the window waits for it. Either way the CPU's frame comes
    // before the GL context.
    const bool folder = c.args.size() == 2;
    if (!folder || at["first decode"] <= at["window"] + 1000) {
      EXPECT_LE(at["first present"], at["context"]) << out;
    }
    ASSERT_TRUE(at.contains("first decode")) << out;
    EXPECT_LE(at["first decode"], at["first present"]) << out;
    if (c.args.size() == 2) EXPECT_TRUE(at.contains("folder listed")) << out;
    EXPECT_GT(at["main"], 0.0) << out;
  }
}

// The step timeline of the metrics report: each Next press from its key to the frame showing
// its picture, its stages printed in the pipeline's order, each no earlier than the one before.
TEST_F(ViewerWindowTest, TheMetricsReportTimesEachStepByStage) {
  make_three_pngs();
  Viewer viewer(display_.name(), work_, {"--metrics", "pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/3)")) << viewer.err();
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/3)")) << viewer.err();
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("c.png (3/3)")) << viewer.err();
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  const std::string& out = viewer.out();
  const auto header = out.find("\nstep timeline (ms from the key, 2 steps, 0 superseded)\n");
  ASSERT_NE(header, std::string::npos) << out;
  std::istringstream lines(out.substr(header + 1));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);  // the columns' names
  const std::vector<std::string> order = {"step",     "decoded", "result received",
                                          "uploaded", "present", "frame"};
  std::vector<std::string> seen;
  // A stage's figures cover the steps that reached it: a step whose picture was resident has no
  // decode, so the medians only rise along stages that the same number of steps reached.
  std::map<int, double> before;
  while (std::getline(lines, line) && line.starts_with("  ")) {
    const auto end = line.find_first_of("0123456789");
    ASSERT_NE(end, std::string::npos) << line;
    std::string name = line.substr(2, end - 2);
    while (name.ends_with(' ')) name.pop_back();
    std::istringstream figures(line.substr(end));
    int steps = 0;
    double p50 = 0;
    figures >> steps >> p50;
    EXPECT_GE(p50, before[steps]) << line << "\n" << out;
    before[steps] = p50;
    seen.push_back(name);
  }
  ASSERT_FALSE(seen.empty()) << out;
  EXPECT_EQ(seen.front(), "step") << out;
  EXPECT_EQ(seen.back(), "frame") << out;
  // The stages printed are the pipeline's, in its order.
  auto next = order.begin();
  for (const std::string& name : seen) {
    next = std::find(next, order.end(), name);
    ASSERT_NE(next, order.end()) << name << " out of order\n" << out;
  }
  // The decode workers over the steps: one line a worker of the pool, in index order, then the
  // pool's, each with its busy share.
  const std::size_t workers = rk::app::decode_worker_count(rk::platform::logical_cpu_count());
  const auto trace = out.find("\ndecode workers (" + std::to_string(workers) + ", ms over the ");
  ASSERT_NE(trace, std::string::npos) << out;
  std::istringstream trace_lines(out.substr(trace + 1));
  std::getline(trace_lines, line);
  std::getline(trace_lines, line);
  EXPECT_TRUE(line.starts_with("  worker  busy")) << line;
  std::vector<std::string> names;
  while (std::getline(trace_lines, line) && line.starts_with("  ")) {
    std::istringstream fields(line);
    std::string name;
    double busy = -1;
    fields >> name >> busy;
    EXPECT_GE(busy, 0.0) << line;
    EXPECT_LE(busy, 100.0) << line;
    names.push_back(name);
  }
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < workers; ++i) expected.push_back(std::to_string(i));
  expected.push_back("pool");
  EXPECT_EQ(names, expected) << out;
}

TEST_F(ViewerWindowTest, WithoutTheMetricsOptionNoReportIsPrinted) {
  make_three_pngs();
  Viewer viewer(display_.name(), work_, {"pics/a.png", "pics/b.png"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)"));
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.out().find("slowest decodes:"), std::string::npos) << viewer.out();
}

// Esc while the picture's text is being read and its description waits on a model server that
// never answers: the viewer ends at once with 0, long before the request's two-minute time-out,
// and no worker is left running while the program ends (the sanitizer build reports nothing).
TEST_F(ViewerWindowTest, QuittingDuringAReadingAndADescriptionEndsAtOnce) {
  std::string lines;
  for (int y = 60; y < 1900; y += 48) {
    lines += " -annotate +40+" + std::to_string(y) + " 'Line " + std::to_string(y) +
             " of a page that takes a while to read'";
  }
  ASSERT_TRUE(
      run_quietly("convert -size 1600x1900 xc:white -font DejaVu-Sans -pointsize 30 "
                  "-fill black" +
                  lines + " " + quote((work_ / "pics" / "page.png").string())));
  TestHttpServer server;
  server.reply_held(chat_reply("never sent"));
  fs::create_directories(work_ / "config" / "LumoraViewer");
  std::ofstream(work_ / "config" / "LumoraViewer" / "settings.toml")
      << "describe_endpoint = \"" << server.base_url() << "\"\n";
  Viewer viewer(display_.name(), work_, {"pics/page.png"});
  ASSERT_TRUE(viewer.wait_for_title("page.png (1/1)")) << viewer.err();
  viewer.press("t");  // the Text page: the reading starts
  viewer.press("d");  // the Describe page: the request goes out
  server.wait_requests(1);
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit(std::chrono::seconds(30))) << "the quit waited for the server";
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
  EXPECT_EQ(viewer.err().find("AddressSanitizer"), std::string::npos) << viewer.err();
}

TEST_F(ViewerWindowTest, LosingTheDisplayServerEndsWithOne) {
  make_three_pngs();
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/3)"));
  viewer.forget_display();
  display_.stop();
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 1);
  EXPECT_EQ(viewer.err(),
            "Lumora Viewer: display connection lost \u2014 exiting (X connection to " +
                display_.name() + " broken)\n");
}

}  // namespace
}  // namespace rk::app::testing
