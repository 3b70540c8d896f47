// The clipboard against the display server: what xclip, an ordinary pasting program, gets.
#include "rk-platform/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "rk-platform/clipboard_formats.h"
#include "rk-platform/file_uri.h"
#include "rk-platform/test_clipboard_manager.h"
#include "rk-platform/test_processes.h"
#include "rk-platform/thread.h"

namespace rk::platform {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::PrivateDisplay;
using testing::run_and_read;
using testing::ScratchFolder;

// Reads little-endian. The top byte is widened to unsigned first, since shifting a value of 128 or
// more by 24 would not fit in an int.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// A picture whose every pixel differs, with some transparent ones.
std::vector<std::uint8_t> test_picture(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    rgba[i * 4 + 0] = static_cast<std::uint8_t>(i * 7);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(i / 3);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>(255 - i);
    // In a 3 x 2 picture pixels 0 and 5 are fully transparent but still have colour, so a
    // conversion that blends or clears them would show up.
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(i % 5 == 0 ? 0 : 200);
  }
  return rgba;
}

// What a pasted picture should decode to: the colours unchanged, each alpha 255.
std::vector<std::uint8_t> opaque(std::vector<std::uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

std::vector<std::uint8_t> byte_vector(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(ClipboardFormats, DibV5BlockOfOneRedPixel) {
  const std::vector<std::uint8_t> red = {255, 0, 0, 255};
  const std::vector<std::uint8_t> block = dibv5_block(1, 1, red);
  // The header's 124 bytes and one pixel of 4.
  ASSERT_EQ(block.size(), 128u);
  EXPECT_EQ(u32_at(block, 0), 124u);
  EXPECT_EQ(u32_at(block, 4), 1u);
  EXPECT_EQ(u32_at(block, 8), 1u);
  EXPECT_EQ(block[12] | block[13] << 8, 1);
  EXPECT_EQ(block[14] | block[15] << 8, 32);
  // Compression 0: plain pixels, with no colour masks after the header.
  EXPECT_EQ(u32_at(block, 16), 0u);
  EXPECT_EQ(u32_at(block, 20), 4u);
  EXPECT_EQ(std::string(block.begin() + 56, block.begin() + 60), "BGRs");
  // A sample of the fields that write_dibv5 leaves at zero.
  for (std::size_t at : {24u, 40u, 52u, 60u, 96u, 108u, 120u})
    EXPECT_EQ(u32_at(block, at), 0u) << at;
  EXPECT_EQ(std::vector<std::uint8_t>(block.end() - 4, block.end()),
            (std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
}

TEST(ClipboardFormats, RowsGoBottomUpAsOpaqueBgr) {
  // 2 x 2: top row red, green; bottom row blue, transparent white.
  const std::vector<std::uint8_t> rgba = {255, 0, 0,   255, 0,   255, 0,   128,  //
                                          0,   0, 255, 255, 255, 255, 255, 0};
  const std::vector<std::uint8_t> block = dibv5_block(2, 2, rgba);
  ASSERT_EQ(block.size(), 124u + 16u);
  // The bottom row comes first: blue as 255 0 0, then white with its alpha raised from 0 to 255;
  // after it red as 0 0 255, then green.
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 124, block.end()),
            (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 255, 255, 255,  //
                                       0, 0, 255, 255, 0, 255, 0, 255}));
  const std::vector<std::uint8_t> bmp = bmp_file(2, 2, rgba);
  ASSERT_EQ(bmp.size(), 14u + block.size());
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // Here 14 + 124 + 16 = 154.
  EXPECT_EQ(u32_at(bmp, 2), bmp.size());
  EXPECT_EQ(u32_at(bmp, 10), 14u + 124u);
  EXPECT_EQ(std::vector<std::uint8_t>(bmp.begin() + 14, bmp.end()), block);
}

TEST(ClipboardFormats, FileFormsAreUrisOfTheRawName) {
  // The name mixes a space, a two-byte UTF-8 letter and the byte FF, which is not valid in UTF-8;
  // each of these bytes must come out as its own percent escape.
  const fs::path file = "/photos/a b/caf\xC3\xA9 \xFF.jpg";
  EXPECT_EQ(uri_list(file), "file:///photos/a%20b/caf%C3%A9%20%FF.jpg\r\n");
  EXPECT_EQ(gnome_copied_files(file), "copy\nfile:///photos/a%20b/caf%C3%A9%20%FF.jpg");
}

// Gives each test its own X server and a Clipboard connected to it, so the tests don't disturb the
// desktop's clipboard or one another. Pasting is done by xclip as a separate process, which makes
// every check pass through the real selection protocol.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal check, because an empty name would make open fall back to $DISPLAY, the user's own
    // display.
    ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
    options_.display = display_.name();
    auto opened = Clipboard::open(options_);
    ASSERT_TRUE(opened) << opened.error();
    clipboard_.emplace(std::move(*opened));
  }

  // Runs a program of the private display.
  std::vector<std::string> on_display(std::vector<std::string> argv) const {
    // Set through env for the child alone; the test process keeps its own DISPLAY.
    argv.insert(argv.begin(), {"env", "DISPLAY=" + display_.name()});
    return argv;
  }

  // What xclip pastes in the given form; none when xclip fails.
  std::optional<std::vector<std::uint8_t>> paste(const std::string& target) const {
    auto [code, out] =
        run_and_read(on_display({"xclip", "-selection", "clipboard", "-t", target, "-o"}));
    // A refused form makes xclip fail, so an empty result is how the tests see that a form is not
    // offered.
    if (code != 0) return std::nullopt;
    return byte_vector(out);
  }

  // The pixels of a pasted PNG, as ImageMagick decodes them.
  static std::vector<std::uint8_t> png_pixels(const std::vector<std::uint8_t>& png,
                                              const fs::path& folder) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // convert reads it.
    std::ofstream(folder / "pasted.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    auto [code, out] =
        run_and_read({"convert", (folder / "pasted.png").native(), "-depth", "8", "rgba:-"});
    // A failed decode gives no pixels, which can't equal the expected picture.
    return code == 0 ? byte_vector(out) : std::vector<std::uint8_t>{};
  }

  // Declared before clipboard_ and so destroyed after it: the Clipboard still needs the server
  // when it stops its thread.
  PrivateDisplay display_;
  ClipboardOptions options_;
  std::optional<Clipboard> clipboard_;
  ScratchFolder scratch_{"clipboard"};
};

TEST_F(ClipboardTest, PictureAndFileArePastedInEveryForm) {
  const std::vector<std::uint8_t> rgba = test_picture(3, 2);
  const fs::path file = scratch_ / "a b \xC3\xA9.png";
  ASSERT_TRUE(clipboard_->copy_image(3, 2, rgba, file));

  const auto targets = paste("TARGETS");
  ASSERT_TRUE(targets);
  // The order is part of the check: the two protocol targets first, then the forms as offered()
  // lists them.
  EXPECT_EQ(std::string(targets->begin(), targets->end()),
            "TARGETS\nTIMESTAMP\nimage/png\nimage/bmp\ntext/uri-list\n"
            "x-special/gnome-copied-files\n");
  const auto png = paste("image/png");
  ASSERT_TRUE(png);
  // Compared as pixels, not as bytes, so the test does not depend on how libpng compresses.
  EXPECT_EQ(png_pixels(*png, scratch_.path()), opaque(rgba));
  EXPECT_EQ(paste("image/bmp"), bmp_file(3, 2, rgba));
  EXPECT_EQ(paste("text/uri-list"), byte_vector(file_uri(file) + "\r\n"));
  EXPECT_EQ(paste("x-special/gnome-copied-files"), byte_vector("copy\n" + file_uri(file)));
  // A picture offers no text form, even when it has a file.
  EXPECT_FALSE(paste("UTF8_STRING"));
}

TEST_F(ClipboardTest, PictureWithoutAFileOffersNoFile) {
  const std::vector<std::uint8_t> red = {255, 0, 0, 255};
  ASSERT_TRUE(clipboard_->copy_image(1, 1, red, std::nullopt));
  const auto bmp = paste("image/bmp");
  ASSERT_TRUE(bmp);
  // Skips the 14-byte file header, so what remains must be the plain DIBV5 block.
  EXPECT_EQ(std::vector<std::uint8_t>(bmp->begin() + 14, bmp->end()), dibv5_block(1, 1, red));
  EXPECT_FALSE(paste("text/uri-list"));
  EXPECT_FALSE(paste("x-special/gnome-copied-files"));
}

TEST_F(ClipboardTest, LargePictureGoesInPieces) {
  // 1.2 MB of bitmap, more than five of the 256 KiB pieces.
  const std::vector<std::uint8_t> rgba = test_picture(640, 480);
  ASSERT_TRUE(clipboard_->copy_image(640, 480, rgba, std::nullopt));
  // The bitmap has 138 + 640 x 480 x 4 = 1,228,938 bytes, over the piece size, so it goes by INCR;
  // a lost, repeated or misordered piece would break the equality.
  EXPECT_EQ(paste("image/bmp"), bmp_file(640, 480, rgba));
  const auto png = paste("image/png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png_pixels(*png, scratch_.path()), opaque(rgba));
}

TEST_F(ClipboardTest, TextIsPastedAsUtf8AndReplacesThePicture) {
  // A picture is copied first so that the checks at the end show its forms are gone after the text
  // replaces it.
  ASSERT_TRUE(clipboard_->copy_image(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4}, std::nullopt));
  const std::string text = "/photos/caf\xC3\xA9 \xF0\x9F\x93\xB7.jpg";
  ASSERT_TRUE(clipboard_->copy_text(text));
  // All three names must give the same bytes, including the four-byte character.
  for (const char* target : {"UTF8_STRING", "TEXT", "text/plain;charset=utf-8"}) {
    EXPECT_EQ(paste(target), byte_vector(text)) << target;
  }
  EXPECT_FALSE(paste("image/png"));
  EXPECT_FALSE(paste("text/uri-list")) << "a text that names no file offers none";
}

// A path whose name is not UTF-8 (a Latin-1 \xE9): its text shows U+FFFD, its file goes by bytes.
TEST_F(ClipboardTest, ACopiedPathOffersItsFileBesideTheText) {
  const std::string text = "/photos/caf\xEF\xBF\xBD.jpg";
  // The text and the file differ on purpose: the text holds U+FFFD (EF BF BD), while the URI must
  // carry the original byte as %E9.
  ASSERT_TRUE(clipboard_->copy_text(text, fs::path("/photos/caf\xE9.jpg")));
  const auto targets = paste("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_EQ(std::string(targets->begin(), targets->end()),
            "TARGETS\nTIMESTAMP\nUTF8_STRING\nTEXT\ntext/plain;charset=utf-8\ntext/uri-list\n");
  EXPECT_EQ(paste("UTF8_STRING"), byte_vector(text));
  EXPECT_EQ(paste("text/uri-list"), byte_vector("file:///photos/caf%E9.jpg\r\n"));
  // The file manager form belongs to pictures; a copied path offers its file as text/uri-list
  // only.
  EXPECT_FALSE(paste("x-special/gnome-copied-files"));
}

TEST_F(ClipboardTest, AnotherProgramsCopyTakesOverUntilTheNextCopy) {
  ASSERT_TRUE(clipboard_->copy_text("ours"));
  // xclip copies "theirs" and says so once it owns the clipboard.
  ChildProcess other = ChildProcess::start(
      on_display({"sh", "-c", "printf theirs | xclip -verbose -selection clipboard -i 2>&1"}));
  ASSERT_TRUE(other.started());
  for (std::string line;
       (line = other.read_line()).find("Waiting for selection requests") == std::string::npos;) {
    // An empty line is taken as the end of xclip's output, which keeps the loop from waiting for a
    // message that won't come.
    ASSERT_FALSE(line.empty()) << "xclip ended before it owned the clipboard";
  }
  EXPECT_EQ(paste("UTF8_STRING"), byte_vector("theirs"));
  // Losing the clipboard must not be final: the same object takes the ownership back with its next
  // copy.
  ASSERT_TRUE(clipboard_->copy_text("ours again"));
  EXPECT_EQ(paste("UTF8_STRING"), byte_vector("ours again"));
}

TEST_F(ClipboardTest, ClipboardManagerKeepsTheCopyWhenTheViewerEnds) {
  testing::FakeClipboardManager manager(display_.name());
  ASSERT_TRUE(manager.ready());
  ASSERT_TRUE(clipboard_->copy_text("kept after the end"));
  std::optional<testing::FakeClipboardManager::Saved> saved;
  // Needs its own thread, because the reset below blocks until the manager has answered or the
  // hand-over time is over.
  Thread serving = spawn_thread({"rk-test-manager"}, [&] { saved = manager.serve_one_save(); });
  clipboard_.reset();  // hands the copy over, served until the manager is done
  // saved is written by the other thread, so it may be read only after this join.
  serving.join();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->text, "kept after the end");
  // The list the manager was asked to save holds the content's forms, without TARGETS and
  // TIMESTAMP.
  EXPECT_EQ(saved->offered,
            (std::vector<std::string>{"UTF8_STRING", "TEXT", "text/plain;charset=utf-8"}));
}

TEST(ClipboardOpen, NoDisplayIsAnError) {
  ClipboardOptions options;
  // A display number on which no server is expected. It is set explicitly, so the result does not
  // depend on $DISPLAY.
  options.display = ":4242";
  auto opened = Clipboard::open(options);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "XOpenDisplay: cannot open display \":4242\"");
}

}  // namespace
}  // namespace rk::platform
