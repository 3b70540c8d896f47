// SVG and SVGZ through librsvg: the size rule (into a box at the box's size, enlarged at most 64
// times, rounding), the pixel cap for documents without a box, the banded drawing of a large
// pixmap, gzip by content, the inflate limit, parser errors, straight alpha, and that nothing
// outside the document is ever fetched.

#include "rk-decode/svg_decoder.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include "rk-decode/decode_entry.h"
#include "rk-decode/raster_image.h"
#include "rk-decode/stills_test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A document of the given size in user units, filled with one colour.
Bytes svg_of(const std::string& w, const std::string& h, const std::string& fill = "#ff0000") {
  return text_bytes(fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' width='{0}' height='{1}' viewBox='0 0 {0} {1}'>"
      "<rect width='100%' height='100%' fill='{2}'/></svg>",
      w, h, fill));
}

Bytes gzip(const Bytes& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(DecodeSvg, RenderedAtTheBoxSizeEnlargedAtMostSixtyFourTimes) {
  struct Case {
    std::string w, h;
    std::optional<ImageSize> box;
    std::uint32_t out_w, out_h;
  };
  const Case cases[] = {
      {"100", "50", ImageSize{1920, 1080}, 1920, 960},         // s = 19.2: enlarged
      {"10", "10", ImageSize{4000, 4000}, 640, 640},           // s clamped to 64
      {"100000", "100000", ImageSize{100, 100}, 100, 100},     // s = 0.001: the box
      {"1000000", "1000000", ImageSize{1280, 800}, 800, 800},  // a hostile size: the box
      {"4", "1000000", ImageSize{1280, 800}, 1, 800},          // a side below one pixel
      {"300.4", "200.6", std::nullopt, 300, 201},              // natural size, rounded
      {"0.2", "0.2", std::nullopt, 1, 1},                      // at least one pixel
  };
  for (const auto& c : cases) {
    auto image = decode_image("a.svg", svg_of(c.w, c.h), c.box, false);
    ASSERT_TRUE(image) << c.w << ": " << image.error().text();
    EXPECT_EQ(image->width, c.out_w) << c.w;
    EXPECT_EQ(image->height, c.out_h) << c.w;
    EXPECT_EQ(image->full_width, c.out_w);
    EXPECT_EQ(image->format_label, "SVG");
    EXPECT_FALSE(image->is_preview);
    if (image->width == 1) continue;  // partly covered
    const auto* p = testing::pixel_at(*image, image->width / 2, image->height / 2);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[3], 255);
  }
}

// A document of a few bytes may declare any size; into a box it costs only the box, whether the
// size comes from its width and height or from its viewBox alone.
TEST(DecodeSvg, AHostileDeclaredSizeCostsOnlyTheBox) {
  const struct {
    const char* name;
    std::string document;
  } rows[] = {
      {"width and height",
       "<svg xmlns='http://www.w3.org/2000/svg' width='1000000' height='1000000'>"
       "<rect width='100%' height='100%' fill='#ff0000'/></svg>"},
      {"viewBox alone",
       "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1e9 1e9'>"
       "<rect width='1e9' height='1e9' fill='#ff0000'/></svg>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const ImageSize box : {ImageSize{1280, 800}, ImageSize{256, 256}}) {
      auto image = decode_image("huge.svg", text_bytes(row.document), box, false);
      ASSERT_TRUE(image) << image.error().text();
      EXPECT_EQ(image->width, box.height);
      EXPECT_EQ(image->height, box.height);
      EXPECT_EQ(testing::pixel_at(*image, image->width / 2, image->height / 2)[0], 255);
    }
  }
}

TEST(DecodeSvg, DocumentsWithoutABoxStayWithinTheDecodingLimit) {
  // 1,000,000 x 10,000 user units decoded with no box would be a 40 GB pixmap: it is rendered
  // smaller instead, within the decoding limit and the rasteriser's sides (32,767 pixels).
  auto image = decode_image("huge.svg", svg_of("1000000", "10000"), std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_LE(std::uint64_t{image->width} * image->height * 4, kMaxDecodedBytes);
  EXPECT_EQ(image->width, 32767u);
  EXPECT_EQ(image->height, 328u);
  EXPECT_EQ(testing::pixel_at(*image, image->width - 1, image->height - 1)[0], 255);
}

// A large pixmap is drawn band by band: a blur, a gradient and a slanted line across the first
// band's edge (row 1997 at this width) come out as one drawing into one surface makes them.
TEST(DecodeSvg, ABandedDrawingHasNoSeams) {
  const std::string document =
      "<svg xmlns='http://www.w3.org/2000/svg' width='2100' height='2100'>"
      "<defs><filter id='b' x='-50%' y='-50%' width='200%' height='200%'>"
      "<feGaussianBlur stdDeviation='25'/></filter>"
      "<linearGradient id='g' x2='0' y2='1'><stop offset='0' stop-color='#204080'/>"
      "<stop offset='1' stop-color='#f0c020'/></linearGradient></defs>"
      "<rect width='2100' height='2100' fill='url(#g)'/>"
      "<circle cx='1050' cy='1997' r='300' fill='#ffffff' filter='url(#b)'/>"
      "<line x1='0' y1='1900' x2='2100' y2='2090' stroke='#000' stroke-width='3.3'/></svg>";
  auto image = decode_image("bands.svg", text_bytes(document), std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  ASSERT_EQ((ImageSize{image->width, image->height}), (ImageSize{2100, 2100}));

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2100, 2100);
  cairo_t* cr = cairo_create(surface);
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()),
                                                 document.size(), nullptr);
  ASSERT_NE(handle, nullptr);
  rsvg_handle_set_dpi(handle, 96.0);
  const RsvgRectangle viewport{0, 0, 2100, 2100};
  ASSERT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, nullptr));
  cairo_surface_flush(surface);
  const std::uint8_t* whole = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Gradients may round a level apart in a band of their own; a blur cut at a band's edge
  // would miss half its reach there, tens of levels.
  int largest_difference = 0;
  std::uint32_t worst_row = 0;
  for (std::uint32_t y = 0; y < 2100; ++y) {
    for (std::uint32_t x = 0; x < 2100; ++x) {
      const std::uint8_t* bgra = whole + static_cast<std::size_t>(y) * stride + x * 4;
      const std::uint8_t* rgba = testing::pixel_at(*image, x, y);
      for (const auto [ours, theirs] : {std::pair{rgba[0], bgra[2]}, std::pair{rgba[1], bgra[1]},
                                        std::pair{rgba[2], bgra[0]}, std::pair{rgba[3], bgra[3]}}) {
        const int difference = std::abs(int{ours} - int{theirs});
        if (difference > largest_difference) {
          largest_difference = difference;
          worst_row = y;
        }
      }
    }
  }
  EXPECT_LE(largest_difference, 1) << "at row " << worst_row;
  g_object_unref(handle);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST(DecodeSvg, GzipIsDecidedByContent) {
  const Bytes plain = svg_of("20", "10");
  const Bytes packed = gzip(plain);
  for (const auto& [name, bytes] : {std::pair{"packed.svg", packed}, std::pair{"plain.svgz", plain},
                                    std::pair{"packed.svgz", packed}}) {
    auto image = decode_image(name, bytes, std::nullopt, false);
    ASSERT_TRUE(image) << name << ": " << image.error().text();
    EXPECT_EQ(image->width, 20u) << name;
  }
}

Bytes first_half(const Bytes& bytes) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
}

// The file's gzip layer is inflated, and the parser reads one more of its own; its failure is
// worded as the parser's. A third layer is not inflated: it is data that is not UTF-8.
TEST(DecodeSvg, AtMostTwoGzipLayers) {
  const Bytes plain = svg_of("20", "10");
  const Bytes twice = gzip(gzip(plain));
  const struct {
    const char* name;
    Bytes file;
    const char* error;  // nullptr: decodes
  } rows[] = {
      {"one layer", gzip(plain), nullptr},
      {"two layers", twice, nullptr},
      {"three layers", gzip(twice), "provided data has not an UTF-8 encoding"},
      {"four layers", gzip(gzip(twice)), "provided data has not an UTF-8 encoding"},
      {"the file's layer cut", first_half(gzip(plain)), "svgz inflate failed: "},
      {"the inner layer cut", gzip(first_half(twice)),
       "provided data has a malformed GZip content"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto image = decode_image("layers.svgz", row.file, std::nullopt, false);
    if (!row.error) {
      ASSERT_TRUE(image) << image.error().text();
      EXPECT_EQ(image->width, 20u);
      continue;
    }
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().message().starts_with(row.error)) << image.error().message();
  }
}

TEST(DecodeSvg, InflateLimitIsSixtyFourMebibytes) {
  const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><!--";
  const std::string tail = "--></svg>";
  const std::size_t limit = 67'108'864;
  std::string doc = head;
  doc.append(limit - head.size() - tail.size(), ' ');
  doc += tail;
  ASSERT_EQ(doc.size(), limit);
  auto exact = decode_image("limit.svgz", gzip(text_bytes(doc)), std::nullopt, false);
  ASSERT_TRUE(exact) << exact.error().text();
  EXPECT_EQ(exact->width, 4u);
  doc.insert(head.size(), " ");
  auto over = decode_image("over.svgz", gzip(text_bytes(doc)), std::nullopt, false);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "svgz inflates beyond the size limit");
}

TEST(DecodeSvg, ParserErrorsAndZeroSizes) {
  auto syntax = decode_image("bad.svg", text_bytes("<svg xmlns='http://www.w3.org/2000/svg'"),
                             std::nullopt, false);
  ASSERT_FALSE(syntax);
  EXPECT_TRUE(syntax.error().message().starts_with("SVG data parsing failed cause "))
      << syntax.error().message();
  // Not UTF-8, even where the document names its own encoding.
  for (const Bytes& latin :
       {text_bytes("<svg xmlns='http://www.w3.org/2000/svg'><text>\xE9</text"),
        text_bytes("<?xml version='1.0' encoding='ISO-8859-1'?><svg "
                   "xmlns='http://www.w3.org/2000/svg' width='4' height='4'><title>\xE9</title>"
                   "</svg>")}) {
    auto encoding = decode_image("latin.svg", latin, std::nullopt, false);
    ASSERT_FALSE(encoding);
    EXPECT_EQ(encoding.error().message(), "provided data has not an UTF-8 encoding");
  }
  // A side the document declares as 0 is a size the parser refuses; a document that declares
  // none and draws nothing has no size.
  for (const auto& [w, h] : {std::pair{"0", "10"}, std::pair{"10", "0"}, std::pair{"0%", "10"}}) {
    auto zero = decode_image("zero.svg", svg_of(w, h), std::nullopt, false);
    ASSERT_FALSE(zero) << w << "x" << h;
    EXPECT_EQ(zero.error().message(), "SVG has an invalid size");
  }
  auto empty = decode_image("empty.svg", text_bytes("<svg xmlns='http://www.w3.org/2000/svg'/>"),
                            std::nullopt, false);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "svg has zero size");
  EXPECT_EQ(decode_image("empty.svg", {}, std::nullopt, false).error().kind(),
            DecodeError::Kind::Corrupt);
}

// librsvg refuses a document of more than a million elements in these words; parsing one takes
// seconds, so the mapping is shown on the message itself.
TEST(SvgParseError, ParserFailuresInTheSystemsWords) {
  const Bytes document = text_bytes("<svg/>");
  EXPECT_EQ(svg_parse_error(document, "cannot load more than 1000000 XML elements").message(),
            "the maximum number of SVG elements has been reached");
  EXPECT_EQ(svg_parse_error(document, "XML parse error: unexpected end").message(),
            "SVG data parsing failed cause XML parse error: unexpected end");
  EXPECT_EQ(svg_parse_error(text_bytes("<svg>\xFF</svg>"), "anything").message(),
            "provided data has not an UTF-8 encoding");
}

TEST(DecodeSvg, AlphaComesOutStraight) {
  const Bytes svg = text_bytes(
      "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='4'>"
      "<rect width='4' height='4' fill='#3366cc' fill-opacity='0.5'/></svg>");
  auto image = decode_image("alpha.svg", svg, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  const auto* half = testing::pixel_at(*image, 1, 1);
  EXPECT_NEAR(half[3], 128, 1);
  EXPECT_NEAR(half[0], 0x33, 2);
  EXPECT_NEAR(half[1], 0x66, 2);
  EXPECT_NEAR(half[2], 0xCC, 2);
  const auto* clear = testing::pixel_at(*image, 6, 1);
  EXPECT_EQ(clear[0] | clear[1] | clear[2] | clear[3], 0);
}

TEST(DecodeSvg, ReferencesOutsideTheDocumentAreNeverFetched) {
  const Bytes red = testing::magick("-size 8x8 xc:red", "svg-outside.png");
  ASSERT_FALSE(red.empty());
  const std::string path = testing::scratch_path("svg-outside.png");
  for (const std::string& href : {"file://" + path, path, std::string("svg-outside.png")}) {
    const Bytes svg = text_bytes(fmt::format(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "width='8' height='8'><image width='8' height='8' xlink:href='{}'/></svg>",
        href));
    auto image = decode_image(testing::scratch_path("outside.svg"), svg, std::nullopt, false);
    ASSERT_TRUE(image) << href << ": " << image.error().text();
    EXPECT_EQ(testing::pixel_at(*image, 4, 4)[3], 0) << href;
  }
  // Pictures inside the document (data: URLs) are drawn.
  const Bytes inline_png = testing::magick("-size 2x2 xc:lime", "svg-inline.png");
  static const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (std::size_t i = 0; i < inline_png.size(); i += 3) {
    const std::uint32_t n = (inline_png[i] << 16) |
                            (i + 1 < inline_png.size() ? inline_png[i + 1] << 8 : 0) |
                            (i + 2 < inline_png.size() ? inline_png[i + 2] : 0);
    b64 += kBase64[(n >> 18) & 63];
    b64 += kBase64[(n >> 12) & 63];
    b64 += i + 1 < inline_png.size() ? kBase64[(n >> 6) & 63] : '=';
    b64 += i + 2 < inline_png.size() ? kBase64[n & 63] : '=';
  }
  const Bytes svg = text_bytes(
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "width='8' height='8'><image width='8' height='8' xlink:href='data:image/png;base64," +
      b64 + "'/></svg>");
  auto image = decode_image("inline.svg", svg, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(testing::pixel_at(*image, 4, 4)[3], 255);
  EXPECT_GT(testing::pixel_at(*image, 4, 4)[1], 200);
}

}  // namespace
}  // namespace rk::decode
