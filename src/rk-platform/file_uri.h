#pragma once
// Paths written as percent-encoded text: file:// URIs (the file manager's ShowItems, the
// clipboard's text/uri-list) and the Path= value of trash info files.

#include <filesystem>
#include <string>
#include <string_view>

namespace rk::platform {

// The bytes with every byte outside A-Z a-z 0-9 - _ . ~ / written as %XX (upper-case hex).
std::string percent_encode_path(std::string_view bytes);

// The reverse; a '%' without two hex digits after it stays as it is.
std::string percent_decode(std::string_view text);

// "file://" followed by the absolute path, percent-encoded (a relative path is made absolute
// against the current folder first).
std::string file_uri(const std::filesystem::path& path);

}  // namespace rk::platform
