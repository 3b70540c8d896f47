#pragma once
// Files dropped on a window from outside, the way a file manager drags them there: the XDND
// protocol with a text/uri-list of file URIs, dropped on the window's centre. For tests that
// drive the real executable.
//
//   auto dropped = drop_files(":3", window_id, {"/tmp/pics"}, std::chrono::seconds(30));

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace rk::platform {

// Ends once the window has taken the files (its XdndFinished), with an error when it refuses
// them or does not answer within `patience`. `display_name` empty: the display of $DISPLAY.
std::expected<void, std::string> drop_files(const std::string& display_name, std::uint64_t window,
                                            const std::vector<std::filesystem::path>& files,
                                            std::chrono::milliseconds patience);

}  // namespace rk::platform
