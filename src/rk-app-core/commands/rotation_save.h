#pragma once
// Saving a view rotation into a JPEG file: the EXIF Orientation the turned picture needs,
// written into the file's own bytes (rk-decode's jpeg_orientation_patch.h) and swapped in whole
// through a working copy beside it (stem + ".rksave." + extension, another free name when a
// file of that name exists, created exclusively and removed on failure). The compressed image
// and every other byte outside the EXIF segment stay as they were.
//
// A symbolic link is followed: the file it names is rewritten and the link stays. A file this
// user may not write is not rewritten (the system's "Permission denied"). A file with other hard
// links stays one file under all its names: its Orientation tag is rewritten in place, and a
// change that needs a new file (no such tag yet) is refused ("the file has other hard links").
//
// Main thread; the file calls are synchronous.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace rk::app {

// The file name's last extension, ASCII-lower-cased, is jpg, jpe, jpeg or jfif; a name whose
// only '.' is its first character has none.
bool has_jpeg_extension(const std::filesystem::path& path);

// The orientation of a picture of the given EXIF orientation turned by clockwise quarter turns;
// a value outside 1..8 counts as 1.
std::uint8_t turned_orientation(std::uint8_t orientation, std::uint32_t quarter_turns);

// The working copy's name for a try: IMG_0042.JPG gives IMG_0042.rksave.JPG first, then
// IMG_0042.rksave-1.JPG, ...; a name without an extension takes "jpg".
std::filesystem::path working_copy_path(const std::filesystem::path& jpeg, unsigned attempt);

// The low byte of the first value of IFD 0's Orientation (a SHORT); 1 when the file cannot be
// read, has no EXIF or no such tag.
std::uint8_t read_exif_orientation(const std::filesystem::path& path);

// Writes the Orientation into the file as above. Errors are the system's text for file errors,
// the EXIF reader's for a JPEG it refuses, and the hard links' refusal.
std::expected<void, std::string> write_exif_orientation(const std::filesystem::path& path,
                                                        std::uint8_t orientation);

}  // namespace rk::app
