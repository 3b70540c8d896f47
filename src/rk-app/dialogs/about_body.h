#pragma once
// The About dialog's content: the program picture, name, version and build, the description,
// the maker line, the web site's link and the bundled libraries with their licences, every line
// centred.

#include <string>
#include <vector>

#include "rk-ui/palette.h"
#include "rk-ui/texture_registry.h"

namespace rk::app {

struct LibraryCredit {
  std::string name;
  std::string credit;  // "© years holders (licence)"
};

// libheif, libde265, dav1d, FFmpeg, in that order. The build puts each one's licence text, named
// after it, in the "licenses" folder beside the program (cmake/credited_licenses.cmake).
std::vector<LibraryCredit> library_credits();

inline constexpr const char* kVersionLine = "Version 0.3.1";
inline constexpr const char* kBuildNumber = "50775079";
inline constexpr const char* kBuildArchitecture = "x64";
inline constexpr const char* kWebSiteHost = "lumoraviewer.app";
inline constexpr const char* kWebSiteAddress = "https://lumoraviewer.app";

// "Build 50775079 · x64".
std::string build_line();

// Draws the body; `open_address` is called with the web site's address when its link is clicked.
void about_body(const rk::ui::Palette& palette, const rk::ui::UiTexture* about_icon,
                void (*open_address)(const char* address));

}  // namespace rk::app
