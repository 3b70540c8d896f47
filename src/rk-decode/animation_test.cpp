/*
 * Builds small GIF, APNG, WebP and AVIF animations, decodes them and compares single pixels,
 * delays, loop counts and error texts with values worked out by hand. GIFs come from giflib
 * fixtures and most APNGs from the chunk writer below; the rest are made by command-line tools in
 * a scratch folder, so those tests fail where a tool is not installed. A scripted frame source
 * drives decode_animation_frames without a codec, which makes caps, cancellation and mid-stream
 * failures exact. The stream tests at the end hold the outline and the reader to the result of the
 * whole decode, reusing the fixtures of the earlier tests.
 */
#include "rk-decode/animation.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "rk-decode/animation_frames.h"
#include "rk-decode/animation_stream.h"
#include "rk-decode/animation_stream_test_support.h"
#include "rk-decode/decode_entry.h"
#include "rk-decode/gif_test_fixtures.h"
#include "rk-decode/system_imaging_decoder.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using Rgba = std::array<std::uint8_t, 4>;

// Shared by the decodes that are not meant to be cancelled. It is const so that no test can set it
// for the others; the cancellation tests bring a flag of their own.
const std::atomic<bool> kNoCancel{false};

// The GIF fixtures' colour indices 0, 1 and 2 come out as these three colours, which is why tests
// can derive a frame's colour from its index.
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};
// Checks compare all four bytes, so a cleared pixel must have zero colour as well as zero alpha.
constexpr Rgba kClear = {0, 0, 0, 0};

// Rows are packed with no padding, so pixel (3, 2) of a frame 4 wide starts at byte (2 * 4 + 3) *
// 4 = 44. Nothing is range-checked: x and y must lie inside the frame.
Rgba pixel(const AnimationFrame& frame, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &frame.pixels[(static_cast<std::size_t>(y) * frame.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

struct PixelCheck {
  std::size_t frame;
  std::uint32_t x, y;
  Rgba colour;
};

// An ASSERT returns only from the function it stands in, so a frame index out of range ends this
// list of checks but not the calling test. The printed position tells which entry failed, since
// the failure's line is the same for all of them.
void expect_pixels(const Animation& a, std::initializer_list<PixelCheck> checks) {
  for (const PixelCheck& c : checks) {
    ASSERT_LT(c.frame, a.frames.size());
    EXPECT_EQ(pixel(a.frames[c.frame], c.x, c.y), c.colour)
        << "frame " << c.frame << " at " << c.x << "," << c.y;
  }
}

// Returns a value, which rules out ASSERT here: a failure is recorded with EXPECT and the caller
// gets an Animation without frames. Callers that index frames therefore check the count first if
// they are to stop cleanly. The error text is read only when the first check fails, as gtest
// evaluates the message only then.
Animation decode_ok(const Bytes& bytes, std::optional<ImageSize> box = std::nullopt) {
  auto result = decode_animation(bytes, box, kNoCancel);
  EXPECT_TRUE(result) << result.error();
  EXPECT_TRUE(result && *result) << "not animated";
  if (!result || !*result) return {};
  return std::move(**result);
}

// Cuts each delay down to whole milliseconds, so use it only where the expected delays are whole;
// the finer rule is tested in DelayRuleByKind.
std::vector<milliseconds> delays_of(const Animation& a) {
  std::vector<milliseconds> out;
  for (const auto& f : a.frames) out.push_back(std::chrono::duration_cast<milliseconds>(f.delay));
  return out;
}

// ---- GIF files written with giflib's encoder (gif_test_fixtures.h) ----

using testing::GifImage;
using testing::solid;
using testing::write_gif;

// ---- PNG and APNG ----

Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Writes length, type, payload and CRC. The length counts the payload alone, while the CRC covers
// type and payload, hence the joined body. The type must have four characters.
void put_chunk(Bytes& out, const char* type, const Bytes& payload) {
  testing::append(out, be32(static_cast<std::uint32_t>(payload.size())));
  Bytes body(type, type + 4);
  testing::append(body, payload);
  testing::append(out, body);
  testing::append(out, be32(static_cast<std::uint32_t>(crc32(0, body.data(), body.size()))));
}

// The zlib stream of RGBA8 rows, each with filter type 0.
Bytes compressed_rows(const std::vector<Rgba>& pixels, std::uint32_t w, std::uint32_t h) {
  // Expects at least w * h pixels in row order. The leading 0 of each row is its filter type, so a
  // 2 x 2 image is 2 * (1 + 8) = 18 bytes before compression.
  Bytes raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (std::uint32_t x = 0; x < w; ++x) testing::append(raw, pixels[y * w + x]);
  }
  // compressBound gives the worst case for the buffer; compress then overwrites size with the
  // length really used, and the buffer is cut to it so that no stray bytes end up in the chunk.
  uLongf size = compressBound(raw.size());
  Bytes z(size);
  compress(z.data(), &size, raw.data(), raw.size());
  z.resize(size);
  return z;
}

// Tests fill this by position, so the order of the fields matters: x, y, w, h, delay fraction in
// seconds, dispose, blend, pixels. Dispose 0 keeps the frame, 1 clears its area and 2 puts back
// what was there; blend 0 replaces pixels and 1 lays them over the canvas. The pixels must number
// w * h.
struct ApngTestFrame {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  std::uint16_t delay_num = 1, delay_den = 10;
  std::uint8_t dispose = 0, blend = 0;
  std::vector<Rgba> pixels;
};

// What the default image (the first of the frames given, stored as IDAT) is to the animation.
enum class DefaultImage {
  FirstFrame,  // it has an fcTL and is shown
  Hidden,      // no fcTL: only the fdAT frames play
  AcTLBehind,  // acTL after IDAT, which makes the file a still
};

// An RGBA APNG of the frames, the first one as the default image.
Bytes write_apng(std::uint32_t w, std::uint32_t h, const std::vector<ApngTestFrame>& frames,
                 std::uint32_t plays = 0, DefaultImage first = DefaultImage::FirstFrame) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr = be32(w);
  testing::append(ihdr, be32(h));
  // Bit depth 8 and colour type 6 (RGBA), then the standard compression and filter methods and no
  // interlacing. The fdAT frames share this format, as APNG has one IHDR for all of them.
  testing::append(ihdr, Bytes{8, 6, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  // acTL must count only the frames that play: three given frames with a hidden default image make
  // 2.
  const std::size_t shown = frames.size() - (first == DefaultImage::FirstFrame ? 0 : 1);
  Bytes actl = be32(static_cast<std::uint32_t>(shown));
  testing::append(actl, be32(plays));
  if (first != DefaultImage::AcTLBehind) put_chunk(out, "acTL", actl);
  // fcTL and fdAT chunks draw from one running number, while IDAT carries none. Two shown frames
  // give fcTL 0, IDAT, fcTL 1, fdAT 2; BrokenStructureGivesItsText relies on these values.
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const ApngTestFrame& f = frames[i];
    // The default image becomes a frame only through an fcTL ahead of its IDAT. Later images get
    // theirs in every mode.
    if (i > 0 || first == DefaultImage::FirstFrame) {
      Bytes fctl = be32(sequence++);
      for (std::uint32_t v : {f.w, f.h, f.x, f.y}) testing::append(fctl, be32(v));
      testing::append(fctl, Bytes{static_cast<std::uint8_t>(f.delay_num >> 8),
                                  static_cast<std::uint8_t>(f.delay_num),
                                  static_cast<std::uint8_t>(f.delay_den >> 8),
                                  static_cast<std::uint8_t>(f.delay_den), f.dispose, f.blend});
      put_chunk(out, "fcTL", fctl);
    }
    const Bytes data = compressed_rows(f.pixels, f.w, f.h);
    if (i == 0) {
      put_chunk(out, "IDAT", data);
      if (first == DefaultImage::AcTLBehind) put_chunk(out, "acTL", actl);
    } else {
      Bytes fdat = be32(sequence++);
      testing::append(fdat, data);
      put_chunk(out, "fdAT", fdat);
    }
  }
  put_chunk(out, "IEND", {});
  return out;
}

std::vector<Rgba> filled(std::uint32_t w, std::uint32_t h, Rgba c) {
  return std::vector<Rgba>(static_cast<std::size_t>(w) * h, c);
}

// Runs a command line in the scratch folder; its output file's bytes.
Bytes run_tool(const std::string& command, const std::string& output) {
  // The command goes to a shell, so it may hold its own cd, but output is still taken relative to
  // the scratch folder. A non-zero exit gives empty bytes, which callers must check, because the
  // tool's own messages are thrown away.
  const auto dir = testing::scratch_dir();
  const std::string line = "cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) return {};
  return testing::read_bytes(dir / output);
}

// ---- a scripted frame source for the collector ----

class ScriptedFrames final : public AnimationFrameSource {
 public:
  // Every frame hands out the same buffer with all bytes 0x80, since the collector tests look at
  // counts and errors, not at pictures.
  ScriptedFrames(std::uint32_t w, std::uint32_t h, int count) : w_(w), h_(h), count_(count) {
    pixels_.assign(static_cast<std::size_t>(w) * h * 4, 0x80);
  }
  std::function<void(int)> on_frame;  // called with the frame's index before it is handed out
  std::optional<int> fail_at;

  SourceStep next() override {
    // The end is tested before the failure, so fail_at has an effect only below count. A failing
    // step does not advance the index, so asking again gives the same error.
    if (index_ == count_) return std::nullopt;
    if (fail_at && *fail_at == index_) return std::unexpected(std::string("bitstream broken"));
    if (on_frame) on_frame(index_);
    ++index_;
    // The last two values are the delay as a fraction of milliseconds, 40/1.
    return SourceFrame{pixels_, w_, h_, 40, 1};
  }

 private:
  std::uint32_t w_, h_;
  int count_;
  int index_ = 0;
  Bytes pixels_;
};

// ---------------------------------------------------------------------------

TEST(AnimationKind, GifNeedsASecondImageDescriptor) {
  const Bytes one = write_gif(4, 4, {solid(4, 4, 0)});
  const Bytes two = write_gif(4, 4, {solid(4, 4, 0), solid(4, 4, 1)});
  EXPECT_EQ(animation_kind(one), std::nullopt);
  EXPECT_EQ(animation_kind(two), AnimationKind::Gif);
  // The still is no animation, and decoding it says so without an error.
  auto still = decode_animation(one, std::nullopt, kNoCancel);
  ASSERT_TRUE(still);
  EXPECT_FALSE(*still);
  // A file cut inside the first image's data is not walked into a second image.
  EXPECT_EQ(animation_kind(Bytes(two.begin(), two.begin() + 30)), std::nullopt);
}

// The same two frames are written twice and differ only in where acTL stands, so the order of the
// chunks alone decides between animation and still.
TEST(AnimationKind, ApngNeedsAcTLBeforeTheFirstIdat) {
  const std::vector<ApngTestFrame> frames = {{0, 0, 2, 2, 1, 10, 0, 0, filled(2, 2, kRed)},
                                             {0, 0, 2, 2, 1, 10, 0, 0, filled(2, 2, kBlue)}};
  EXPECT_EQ(animation_kind(write_apng(2, 2, frames)), AnimationKind::Apng);
  const Bytes late = write_apng(2, 2, frames, 0, DefaultImage::AcTLBehind);
  EXPECT_EQ(animation_kind(late), std::nullopt);
  // Still decoding shows that file as its default image.
  auto still = decode_image("late.png", late, std::nullopt, false);
  ASSERT_TRUE(still) << still.error().text();
  EXPECT_EQ(still->format_label, "PNG");
}

// Only the 30 header bytes are given, without any frame, so the kind must be read from the flags
// alone. Byte 20 holds them: 0x10 is alpha and 0x02 animation.
TEST(AnimationKind, WebPNeedsTheAnimationFlagOfItsExtendedHeader) {
  Bytes header = {'R', 'I', 'F', 'F', 30, 0,    0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8',
                  'X', 10,  0,   0,   0,  0x10, 0, 0, 0,   3,   0,   0,   3,   0,   0};
  EXPECT_EQ(animation_kind(header), std::nullopt);  // alpha only
  header[20] = 0x12;
  EXPECT_EQ(animation_kind(header), AnimationKind::WebP);
  // Twenty bytes end just before the flags, so the length has to be checked before byte 20 is
  // read.
  EXPECT_EQ(animation_kind(Bytes(header.begin(), header.begin() + 20)), std::nullopt);
}

// Colours cycle through indices 0, 1 and 2, so a wrong frame at the cut would show in its colour.
// The count is compared with the constant and with 2048, so a changed cap has to be changed here
// on purpose.
TEST(GifAnimation, ThreeThousandFramesAreCutAtTheFrameCap) {
  std::vector<GifImage> images;
  for (int i = 0; i < 3000; ++i) images.push_back(solid(4, 4, static_cast<GifPixelType>(i % 3), 4));
  const Bytes gif = write_gif(4, 4, images);
  const Animation a = decode_ok(gif);
  EXPECT_EQ(a.frames.size(), kMaxAnimationFrames);
  EXPECT_EQ(a.frames.size(), 2048u);
  EXPECT_TRUE(a.truncated);
  EXPECT_EQ(a.kind, AnimationKind::Gif);
  EXPECT_EQ(a.format_label, "GIF");
  EXPECT_EQ(pixel(a.frames[2047], 0, 0), kGreen);  // frame 2047 is index 2047 % 3 = 1
  EXPECT_EQ(a.frames[2047].delay, milliseconds(40));

  // Exactly at the cap nothing is left out.
  images.resize(2048);
  const Animation whole = decode_ok(write_gif(4, 4, images));
  EXPECT_EQ(whole.frames.size(), 2048u);
  EXPECT_FALSE(whole.truncated);
}

// The limit itself is kept: 2 hundredths stay 20 ms, while 0 and 1 become 100. All six frames look
// the same, so the count also shows that equal neighbours are not merged into one.
TEST(GifAnimation, DelaysUnderTwentyMillisecondsPlayForOneHundred) {
  // Hundredths of a second as stored, and what is played.
  const std::vector<std::pair<int, int>> table = {{0, 100}, {1, 100},  {2, 20},
                                                  {5, 50},  {10, 100}, {150, 1500}};
  std::vector<GifImage> images;
  for (const auto& [stored, shown] : table) images.push_back(solid(4, 4, 0, stored));
  const Animation a = decode_ok(write_gif(4, 4, images));
  ASSERT_EQ(a.frames.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(a.frames[i].delay, milliseconds(table[i].second)) << "stored " << table[i].first;
  }
}

// A stored count of 0 and a missing extension mean opposite things: the first loops without end,
// the second plays once and must come out as 1.
TEST(GifAnimation, LoopCountFollowsTheLoopingExtension) {
  const std::vector<GifImage> two = {solid(4, 4, 0), solid(4, 4, 1)};
  EXPECT_EQ(decode_ok(write_gif(4, 4, two, 0)).loop_count, 0u);  // endlessly
  EXPECT_EQ(decode_ok(write_gif(4, 4, two, 3)).loop_count, 3u);
  EXPECT_EQ(decode_ok(write_gif(4, 4, two, std::nullopt)).loop_count, 1u);  // plays once
}

// Four frames that keep, clear and restore what they drew.
Bytes disposal_gif() {
  // Each image here prepares what a later one is checked against, so their order and areas belong
  // together with the pixel table of the next test. The stream test reads the same file.
  GifImage keep = solid(4, 4, 0);  // all red
  keep.disposal = DISPOSE_DO_NOT;
  GifImage cleared = solid(2, 2, 1);  // green top left, then cleared
  cleared.disposal = DISPOSE_BACKGROUND;
  GifImage restored = solid(2, 2, 2);  // blue bottom right with one see-through pixel
  restored.left = restored.top = 2;
  // Entry 3 of the 2 x 2 image is its bottom right pixel, which lands at (3, 3) on the canvas. It
  // gets the transparent index, so the red of the first frame must show through there.
  restored.indices[3] = 3;
  restored.transparent = 3;
  restored.disposal = DISPOSE_PREVIOUS;
  GifImage dot = solid(1, 1, 1);  // green top right
  dot.left = 3;
  return write_gif(4, 4, {keep, cleared, restored, dot});
}

// A disposal acts after its own frame has been shown and before the next is drawn. So (0, 0) is
// green in frame 1 but clear in frame 3, and (2, 2) is blue in frame 2 but red again in frame 3.
TEST(GifAnimation, DisposalKeepsClearsOrRestoresTheFrameArea) {
  const Animation a = decode_ok(disposal_gif());
  ASSERT_EQ(a.frames.size(), 4u);

  expect_pixels(a, {
                       {0, 3, 3, kRed},
                       {1, 0, 0, kGreen},
                       {1, 2, 2, kRed},
                       // Frame 2 is drawn after frame 1's area was cleared.
                       {2, 1, 1, kClear},
                       {2, 2, 2, kBlue},
                       {2, 3, 3, kRed},  // the transparent index shows what was there
                       {2, 0, 3, kRed},
                       // Frame 3 sees the canvas as it was before frame 2.
                       {3, 2, 2, kRed},
                       {3, 0, 0, kClear},
                       {3, 3, 0, kGreen},
                       {3, 0, 2, kRed},
                   });
}

// The box has the screen's shape at half the size, so both sides halve exactly and no rounding
// enters the check. The second box is larger than the screen and must leave 64 x 36 as it is.
TEST(GifAnimation, FramesAreFittedIntoTheBoxButNeverEnlarged) {
  const std::vector<GifImage> images = {solid(64, 36, 0), solid(64, 36, 2)};
  const Bytes gif = write_gif(64, 36, images);
  const Animation fitted = decode_ok(gif, ImageSize{32, 18});
  EXPECT_EQ(fitted.width, 32u);
  EXPECT_EQ(fitted.height, 18u);
  for (const auto& f : fitted.frames) {
    EXPECT_EQ(f.width, 32u);
    EXPECT_EQ(f.height, 18u);
    EXPECT_EQ(f.pixels.size(), 32u * 18 * 4);
  }
  EXPECT_EQ(pixel(fitted.frames[1], 16, 9), kBlue);
  const Animation kept = decode_ok(gif, ImageSize{1920, 1080});
  EXPECT_EQ(kept.width, 64u);
  EXPECT_EQ(kept.frames[0].height, 36u);
}

TEST(GifAnimation, DamageAndCancellationEndTheDecodeWithTheirText) {
  const Bytes gif = write_gif(8, 8, {solid(8, 8, 0), solid(8, 8, 1), solid(8, 8, 2)});
  // The flag is set before the call, so this covers cancelling at the start; the collector test
  // further down sets it between frames.
  const std::atomic<bool> cancelled{true};
  auto result = decode_animation(gif, std::nullopt, cancelled);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");

  // Cut inside the last image's data: giflib's own text, and no partial animation.
  const Bytes cut(gif.begin(), gif.end() - 6);
  // The second image's header is still whole, so the cut file counts as an animation. Without
  // that, decode_animation could return none with no error and the text below would not be
  // reached.
  ASSERT_EQ(animation_kind(cut), AnimationKind::Gif);
  auto damaged = decode_animation(cut, std::nullopt, kNoCancel);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), GifErrorString(D_GIF_ERR_READ_FAILED));

  // A canvas beyond the decoding limit is refused before anything is allocated.
  Bytes huge = gif;
  // Bytes 6 to 9 are the screen's width and height, so the file now claims 65535 x 65535, about 17
  // GB as RGBA.
  huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
  auto refused = decode_animation(huge, std::nullopt, kNoCancel);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("exceeds the decoding memory limit"), std::string::npos);
}

// The first frame is blue and the second green, so the blue channel alone tells which of them was
// shown.
TEST(GifAnimation, StillDecoderShowsTheFirstFrame) {
  const Bytes gif = write_gif(4, 4, {solid(4, 4, 2), solid(4, 4, 1)});
  auto still = decode_image("a.gif", gif, std::nullopt, false);
  ASSERT_TRUE(still) << still.error().text();
  EXPECT_EQ(still->format_label, "GIF");
  EXPECT_EQ(testing::pixel_at(*still, 1, 1)[2], 255);
}

// A GIF with no colour table at all (giflib's file with its screen's table taken out) draws with
// the default palette, black, white, then black, as libvips shows it:
// the still and every frame alike.
TEST(GifAnimation, AFileWithoutAnyColourTableDrawsWithTheDefaultPalette) {
  const Bytes gif = testing::gif_without_colour_table();
  // The top bit of byte 10 announces a global colour table. Checking it first makes sure the
  // fixture really has none; otherwise the test would pass without touching the default palette.
  ASSERT_FALSE(gif[10] & 0x80);

  auto reference = decode_system_imaging({gif, std::nullopt, false});
  ASSERT_TRUE(reference) << reference.error().text();
  auto still = decode_image("none.gif", gif, std::nullopt, false);
  ASSERT_TRUE(still) << still.error().text();
  EXPECT_FALSE(still->fallback_note) << *still->fallback_note;
  EXPECT_EQ(Bytes(still->pixels.begin(), still->pixels.end()),
            Bytes(reference->pixels.begin(), reference->pixels.end()));

  const Animation a = decode_ok(gif);
  ASSERT_EQ(a.frames.size(), 2u);
  EXPECT_EQ(Bytes(a.frames[0].pixels.begin(), a.frames[0].pixels.end()),
            Bytes(reference->pixels.begin(), reference->pixels.end()));
  // The second frame has no still to be compared with, so its pixels are written out. Those of the
  // first are listed too, which pins the palette itself and not just agreement between two
  // decoders.
  constexpr Rgba kBlack = {0, 0, 0, 255}, kWhite = {255, 255, 255, 255};
  expect_pixels(a, {{0, 0, 0, kWhite},
                    {0, 1, 0, kBlack},
                    {0, 2, 0, kBlack},
                    {0, 3, 0, kBlack},
                    {1, 0, 0, kBlack},
                    {1, 1, 0, kWhite},
                    {1, 2, 0, kBlack},
                    {1, 3, 0, kWhite}});
}

// Checks the decoder against a file from an independent encoder, where the other APNG tests read
// what write_apng makes and could share a mistake with it.
TEST(ApngAnimation, FramesAndDelaysOfAFileMadeByApngasm) {
  // Three palette frames; the middle one differs from the first in one pixel only, so the
  // assembler stores a small frame at an offset.
  const auto dir = testing::scratch_dir() / "apngasm";
  std::filesystem::create_directories(dir);
  testing::magick("-size 8x6 xc:red", "apngasm/f1.png");
  testing::magick("-size 8x6 xc:red -fill blue -draw 'point 5,4'", "apngasm/f2.png");
  testing::magick("-size 8x6 xc:lime", "apngasm/f3.png");
  // The delay files override the 1/10 s given on the command line, and f1 has none: 1/10, 3/100
  // and 7/10 s give 100, 30 and 700 ms. Each temporary stream closes at the end of its statement,
  // so the text is on disk before apngasm runs.
  std::ofstream(dir / "f2.txt") << "delay=3/100";
  std::ofstream(dir / "f3.txt") << "delay=7/10";
  const Bytes apng = run_tool("cd apngasm && apngasm out.png f1.png 1 10 -l2", "apngasm/out.png");
  ASSERT_FALSE(apng.empty()) << "apngasm failed";

  ASSERT_EQ(animation_kind(apng), AnimationKind::Apng);
  const Animation a = decode_ok(apng);
  EXPECT_EQ(a.format_label, "APNG");
  EXPECT_EQ(a.kind, AnimationKind::Apng);
  EXPECT_EQ(a.loop_count, 2u);
  EXPECT_EQ(a.width, 8u);
  EXPECT_EQ(a.height, 6u);
  EXPECT_EQ(delays_of(a),
            (std::vector<milliseconds>{milliseconds(100), milliseconds(30), milliseconds(700)}));
  ASSERT_EQ(a.frames.size(), 3u);
  expect_pixels(a, {
                       {0, 5, 4, kRed},
                       {1, 5, 4, kBlue},
                       {1, 0, 0, kRed},
                       {2, 5, 4, kGreen},
                       {2, 7, 5, kGreen},
                   });
}

// The hidden image is red and has a delay of its own, 100 ms, so it would show in the count, the
// delays and the colours if it were played. The blue frame starts at (1, 1), which leaves (0, 0)
// green from the frame before.
TEST(ApngAnimation, HiddenDefaultImageIsNoFrame) {
  const std::vector<ApngTestFrame> frames = {{0, 0, 3, 3, 1, 10, 0, 0, filled(3, 3, kRed)},
                                             {0, 0, 3, 3, 2, 10, 0, 0, filled(3, 3, kGreen)},
                                             {1, 1, 2, 2, 3, 10, 0, 0, filled(2, 2, kBlue)}};
  const Bytes apng = write_apng(3, 3, frames, 0, DefaultImage::Hidden);
  const Animation a = decode_ok(apng);
  ASSERT_EQ(a.frames.size(), 2u);
  EXPECT_EQ(delays_of(a), (std::vector<milliseconds>{milliseconds(200), milliseconds(300)}));
  expect_pixels(a, {{0, 0, 0, kGreen}, {1, 0, 0, kGreen}, {1, 2, 2, kBlue}});
  // Still decoding shows the default image.
  auto still = decode_image("hidden.png", apng, std::nullopt, false);
  ASSERT_TRUE(still) << still.error().text();
  EXPECT_EQ(testing::pixel_at(*still, 1, 1)[0], 255);
}

// Alpha 128 of 255. It tells the two blend modes apart: laid over red it gives an opaque mix,
// while replacing keeps the alpha of 128.
constexpr Rgba kHalfBlue = {0, 0, 255, 128};

// Four frames that blend, clear and put back what they drew.
Bytes dispose_and_blend_apng() {
  const Rgba half_blue = kHalfBlue;
  const std::vector<ApngTestFrame> frames = {
      // Red canvas; kept.
      {0, 0, 4, 4, 1, 10, 0, 0, filled(4, 4, kRed)},
      // Half-transparent blue laid over the top left, then cleared.
      {0, 0, 2, 2, 1, 100, 1, 1, filled(2, 2, half_blue)},
      // Green replacing the bottom right (source), then the previous canvas put back.
      {2, 2, 2, 2, 0, 10, 2, 0, filled(2, 2, kGreen)},
      // Half-transparent blue replacing one pixel (source).
      {3, 0, 1, 1, 1, 0, 0, 0, filled(1, 1, half_blue)},
  };
  return write_apng(4, 4, frames, 5);
}

TEST(ApngAnimation, DisposeAndBlendOperations) {
  const Rgba half_blue = kHalfBlue;
  const Animation a = decode_ok(dispose_and_blend_apng());
  ASSERT_EQ(a.frames.size(), 4u);
  EXPECT_EQ(a.loop_count, 5u);
  // 1/10 s, 1/100 s stays 10 ms, 0/10 becomes 100 ms, denominator 0 means hundredths.
  EXPECT_EQ(delays_of(a), (std::vector<milliseconds>{milliseconds(100), milliseconds(10),
                                                     milliseconds(100), milliseconds(10)}));
  // Blue at 128/255 over opaque red leaves 255 * 127/255 = 127 of red and adds 128 of blue, with
  // alpha 255. At (3, 0) in frame 3 the same colour replaces red outright and so comes out
  // unchanged.
  expect_pixels(a, {
                       {1, 0, 0, (Rgba{127, 0, 128, 255})},
                       {1, 2, 2, kRed},
                       {2, 0, 0, kClear},
                       {2, 3, 3, kGreen},
                       {3, 3, 3, kRed},
                       {3, 0, 0, kClear},
                       {3, 3, 0, half_blue},
                   });
}

// Where the nth chunk of the type starts (its length field).
std::size_t chunk_offset(const Bytes& png, const char* type, int nth) {
  // Starts after the 8-byte signature and steps from chunk to chunk by 12 plus the payload:
  // length, type and CRC take 4 bytes each. The count nth goes down only on a matching type, so 1
  // finds the second such chunk. If there is none the result is the file's size, which is no valid
  // index.
  std::size_t pos = 8;
  while (pos + 8 <= png.size()) {
    if (std::memcmp(&png[pos + 4], type, 4) == 0 && nth-- == 0) return pos;
    pos += 12 + ((png[pos] << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3]);
  }
  return png.size();
}

// Each case changes one byte of a good file and leaves the chunk's CRC as it was, so the expected
// texts also require that a CRC mismatch is not what gets reported.
TEST(ApngAnimation, BrokenStructureGivesItsText) {
  const std::vector<ApngTestFrame> frames = {{0, 0, 4, 4, 1, 10, 0, 0, filled(4, 4, kRed)},
                                             {1, 1, 2, 2, 1, 10, 0, 0, filled(2, 2, kBlue)}};
  const Bytes good = write_apng(4, 4, frames);
  const std::size_t first = chunk_offset(good, "fcTL", 0);
  const std::size_t second = chunk_offset(good, "fcTL", 1);
  const std::size_t data = chunk_offset(good, "fdAT", 0);
  struct Case {
    std::size_t at;
    std::uint8_t value;
    std::string text;
  };
  // The 8 skips a chunk's length and type. In fcTL, byte 3 is then the low byte of the sequence
  // number, 15 that of the x offset and 24 the dispose operation. In fdAT the number takes 4
  // bytes, so byte 5 is the second of the zlib header. The 0x7F goes into the top byte of a
  // length, which then points far beyond the end. The last text names IDAT although the damaged
  // chunk is fdAT.
  const std::vector<Case> cases = {
      {second + 8 + 15, 9, "APNG frame outside the canvas"},  // x offset 9 on 4 pixels
      {first + 8 + 3, 1, "APNG chunks out of sequence"},
      {data + 8 + 3, 7, "APNG chunks out of sequence"},
      {second + 8 + 24, 3, "invalid APNG frame control"},  // dispose op 3
      {first, 0x7F, "truncated PNG chunk"},
      {data + 8 + 5, 0x00, "IDAT: incorrect header check"},  // libpng's text for bad zlib
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    bytes[c.at] = c.value;
    auto result = decode_animation(bytes, std::nullopt, kNoCancel);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.text);
  }
}

// Three lossless frames of 80, 120 and 10 ms that play three times, made by img2webp.
Bytes img2webp_file() {
  testing::magick("-size 10x8 xc:red", "w1.png");
  testing::magick("-size 10x8 xc:lime", "w2.png");
  testing::magick("-size 10x8 xc:blue -fill red -draw 'point 0,0'", "w3.png");
  // A -d holds for the images after it, so each picture needs its own in front.
  return run_tool("img2webp -loop 3 -lossless -d 80 w1.png -d 120 w2.png -d 10 w3.png -o anim.webp",
                  "anim.webp");
}

// The 10 ms frame must stay at 10: the rule that lengthens delays under 20 ms is for GIF only.
TEST(WebPAnimation, FramesAndDelaysOfAFileMadeByImg2webp) {
  const Bytes webp = img2webp_file();
  ASSERT_FALSE(webp.empty()) << "img2webp failed";
  ASSERT_EQ(animation_kind(webp), AnimationKind::WebP);
  const Animation a = decode_ok(webp);
  EXPECT_EQ(a.format_label, "WebP");
  EXPECT_EQ(a.loop_count, 3u);
  EXPECT_EQ(a.colour, ColourTransform::identity());
  EXPECT_EQ(delays_of(a),
            (std::vector<milliseconds>{milliseconds(80), milliseconds(120), milliseconds(10)}));
  ASSERT_EQ(a.frames.size(), 3u);
  expect_pixels(a, {
                       {0, 9, 7, kRed},
                       {1, 4, 4, kGreen},
                       {2, 0, 0, kRed},
                       {2, 1, 0, kBlue},
                   });

  // Damage inside the frame data is the decoder's failure, not a crash.
  Bytes damaged = webp;
  // The first half, with the header, stays intact, so the damage reaches the decoder instead of
  // merely hiding the file's kind. The XOR value is not zero, so each byte of the second half
  // really changes.
  for (std::size_t i = damaged.size() / 2; i < damaged.size(); ++i) damaged[i] ^= 0x5A;
  auto result = decode_animation(damaged, std::nullopt, kNoCancel);
  EXPECT_FALSE(result && *result);
}

// The canvas a GIF, APNG or WebP file declares in its header (0 for others). A damaged size
// field may declare an allowed but large canvas, whose decode is real work for seconds; such
// mutations are left out of the quick test below.
std::uint64_t declared_canvas_pixels(const std::string& kind, const Bytes& b) {
  // The lambdas read without range checks; the size tests below protect them, because a mutated
  // file may be too short for its header.
  const auto le16 = [&b](std::size_t at) { return std::uint64_t{b[at]} | (b[at + 1] << 8); };
  const auto le24 = [&b, &le16](std::size_t at) {
    return le16(at) | (std::uint64_t{b[at + 2]} << 16);
  };
  const auto be32 = [&b](std::size_t at) {
    return (std::uint64_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
  };
  if (kind == "gif" && b.size() >= 10) return le16(6) * le16(8);
  if (kind == "apng" && b.size() >= 24) return be32(16) * be32(20);
  // WebP stores each side less one, so a stored 3 means 4 pixels. AVIF falls through to 0 and is
  // therefore never left out by the size limit.
  if (kind == "webp" && b.size() >= 30) return (le24(24) + 1) * (le24(27) + 1);
  return 0;
}

// Checks no particular picture, only what must hold for any input: an error, no animation, or
// frames whose buffers match their sizes. The fixtures use partial areas, blending and disposal so
// that the mutations also meet the composing code.
TEST(DamagedAnimations, MutatedFilesEndInFramesOrAnError) {
  GifImage partial = solid(3, 2, 2);
  partial.left = 2;
  partial.disposal = DISPOSE_PREVIOUS;
  const std::vector<ApngTestFrame> apng_frames = {
      {0, 0, 6, 5, 1, 10, 0, 0, filled(6, 5, kRed)},
      {1, 1, 3, 2, 1, 10, 2, 1, filled(3, 2, Rgba{0, 0, 255, 100})},
      {2, 0, 4, 4, 1, 10, 1, 0, filled(4, 4, kGreen)}};
  testing::magick("-size 9x7 xc:red", "m1.png");
  testing::magick("-size 9x7 gradient:lime-blue -depth 8", "m2.png");
  struct Fixture {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Fixture> fixtures = {
      {"gif", write_gif(6, 5, {solid(6, 5, 0), partial, solid(6, 5, 1)}, 2)},
      {"apng", write_apng(6, 5, apng_frames, 1)},
      {"webp", run_tool("img2webp -lossy m1.png m2.png -d 30 m1.png -o m.webp", "m.webp")},
      {"avif", run_tool("avifenc -s 10 m1.png m2.png m.avif", "m.avif")},
  };
  // The fixed seed repeats the same mutations on each run, so a failure can be reproduced. One
  // generator serves all fixtures in turn, so adding or reordering them changes what the later
  // ones get.
  std::mt19937 rng(20240611);
  for (const Fixture& f : fixtures) {
    ASSERT_FALSE(f.bytes.empty()) << f.name;
    ASSERT_TRUE(animation_kind(f.bytes)) << f.name;
    int decoded = 0;
    for (int i = 0; i < 200; ++i) {
      const Bytes bytes = testing::mutate(f.bytes, rng);
      // More than 1,048,576 declared pixels, for example beyond 1024 x 1024.
      if (declared_canvas_pixels(f.name, bytes) > (1u << 20)) continue;
      // Every other round fits into a small box, so the resizer meets the damaged files as well.
      const auto box = i % 2 ? std::optional<ImageSize>(ImageSize{4, 4}) : std::nullopt;
      auto result = decode_animation(bytes, box, kNoCancel);
      if (!result || !*result) continue;
      ++decoded;
      const Animation& a = **result;
      ASSERT_FALSE(a.frames.empty()) << f.name;
      ASSERT_LE(a.frames.size(), kMaxAnimationFrames);
      for (const AnimationFrame& frame : a.frames) {
        ASSERT_EQ(frame.pixels.size(), std::size_t{frame.width} * frame.height * 4) << f.name;
      }
    }
    EXPECT_GT(decoded, 0) << f.name;  // some damage leaves the animation playable
  }
}

// A 16 x 16 frame takes 1024 bytes, so the cap of 24,576 holds exactly 24 and the 25th of the 30
// offered would pass it. The last check ties this to the real limit: 1.5 GiB / 64 MiB = 24.
TEST(AnimationFrames, ByteCapKeepsTheFramesThatFit) {
  // The 1.5 GiB cap over 64 MiB frames keeps 24 of them; the same proportion in small frames.
  ScriptedFrames frames(16, 16, 30);
  const AnimationCaps caps{kMaxAnimationFrames, 24 * 16 * 16 * 4};
  auto a = decode_animation_frames(AnimationKind::WebP, frames, 0, std::nullopt, kNoCancel, caps);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->frames.size(), 24u);
  EXPECT_TRUE(a->truncated);
  EXPECT_EQ(kMaxAnimationBytes / (4096ull * 4096 * 4), 24u);
}

TEST(AnimationFrames, CancelAndCodecErrorsDropEverything) {
  std::atomic<bool> cancel{false};
  ScriptedFrames frames(4, 4, 10);
  frames.on_frame = [&cancel](int index) {
    // The flag is raised while the source is being asked for its fourth frame, so the collector
    // has to look at it during the run and not just at the start. The frames gathered by then are
    // not returned.
    if (index == 3) cancel = true;
  };
  auto cancelled = decode_animation_frames(AnimationKind::Gif, frames, 0, std::nullopt, cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "cancelled");

  ScriptedFrames failing(4, 4, 10);
  // Two good frames come before the failure, yet the result is the error alone.
  failing.fail_at = 2;
  auto failed = decode_animation_frames(AnimationKind::Apng, failing, 0, std::nullopt, kNoCancel);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "bitstream broken");

  // A source that ends at once is an error, so a successful result has at least one frame.
  ScriptedFrames none(4, 4, 0);
  auto empty = decode_animation_frames(AnimationKind::WebP, none, 0, std::nullopt, kNoCancel);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "no frames decoded");
}

TEST(AnimationFrames, DelayRuleByKind) {
  struct Row {
    AnimationKind kind;
    // The fraction counts milliseconds, not seconds as in an fcTL chunk: a third of a second is
    // 1000/3 and is shown to the nanosecond, rounded down.
    std::uint64_t numerator, denominator;
    std::chrono::nanoseconds shown;
  };
  const std::vector<Row> rows = {
      {AnimationKind::Gif, 10, 1, milliseconds(100)},
      {AnimationKind::Gif, 20, 1, milliseconds(20)},
      {AnimationKind::Gif, 0, 1, milliseconds(100)},
      {AnimationKind::Gif, 199, 10, milliseconds(100)},  // 19.9 ms
      {AnimationKind::Apng, 10, 1, milliseconds(10)},
      {AnimationKind::Apng, 0, 1, milliseconds(100)},
      {AnimationKind::Apng, 1000, 3, std::chrono::nanoseconds(333'333'333)},
      {AnimationKind::WebP, 10, 1, milliseconds(10)},
      {AnimationKind::WebP, 9, 10, milliseconds(100)},  // 0.9 ms is 0 whole milliseconds
      {AnimationKind::WebP, 5, 0, milliseconds(5)},     // denominator 0 counts as 1
  };
  for (const Row& r : rows) {
    EXPECT_EQ(animation_frame_delay(r.kind, r.numerator, r.denominator), r.shown)
        << static_cast<int>(r.kind) << " " << r.numerator << "/" << r.denominator;
  }
}

// ---- read a frame at a time (animation_stream.h) ----

TEST(AnimationStream, OutlineAndReaderGiveWhatTheWholeDecodeGives) {
  // The 2100 frames pass the cap of 2048, so truncation must agree between the outline and the
  // whole decode. Stored delays run from 0 to 4 hundredths, which mixes replaced and kept ones.
  std::vector<GifImage> many;
  for (int i = 0; i < 2100; ++i)
    many.push_back(solid(4, 4, static_cast<GifPixelType>(i % 3), i % 5));
  const Bytes webp = img2webp_file();
  ASSERT_FALSE(webp.empty()) << "img2webp failed";
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<ImageSize> box;
  };
  // Each case adds something the reader must carry from frame to frame or compute alike: disposal,
  // blending, the cap, or the fit. In the fitted GIF the second image covers only a quarter of the
  // screen, so it has to be composed at full size before it is halved.
  const std::vector<Case> cases = {
      {"GIF disposals", disposal_gif(), std::nullopt},
      {"GIF fitted", write_gif(64, 36, {solid(64, 36, 0), solid(32, 18, 2)}), ImageSize{32, 18}},
      {"GIF past the frame cap", write_gif(4, 4, many), std::nullopt},
      {"APNG dispose and blend", dispose_and_blend_apng(), std::nullopt},
      {"WebP", webp, ImageSize{5, 5}},
  };
  for (const Case& c : cases) {
    // The helper's checks stand on the same lines for all cases, so the trace is what names the
    // file. An ASSERT there ends only the helper, and the remaining cases still run.
    SCOPED_TRACE(c.name);
    testing::expect_stream_matches_whole(c.bytes, c.box);
  }
}

TEST(AnimationStream, TenThousandDotsOnALargeScreenAreFrameSizedComposites) {
  // The 230 KB file that held gigabytes: every frame is the whole 4096 x 4096 screen.
  const Bytes gif = testing::scattered_dots_gif(4096, 10'000);
  EXPECT_LT(gif.size(), 240'000u);
  // The square screen is limited by the box's height, so frames come out 735 x 735 and not 1280
  // wide.
  auto outline = outline_animation(gif, ImageSize{1280, 735});
  ASSERT_TRUE(outline && *outline) << (outline ? "not animated" : outline.error());
  const AnimationOutline& o = **outline;
  EXPECT_EQ(o.animation.frames.size(), kMaxAnimationFrames);
  EXPECT_TRUE(o.animation.truncated);
  EXPECT_EQ(o.canvas, (ImageSize{4096, 4096}));
  EXPECT_EQ(o.animation.width, 735u);
  EXPECT_EQ(o.animation.frames.back().delay, milliseconds(100));  // 10 ms plays for 100
  // A 735 x 735 frame of 2.2 MB takes two huge pages; the whole would pass the limit five times.
  EXPECT_EQ(o.frame_bytes, 4u << 20);
  // 2048 frames of 4 MiB are 8 GiB, and five times the 1.5 GiB limit is 7.5 GiB.
  EXPECT_GT(o.whole_bytes(), 5 * kMaxAnimationBytes);

  // Read at the screen's size, each frame shows every dot so far.
  auto reader = open_animation_reader(gif, std::nullopt);
  ASSERT_TRUE(reader) << reader.error();
  // Skipping must still compose the frame: the red dot at (0, 0) belongs to the skipped one and is
  // looked for in the next. The third dot, at (74, 202), must not be there yet.
  ASSERT_TRUE(*(*reader)->skip_frame());
  auto second = (*reader)->next_frame();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->width, 4096u);
  EXPECT_EQ(pixel(**second, 0, 0), kRed);
  EXPECT_EQ(pixel(**second, 37, 101), kGreen);
  EXPECT_EQ(pixel(**second, 74, 202), kClear);
}

// Below 2 MiB a frame counts its exact bytes; from there on it is rounded up to whole huge pages
// of 2 MiB. So 1024 x 511 stays at 2,093,056 bytes, 1024 x 512 is exactly one page, and the
// 2,160,900 bytes of 735 x 735 take two.
TEST(AnimationStream, AFrameCostsItsFootprint) {
  struct Row {
    std::uint32_t width, height;
    std::uint64_t bytes;
  };
  for (const Row& r : std::vector<Row>{{16, 16, 1024},
                                       {1024, 511, 1024 * 511 * 4},  // under a huge page
                                       {1024, 512, 2u << 20},
                                       {735, 735, 4u << 20},
                                       {4096, 4096, 64u << 20}}) {
    EXPECT_EQ(animation_frame_footprint(r.width, r.height), r.bytes) << r.width << "x" << r.height;
  }
}

// The outline goes through the whole file and fails at once, while the reader opens and gives the
// two intact frames before the error. Whoever plays from a reader must therefore expect a failure
// after frames have been shown.
TEST(AnimationStream, ReadingADamagedFileEndsWithTheCodecsText) {
  const Bytes gif = write_gif(8, 8, {solid(8, 8, 0), solid(8, 8, 1), solid(8, 8, 2)});
  const Bytes cut(gif.begin(), gif.end() - 6);  // inside the last image's data
  auto outline = outline_animation(cut, std::nullopt);
  ASSERT_FALSE(outline);
  EXPECT_EQ(outline.error(), GifErrorString(D_GIF_ERR_READ_FAILED));
  auto reader = open_animation_reader(cut, std::nullopt);
  ASSERT_TRUE(reader) << reader.error();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(*(*reader)->next_frame()) << i;
  auto last = (*reader)->next_frame();
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error(), GifErrorString(D_GIF_ERR_READ_FAILED));
  // For a still, opening a reader is an error, whereas decode_animation reports the same case as
  // none without an error.
  EXPECT_EQ(open_animation_reader(write_gif(4, 4, {solid(4, 4, 0)}), std::nullopt).error(),
            "not an animation");
}

}  // namespace
}  // namespace rk::decode
