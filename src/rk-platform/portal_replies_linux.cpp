/*
 * Turns portal messages and dialog output into checked values. The two settings parsers share
 * at_value to get through the variants and yield nothing on a mismatch. For a file choice,
 * read_portal_response has read_uris collect the strings and reduces a failed read to response 2;
 * chosen_paths then turns such URIs into paths, while zenity_paths does so for plain text. The
 * message readers move the message's read position as they go.
 */
#include "portal_replies_linux.h"

#include "file_uri.h"

namespace rk::platform {

namespace {

// Steps into the variants around the value; true when a value of the given type is next.
bool at_value(sd_bus_message* message, char type) {
  char next = 0;
  const char* contents = nullptr;
  // Entering a variant moves the read position inside it, so the next peek sees what it holds: a
  // uint32 inside two variants takes two rounds. The variants are not exited again.
  while (sd_bus_message_peek_type(message, &next, &contents) > 0 && next == SD_BUS_TYPE_VARIANT) {
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents) < 0) return false;
  }
  return next == type;
}

// The "uris" entry of the results vardict; a negative errno when the dict does not read.
int read_uris(sd_bus_message* results, std::vector<std::string>& uris) {
  int rc = sd_bus_message_enter_container(results, 'a', "{sv}");
  if (rc < 0) return rc;
  // Entering gives 0 at the end of the array and a negative errno on failure, so rc is checked
  // again after the loop.
  while ((rc = sd_bus_message_enter_container(results, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((rc = sd_bus_message_read(results, "s", &key)) < 0) return rc;
    if (std::string_view(key) == "uris") {
      if ((rc = sd_bus_message_enter_container(results, 'v', "as")) < 0) return rc;
      if ((rc = sd_bus_message_enter_container(results, 'a', "s")) < 0) return rc;
      const char* uri = nullptr;
      while ((rc = sd_bus_message_read(results, "s", &uri)) > 0) uris.emplace_back(uri);
      if (rc < 0) return rc;
      sd_bus_message_exit_container(results);
      sd_bus_message_exit_container(results);
    } else if ((rc = sd_bus_message_skip(results, "v")) < 0) {
      return rc;
    }
    sd_bus_message_exit_container(results);
  }
  if (rc < 0) return rc;
  return sd_bus_message_exit_container(results);
}

}  // namespace

std::optional<ColorScheme> parse_color_scheme(sd_bus_message* message) {
  std::uint32_t value = 0;
  if (!message || !at_value(message, SD_BUS_TYPE_UINT32) ||
      sd_bus_message_read_basic(message, SD_BUS_TYPE_UINT32, &value) < 0) {
    return std::nullopt;
  }
  switch (value) {
    case 0:
      return ColorScheme::NoPreference;
    case 1:
      return ColorScheme::PreferDark;
    case 2:
      return ColorScheme::PreferLight;
    default:
      return std::nullopt;
  }
}

std::optional<AccentColour> parse_accent(sd_bus_message* message) {
  double rgb[3] = {};
  if (!message || !at_value(message, SD_BUS_TYPE_STRUCT) ||
      sd_bus_message_read(message, "(ddd)", &rgb[0], &rgb[1], &rgb[2]) < 0) {
    return std::nullopt;
  }
  AccentColour colour;
  std::uint8_t* channels[3] = {&colour.r, &colour.g, &colour.b};
  for (int i = 0; i < 3; ++i) {
    // The range check must come before the cast, since converting an out-of-range double to
    // uint8_t is undefined. Adding 0.5 rounds: 0.5 gives 128, while 1.0 gives 255.5 and is cut to
    // 255.
    if (!(rgb[i] >= 0.0 && rgb[i] <= 1.0)) return std::nullopt;  // NaN fails too
    *channels[i] = static_cast<std::uint8_t>(rgb[i] * 255.0 + 0.5);
  }
  return colour;
}

PortalChoice read_portal_response(sd_bus_message* message) {
  PortalChoice choice;
  if (sd_bus_message_read(message, "u", &choice.response) < 0) choice.response = 2;
  if (choice.response == 0 && read_uris(message, choice.uris) < 0) choice.response = 2;
  // read_uris may fail after adding some strings; clearing keeps uris empty whenever the response
  // is not 0.
  if (choice.response != 0) choice.uris.clear();
  return choice;
}

std::vector<std::filesystem::path> chosen_paths(const std::vector<std::string>& uris) {
  constexpr std::string_view kFile = "file://";
  std::vector<std::filesystem::path> paths;
  for (std::string_view uri : uris) {
    if (!uri.starts_with(kFile)) continue;  // only files on this machine can be opened
    uri.remove_prefix(kFile.size());
    if (uri.empty() || uri.front() != '/') continue;  // a host name: not this machine's file
    paths.emplace_back(percent_decode(uri));
  }
  return paths;
}

std::vector<std::filesystem::path> zenity_paths(std::string_view output) {
  std::vector<std::filesystem::path> paths;
  std::string_view rest = output;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) paths.emplace_back(std::string(line));
    // The last line may lack a newline; substr has then already taken the whole rest.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return paths;
}

}  // namespace rk::platform
