// The executor's copies against a display server of the test's own: what xclip, an ordinary
// pasting program, gets, and the toast the user sees.
#include "rk-app/shell/clipboard_copy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app/shell/shell_requests.h"
#include "rk-app/shell/shell_test_support.h"
#include "rk-platform/file_uri.h"
#include "rk-platform/test_processes.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::PrivateDisplay;
using platform::testing::run_and_read;
using platform::testing::ScratchFolder;

TEST(TextCopyToast, NamesTheCopiedFileOrTheText) {
  const struct {
    shell::TextCopy copy;
    std::string toast;
  } cases[] = {
      {{"/photos/2024/beach.jpg", std::nullopt}, "Copied beach.jpg"},
      {{"plain words", std::nullopt}, "Copied plain words"},
      {{"/photos/", std::nullopt}, "Copied /photos/"},
      {{"first line\nsecond line", std::nullopt}, "Copied to clipboard"},
      {{"/photos/a.jpg", "Copied image details"}, "Copied image details"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_copy_toast(c.copy), c.toast) << c.copy.text;
}

// Gives each test a display of its own and an App whose clipboard is already open on it, so
// clipboard_of finds one and never falls back to the display that DISPLAY names.
class ClipboardCopyTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so no test works with a clipboard
  // that did not open.
  void SetUp() override {
    ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
    rig_.app.core.hud_fonts = testing::pinned_hud_fonts();  // a toast is kept only when drawn
    platform::ClipboardOptions options;
    options.display = display_.name();
    auto opened = platform::Clipboard::open(options);
    ASSERT_TRUE(opened) << opened.error();
    rig_.app.clipboard.emplace(std::move(*opened));
  }

  // Queues the payload as a request instead of calling copy_to_clipboard directly, so the dispatch
  // in run_shell_requests is exercised too.
  void run(shell::ClipboardPayload payload) {
    rig_.app.core.shell_requests = {shell::CopyToClipboard{std::move(payload)}};
    run_shell_requests(rig_.app);
  }

  // What xclip pastes in the given form; none when xclip fails.
  std::optional<std::string> paste(const std::string& target) const {
    // env sets DISPLAY for the child process alone; the test's own environment stays as it was.
    auto [code, out] = run_and_read({"env", "DISPLAY=" + display_.name(), "xclip", "-selection",
                                     "clipboard", "-t", target, "-o"});
    // xclip also fails when the clipboard's owner does not offer the target, which is how a test
    // sees that a form is absent.
    if (code != 0) return std::nullopt;
    return out;
  }

  // The RGBA pixels of a PNG as ImageMagick decodes them.
  std::string png_pixels(const std::string& png) const {
    const fs::path file = scratch_ / "pasted.png";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before convert reads it.
    std::ofstream(file, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
    // Raw RGBA at 8 bits is four bytes per pixel with no header, so a 2 x 1 picture comes back as
    // exactly 8 bytes.
    return run_and_read({"convert", file.native(), "-depth", "8", "rgba:-"}).second;
  }

  // "-" means no toast at all, which keeps it apart from the empty text of a picture's toast.
  std::string toast_text() const { return rig_.app.core.toast ? rig_.app.core.toast->text : "-"; }

  // Members are destroyed in reverse order, so the display outlives the rig and the clipboard
  // connected to it.
  PrivateDisplay display_;
  ScratchFolder scratch_{"clipboard-copy"};
  testing::ShellRig rig_;
};

TEST_F(ClipboardCopyTest, ThePictureAndItsFileArePastedAndTheCopiedIconShows) {
  // 2 x 1: red, then half-transparent blue; the copy is opaque.
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 100};
  // The file is not created here: only its path matters, for the URI that is pasted.
  const fs::path file = scratch_ / "shown picture.png";
  run(shell::ImageCopy{rgba, file, 2, 1});
  const auto png = paste("image/png");
  ASSERT_TRUE(png);
  // The length is given because the bytes contain zeros, at which a plain C string would end. The
  // last byte is FF although 100 went in.
  EXPECT_EQ(png_pixels(*png), std::string("\xFF\x00\x00\xFF\x00\x00\xFF\xFF", 8));
  EXPECT_EQ(paste("text/uri-list"), platform::file_uri(file) + "\r\n");
  ASSERT_TRUE(rig_.app.core.toast);
  EXPECT_EQ(rig_.app.core.toast->text, "");
  EXPECT_EQ(rig_.app.core.toast->icon, ToastIcon::Copied);
  EXPECT_EQ(rig_.diagnostics(), "");
}

TEST_F(ClipboardCopyTest, ACopiedPathIsPastedAsTextAndToastsItsName) {
  // The bytes C3 A9 are one accented letter in UTF-8: they must come back unchanged as text and
  // percent-encoded in the URI.
  run(shell::TextCopy{"/photos/caf\xC3\xA9.jpg", std::nullopt, "/photos/caf\xC3\xA9.jpg"});
  EXPECT_EQ(paste("UTF8_STRING"), "/photos/caf\xC3\xA9.jpg");
  EXPECT_EQ(paste("text/uri-list"), "file:///photos/caf%C3%A9.jpg\r\n");
  EXPECT_EQ(toast_text(), "Copied caf\xC3\xA9.jpg");
  // The text replaces the picture copied before.
  EXPECT_FALSE(paste("image/png"));
}

TEST_F(ClipboardCopyTest, APictureShorterThanItsSizeFailsWithTheCopyFailedToast) {
  // 2 x 2 pixels at four bytes each need 16 bytes, and only 4 are given.
  run(shell::ImageCopy{{1, 2, 3, 4}, std::nullopt, 2, 2});
  EXPECT_EQ(toast_text(), "Copy failed");
  EXPECT_EQ(rig_.diagnostics(),
            "copy: clipboard write failed: copy_image: 2 x 2 pixels need more than the 4 bytes "
            "given\n");
}

// Uses no fixture, so the App starts without a clipboard and the copy has to open one through
// DISPLAY.
TEST(ClipboardCopy, WithoutADisplayEveryCopyFails) {
  testing::ShellRig rig;
  rig.app.core.hud_fonts = testing::pinned_hud_fonts();
  const char* display = std::getenv("DISPLAY");
  // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer only
  // tells whether the variable was set.
  const std::string saved = display ? display : "";
  ::setenv("DISPLAY", ":4242", 1);
  rig.app.core.shell_requests = {
      shell::CopyToClipboard{shell::TextCopy{"/a/b.jpg", std::nullopt}}};
  run_shell_requests(rig.app);
  // An unset variable is unset again, not left behind as an empty one.
  if (display) ::setenv("DISPLAY", saved.c_str(), 1); else ::unsetenv("DISPLAY");
  EXPECT_EQ(rig.diagnostics(),
            "copy text: clipboard write failed: XOpenDisplay: cannot open display \":4242\"\n");
  ASSERT_TRUE(rig.app.core.toast);
  EXPECT_EQ(rig.app.core.toast->text, "Copy failed");
  EXPECT_FALSE(rig.app.clipboard);
}

}  // namespace
}  // namespace rk::app
