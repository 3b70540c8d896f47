/*
 * Turns a toast icon's number into the SVG text of its picture. The pictures are string constants,
 * a table lists them in the order of the ToastIcon values, and toast_icon_svg is the
 * bounds-checked way into that table. Each picture is split over adjacent raw literals that the
 * compiler joins with nothing between them, and a split can fall inside a word or a number, so the
 * pieces must keep their order and gain no spaces at their ends. The views point at literals,
 * which live as long as the program.
 */
#include "rk-hud/toast_icons.h"

#include <array>

namespace rk::hud {
namespace {

// loudspeaker with sound waves, cut apart by a diagonal stroke
inline constexpr std::string_view kMuted =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 576 512" width="576" height="512"><pat)"
    R"(h fill="currentColor" fill-rule="evenodd" d="M32 192L32.5 187.9 34.1 184 36.7 180.7 40 178.)"
    R"(1 43.9 176.5 48 176 126.9 176 272 306.1 272 448 144 336 48 336 43.9 335.5 40 333.9 36.7 331)"
    R"(.3 34.1 328 32.5 324.1 32 320ZM208.1 119.9L272 64 272 177.2ZM338.8 176.3L344.7 181.6 350.1 )"
    R"(187.3 355.1 193.4 359.6 199.9 363.6 206.7 367.1 213.8 370 221.2 372.3 228.7 374.1 236.4 375)"
    R"(.3 244.2 375.9 252.1 375.9 259.9 375.3 267.8 375 269.6 329.8 229 328.1 225.4 323.9 218.7 31)"
    R"(8.9 212.5 313.1 207ZM380.4 117.3L386.6 122.4 392.5 127.7 398.2 133.3 403.7 139.1 408.8 145.)"
    R"(2 413.7 151.5 418.3 158.1 422.6 164.8 426.6 171.7 430.2 178.8 433.6 186.1 436.6 193.5 439.2)"
    R"( 201 441.6 208.7 443.5 216.4 445.2 224.2 446.4 232.1 447.3 240 447.9 248 448.1 256 447.9 26)"
    R"(4 447.3 272 446.4 279.9 445.2 287.8 443.5 295.6 441.6 303.3 439.2 311 436.6 318.5 434.7 323)"
    R"(.1 402.5 294.2 403.3 291.4 405.2 283.7 406.6 275.8 407.5 267.9 408 260 408 252 407.5 244.1 )"
    R"(406.6 236.2 405.2 228.3 403.3 220.6 401 212.9 398.3 205.5 395.1 198.2 391.5 191 387.5 184.2)"
    R"( 383.1 177.5 378.3 171.2 373.2 165.1 367.7 159.3 361.8 153.9 355.7 148.8ZM506.6 478.9L509.4)"
    R"( 481 512.5 482.6 515.9 483.6 519.3 484 522.8 483.8 526.2 483 529.4 481.6 532.3 479.7 534.9 )"
    R"(477.4 537 474.6 538.6 471.5 539.6 468.1 540 464.7 539.8 461.2 539 457.8 537.6 454.6 535.7 4)"
    R"(51.7 533.4 449.1 69.4 33.1 66.6 31 63.5 29.4 60.1 28.4 56.7 28 53.2 28.2 49.8 29 46.6 30.4 )"
    R"(43.7 32.3 41.1 34.6 39 37.4 37.4 40.5 36.4 43.9 36 47.3 36.2 50.8 37 54.2 38.4 57.4 40.3 60)"
    R"(.3 42.6 62.9Z"/></svg>)";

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

// push pin, cut apart by a diagonal stroke
inline constexpr std::string_view kUnpinned =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512"><pat)"
    R"(h fill="currentColor" fill-rule="evenodd" d="M280 339.9L280 472 256 512 232 472 232 336 112)"
    R"( 336 112 288 170.1 229.9ZM160 32L352 32 352 72 320 72 336 224 400 288 400 324.1 187.8 111.9)"
    R"( 192 72 160 72ZM441.9 462.1L444.5 464.4 447.5 466.1 450.8 467.3 454.3 467.9 457.7 467.9 461)"
    R"(.2 467.3 464.5 466.1 467.5 464.4 470.1 462.1 472.4 459.5 474.1 456.5 475.3 453.2 475.9 449.)"
    R"(7 475.9 446.3 475.3 442.8 474.1 439.5 472.4 436.5 470.1 433.9 78.1 41.9 75.5 39.6 72.5 37.9)"
    R"( 69.2 36.7 65.7 36.1 62.3 36.1 58.8 36.7 55.5 37.9 52.5 39.6 49.9 41.9 47.6 44.5 45.9 47.5 )"
    R"(44.7 50.8 44.1 54.3 44.1 57.7 44.7 61.2 45.9 64.5 47.6 67.5 49.9 70.1Z"/></svg>)";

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

// closed-caption badge, cut apart by a diagonal stroke
inline constexpr std::string_view kSubtitlesOff =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 576 512" width="576" height="512"><pat)"
    R"(h fill="currentColor" fill-rule="evenodd" d="M417.6 448L80 448 72.3 447.5 64.7 446.1 57.3 4)"
    R"(43.8 50.3 440.7 43.6 436.7 37.6 431.9 32.1 426.4 27.3 420.4 23.3 413.7 20.2 406.7 17.9 399.)"
    R"(3 16.5 391.7 16 384 16 128 16.5 120.3 17.9 112.7 20.2 105.3 23.3 98.3 27.3 91.6 32.1 85.6 3)"
    R"(7.3 80.4ZM158.4 64L496 64 503.7 64.5 511.3 65.9 518.7 68.2 525.7 71.3 532.4 75.3 538.4 80.1)"
    R"( 543.9 85.6 548.7 91.6 552.7 98.3 555.8 105.3 558.1 112.7 559.5 120.3 560 128 560 384 559.5)"
    R"( 391.7 558.1 399.3 555.8 406.7 552.7 413.7 548.7 420.4 543.9 426.4 538.7 431.6ZM257.3 307.4)"
    R"(L251.9 313.2 245.9 318.5 239.4 323.2 232.5 327.2 225.2 330.5 217.7 333 209.9 334.8 202 335.)"
    R"(8 194 336 186.1 335.4 178.2 334 170.5 331.8 163.1 328.9 156 325.3 149.3 321 143.1 316 137.4)"
    R"( 310.4 132.2 304.3 127.7 297.7 123.9 290.7 120.8 283.4 118.5 275.7 116.9 267.9 116.1 260 11)"
    R"(6.1 252 116.9 244.1 118.5 236.3 120.8 228.6 123.9 221.3 127.7 214.3 132.2 207.7 137.4 201.6)"
    R"( 143.1 196 149.3 191 150.8 190.1 180.8 219.2 176.9 220.8 170.5 225.2 165 230.7 160.6 237.2 )"
    R"(157.7 244.4 156.1 252.1 156.1 259.9 157.7 267.6 160.6 274.8 165 281.3 170.5 286.8 176.9 291)"
    R"(.2 184.1 294.2 191.8 295.8 199.6 295.8 207.3 294.4 214.5 291.4 221 287.2 226.6 281.7ZM441.3)"
    R"( 307.4L435.9 313.2 429.9 318.5 425.2 321.9 312.6 213 316.2 207.7 321.4 201.6 327.1 196 333.)"
    R"(3 191 340 186.7 347.1 183.1 354.5 180.2 362.2 178 370.1 176.6 378 176 386 176.2 393.9 177.2)"
    R"( 401.7 179 409.2 181.5 416.5 184.8 423.4 188.8 429.9 193.5 435.9 198.8 441.3 204.6 410.6 23)"
    R"(0.3 405 224.8 398.5 220.6 391.3 217.6 383.6 216.2 375.8 216.2 368.1 217.8 360.9 220.8 354.5)"
    R"( 225.2 349 230.7 344.6 237.2 342.6 242.1 395.1 292.8 398.5 291.4 405 287.2 410.6 281.7ZM514)"
    R"(.1 502.4L516.8 504.6 519.9 506.3 523.2 507.4 526.6 508 530.1 507.9 533.5 507.2 536.8 506 53)"
    R"(9.7 504.2 542.4 501.9 544.6 499.2 546.3 496.1 547.4 492.8 548 489.4 547.9 485.9 547.2 482.5)"
    R"( 546 479.2 544.2 476.3 541.9 473.6 61.9 9.6 59.2 7.4 56.1 5.7 52.8 4.6 49.4 4 45.9 4.1 42.5)"
    R"( 4.8 39.2 6 36.3 7.8 33.6 10.1 31.4 12.8 29.7 15.9 28.6 19.2 28 22.6 28.1 26.1 28.8 29.5 30)"
    R"( 32.8 31.8 35.7 34.1 38.4Z"/></svg>)";

// The position in this table is the numeric value of the ToastIcon, so the two lists must change
// together: slot 0 is None, slot 1 Muted, slot 13 SubtitlesOff. Slots 14 and 15 repeat kSoundOn
// and kMuted for the two audio-track icons. The compiler rejects a 17th entry while the size says
// 16, but it accepts too few: the slots at the end would then be empty and their icons would
// vanish without an error. Entries swapped by mistake compile as well and show the wrong picture.
// The elements are optional so that None can have a slot of its own.
constexpr std::array<std::optional<std::string_view>, 16> kTable = {
    std::nullopt,       kMuted,        kSoundOn,  kSaved,       kUndone,       kDeletedPermanently,
    kMovedToRecycleBin, kPinned,       kUnpinned, kRotatedLeft, kRotatedRight, kCopied,
    kSubtitlesOn,       kSubtitlesOff, kSoundOn,  kMuted,
};

}  // namespace

// Copies no text: the caller gets a view it need not free and may keep. The result has the type of
// the icon argument of draw_toast and toast_line, so it can be passed straight on, and an empty
// result there means a toast without an icon. Icons that share a picture return equal text, so the
// text cannot tell AudioTrack from SoundOn.
std::optional<std::string_view> toast_icon_svg(ToastIcon icon) {
  // A scoped enum does not convert to an index by itself. Its underlying type is an unsigned 8-bit
  // integer, so the result lies between 0 and 255 and cannot be negative, which is why the upper
  // bound is the only check needed.
  const auto index = static_cast<std::size_t>(icon);
  // An enum with a fixed underlying type can hold numbers that have no enumerator, and indexing
  // the array past its end would be undefined behaviour. ToastIcon 15 passes the check and gives
  // kMuted, while 16 fails it and gives nothing. None passes the check too and gets its empty
  // slot, so a caller sees no difference between None and an unknown value.
  return index < kTable.size() ? kTable[index] : std::nullopt;
}

}  // namespace rk::hud
