#pragma once
// What the viewer knows about a file before it asks for a description: its name and folder,
// when and with which camera it was taken, and where, read from the item's name and its EXIF
// fields. Pure functions, callable from any thread; nothing here fails: what cannot be read is
// left out.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rk::app {

// Five optional texts; a present one is never empty.
struct DescribeContext {
  std::optional<std::string> filename;
  std::optional<std::string> folder;
  std::optional<std::string> datetime;  // "2021-07-04 18:30:05"
  std::optional<std::string> camera;    // "Canon EOS R5, RF24-105mm F4 L IS USM lens"
  std::optional<std::string> location;  // "-33.86500, 151.20000", or the raw texts
  bool operator==(const DescribeContext&) const = default;
};

using ExifFields = std::vector<std::pair<std::string, std::string>>;

// The context of an item: its name as its source gives it (folders separated by '/' or '\')
// and its EXIF fields as (tag name, value text) in the order read. Of fields with the same name
// (ASCII case ignored) only the first counts.
DescribeContext describe_context(std::string_view item_name, const ExifFields& exif);

// "Filename: ...", "Folder: ...", "Taken: ...", "Camera: ...", "Location: ..." for the present
// fields, one line each, without a line feed after the last; empty without fields.
std::string describe_context_lines(const DescribeContext& context);

inline constexpr double kLatitudeLimit = 90;
inline constexpr double kLongitudeLimit = 180;

// Degrees from the numbers of a GPS value (degrees, minutes, seconds; runs of digits, '-' and
// '.'), negative for the reference "S" or "W" (trimmed, any case). None without a number, or
// when the value is not finite or its magnitude exceeds the limit (90 for a latitude, 180 for a
// longitude).
std::optional<double> parse_gps_coordinate(std::string_view value, std::string_view reference,
                                           double limit);

}  // namespace rk::app
