/*
 * Exercises the decode entry points and the sniffers they choose by, with byte literals for the
 * sniffers and small generated pictures for the decoders. The first tests pin what each sniffer
 * answers, and decode_image then relies on those answers: the name may route the bytes, otherwise
 * the first registry member that recognises them decodes. Later tests check which error survives a
 * failed decode, how a size limit is applied, and what the failure guard makes of a throw. The
 * last decoding test compares concurrent results with ones made beforehand on a single thread.
 */
#include "rk-decode/decode_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "rk-decode/decoder_registry.h"
#include "rk-decode/heif_brand.h"
#include "rk-decode/image_format.h"
#include "rk-decode/jpeg_encoder.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The length comes from the view, so zero bytes inside a literal are kept. That holds only for
// literals written with the sv suffix: a plain char pointer would end at its first zero, which for
// a box starting with \0 means an empty input.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes png_file() { return testing::magick("-size 4x3 xc:red", "entry.png"); }

// The order is part of the contract, because decode_still takes the first member whose sniff
// answers and asks no later one. Moving a member can therefore change which decoder gets a file
// that two of them recognise.
TEST(DecoderRegistry, MembersInOrderAndTheirSniffs) {
  const auto registry = decoder_registry();
  ASSERT_EQ(registry.size(), 5u);
  const std::string_view names[] = {"libjpeg-turbo", "libjxl", "psd", "system-imaging", "image"};
  for (std::size_t i = 0; i < registry.size(); ++i) EXPECT_EQ(registry[i].name, names[i]);

  struct Case {
    Bytes bytes;
    int member;  // index of the first member whose sniff answers, -1 for none
  };
  using namespace std::string_view_literals;
  // Several rows stop one byte short of an accepted signature and expect -1, so a sniff that
  // answered on a partial match would fail here.
  const Case cases[] = {
      {bytes_of("\xFF\xD8\xFF"sv), 0},
      {bytes_of("\xFF\xD8"sv), -1},
      {bytes_of("\xFF\x0A"sv), 1},
      {bytes_of("\0\0\0\x0CJXL \r\n\x87\n"sv), 1},
      {bytes_of("\0\0\0\x0CJXL \r\n\x87"sv), -1},
      {bytes_of("8BPS"sv), 2},
      {bytes_of("\0\0\0\x18"
                "ftypheic\0\0\0\0mif1heic"sv),
       3},
      {bytes_of("\0\0\0\x18"
                "ftypavif\0\0\0\0mif1avif"sv),
       3},
      {bytes_of("\x89PNG\r\n\x1a\n"sv), 4},
      {bytes_of("GIF87a"sv), 4},
      {bytes_of("RIFF\x10\0\0\0WEBP"sv), 4},
      {bytes_of("BM"sv), 4},
      {bytes_of("qoif"sv), 4},
      {bytes_of("P7"sv), 4},
      {bytes_of("farbfeld"sv), 4},
      {bytes_of("\x0A\x05\x01\x08"sv), -1},  // PCX
      {{}, -1},
  };
  // The same first-match search as in decode_still. Where it finds nothing and the HEIF route has
  // not taken the input, decode_still answers "unsupported format".
  for (const auto& c : cases) {
    int first = -1;
    for (std::size_t i = 0; i < registry.size() && first < 0; ++i) {
      if (registry[i].sniff(c.bytes)) first = static_cast<int>(i);
    }
    EXPECT_EQ(first, c.member) << std::string(c.bytes.begin(), c.bytes.end());
  }
}

// This guess serves the fallback path: it picks the format for decode_common after the
// system-imaging decoder has failed, and it can replace the format label of a fallback that
// succeeded.
TEST(GuessImageFormat, SignatureTable) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    std::optional<ImageFormat> format;
  };
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n"sv, ImageFormat::Png},
      {"\x89PNG\r\n\x1a"sv, std::nullopt},
      {"\xFF\xD8\xFF\xE0"sv, ImageFormat::Jpeg},
      {"GIF89a"sv, ImageFormat::Gif},
      {"GIF88a"sv, std::nullopt},
      {"RIFF\xAB\xCD\xEF\x01WEBP"sv, ImageFormat::WebP},  // size bytes are masked
      {"RIFF\xAB\xCD\xEF\x01WEBQ"sv, std::nullopt},
      {"MM\0\x2A"sv, ImageFormat::Tiff},
      {"II\x2A\0"sv, ImageFormat::Tiff},
      {"MM\0\x2B\0\x08\0\0"sv, ImageFormat::Tiff},  // BigTIFF
      {"II\x2B\0\x08\0\0\0"sv, ImageFormat::Tiff},
      {"II\x2C\0"sv, std::nullopt},
      {"DDS "sv, ImageFormat::Dds},
      {"BM"sv, ImageFormat::Bmp},
      {"\0\0\x01\0"sv, ImageFormat::Ico},
      {"\0\0\x02\0"sv, std::nullopt},  // cursors have no row
      {"#?RADIANCE"sv, ImageFormat::Hdr},
      {"#?RGBE"sv, std::nullopt},
      {"\0\0\x12\x34"
       "ftypavif"sv,
       ImageFormat::Avif},
      {"\x76\x2F\x31\x01"sv, ImageFormat::OpenExr},
      {"qoif"sv, ImageFormat::Qoi},
      {"P1"sv, ImageFormat::Pnm},
      {"P6"sv, ImageFormat::Pnm},
      {"P8"sv, std::nullopt},
      {"farbfeld"sv, ImageFormat::Farbfeld},
      {""sv, std::nullopt},
  };
  for (const auto& c : cases) {
    const Bytes b = bytes_of(c.bytes);
    EXPECT_EQ(guess_image_format(b), c.format) << c.bytes;
  }
  // Being recognised and being accepted are separate questions. JPEG and AVIF are both guessed in
  // the table above, yet neither counts as an accepted common format; in the registry test their
  // signatures go to members 0 and 3.
  EXPECT_FALSE(is_accepted_common_format(ImageFormat::Jpeg));
  EXPECT_FALSE(is_accepted_common_format(ImageFormat::Avif));
  EXPECT_FALSE(is_accepted_common_format(ImageFormat::Pcx));
  EXPECT_TRUE(is_accepted_common_format(ImageFormat::Qoi));
}

// The label steers takes_heif_route: "HEIC" may go to libheif, "AVIF" only when AV1 decoding is
// available, and "HEIF" or no label goes on to the registry.
TEST(HeifBrand, MajorAndCompatibleBrands) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    std::optional<std::string_view> label;
  };
  // Brands are read up to the box's end. With size 0x14, which is 20 bytes, the size, "ftyp", the
  // major brand and the version fill 16 and "mif1" the last 4, so the "heic" behind them is not
  // seen and the answer stays "HEIF".
  const Case cases[] = {
      {"\0\0\0\x18"
       "ftypmif1\0\0\0\0mif1heic"sv,
       "HEIC"},
      {"\0\0\0\x18"
       "ftypmif1\0\0\0\0mif1miaf"sv,
       "HEIF"},
      {"\0\0\0\x10"
       "ftypmiaf\0\0\0\0"sv,
       std::nullopt},
      {"\0\0\0\x10"
       "ftypheix\0\0\0\0"sv,
       "HEIC"},
      {"\0\0\0\x10"
       "ftypavis\0\0\0\0"sv,
       "AVIF"},
      // A box size smaller than the file ends the walk at the box end.
      {"\0\0\0\x14"
       "ftypmiaf\0\0\0\0mif1heic"sv,
       "HEIF"},
      // A box size larger than the file ends it at the file end.
      {"\0\0\x10\0"
       "ftypmiaf\0\0\0\0avif"sv,
       "AVIF"},
      {"\0\0\0\x10"
       "ftyXmif1\0\0\0\0"sv,
       std::nullopt},
      {"\0\0\0\x10"
       "ftypmif1\0\0\0"sv,
       std::nullopt},  // 15 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_heif_brand(bytes_of(c.bytes)), c.label) << c.bytes;
}

// Either answer being true can keep a file off the libheif route; the thumbnail one counts only
// when the caller allows previews.
TEST(HeifRouteTests, FirstNclxDecidesAndThumbnailsAreLookedForInTheHead) {
  using namespace std::string_view_literals;
  // The box declares 0x13, or 19 bytes: 15 from the literal, the transfer byte, and the first
  // three of the six appended. The last three zeros lie behind the box, so a second box joined on
  // starts at offset 22.
  auto with_nclx = [](std::uint8_t transfer) {
    Bytes b = bytes_of(
        "\0\0\0\x13"
        "colrnclx\0\x09\0"sv);
    b.push_back(transfer);
    b.insert(b.end(), {0, 9, 0x80, 0, 0, 0});
    return b;
  };
  EXPECT_TRUE(first_nclx_is_pq_or_hlg(with_nclx(16)));
  EXPECT_TRUE(first_nclx_is_pq_or_hlg(with_nclx(18)));
  EXPECT_FALSE(first_nclx_is_pq_or_hlg(with_nclx(1)));
  Bytes first_sdr = with_nclx(1);
  const Bytes later = with_nclx(16);
  // The later box alone would answer true, so a false here shows that the search ends at the first
  // nclx.
  first_sdr.insert(first_sdr.end(), later.begin(), later.end());
  EXPECT_FALSE(first_nclx_is_pq_or_hlg(first_sdr));
  // "colr" followed by something else is passed over.
  Bytes prof = bytes_of(
      "\0\0\0\x10"
      "colrprof\0\0\0\0"sv);
  prof.insert(prof.end(), later.begin(), later.end());
  EXPECT_TRUE(first_nclx_is_pq_or_hlg(prof));

  // Both buffers are long enough to hold the marker at offset 70'000 and differ only in where it
  // stands, so the second result can only come from a limit on how far the search reads.
  Bytes early(70'010, 0), late(70'010, 0);
  std::memcpy(&early[1000], "thmb", 4);
  std::memcpy(&late[70'000], "thmb", 4);
  EXPECT_TRUE(has_thumbnail_reference(early));
  EXPECT_FALSE(has_thumbnail_reference(late));
}

TEST(NameExtension, LastComponentAfterItsLastDot) {
  struct Case {
    std::string_view name;
    std::optional<std::string> ext;
  };
  // An empty extension and no extension are different answers: "trailing." has a dot with nothing
  // after it and gives "", while a leading dot, as in ".hidden", gives none. Neither is routed by
  // name.
  const Case cases[] = {
      {"photo.JPG", "jpg"},
      {"/a/b.c/photo", std::nullopt},
      {"dir/.hidden", std::nullopt},
      {"..", std::nullopt},
      {"a/b/..", std::nullopt},
      {"archive.tar.GZ", "gz"},
      {"trailing.", ""},
      {"", std::nullopt},
      {"x/y.Tga", "tga"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_extension(c.name), c.ext) << c.name;
}

TEST(DecodeImage, ExtensionRoutesAndSniffing) {
  const Bytes png = png_file();
  ASSERT_FALSE(png.empty());
  // A PNG named .jpg is sniffed as PNG: the extension plays no part outside RAW, SVG and TGA.
  auto as_jpg = decode_image("picture.jpg", png, std::nullopt, false);
  ASSERT_TRUE(as_jpg) << as_jpg.error().text();
  EXPECT_EQ(as_jpg->format_label, "PNG");
  EXPECT_EQ(as_jpg->width, 4u);
  // No note means that the first decoder chosen succeeded; a result from a fallback would carry
  // the first error's text.
  EXPECT_FALSE(as_jpg->fallback_note);

  const Bytes tga = testing::magick("-size 5x2 xc:blue", "entry.tga");
  ASSERT_FALSE(tga.empty());
  auto by_ext = decode_image("art.TGA", tga, std::nullopt, false);
  ASSERT_TRUE(by_ext) << by_ext.error().text();
  EXPECT_EQ(by_ext->format_label, "TGA");
  // The same bytes decode under the name art.TGA just above. Without that extension they must be
  // sniffed, and no registry member recognises them.
  EXPECT_EQ(decode_image("art.bin", tga, std::nullopt, false).error().text(), "unsupported format");

  const Bytes pcx = testing::magick("-size 5x2 xc:blue", "entry.pcx");
  ASSERT_FALSE(pcx.empty());
  EXPECT_EQ(decode_image("art.pcx", pcx, std::nullopt, false).error().text(), "unsupported format");
  EXPECT_EQ(decode_image("empty.png", {}, std::nullopt, false).error().text(),
            "unsupported format");
  EXPECT_EQ(decode_bytes({}, std::nullopt, false).error().text(), "unsupported format");
}

TEST(DecodeImage, FailedDecoderKeepsItsOwnErrorWhenNoFallbackServes) {
  // A PNG signature followed by garbage: the PNG decoder's error is the result.
  Bytes broken = png_file();
  ASSERT_GT(broken.size(), 40u);
  // The first 16 bytes stay whole: the 8-byte signature, the chunk length and the chunk type.
  // Sniffing therefore still picks the PNG decoder, and the failure comes from decoding. XOR with
  // a nonzero value changes every later byte, whatever it was.
  for (std::size_t i = 16; i < broken.size(); ++i) broken[i] ^= 0x5A;
  auto result = decode_image("broken.png", broken, std::nullopt, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), DecodeError::Kind::Corrupt);
  EXPECT_TRUE(result.error().text().starts_with("corrupt image: ")) << result.error().text();
}

TEST(DecodeImage, MaxSizeScalesDownNeverUp) {
  const Bytes png = testing::magick("-size 400x300 gradient:red-blue", "scale.png");
  ASSERT_FALSE(png.empty());
  auto small = decode_image("scale.png", png, ImageSize{100, 100}, false);
  ASSERT_TRUE(small);
  // The tighter side decides: 100/400 is smaller than 100/300, so both sides shrink by four and
  // 300 becomes 75. The full size still reports the stored picture.
  EXPECT_EQ(small->width, 100u);
  EXPECT_EQ(small->height, 75u);
  EXPECT_EQ(small->full_width, 400u);
  EXPECT_EQ(small->full_height, 300u);
  auto large = decode_image("scale.png", png, ImageSize{4000, 4000}, false);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->width, 400u);
}

// Shrunk 80 times, each output pixel sums hundreds of small taps; an opaque picture stays opaque
// all the same, whether the decoder fits it while reading (RGB) or afterwards (RGBA).
TEST(DecodeImage, AnOpaquePictureShrunkFarStaysOpaque) {
  struct Case {
    const char* name;
    const char* layout;
    std::uint8_t colour_type;
  };
  const Case cases[] = {
      {"far.png", "-define png:color-type=2", 2},
      {"far-rgba.png", "-alpha opaque -define png:color-type=6", 6},
  };
  for (const auto& [name, layout, colour_type] : cases) {
    const Bytes png =
        testing::magick(fmt::format("-size 4000x3000 gradient:red-blue -depth 8 {}", layout), name);
    ASSERT_GT(png.size(), 25u) << name;
    // Offset 25 is the colour type in a PNG header: 8 bytes of signature, 8 of chunk length and
    // type, 8 of width and height, 1 of bit depth. The check makes sure the encoder kept the
    // requested layout, without which both cases could test the same path.
    ASSERT_EQ(png[25], colour_type) << name;
    auto small = decode_image(name, png, ImageSize{50, 50}, false);
    ASSERT_TRUE(small) << name << ": " << small.error().text();
    ASSERT_EQ(small->width, 50u) << name;
    // 3000 / 80 is 37.5, which rounds up to 38.
    ASSERT_EQ(small->height, 38u) << name;
    std::uint8_t least = 255;
    // Alpha is every fourth byte, starting at index 3. Taking the minimum lets a single pixel
    // below 255 fail the test.
    for (std::size_t i = 3; i < small->pixels.size(); i += 4)
      least = std::min(least, small->pixels[i]);
    EXPECT_EQ(least, 255) << name;
  }
}

TEST(FailureGuard, ThrownFailuresBecomeCorruptErrors) {
  auto text = [](auto&& thrower) {
    // The empty return only gives the lambda its result type; each thrower leaves before it is
    // reached.
    auto r = guard_decode([&]() -> std::expected<DecodedImage, DecodeError> {
      thrower();
      return {};
    });
    return r ? std::string("no error") : r.error().text();
  };
  EXPECT_EQ(text([] { throw std::runtime_error("bad huffman table"); }),
            "corrupt image: decoder panicked: bad huffman table");
  EXPECT_EQ(text([] { throw std::string("owned text"); }),
            "corrupt image: decoder panicked: owned text");
  EXPECT_EQ(text([] { throw "static text"; }), "corrupt image: decoder panicked: static text");
  // An int matches none of the typed handlers in panic_message, so the catch-all supplies the
  // fixed text.
  EXPECT_EQ(text([] { throw 42; }), "corrupt image: decoder panicked: unknown panic");
}

TEST(DecodeImage, ManyThreadsAtOnceGetTheSameImages) {
  struct File {
    std::string name;
    Bytes bytes;
  };
  std::vector<File> files = {
      {"a.jpg", testing::turbo_jpeg(testing::pattern(300, 200), 300, 200, TJSAMP_420)},
      {"b.png", testing::magick("-size 120x90 gradient:red-blue", "threads.png")},
      {"c.webp", testing::magick("-size 120x90 gradient:red-green", "threads.webp")},
      {"d.tif", testing::magick("-size 120x90 gradient:blue-white", "threads.tif")},
      {"e.gif", testing::magick("-size 120x90 gradient:blue-white", "threads.gif")},
  };
  // Decoded one after another before any thread starts, these are the reference the threads
  // compare against and only read.
  std::vector<DecodedImage> expected;
  for (const auto& f : files) {
    ASSERT_FALSE(f.bytes.empty()) << f.name;
    auto image = decode_image(f.name, f.bytes, ImageSize{100, 100}, false);
    ASSERT_TRUE(image) << f.name;
    expected.push_back(std::move(*image));
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        // Starting each thread at a different file makes different decoders overlap as well as
        // equal ones. Of the five files, thread 3 takes 3, 4, 0, 1, while threads 0 and 5 both
        // begin with file 0.
        const std::size_t i = (t + round) % files.size();
        auto image = decode_image(files[i].name, files[i].bytes, ImageSize{100, 100}, false);
        if (!image || image->pixels != expected[i].pixels) ++mismatches;
      }
    });
  }
  // The threads hold references to the locals above, so they must end before the count is read and
  // before those locals go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// These texts reach further than error display: decode_still and decode_sniffed copy them into
// fallback_note, and other tests here compare them word for word.
TEST(DecodeError, DisplayTexts) {
  EXPECT_EQ(DecodeError::unsupported().text(), "unsupported format");
  EXPECT_EQ(DecodeError::corrupt("zero-size image").text(), "corrupt image: zero-size image");
}

}  // namespace
}  // namespace rk::decode
