/*
 * Finds the EXIF block of an image file and has Exiv2 turn it into fields. The file's leading
 * bytes choose the route: JPEG, WebP and PNG files are walked segment by segment or chunk by
 * chunk, a classic TIFF is taken whole, a BigTIFF is rewritten first, and other files go to
 * Exiv2's container readers. The walkers check each declared length against the file before using
 * it. Blocks found in place borrow the caller's bytes, so the file buffer must outlive the parsed
 * result.
 */
#include "rk-decode/exif_parse.h"

#include <cstring>
#include <mutex>

#include "rk-decode/bigtiff_directories.h"
#include "rk-decode/byte_reader.h"
#include "rk-decode/png_raw_profile.h"

namespace rk::decode {
namespace {

void xmp_lock(void* data, bool lock) {
  auto* mutex = static_cast<std::mutex*>(data);
  if (lock) {
    mutex->lock();
  } else {
    mutex->unlock();
  }
}

// Exiv2 keeps a few process-wide switches: its log level (silenced: damaged files are common
// and their warnings are not ours to print), the XMP toolkit's lock, and BMFF support.
void init_exiv2_once() {
  static std::once_flag once;
  // Static because the XMP toolkit keeps this address and calls the lock function long after the
  // set-up has returned.
  static std::mutex xmp_mutex;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(xmp_lock, &xmp_mutex);
    Exiv2::enableBMFF(true);
  });
}

constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

bool starts_with(std::span<const std::uint8_t> b, const void* sig, std::size_t n) {
  return b.size() >= n && std::memcmp(b.data(), sig, n) == 0;
}

std::span<const std::uint8_t> strip_exif_header(std::span<const std::uint8_t> b) {
  return starts_with(b, kExifHeader, 6) ? b.subspan(6) : b;
}

std::optional<std::span<const std::uint8_t>> jpeg_exif(std::span<const std::uint8_t> f) {
  // Starts past the two-byte start marker, which container_of has already matched.
  std::size_t pos = 2;
  while (pos + 4 <= f.size()) {
    if (f[pos] != 0xFF) return std::nullopt;
    const std::uint8_t marker = f[pos + 1];
    // Fill bytes may precede a marker; stepping by one lets the last 0xFF serve as the marker's
    // prefix.
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    // These markers stand alone with no length field, so reading one here would take the next
    // marker's bytes for a size.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // scan data: no EXIF before it
    // The length counts its own two bytes but not the marker. With pos 2 and length 16, the
    // payload is the 14 bytes from 6 and the next marker is at 20.
    const std::size_t length = read_be16(f, pos + 2);
    if (length < 2 || pos + 2 + length > f.size()) return std::nullopt;
    const auto payload = f.subspan(pos + 4, length - 2);
    // APP1 also carries XMP, so a segment without the Exif header is passed over and the walk goes
    // on.
    if (marker == 0xE1 && starts_with(payload, kExifHeader, 6)) return payload.subspan(6);
    pos += 2 + length;
  }
  return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> webp_exif(std::span<const std::uint8_t> f) {
  std::size_t pos = 12;
  while (pos + 8 <= f.size()) {
    // Held in 64 bits so that adding a chunk size near the 32-bit limit cannot wrap past the
    // bounds check.
    const std::uint64_t size = read_le32(f, pos + 4);
    if (pos + 8 + size > f.size()) return std::nullopt;
    if (std::memcmp(&f[pos], "EXIF", 4) == 0) {
      return strip_exif_header(f.subspan(pos + 8, size));
    }
    // RIFF pads odd chunks to an even length: a size of 5 moves pos by 14, which is 8 of header, 5
    // of data and 1 of padding.
    pos += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// The eXIf chunk wherever it stands; else the first text chunk holding a raw EXIF profile.
std::optional<ExifBlock> png_exif(std::span<const std::uint8_t> f) {
  std::optional<ExifBlock> from_text;
  std::size_t pos = 8;
  // Twelve bytes frame each chunk: length, type and a trailing CRC, which is not verified here.
  while (pos + 12 <= f.size()) {
    const std::uint64_t size = read_be32(f, pos);
    // A chunk running past the end stops the walk but keeps a text profile already found.
    if (pos + 12 + size > f.size()) break;
    const std::string_view type(reinterpret_cast<const char*>(&f[pos + 4]), 4);
    const auto data = f.subspan(pos + 8, size);
    if (type == "eXIf") return ExifBlock(strip_exif_header(data));
    if (type == "IEND") break;
    if (!from_text && (type == "tEXt" || type == "zTXt" || type == "iTXt")) {
      if (auto profile = png_raw_exif_profile(type, data)) {
        const auto block = strip_exif_header(*profile);
        // Copied into a block of its own, since the decoded profile dies with this scope and a
        // span into it would dangle.
        from_text = ExifBlock(std::vector<std::uint8_t>(block.begin(), block.end()));
      }
    }
    pos += 12 + size;
  }
  return from_text;
}

enum class Container { Jpeg, Tiff, BigTiff, WebP, Png, Other };

Container container_of(std::span<const std::uint8_t> f) {
  static constexpr std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (f.size() >= 3 && f[0] == 0xFF && f[1] == 0xD8 && f[2] == 0xFF) return Container::Jpeg;
  // Lengths are passed explicitly because the signatures contain a zero byte, which must be
  // compared too.
  if (starts_with(f, "II*\0", 4) || starts_with(f, "MM\0*", 4)) return Container::Tiff;
  if (is_bigtiff(f)) return Container::BigTiff;
  if (f.size() >= 12 && starts_with(f, "RIFF", 4) && std::memcmp(&f[8], "WEBP", 4) == 0) {
    return Container::WebP;
  }
  if (starts_with(f, png, 8)) return Container::Png;
  return Container::Other;
}

}  // namespace

std::optional<ExifBlock> find_exif_block(std::span<const std::uint8_t> file) {
  const auto in_place = [](std::optional<std::span<const std::uint8_t>> block) {
    return block ? std::optional<ExifBlock>(ExifBlock(*block)) : std::nullopt;
  };
  switch (container_of(file)) {
    case Container::Jpeg:
      return in_place(jpeg_exif(file));
    case Container::Tiff:
      // Offsets in a TIFF count from the start of the file, so the whole file is the block.
      return ExifBlock(file);
    case Container::BigTiff:  // not a structure the EXIF reader takes as it stands
      return std::nullopt;
    case Container::WebP:
      return in_place(webp_exif(file));
    case Container::Png:
      return png_exif(file);
    case Container::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

bool has_located_exif_container(std::span<const std::uint8_t> file) {
  return container_of(file) != Container::Other;
}

std::optional<ParsedExif> parse_exif(std::span<const std::uint8_t> file) {
  try {
    ParsedExif parsed;
    if (container_of(file) == Container::BigTiff) {
      // Its directories rewritten in the classic layout, which is all Exiv2 0.27 reads; the
      // block is not kept, since no thumbnail is taken from it.
      const auto classic = bigtiff_directories_as_classic(file);
      if (!classic) return std::nullopt;
      init_exiv2_once();
      Exiv2::ExifParser::decode(parsed.data, classic->data(),
                                static_cast<std::uint32_t>(classic->size()));
    } else if (container_of(file) != Container::Other) {
      auto block = find_exif_block(file);
      // A missing block becomes an empty span, which the size test below refuses; the later
      // dereference of block therefore always has a value.
      const auto bytes = block ? block->bytes() : std::span<const std::uint8_t>();
      // Eight bytes is a TIFF header: byte order, magic number and first directory offset. The
      // upper bound keeps the cast to 32 bits from cutting the size.
      if (bytes.size() < 8 || bytes.size() > UINT32_MAX) return std::nullopt;
      // Exiv2 is opened only for a file that has EXIF to read.
      init_exiv2_once();
      Exiv2::ExifParser::decode(parsed.data, bytes.data(),
                                static_cast<std::uint32_t>(bytes.size()));
      parsed.block = std::move(*block);
    } else {
      // Exiv2 takes the size as a long, which is only 32 bits wide on some platforms.
      if (file.size() > static_cast<std::size_t>(LONG_MAX) || file.empty()) return std::nullopt;
      init_exiv2_once();
      auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
      if (image.get() == nullptr) return std::nullopt;
      image->readMetadata();
      parsed.data = image->exifData();
    }
    if (parsed.data.empty()) return std::nullopt;
    return parsed;
  } catch (...) {
    // Exiv2 reports damage by throwing; a damaged EXIF block counts as none.
    return std::nullopt;
  }
}

std::uint32_t orientation_field(const ParsedExif& exif) {
  for (const auto& datum : exif.data) {
    // The directory is checked as well as the tag, because IFD1 can carry an orientation for the
    // thumbnail.
    if (datum.tag() != 0x0112 || std::string_view(datum.ifdName()) != "IFD0" || datum.count() == 0)
      continue;
    const auto type = datum.typeId();
    if (type != Exiv2::unsignedByte && type != Exiv2::unsignedShort &&
        type != Exiv2::unsignedLong) {
      continue;
    }
    return static_cast<std::uint32_t>(datum.toLong(0));
  }
  return 1;
}

}  // namespace rk::decode
