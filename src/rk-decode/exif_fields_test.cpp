/*
 * Checks the EXIF readers on whole files: the field list for display, the orientation used by
 * decoding, and the UTF-8 repair behind the texts. Most tests build an EXIF block with Exiv2, put
 * it into a small generated JPEG and read it back through the public functions. The BigTIFF test
 * instead makes its files with command-line tools, and later commands read the file the first one
 * wrote. Orientation is also compared with what the library parses from the same bytes.
 */
#include "rk-decode/exif_fields.h"

#include <gtest/gtest.h>

#include <map>

#include "rk-decode/exif_parse.h"
#include "rk-decode/orientation.h"
#include "rk-decode/stills_test_fixtures.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps the fields in an APP1 segment (0xE1) of a 16 x 16 JPEG; the picture itself does not matter
// to the tests.
Bytes jpeg_with(const Exiv2::ExifData& exif) {
  return testing::with_segment(testing::turbo_jpeg(testing::pattern(16, 16), 16, 16, TJSAMP_420),
                               0xE1, testing::exif_payload(exif));
}

TEST(ExifFields, AsciiValuesAreCleanedAndOthersPrintedWithUnits) {
  Exiv2::ExifData exif;
  Exiv2::AsciiValue make;
  // The explicit length keeps the trailing NULs, which a plain C string would lose at the first
  // one.
  make.read(std::string("Canon\0\0\0", 8));
  exif.add(Exiv2::ExifKey("Exif.Image.Make"), &make);
  Exiv2::AsciiValue artist;
  // The NUL splits this into "Ann " and " Bob"; each is trimmed and the two are joined by one
  // space.
  artist.read(std::string("Ann \0 Bob\0", 10));
  exif.add(Exiv2::ExifKey("Exif.Image.Artist"), &artist);
  exif["Exif.Image.ImageDescription"] = "   ";
  exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
  exif["Exif.Image.ResolutionUnit"] = std::uint16_t{2};
  exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);

  std::map<std::string, std::string> fields;
  for (auto& [name, value] : exif_fields(jpeg_with(exif))) fields[name] = value;
  EXPECT_EQ(fields["Make"], "Canon");
  EXPECT_EQ(fields["Artist"], "Ann Bob");
  // Must come before the lookup: operator[] would add a missing field with an empty value, and the
  // next check would pass anyway.
  ASSERT_TRUE(fields.contains("ImageDescription"));
  EXPECT_EQ(fields["ImageDescription"], "");
  EXPECT_EQ(fields["ExposureTime"], "1/250 s");
  EXPECT_EQ(fields["ResolutionUnit"], "inch");
}

// A scanner's BigTIFF, as libtiff's tiffcp -8 writes it in either byte order from a TIFF whose
// fields ExifTool wrote: the same fields as the classic copy tiffcp makes of the same file (the
// strip offsets aside, which differ with the layout), 64-bit counts and offsets read as such.
TEST(ExifFields, BigTiffListsTheFieldsOfItsClassicCopy) {
  // Writes scan.tif, which the tiffcp commands below find through {dir}. BottomRight is
  // orientation 3, the value checked at the end.
  ASSERT_FALSE(testing::tool("convert -size 20x10 xc:red -orient BottomRight {out} && exiftool -q "
                             "-overwrite_original -Make=Lumora -Model='Flatbed 9000' -Artist=Ann "
                             "-Software=Scan -XResolution=1200 -ResolutionUnit=inches {out}",
                             "scan.tif")
                   .empty());
  const auto fields_of = [](const Bytes& file) {
    auto fields = exif_fields(file);
    std::erase_if(fields, [](const auto& field) { return field.first == "StripOffsets"; });
    return fields;
  };
  const auto classic = fields_of(testing::tool("tiffcp {dir}/scan.tif {out}", "classic.tif"));
  // Two empty lists would compare equal, so the classic copy must first prove that its fields were
  // read.
  ASSERT_GT(classic.size(), 10u);
  for (const char* order : {"-L", "-B"}) {
    // The doubled braces come out of fmt::format as {dir} and {out}, left for the tool helper to
    // fill in; only the byte order option is replaced here.
    const Bytes big =
        testing::tool(fmt::format("tiffcp -8 {} {{dir}}/scan.tif {{out}}", order), "big.tif");
    ASSERT_FALSE(big.empty()) << order;
    EXPECT_EQ(fields_of(big), classic) << order;
    EXPECT_EQ(exif_orientation(big), 3u) << order;
  }
}

// A comment's first eight bytes name its character set: the field shows the text alone, decoded
// by that set in the EXIF block's byte order. The values are written as the raw bytes a camera
// or another program leaves.
TEST(ExifFields, CommentsShowTheirTextDecodedByTheirDeclaredCharset) {
  // Takes a string_view so that NULs inside the sv literals below are kept.
  const auto raw = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  // The byte order of the text is chosen apart from that of the block, so a case can put
  // little-endian text with its mark into a big-endian block.
  const auto utf16 = [](std::string_view code, std::u16string_view text, bool big) {
    Bytes value(code.begin(), code.end());
    for (const char16_t unit : text) {
      const std::uint8_t high = std::uint8_t(unit >> 8), low = std::uint8_t(unit & 0xFF);
      value.push_back(big ? high : low);
      value.push_back(big ? low : high);
    }
    return value;
  };
  using namespace std::string_view_literals;
  constexpr auto II = Exiv2::littleEndian, MM = Exiv2::bigEndian;
  // U+1F600 lies outside the 16-bit range and takes two UTF-16 units, so the decoder must join a
  // surrogate pair in either byte order.
  const std::u16string accents = u"\u00DCn\u00EFc\u00F6d\u00E9 \u2713 \U0001F600";
  const std::string shown_accents = "\u00DCn\u00EFc\u00F6d\u00E9 \u2713 \U0001F600";
  // The expected texts cover the fallbacks too. JIS with bytes that are no JIS text is read as
  // UTF-8, where the lone 0xFF becomes U+FFFD. For the unknown code "Kodak" the whole value is
  // split at its NULs like an ASCII field, so the code itself shows up in "Kodak notes".
  const struct {
    const char* what;
    const char* key;
    Exiv2::ByteOrder order;
    Bytes value;
    std::string shown;
  } cases[] = {
      {"ASCII", "Exif.Photo.UserComment", II, raw("ASCII\0\0\0Hello there  \0\0"sv),
       "Hello there"},
      {"UNICODE, big-endian block", "Exif.Photo.UserComment", MM,
       utf16("UNICODE\0"sv, accents, true), shown_accents},
      {"UNICODE, little-endian block", "Exif.Photo.UserComment", II,
       utf16("UNICODE\0"sv, accents, false), shown_accents},
      {"UNICODE led by a little-endian mark in a big-endian block", "Exif.Photo.UserComment", MM,
       utf16("UNICODE\0"sv, u"\uFEFFWindows \u00E9", false), "Windows \u00E9"},
      {"UNICODE ended by U+0000", "Exif.Photo.UserComment", II,
       utf16("UNICODE\0"sv, std::u16string_view(u"one\0two", 7), false), "one"},
      {"JIS", "Exif.Photo.UserComment", II, raw("JIS\0\0\0\0\0\x46\x7C\x4B\x5C\x38\x6C"sv),
       "\u65E5\u672C\u8A9E"},
      {"JIS holding other bytes", "Exif.Photo.UserComment", II,
       raw("JIS\0\0\0\0\0caf\xC3\xA9 \xFF"sv), "caf\u00E9 \uFFFD"},
      {"undefined", "Exif.Photo.UserComment", MM, raw("\0\0\0\0\0\0\0\0  sunset\0\0\0"sv),
       "sunset"},
      {"undefined and blank", "Exif.Photo.UserComment", II,
       raw("\0\0\0\0\0\0\0\0                    "sv), ""},
      {"a code padded with spaces", "Exif.Photo.UserComment", II, raw("ASCII   padded"sv),
       "padded"},
      {"a code of no known set", "Exif.Photo.UserComment", II, raw("Kodak\0\0\0notes"sv),
       "Kodak notes"},
      {"a GPS text", "Exif.GPSInfo.GPSProcessingMethod", MM, raw("ASCII\0\0\0GPS"sv), "GPS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Exiv2::ExifData exif;
    // A raw value of undefined type stores the bytes exactly as listed; a comment value could
    // interpret the character set code while it is being filled.
    Exiv2::DataValue value(Exiv2::undefined);
    value.read(c.value.data(), long(c.value.size()));
    exif.add(Exiv2::ExifKey(c.key), &value);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, c.order, exif);
    // The six-byte marker that stands before the TIFF structure in a JPEG's EXIF segment; the
    // encoder's blob starts at the structure itself.
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), blob.begin(), blob.end());
    const Bytes file = testing::with_segment(
        testing::turbo_jpeg(testing::pattern(16, 16), 16, 16, TJSAMP_420), 0xE1, payload);
    const std::string key = c.key;
    // Fields are listed under the bare tag name, so "Exif.Photo.UserComment" is looked up as
    // "UserComment".
    const std::string name = key.substr(key.rfind('.') + 1);
    std::map<std::string, std::string> fields;
    for (auto& [tag, shown] : exif_fields(file)) fields[tag] = shown;
    ASSERT_TRUE(fields.contains(name));
    EXPECT_EQ(fields[name], c.shown);
  }
}

TEST(ExifFields, NoExifGivesNothing) {
  EXPECT_TRUE(exif_fields(testing::turbo_jpeg(testing::pattern(8, 8), 8, 8, TJSAMP_420)).empty());
  EXPECT_TRUE(exif_fields(Bytes{1, 2, 3}).empty());
  // A damaged EXIF block is no EXIF.
  Bytes broken =
      testing::with_segment(testing::turbo_jpeg(testing::pattern(8, 8), 8, 8, TJSAMP_420), 0xE1,
                            {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F});
  // The directory offset FF FF FF 7F reads as 0x7FFFFFFF in little-endian order, far past the
  // eight bytes of the block.
  EXPECT_TRUE(exif_fields(broken).empty());
  // Without a readable field the orientation falls back to 1, which leaves the pixels as stored.
  EXPECT_EQ(exif_orientation(broken), 1u);
}

TEST(ExifOrientation, FirstUsableFieldOfTheMainImage) {
  // The field is normally a 16-bit number; one written as a 32-bit number must count as well.
  Exiv2::ExifData as_long;
  Exiv2::ULongValue six;
  six.value_.push_back(6);
  as_long.add(Exiv2::ExifKey("Exif.Image.Orientation"), &six);
  EXPECT_EQ(exif_orientation(jpeg_with(as_long)), 6u);
  // This orientation belongs to the embedded thumbnail and must not turn the main image.
  Exiv2::ExifData thumbnail_only;
  thumbnail_only["Exif.Thumbnail.Orientation"] = std::uint16_t{3};
  EXPECT_EQ(exif_orientation(jpeg_with(thumbnail_only)), 1u);
  // A digit held as text is not a number for this field, so the default stays.
  Exiv2::ExifData as_text;
  Exiv2::AsciiValue text;
  text.read("6");
  as_text.add(Exiv2::ExifKey("Exif.Image.Orientation"), &text);
  EXPECT_EQ(exif_orientation(jpeg_with(as_text)), 1u);
  EXPECT_EQ(exif_orientation(testing::turbo_jpeg(testing::pattern(8, 8), 8, 8, TJSAMP_420)), 1u);
}

// The decode reads the orientation without the EXIF library: it must read what the library
// reads, in either byte order, for every value type the field may have, and nothing from a
// block cut short.
TEST(ExifOrientation, ReadWithoutTheLibraryAsTheLibraryReadsIt) {
  const Bytes plain = testing::turbo_jpeg(testing::pattern(16, 16), 16, 16, TJSAMP_420);
  for (const auto order : {Exiv2::littleEndian, Exiv2::bigEndian}) {
    // Type 0 is a 16-bit number, 1 a 32-bit number and 2 a single byte. With two byte orders and
    // eight values that makes 48 blocks, each read whole and cut.
    for (int type = 0; type < 3; ++type) {
      for (std::uint32_t value = 1; value <= 8; ++value) {
        SCOPED_TRACE(::testing::Message() << (order == Exiv2::bigEndian ? "MM" : "II") << " type "
                                          << type << " value " << value);
        Exiv2::ExifData exif;
        // Make has a lower tag number than Orientation and so becomes the first entry of the
        // directory. The cut below depends on that order.
        exif["Exif.Image.Make"] = "Canon";
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        const Exiv2::ExifKey key("Exif.Image.Orientation");
        if (type == 0) {
          exif[key.key()] = std::uint16_t(value);
        } else if (type == 1) {
          Exiv2::ULongValue v;
          v.value_.push_back(value);
          exif.add(key, &v);
        } else {
          Exiv2::DataValue v(Exiv2::unsignedByte);
          const Exiv2::byte b = Exiv2::byte(value);
          v.read(&b, 1);
          exif.add(key, &v);
        }
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, exif);
        Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
        testing::append(payload, blob);
        const Bytes jpeg = testing::with_segment(plain, 0xE1, payload);
        // The decoder's own reader is checked first, then the library's view of the same file, so
        // a mismatch shows which of the two went wrong.
        EXPECT_EQ(exif_orientation(jpeg), value);
        const auto parsed = parse_exif(jpeg);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(orientation_field(*parsed), value);
        // Cut after IFD 0's first entry (Make): the orientation's entry is not there.
        const Bytes cut = testing::with_segment(
            plain, 0xE1, Bytes(payload.begin(), payload.begin() + 6 + 8 + 2 + 12));
        // The 28 bytes kept are the marker (6), the TIFF header (8), the entry count (2) and one
        // entry (12). The count still announces more entries, so the reader must stop at the end
        // of the data and answer 1.
        EXPECT_EQ(exif_orientation(cut), 1u);
      }
    }
  }
}

TEST(Utf8Lossy, InvalidSequencesAreReplaced) {
  // The expected text is written in two pieces because the hex escape \xA9 would otherwise take
  // the following b as another digit.
  EXPECT_EQ(utf8_lossy(Bytes{'a', 0xC3, 0xA9, 'b'}),
            "a\xC3\xA9"
            "b");
  EXPECT_EQ(utf8_lossy(Bytes{'a', 0xFF, 'b'}),
            "a\xEF\xBF\xBD"
            "b");
  // A sequence cut off by the end of the input is replaced as a whole: two bytes, one U+FFFD.
  EXPECT_EQ(utf8_lossy(Bytes{0xE2, 0x82}), "\xEF\xBF\xBD");
  // C0 AF has the shape of a two-byte sequence but yields 0x2F, below the 0x80 minimum. Only the
  // first byte is skipped then, and AF, which cannot start a sequence, gets a replacement of its
  // own.
  EXPECT_EQ(utf8_lossy(Bytes{0xC0, 0xAF}), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
}

}  // namespace
}  // namespace rk::decode
