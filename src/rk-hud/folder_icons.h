/*
 * Holds the SVG sources that the folder tree picture rasterizes in a palette colour. Each constant
 * is one string joined from adjacent raw literals, some of them split in the middle of the path
 * data.
 */
#pragma once
// The folder tree's icons: one filled path each, tinted through "currentColor".

#include <string_view>

namespace rk::hud::folder_icons {

// The space that ends the second literal separates two numbers: without it the arc's flag 1 and
// the coordinate 448 would run together as 1448.
inline constexpr std::string_view kClosedFolder =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">)"
    R"(<path fill="currentColor" d="M64 80H192L240 128H448A48 48 0 0 1 496 176V384A48 48 0 0 1 )"
    R"(448 432H64A48 48 0 0 1 16 384V128A48 48 0 0 1 64 80Z"/></svg>)";

// Two subpaths, the back and then the front flap. The viewBox is 576 wide against the closed
// folder's 512, so the proportions differ.
inline constexpr std::string_view kOpenFolder =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 576 512" width="576" height="512">)"
    R"(<path fill="currentColor" d="M64 80H192L240 128H416A48 48 0 0 1 464 176V208H160A64 64 0 0 )"
    R"(0 104 240L16 394V128A48 48 0 0 1 64 80ZM160 240H536A32 32 0 0 1 563 289L484 410A48 48 0 )"
    R"(0 1 444 432H40A24 24 0 0 1 19 396L104 264A48 48 0 0 1 160 240Z"/></svg>)";

// The closed folder with an upward arrow cut out of it.
inline constexpr std::string_view kParentFolder =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">)"
    R"(<path fill="currentColor" fill-rule="evenodd" d="M64 80H192L240 128H448A48 48 0 0 1 496 )"
    R"(176V384A48 48 0 0 1 448 432H64A48 48 0 0 1 16 384V128A48 48 0 0 1 64 80ZM256 176L368 )"
    R"(288H296V384H216V288H144Z"/></svg>)";

// A triangle with its tip at y 144 and its base at 352, as high as the downward one.
inline constexpr std::string_view kCaretUp =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 320 512" width="320" height="512">)"
    R"(<path fill="currentColor" d="M160 144L304 352H16Z"/></svg>)";

inline constexpr std::string_view kCaretDown =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 320 512" width="320" height="512">)"
    R"(<path fill="currentColor" d="M16 160H304L160 368Z"/></svg>)";

}  // namespace rk::hud::folder_icons
