/*
 * Generates the numbered test pictures and writes them to disk as JPEGs or in a mix of formats.
 * Both folder functions first work out the file list and a stamp text, and return at once if the
 * folder already carries that stamp. Otherwise they empty the folder and let run_on_threads hand
 * out the numbers: each worker draws a base picture once, stamps the current number on it and
 * passes it to the encoder. The stamp is written last, after every file has succeeded, so an
 * interrupted or failed run leaves a folder that is made again.
 */
#include "picture_folders.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "picture_marker.h"
#include "process.h"

namespace rk::bench {

namespace fs = std::filesystem;

namespace {

// Sizes and quality do not enter the stamp text, so a change here takes effect on an existing
// folder only together with a new kMake.
constexpr int kJpegWidth = 6000, kJpegHeight = 4000, kJpegQuality = 92;
constexpr int kMixedWidth = 3000, kMixedHeight = 2000;
// Bumped whenever the pictures change, so that an older folder is made again.
constexpr const char* kMake = "viewer-bench pictures v1";

// One xorshift step: the same seed gives the same sequence on every machine, so the pictures are
// reproducible. The state must not be 0, which would stay 0 for ever.
std::uint32_t next_random(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// The clamp comes before the conversion because converting an out-of-range double to an integer
// type is undefined.
std::uint8_t clamp_byte(double v) { return std::uint8_t(std::clamp(v, 0.0, 255.0)); }

bool write_bytes(const fs::path& path, const unsigned char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  return bool(out);
}

// jpeg starts as null with size 0, so the library allocates the output itself; that buffer has to
// go back through tjFree, also when writing fails.
bool write_jpeg(const fs::path& path, const RgbPicture& picture, int quality) {
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool encoded =
      tjCompress2(handle, picture.rgb.data(), picture.width, 0, picture.height, TJPF_RGB, &jpeg,
                  &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT) == 0;
  const bool written = encoded && write_bytes(path, jpeg, size);
  tjFree(jpeg);
  tjDestroy(handle);
  return written;
}

// A missing or empty stamp counts as not made, and so does any difference in the first line.
bool folder_is_made(const fs::path& folder, const std::string& make) {
  std::ifstream stamp(folder / ".made");
  std::string line;
  return stamp && std::getline(stamp, line) && line == make;
}

void stamp_folder(const fs::path& folder, const std::string& make) {
  std::ofstream(folder / ".made") << make << "\n";
}

// Runs make_one(n, picture) for n in [0, count) on `threads` threads, each with its own working
// copy of the base pictures it meets; answers the first failure.
std::string run_on_threads(int count, int threads, int width, int height,
                           const std::function<std::string(int, RgbPicture&)>& make_one) {
  // Each worker takes the next number with next++, so a number goes to exactly one thread and a
  // slow picture does not hold up the others.
  std::atomic<int> next{0};
  std::mutex failure_lock;
  std::string failure;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      // Each worker draws a base only when it first meets it. At 6000 x 4000 one takes 72 MB, so a
      // worker that has met all four holds 288 MB; keep this in mind when raising the thread
      // count.
      std::vector<RgbPicture> bases(kBasePictures);
      for (int n; (n = next++) < count;) {
        RgbPicture& picture = bases[n % kBasePictures];
        if (picture.rgb.empty()) picture = base_picture(n % kBasePictures, width, height);
        // The new marker covers the whole band of the previous one, which is why the same base can
        // be reused without drawing it again.
        stamp_marker(picture, n);
        if (std::string error = make_one(n, picture); !error.empty()) {
          // The lock guards the shared text. A failure does not stop the workers: the remaining
          // numbers are still tried, and later errors are dropped.
          std::lock_guard lock(failure_lock);
          if (failure.empty()) failure = error;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  return failure;
}

// Zero padding makes name order equal number order up to 9999: 7 gives IMG_0007.jpg. The number
// stands before the extension, so this holds for mixed formats too.
std::string file_name(int n, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%04d.%s", n, extension);
  return name;
}

}  // namespace

RgbPicture base_picture(int base, int width, int height) {
  RgbPicture p{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  // Smooth fields: per-channel waves along x, y and the diagonal, phases chosen by the base.
  const double phase = base * 0.37;
  // Each wave depends on x or y alone, so the sines are worked out once per column and row and
  // merely added per pixel: 30,000 table entries for 6000 x 4000 instead of sines for 72 million
  // samples.
  std::vector<double> col(std::size_t(width) * 3), row(std::size_t(height) * 3);
  for (int c = 0; c < 3; ++c) {
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width;
      col[std::size_t(x) * 3 + c] = 55 * std::sin(6.2832 * ((1.1 + c * 0.4) * u + phase + c)) +
                                    18 * std::sin(6.2832 * (7.0 * u + phase * 3));
    }
    for (int y = 0; y < height; ++y) {
      const double v = double(y) / height;
      row[std::size_t(y) * 3 + c] = 45 * std::sin(6.2832 * ((0.8 + c * 0.3) * v + phase * 2)) +
                                    12 * std::sin(6.2832 * (11.0 * v + c));
    }
  }
  // Hard-edged blocks (a few dark or light rectangles) and a lattice of fine lines.
  struct Block {
    int x0, y0, x1, y1;
    double shade;
  };
  // The multiplier is odd and base + 1 is not 0, so the seed is not 0 either, as next_random
  // requires.
  std::uint32_t seed = 0x9e3779b9u * std::uint32_t(base + 1);
  std::vector<Block> blocks;
  for (int i = 0; i < 10; ++i) {
    const int x0 = int(next_random(seed) % std::uint32_t(width));
    const int y0 = int(next_random(seed) % std::uint32_t(height));
    // At 6000 pixels wide a block is 300 to 1299 wide. Width and height must be at least 6, or the
    // modulo divides by zero. A block may reach past the picture's edge, since its corners are
    // compared with and not used as indexes.
    const int w = width / 20 + int(next_random(seed) % std::uint32_t(width / 6));
    const int h = height / 20 + int(next_random(seed) % std::uint32_t(height / 6));
    blocks.push_back({x0, y0, x0 + w, y0 + h, (i % 2 ? 50.0 : -50.0)});
  }
  // Spacings of 23, 27, 31 and 35 pixels for bases 0 to 3.
  const int lattice = 23 + base * 4;
  for (int y = 0; y < height; ++y) {
    // Every row has its own seed, so its grain depends on y and the base alone.
    std::uint32_t grain = 0x2545f491u ^ std::uint32_t(y * 7919 + base * 104729 + 1);
    std::uint8_t* out = &p.rgb[std::size_t(y) * width * 3];
    // Serves as a flag: it stays 0 on rows that no block crosses, and those skip the block test
    // for every pixel.
    double row_shade = 0;
    for (const Block& b : blocks) {
      if (y >= b.y0 && y < b.y1) row_shade = b.shade;  // block rows, masked by x below
    }
    for (int x = 0; x < width; ++x) {
      double shade = 0;
      if (row_shade != 0) {
        for (const Block& b : blocks) {
          // Where blocks overlap, the later one in the list wins; shades do not add up.
          if (y >= b.y0 && y < b.y1 && x >= b.x0 && x < b.x1) shade = b.shade;
        }
      }
      if (x % lattice == 0 || y % lattice == 0) shade -= 40;
      // From -6 to 6, the same for all three channels, so the grain changes brightness and not
      // hue.
      const double noise = double(int(next_random(grain) % 13u) - 6);
      for (int c = 0; c < 3; ++c) {
        // The waves alone can reach 128 + 130 = 258 before shade and noise, hence the clamp.
        out[std::size_t(x) * 3 + c] = clamp_byte(128 + col[std::size_t(x) * 3 + c] +
                                                 row[std::size_t(y) * 3 + c] + shade + noise);
      }
    }
  }
  return p;
}

// Uses libpng's simplified API, which needs the version field set. The row stride of 0 means rows
// without padding, and a result of 0 means failure.
bool write_png(const fs::path& path, const RgbPicture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::expected<FolderMade, std::string> make_jpeg_folder(const fs::path& folder, int count,
                                                        int threads) {
  FolderMade made{folder, {}, kJpegWidth, kJpegHeight, {}};
  // Filled before the stamp is checked, so a kept folder returns the same list as a new one.
  for (int n = 0; n < count; ++n) made.files.push_back(folder / file_name(n, "jpg"));
  const std::string make = std::string(kMake) + " jpeg " + std::to_string(count);
  if (folder_is_made(folder, make)) return made;
  // Deletes everything in the folder, so the caller must pass one that holds nothing else.
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::fprintf(stderr, "viewer-bench: making %d JPEGs of %dx%d in %s\n", count, kJpegWidth,
               kJpegHeight, folder.c_str());
  const std::string failure =
      run_on_threads(count, threads, kJpegWidth, kJpegHeight, [&](int n, RgbPicture& picture) {
        return write_jpeg(made.files[std::size_t(n)], picture, kJpegQuality)
                   ? std::string()
                   : "cannot write " + made.files[std::size_t(n)].string();
      });
  if (!failure.empty()) return std::unexpected(failure);
  stamp_folder(folder, make);
  return made;
}

std::expected<FolderMade, std::string> make_mixed_folder(const fs::path& folder, int count,
                                                         int threads) {
  struct Format {
    const char* extension;
    const char* tool;               // none: written here
    // A placeholder must be an argument of its own; one inside a longer argument is not replaced.
    std::vector<std::string> argv;  // "{in}" and "{out}" replaced
  };
  const Format formats[] = {
      {"png", nullptr, {}},
      {"webp", "cwebp", {"cwebp", "-quiet", "-q", "90", "{in}", "-o", "{out}"}},
      {"avif", "avifenc", {"avifenc", "-s", "8", "--min", "18", "--max", "26", "{in}", "{out}"}},
      {"heic", "heif-enc", {"heif-enc", "-q", "90", "-o", "{out}", "{in}"}},
      {"jxl", "cjxl", {"cjxl", "--quiet", "-d", "1", "-e", "3", "{in}", "{out}"}},
  };
  FolderMade made{folder, {}, kMixedWidth, kMixedHeight, {}};
  // Points into formats, which lives until the function returns. PNG needs no tool and is always
  // chosen, so the modulo below never divides by zero. With PNG, WebP and JPEG XL available, file
  // 4 takes entry 4 % 3 = 1 and becomes IMG_0004.webp.
  std::vector<const Format*> chosen;
  for (const Format& f : formats) {
    if (f.tool && !on_path(f.tool)) {
      made.notes.push_back(std::string(f.extension) + ": no " + f.tool + " on this machine");
    } else {
      chosen.push_back(&f);
    }
  }
  for (int n = 0; n < count; ++n) {
    made.files.push_back(folder / file_name(n, chosen[std::size_t(n) % chosen.size()]->extension));
  }
  // The number of formats is part of the stamp, so the folder is made again when an added or
  // removed encoder changes it.
  const std::string make =
      std::string(kMake) + " mixed " + std::to_string(count) + " " + std::to_string(chosen.size());
  if (folder_is_made(folder, make)) return made;
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::fprintf(stderr, "viewer-bench: making %d mixed pictures of %dx%d in %s\n", count,
               kMixedWidth, kMixedHeight, folder.c_str());
  const std::string failure =
      run_on_threads(count, threads, kMixedWidth, kMixedHeight, [&](int n, RgbPicture& picture) {
        const Format& format = *chosen[std::size_t(n) % chosen.size()];
        const fs::path out = made.files[std::size_t(n)];
        if (!format.tool)
          return write_png(out, picture) ? std::string() : "cannot write " + out.string();
        // The tools read a PNG, so the picture goes through a temporary one. Its number keeps the
        // threads' files apart, and it is removed whether or not the tool succeeds.
        const fs::path in = folder / (".source-" + std::to_string(n) + ".png");
        if (!write_png(in, picture)) return "cannot write " + in.string();
        // A copy, because the worker threads share format and each fills in its own paths.
        Command command{format.argv, {}};
        for (std::string& a : command.argv) {
          if (a == "{in}") a = in;
          if (a == "{out}") a = out;
        }
        const bool encoded = run(command);
        fs::remove(in);
        return encoded ? std::string() : std::string(format.tool) + " failed on " + out.string();
      });
  if (!failure.empty()) return std::unexpected(failure);
  stamp_folder(folder, make);
  return made;
}

}  // namespace rk::bench
