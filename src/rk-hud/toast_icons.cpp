#include "rk-hud/toast_icons.h"

#include <array>

namespace rk::hud {
namespace {

// loudspeaker with a diagonal stroke
inline constexpr std::string_view kMuted =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 576 512" width="576" height="512"><)"
    R"(path fill="currentColor" fill-rule="evenodd" d="M32 192A16 16 0 0 1 48 176H144L272 64V44)"
    R"(8L144 336H48A16 16 0 0 1 32 320ZM338.8 176.3A104 104 0 0 1 338.8 335.7L313.1 305A64 64 0)"
    R"( 0 0 313.1 207ZM380.4 117.3A176 176 0 0 1 380.4 394.7L355.7 363.2A136 136 0 0 0 355.7 14)"
    R"(8.8ZM26.9 55.1L522.9 487.1L549.1 456.9L53.1 24.9Z"/></svg>)";

// loudspeaker with sound waves
inline constexpr std::string_view kSoundOn =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 576 512" width="576" height="512"><)"
    R"(path fill="currentColor" d="M32 192A16 16 0 0 1 48 176H144L272 64V448L144 336H48A16 16 0)"
    R"( 0 1 32 320ZM338.8 176.3A104 104 0 0 1 338.8 335.7L313.1 305A64 64 0 0 0 313.1 207ZM380.)"
    R"(4 117.3A176 176 0 0 1 380.4 394.7L355.7 363.2A136 136 0 0 0 355.7 148.8Z"/></svg>)";

// floppy disk
inline constexpr std::string_view kSaved =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 448 512" width="448" height="512"><)"
    R"(path fill="currentColor" fill-rule="evenodd" d="M64 32H352L448 128V448A32 32 0 0 1 416 4)"
    R"(80H64A32 32 0 0 1 32 448V64A32 32 0 0 1 64 32ZM96 80H320V192H96ZM176 352A64 64 0 1 0 304)"
    R"( 352A64 64 0 1 0 176 352Z"/></svg>)";

// arrow curving back to the left
inline constexpr std::string_view kUndone =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512"><)"
    R"(path fill="currentColor" d="M32 176L192 48V304ZM192 128H304A176 176 0 0 1 304 480H224V40)"
    R"(0H304A96 96 0 0 0 304 208H192Z"/></svg>)";

// waste bin
inline constexpr std::string_view kDeletedPermanently =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 448 512" width="448" height="512"><)"
    R"(path fill="currentColor" fill-rule="evenodd" d="M32 80H152L168 48H280L296 80H416V144H32Z)"
    R"(M64 176H384L358 458A40 40 0 0 1 318 496H130A40 40 0 0 1 90 458ZM148 240H180V432H148ZM208)"
    R"( 240H240V432H208ZM268 240H300V432H268Z"/></svg>)";

// bin bearing the recycling triangle
inline constexpr std::string_view kMovedToRecycleBin =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 448 512" width="448" height="512"><)"
    R"(path fill="currentColor" fill-rule="evenodd" d="M32 80H152L168 48H280L296 80H416V144H32Z)"
    R"(M64 176H384L358 458A40 40 0 0 1 318 496H130A40 40 0 0 1 90 458ZM224 224L330 408H118ZM224)"
    R"( 300L264 370H184Z"/></svg>)";

// push pin
inline constexpr std::string_view kPinned =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 384 512" width="384" height="512"><)"
    R"(path fill="currentColor" d="M96 32H288V72H256L272 224L336 288V336H216V472L192 512L168 47)"
    R"(2V336H48V288L112 224L128 72H96Z"/></svg>)";

// push pin with a diagonal stroke
inline constexpr std::string_view kUnpinned =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512"><)"
    R"(path fill="currentColor" d="M160 32H352V72H320L336 224L400 288V336H280V472L256 512L232 4)"
    R"(72V336H112V288L176 224L192 72H160ZM41.9 70.1L441.9 470.1L470.1 441.9L70.1 41.9Z"/></svg>)";

// anticlockwise circular arrow
inline constexpr std::string_view kRotatedLeft =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512"><)"
    R"(path fill="currentColor" d="M96.7 138.3A208 208 0 1 1 75.9 376L131.3 344A144 144 0 1 0 1)"
    R"(45.7 179.4ZM41.5 92L44 250.8L200.8 225.7Z"/></svg>)";

// clockwise circular arrow
inline constexpr std::string_view kRotatedRight =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512"><)"
    R"(path fill="currentColor" d="M415.3 138.3A208 208 0 1 0 436.1 376L380.7 344A144 144 0 1 1)"
    R"( 366.3 179.4ZM470.5 92L468 250.8L311.2 225.7Z"/></svg>)";

// clipboard
inline constexpr std::string_view kCopied =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 384 512" width="384" height="512"><)"
    R"(path fill="currentColor" d="M64 64H320A32 32 0 0 1 352 96V464A32 32 0 0 1 320 496H64A32 )"
    R"(32 0 0 1 32 464V96A32 32 0 0 1 64 64ZM128 24A24 24 0 0 1 152 0H232A24 24 0 0 1 256 24V40)"
    R"(H296V112H88V40H128ZM80 144V448H304V144H272V176H112V144ZM120 240H264V272H120ZM120 320H264)"
    R"(V352H120ZM120 400H216V432H120Z"/></svg>)";

// closed-caption badge
inline constexpr std::string_view kSubtitlesOn =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 576 512" width="576" height="512"><)"
    R"(path fill="currentColor" fill-rule="evenodd" d="M80 64H496A64 64 0 0 1 560 128V384A64 64)"
    R"( 0 0 1 496 448H80A64 64 0 0 1 16 384V128A64 64 0 0 1 80 64ZM257.3 307.4A80 80 0 1 1 257.)"
    R"(3 204.6L226.6 230.3A40 40 0 1 0 226.6 281.7ZM441.3 307.4A80 80 0 1 1 441.3 204.6L410.6 2)"
    R"(30.3A40 40 0 1 0 410.6 281.7Z"/></svg>)";

// closed-caption badge with a diagonal stroke
inline constexpr std::string_view kSubtitlesOff =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 576 512" width="576" height="512"><)"
    R"(path fill="currentColor" fill-rule="evenodd" d="M80 64H496A64 64 0 0 1 560 128V384A64 64)"
    R"( 0 0 1 496 448H80A64 64 0 0 1 16 384V128A64 64 0 0 1 80 64ZM257.3 307.4A80 80 0 1 1 257.)"
    R"(3 204.6L226.6 230.3A40 40 0 1 0 226.6 281.7ZM441.3 307.4A80 80 0 1 1 441.3 204.6L410.6 2)"
    R"(30.3A40 40 0 1 0 410.6 281.7ZM26.1 30.4L522.1 510.4L549.9 481.6L53.9 1.6Z"/></svg>)";

constexpr std::array<std::optional<std::string_view>, 16> kTable = {
    std::nullopt,       kMuted,        kSoundOn,  kSaved,       kUndone,       kDeletedPermanently,
    kMovedToRecycleBin, kPinned,       kUnpinned, kRotatedLeft, kRotatedRight, kCopied,
    kSubtitlesOn,       kSubtitlesOff, kSoundOn,  kMuted,
};

}  // namespace

std::optional<std::string_view> toast_icon_svg(ToastIcon icon) {
  const auto index = static_cast<std::size_t>(icon);
  return index < kTable.size() ? kTable[index] : std::nullopt;
}

}  // namespace rk::hud
