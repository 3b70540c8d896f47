#pragma once
// The system's still-image codecs: an image opened over bytes in memory, the size of its first
// frame, that frame's pixels as RGBA8 or as float samples, the embedded thumbnail and the colour
// contexts. On Linux this is libvips, with every loader libvips marks as unfit for untrusted
// input blocked (a file from the user's disk or an archive is untrusted input).
//
// Every SystemImage owns its own codec objects: any thread may open and read images, several at
// once; one SystemImage is used by one thread at a time. The codec library is set up once per
// process, by the first open, under a once-only guard.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rk::platform {

struct ImagingError {
  // No codec of the system recognises the bytes.
  bool no_codec = false;
  // The codec library's own message (empty when no_codec is set).
  std::string message;
};

// One colour description the file carries, as the codec reports it.
struct ImagingColourContext {
  enum class Kind { IccProfile, ExifColourSpace };
  Kind kind = Kind::IccProfile;
  // IccProfile: the profile's bytes.
  std::vector<std::uint8_t> profile;
  // ExifColourSpace: 1 sRGB, 2 Adobe RGB (stated directly, or as "uncalibrated" with the R03
  // interoperability index), 65535 uncalibrated.
  std::uint32_t exif_colour_space = 0;
};

class SystemImage {
 public:
  // Reads the header of frame 0. The bytes are borrowed, never copied: they must outlive the
  // SystemImage and every thumbnail taken from it.
  static std::expected<SystemImage, ImagingError> open(std::span<const std::uint8_t> bytes);

  SystemImage(SystemImage&&) noexcept;
  SystemImage& operator=(SystemImage&&) noexcept;
  ~SystemImage();

  std::uint32_t width() const;
  std::uint32_t height() const;

  // Frame 0 as R, G, B, A bytes, rows of width x 4 bytes without padding; out holds exactly
  // width x height x 4 bytes. Grey becomes R = G = B, a missing alpha 255; other colour spaces
  // (CMYK, Lab) are converted to sRGB by the codec. Samples otherwise stay as stored: the colour
  // contexts describe them. A file that cannot be read whole (cut short, a failed checksum) is a
  // failure, never a picture with the missing part left black. A raised stop flag (set from any
  // thread) ends the copy at the next band of rows the codec hands over, as a failure.
  std::expected<void, ImagingError> copy_rgba8(std::span<std::uint8_t> out,
                                               const std::atomic<bool>* stop = nullptr) const;

  // Frame 0 as four floats a pixel (R, G, B, A), the stored samples scaled to 0..1 in the file's
  // own transfer (a PQ or HLG image gives its signal values); out holds width x height x 4
  // floats. The stop flag as above.
  std::expected<void, ImagingError> copy_rgba_float(std::span<float> out,
                                                    const std::atomic<bool>* stop = nullptr) const;

  // The embedded thumbnail (a HEIF thumbnail item, an EXIF thumbnail); none when there is none.
  std::optional<SystemImage> thumbnail() const;

  // ICC profiles first, then the EXIF colour space, as the file states them.
  std::vector<ImagingColourContext> colour_contexts() const;

 private:
  struct Impl;
  explicit SystemImage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rk::platform
