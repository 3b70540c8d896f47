#pragma once
// Test-only: JPEG files whose EXIF blocks ExifTool wrote (orientations, camera names, a maker
// note), ExifTool's reading of a file, and the bytes of a JPEG outside its APP1 "Exif" segment,
// found by a walk of its own.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rk::decode::testing {

inline std::string exif_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The command's standard output; empty when it failed.
inline std::string command_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"),
                                             ::pclose);
  if (!pipe) return {};
  std::string out;
  std::array<char, 4096> chunk{};
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0) out.append(chunk.data(), n);
  return out;
}

// The maker note every fixture with one carries: bytes no reader of ours understands.
inline const std::string kMakerNote = "LUMORA-TEST-MAKER-NOTE:0123456789abcdef";

// What a fixture's EXIF holds: an Orientation tag (none: no tag), camera names and the maker
// note; with nothing at all the file has no EXIF block.
struct ExifFixture {
  std::optional<int> orientation;
  bool camera = false;
  bool maker_note = false;
};

// A 64 x 48 JPEG (FFmpeg's test pattern, with a JFIF APP0 segment) whose EXIF ExifTool wrote.
inline std::filesystem::path exiftool_jpeg(const std::filesystem::path& folder,
                                           const std::string& name, const ExifFixture& exif) {
  std::filesystem::create_directories(folder);
  const auto path = folder / name;
  std::filesystem::remove(path);
  EXPECT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=64x48 -frames:v 1 " +
                         exif_quote(path.string()))
                            .c_str()),
            0)
      << "FFmpeg could not make the JPEG";
  std::string args;
  if (exif.orientation) args += " -Orientation#=" + std::to_string(*exif.orientation);
  if (exif.camera || exif.maker_note) args += " -Make=Acme '-Model=Acme One' -Artist=Someone";
  if (exif.maker_note) {
    const auto note = folder / (name + ".makernote");
    std::ofstream(note, std::ios::binary) << kMakerNote;
    args += " '-MakerNotes<=" + note.string() + "'";
  }
  if (!args.empty()) {
    EXPECT_EQ(std::system(("exiftool -q -q -overwrite_original" + args + " " +
                           exif_quote(path.string()) + " >/dev/null 2>&1")
                              .c_str()),
              0)
        << "ExifTool could not write " << args;
  }
  return path;
}

// ExifTool's value of one tag (numbers as numbers); empty when it has none.
inline std::string exiftool_value(const std::filesystem::path& file, const std::string& tag) {
  std::string out = command_output("exiftool -n -s3 -" + tag + " " + exif_quote(file.string()));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Every tag ExifTool reads, one "[group] name: value" line each, less those named in `except`
// and the file system's own (name, dates, size, permissions).
inline std::vector<std::string> exiftool_tags(const std::filesystem::path& file,
                                              const std::vector<std::string>& except) {
  const std::string out =
      command_output("exiftool -a -G1 -s -n -x System:all " + exif_quote(file.string()));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? out.size() : end + 1;
    bool skip = line.find("[ExifTool]") != std::string::npos;
    for (const std::string& name : except) skip |= line.find(" " + name + " ") != std::string::npos;
    if (!skip) lines.push_back(line);
  }
  return lines;
}

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The JPEG's bytes with its APP1 "Exif" segment cut out (the whole file when it has none).
inline std::vector<std::uint8_t> outside_exif_segment(const std::vector<std::uint8_t>& jpeg) {
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
    const std::size_t length = std::size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3];
    if (jpeg[pos + 1] == 0xE1 && length >= 8 && std::memcmp(&jpeg[pos + 4], "Exif", 5) == 0) {
      std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(pos));
      out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(pos + 2 + length), jpeg.end());
      return out;
    }
    pos += 2 + length;
  }
  return jpeg;
}

}  // namespace rk::decode::testing
