#pragma once
// The QR code reader behind text recognition: finds the code grids of a greyscale picture and
// decodes each into its payload bytes. A reader is read only and may be shared by threads.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rk::app {

class QrReader {
 public:
  virtual ~QrReader() = default;
  // The payload bytes of every grid that decodes, in the reader's order: the data segments one
  // after another (numeric and alphanumeric as ASCII, byte segments unchanged, kanji as Shift JIS
  // pairs, ECI designators skipped). Not checked for UTF-8. grey holds width x height bytes,
  // rows top to bottom.
  virtual std::vector<std::string> read_payloads(std::span<const std::uint8_t> grey,
                                                 std::uint32_t width,
                                                 std::uint32_t height) const = 0;
};

// The reader on ZXing-C++.
std::unique_ptr<QrReader> make_zxing_qr_reader();

}  // namespace rk::app
