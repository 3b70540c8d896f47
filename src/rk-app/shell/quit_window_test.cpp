// How the real lumora executable ends: soon after its window closes whatever its workers are
// doing, with what the user owns written first; and a launch during the end opens its own
// window instead of handing its paths to the viewer that is going.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rk-app-core/settings/settings_file.h"
#include "rk-app/shell/viewer_test_support.h"
#include "rk-decode/jpeg_test_fixtures.h"
#include "rk-platform/files.h"
#include "rk-platform/forward_message.h"

namespace rk::app::testing {
namespace {

// Time enough for the end's own deadline (a few seconds in a sanitizer build) on a loaded
// machine; the decodes below run for minutes.
constexpr std::chrono::seconds kEndPatience{30};

class QuitWindowTest : public ViewerWindowFixture {
 protected:
  QuitWindowTest() : ViewerWindowFixture("rk-quit") {}

  void SetUp() override {
    ViewerWindowFixture::SetUp();
    ASSERT_FALSE(runtime_.path().empty());
  }

  // A few hundred bytes of progressive JPEG (4:2:0) declaring 11000 x 11000: the JPEG library
  // decodes it at full size, filling in what the file lacks, for many seconds.
  void make_slow_jpeg(const fs::path& file) {
    const fs::path small = work_ / "small.jpg";
    ASSERT_TRUE(
        run_quietly("convert -size 16x16 gradient:red-blue -interlace JPEG "
                    "-sampling-factor 2x2 -quality 90 " +
                    quote(small.string())));
    auto bytes = platform::read_file(small, 1 << 20);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(platform::replace_file_atomically(
        file, decode::testing::declaring(std::move(*bytes), 11000, 11000)));
  }

  // 30 KB of SVG whose filter chains 500 fractal noises over the picture: rendering it, in one
  // call of the SVG library, takes minutes.
  static void make_slow_svg(const fs::path& file) {
    std::string noises;
    for (int i = 0; i < 500; ++i) {
      noises += fmt::format("<feTurbulence baseFrequency=\"0.0{}\" numOctaves=\"10\" seed=\"{}\"/>",
                            i % 9 + 1, i);
    }
    std::ofstream(file) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" "
                           "height=\"800\"><filter id=\"f\">"
                        << noises
                        << "</filter><rect width=\"1000\" height=\"800\" filter=\"url(#f)\"/>"
                           "</svg>";
  }

  // A viewer on the runtime folder the test's viewers share.
  std::unique_ptr<Viewer> launch(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    return std::make_unique<Viewer>(
        display_.name(), cwd.empty() ? work_ : cwd, args,
        std::vector<std::pair<std::string, std::string>>{{"XDG_RUNTIME_DIR", runtime_.path()}});
  }

  // A viewer on the picture a.png in folder, its neighbour there a slow file: once it shows
  // a.png it is told to go on to the slow one, which the decoders have been at for a while.
  std::unique_ptr<Viewer> launch_decoding(const fs::path& folder,
                                          const std::vector<std::string>& options = {}) {
    make_picture(work_ / folder / "a.png", 320, 240, {"#d04040"});
    std::vector<std::string> args = options;
    args.push_back((folder / "a.png").string());
    auto viewer = launch(args);
    EXPECT_TRUE(viewer->wait_for_title("a.png (1/2)")) << viewer->err();
    viewer->press("Right");
    EXPECT_TRUE(viewer->wait_until([&] { return decoding(*viewer); })) << viewer->diagnosis();
    return viewer;
  }

  // Half a second of decoding is done (the decode pool's threads and the system decoder's).
  static bool decoding(const Viewer& viewer) {
    long ticks = 0;
    for (const auto& [id, thread] : viewer.thread_times()) {
      if (thread.name.starts_with("rk-decode") || thread.name.starts_with("libvips")) {
        ticks += thread.ticks;
      }
    }
    return ticks >= 50;
  }

  RuntimeFolder runtime_;
};

// Esc, the window's close button, a terminate and an interrupt signal all end the viewer soon,
// while a worker is still inside a decode of minutes; the window size of a resize just before
// is saved all the same.
TEST_F(QuitWindowTest, TheViewerEndsSoonAfterItsQuitEvenDuringALongDecode) {
  // Each in a folder of its own, so that no neighbour is decoded beside it.
  fs::create_directories(work_ / "svg");
  fs::create_directories(work_ / "jpeg");
  make_slow_svg(work_ / "svg" / "noise.svg");
  make_slow_jpeg(work_ / "jpeg" / "declared.jpg");
  struct Case {
    const char* way;
    fs::path folder;
    std::vector<std::string> options;
    std::function<void(Viewer&)> quit;
  };
  const Case cases[] = {
      {"Esc", "svg", {}, [](Viewer& v) { v.press("Escape"); }},
      {"the close button", "svg", {}, [](Viewer& v) { v.close_window(); }},
      {"SIGTERM", "svg", {}, [](Viewer& v) { v.send_signal(SIGTERM); }},
      {"SIGINT", "svg", {}, [](Viewer& v) { v.send_signal(SIGINT); }},
      // The JPEG at its full size, where a decode takes longest.
      {"Esc during the JPEG",
       "jpeg",
       {"--scale", "original"},
       [](Viewer& v) { v.press("Escape"); }},
  };
  std::uint32_t width = 800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    auto viewer = launch_decoding(c.folder, c.options);
    width += 20;
    viewer->resize(width, 600);
    ASSERT_TRUE(viewer->wait_until([&] {
      const auto w = viewer->window();
      return w && w->width == width;
    }));
    c.quit(*viewer);
    ASSERT_TRUE(viewer->wait_for_exit(kEndPatience))
        << "still running " << kEndPatience.count() << " s after the quit\n"
        << viewer->diagnosis();
    EXPECT_EQ(viewer->exit_code(), 0) << viewer->err();
    const Settings saved =
        load_settings_from(work_ / "config" / "LumoraViewer" / kSettingsFileName);
    ASSERT_TRUE(saved.window.has_value()) << "no window geometry was saved";
    EXPECT_EQ(saved.window->w, width);
    EXPECT_EQ(saved.window->h, 600u);
  }
}

// From the start of the quit the viewer takes no launch: one made while it ends becomes the
// running viewer itself and opens its own window, and the launch after it goes there.
TEST_F(QuitWindowTest, ALaunchDuringTheQuitOpensItsOwnWindow) {
  make_picture(work_ / "pics" / "b.png", 240, 320, {"#3050d0"});
  make_picture(work_ / "pics" / "c.png", 320, 240, {"#d04040"});
  fs::create_directories(work_ / "svg");
  make_slow_svg(work_ / "svg" / "noise.svg");
  auto ending = launch_decoding("svg");
  ending->press("Escape");
  ASSERT_TRUE(ending->wait_until([&] { return !ending->window(); })) << "the window stayed";

  auto during = launch({"pics/b.png"});
  ASSERT_TRUE(during->wait_for_title("b.png (1/2)")) << "title: \"" << during->title() << "\"\n"
                                                     << during->err();
  auto after = launch({"pics/c.png"});
  ASSERT_TRUE(after->wait_for_exit());
  EXPECT_EQ(after->exit_code(), 0) << after->err();
  EXPECT_TRUE(during->wait_for_title("c.png (2/2)")) << during->err();

  ASSERT_TRUE(ending->wait_for_exit(kEndPatience)) << ending->diagnosis();
  EXPECT_EQ(ending->out().find("forwarded"), std::string::npos) << ending->out();
}

// A launch whose paths are more than one launch may hand over sends none of them: the running
// viewer reads nothing and stays as it was, and the launch says so and opens its own window.
// Relative paths deep in the folders grow beyond the bound once made absolute.
TEST_F(QuitWindowTest, ALaunchBeyondTheForwardBoundOpensItsOwnWindow) {
  make_picture(work_ / "pics" / "a.png", 320, 240, {"#d04040"});
  auto running = launch({"pics/a.png"});
  ASSERT_TRUE(running->wait_for_title("a.png (1/1)")) << running->err();

  fs::path deep = work_;
  for (int level = 0; level < 5; ++level) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  fs::copy_file(work_ / "pics" / "a.png", deep / "a.png");
  const std::vector<std::string> args(7000, "a.png");
  const std::uint64_t payload = args.size() * (4 + (deep / "a.png").native().size());
  ASSERT_GT(payload, platform::kMaxForwardPayload);

  auto beyond = launch(args, deep);
  ASSERT_TRUE(beyond->wait_for_title("a.png (1/7000)")) << "title: \"" << beyond->title() << "\"\n"
                                                        << beyond->err();
  EXPECT_NE(beyond->err().find(fmt::format(
                "Lumora Viewer: 7000 launch path(s) of {:.1f} MiB are more than the 6 MiB one "
                "launch may hand to the running viewer; opening them in a new window\n",
                static_cast<double>(payload) / (1024.0 * 1024.0))),
            std::string::npos)
      << beyond->err();
  EXPECT_EQ(running->title(), "a.png (1/1)");
  EXPECT_EQ(running->out().find("forwarded"), std::string::npos) << running->out();
}

}  // namespace
}  // namespace rk::app::testing
