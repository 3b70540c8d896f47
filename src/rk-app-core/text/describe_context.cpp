/*
 * Builds a DescribeContext from an item's name and its EXIF pairs, and turns one into labelled
 * lines of text. describe_context splits the name itself and leaves the EXIF fields to
 * read_datetime, read_camera and read_location, which look tags up through first_field and
 * non_empty_field. The helpers work on views into the caller's texts and copy into strings only
 * when a result is built. A missing or unusable value ends as an absent optional, except that
 * unreadable coordinates come back as raw text.
 */
#include "rk-app-core/text/describe_context.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

// The trimmed value of the first field with the name (ASCII case ignored); none when absent.
std::optional<std::string_view> first_field(const ExifFields& exif, std::string_view name) {
  // The scan stops at the first matching tag even when its value is blank, so a later duplicate is
  // not consulted. The returned view points into exif and must not outlive it.
  const std::string wanted = rk::platform::ascii_lower(name);
  for (const auto& [tag, value] : exif) {
    if (rk::platform::ascii_lower(tag) == wanted) return rk::platform::trim_white_space(value);
  }
  return std::nullopt;
}

// The first field's value when present and not empty.
std::optional<std::string_view> non_empty_field(const ExifFields& exif, std::string_view name) {
  auto value = first_field(exif, name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The pieces of text between any of the separators (empty pieces included).
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  // Text without a separator, even empty text, yields one piece, so the result is never empty.
  std::vector<std::string_view> pieces;
  while (true) {
    const auto cut = text.find_first_of(separators);
    pieces.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return pieces;
    text.remove_prefix(cut + 1);
  }
}

// A whole decimal number: an optional sign ('-' only when signed), then digits.
template <class Int>
std::optional<Int> read_integer(std::string_view text) {
  text = rk::platform::trim_white_space(text);
  // std::from_chars accepts no leading '+', so one is removed here: "+3" reads as 3, while "++3"
  // is refused below.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  } else if (text.starts_with('-') && !std::is_signed_v<Int>) {
    return std::nullopt;
  }
  if (text.empty() || text.front() == '+') return std::nullopt;
  Int value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The date needs three readable numbers, but the time is optional: pieces that are missing or
// unreadable count as 0, so "2021/7/4" gives "2021-07-04 00:00:00".
std::optional<std::string> read_datetime(std::string_view value) {
  std::string_view date = value, time = "00:00:00";
  if (const auto cut = value.find_first_of("T "); cut != std::string_view::npos) {
    date = value.substr(0, cut);
    time = value.substr(cut + 1);
  }
  // Since '-' separates, "2019:-2:01" splits into "2019", "", "2" and "01", and the empty month
  // makes the date unreadable.
  const std::vector<std::string_view> date_pieces = split_any(date, ":-/");
  if (date_pieces.size() < 3) return std::nullopt;
  const auto year = read_integer<std::int32_t>(date_pieces[0]);
  const auto month = read_integer<std::uint32_t>(date_pieces[1]);
  const auto day = read_integer<std::uint32_t>(date_pieces[2]);
  if (!year || !month || !day) return std::nullopt;
  // Splitting at '.' parts a fraction from the seconds: "18:30:05.250" gives four pieces, and the
  // loop reads only three.
  const std::vector<std::string_view> time_pieces = split_any(time, ":.");
  std::uint32_t clock[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 3 && i < time_pieces.size(); ++i) {
    clock[i] = read_integer<std::uint32_t>(time_pieces[i]).value_or(0);
  }
  if (*year < 1 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 || *day > 31) {
    return std::nullopt;
  }
  // 1 January of 1970, 1980 or 2000 at midnight: a camera clock that was never set.
  const bool midnight = clock[0] == 0 && clock[1] == 0 && clock[2] == 0;
  // Missing time pieces are already 0 here, so a bare "1980:01:01" is dropped too, while
  // "2000:01:01 00:00:01" is kept.
  if (midnight && *month == 1 && *day == 1 && (*year == 1970 || *year == 1980 || *year == 2000)) {
    return std::nullopt;
  }
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", *year, *month, *day, clock[0], clock[1],
                     clock[2]);
}

std::optional<std::string> read_camera(const ExifFields& exif) {
  const auto make = non_empty_field(exif, "Make");
  const auto model = non_empty_field(exif, "Model");
  std::string camera;
  if (make && model) {
    const std::string_view first_word = make->substr(0, make->find_first_of(" \t\n\v\f\r"));
    // A model that already begins with the make's first word stands alone: "NIKON CORPORATION" and
    // "nikon D750" give "nikon D750", but "Canon" and "EOS R5" give "Canon EOS R5".
    if (rk::platform::ascii_lower(*model).starts_with(rk::platform::ascii_lower(first_word))) {
      camera = std::string(*model);
    } else {
      camera = fmt::format("{} {}", *make, *model);
    }
  } else if (make || model) {
    camera = std::string(make ? *make : *model);
  } else {
    return std::nullopt;
  }
  auto lens = non_empty_field(exif, "LensModel");
  if (!lens) lens = non_empty_field(exif, "LensSpecification");
  if (lens && camera.find(*lens) == std::string::npos) {
    camera += fmt::format(", {} lens", *lens);
  }
  return camera;
}

std::optional<std::string> read_location(const ExifFields& exif) {
  const auto latitude = non_empty_field(exif, "GPSLatitude");
  const auto longitude = non_empty_field(exif, "GPSLongitude");
  if (!latitude || !longitude) return std::nullopt;
  const std::string_view latitude_ref = first_field(exif, "GPSLatitudeRef").value_or("");
  const std::string_view longitude_ref = first_field(exif, "GPSLongitudeRef").value_or("");
  const auto lat = parse_gps_coordinate(*latitude, latitude_ref, kLatitudeLimit);
  const auto lon = parse_gps_coordinate(*longitude, longitude_ref, kLongitudeLimit);
  if (lat && lon) return fmt::format("{:.5f}, {:.5f}", *lat, *lon);
  // One unusable coordinate puts both in raw form. A missing reference is empty text but keeps its
  // space, as in "95 deg N, 20 deg ".
  return fmt::format("{} {}, {} {}", *latitude, latitude_ref, *longitude, longitude_ref);
}

}  // namespace

DescribeContext describe_context(std::string_view item_name, const ExifFields& exif) {
  DescribeContext context;
  std::vector<std::string_view> pieces;
  for (std::string_view piece : split_any(item_name, "/\\")) {
    // Doubled and trailing separators leave no piece: "/photos//x.png/" gives "photos" and
    // "x.png". A ".." is kept and can become the folder.
    if (!piece.empty() && piece != ".") pieces.push_back(piece);
  }
  if (!pieces.empty()) context.filename = std::string(pieces.back());
  if (pieces.size() >= 2) context.folder = std::string(pieces[pieces.size() - 2]);

  auto taken = non_empty_field(exif, "DateTimeOriginal");
  if (!taken) taken = non_empty_field(exif, "DateTime");
  // The tag is chosen before its value is parsed, so an unreadable DateTimeOriginal leaves the
  // date absent even when DateTime is good.
  if (taken) context.datetime = read_datetime(*taken);
  context.camera = read_camera(exif);
  context.location = read_location(exif);
  return context;
}

std::string describe_context_lines(const DescribeContext& context) {
  const std::pair<const char*, const std::optional<std::string>*> rows[] = {
      {"Filename", &context.filename}, {"Folder", &context.folder},
      {"Taken", &context.datetime},    {"Camera", &context.camera},
      {"Location", &context.location},
  };
  std::string lines;
  for (const auto& [label, value] : rows) {
    if (!*value) continue;
    if (!lines.empty()) lines += '\n';
    lines += fmt::format("{}: {}", label, **value);
  }
  return lines;
}

// Adds up to three numbers as degrees, minutes and seconds: "33 deg 51 min 54 sec" gives 33 +
// 51/60 + 54/3600 = 33.865, and "S" turns it to -33.865. Missing parts count as 0.
std::optional<double> parse_gps_coordinate(std::string_view value, std::string_view reference,
                                           double limit) {
  auto in_run = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; };
  double parts[3] = {0, 0, 0};
  std::size_t count = 0;
  for (std::size_t i = 0; i < value.size() && count < 3;) {
    if (!in_run(value[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < value.size() && in_run(value[end])) ++end;
    const std::string_view run = value.substr(i, end - i);
    double number = 0;
    const auto [stop, error] = std::from_chars(run.data(), run.data() + run.size(), number);
    // A run that is not one whole number, such as "-" or "1.2.3", takes no slot, so the next good
    // number moves up into it.
    if (error == std::errc() && stop == run.data() + run.size()) parts[count++] = number;
    i = end;
  }
  if (count == 0) return std::nullopt;
  double degrees = parts[0] + parts[1] / 60 + parts[2] / 3600;
  if (!std::isfinite(degrees) || std::fabs(degrees) > limit) return std::nullopt;
  const std::string ref = rk::platform::ascii_lower(rk::platform::trim_white_space(reference));
  if (ref == "s" || ref == "w") degrees = -degrees;
  return degrees;
}

}  // namespace rk::app
