// The system imaging codecs on libvips. Images are opened lazily over the caller's bytes (only
// the header is read), then pulled once, top to bottom, through libvips' threaded sink straight
// into the caller's buffer, so no second full-size copy is ever held.

#include <vips/vips.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "system_imaging.h"

namespace rk::platform {
namespace {

void drop_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Loaders treat a file cut short or a failed checksum as a warning and fill what is missing
// with black unless told otherwise: an image that cannot be read whole is a failure here.
constexpr VipsFailOn kFailOn = VIPS_FAIL_ON_ERROR;

// libvips' set-up, once per process. Loaders meant for trusted input only (ImageMagick,
// matrix, OpenSlide and the like) are blocked; the operation cache is off, since it keys
// buffer loads by address and would hand a later image a stale result; the library's warnings
// (one per odd file) are dropped.
//
// Each image is computed by one worker thread: with several, libvips 8.14 can lose a loader's
// read error (a strip that failed reaches the other workers blacked out, and the sink reports
// success), so a damaged file would come back as a partly blank picture. The decode pool runs
// images side by side anyway.
bool set_up_once() {
  static const bool ready = [] {
    if (VIPS_INIT("lumora") != 0) return false;
    vips_block_untrusted_set(TRUE);
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, drop_message, nullptr);
    return true;
  }();
  return ready;
}

// libvips keeps one error log for the process; this takes and clears it.
std::string take_vips_error() {
  char* copy = vips_error_buffer_copy();
  std::string text = copy ? copy : "";
  g_free(copy);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (const auto last = text.rfind('\n'); last != std::string::npos) text.erase(0, last + 1);
  return text.empty() ? std::string("the image could not be read") : text;
}

// A loader blocked for untrusted input counts as no codec at all.
bool loader_is_blocked(const char* loader) {
  const GType type = g_type_from_name(loader);
  if (type == 0) return true;
  gpointer type_class = g_type_class_ref(type);
  const bool blocked = (VIPS_OPERATION_CLASS(type_class)->flags & VIPS_OPERATION_BLOCKED) != 0;
  g_type_class_unref(type_class);
  return blocked;
}

std::unexpected<ImagingError> failure() {
  return std::unexpected(ImagingError{false, take_vips_error()});
}

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using ImageRef = std::unique_ptr<VipsImage, Unref>;

ImageRef new_ref(VipsImage* image) {
  g_object_ref(image);
  return ImageRef(image);
}

// Replaces `image` by the output of one libvips operation; false (and `image` kept) on failure.
template <typename Op>
bool apply(ImageRef& image, Op op) {
  VipsImage* out = nullptr;
  if (op(image.get(), &out) != 0) return false;
  image.reset(out);
  return true;
}

bool is_colour_interpretation(VipsInterpretation i) {
  return i == VIPS_INTERPRETATION_sRGB || i == VIPS_INTERPRETATION_RGB ||
         i == VIPS_INTERPRETATION_RGB16 || i == VIPS_INTERPRETATION_B_W ||
         i == VIPS_INTERPRETATION_GREY16 || i == VIPS_INTERPRETATION_MULTIBAND;
}

// Coded images and other colour spaces (CMYK, Lab, XYZ ...) become sRGB; RGB and grey keep
// their samples.
bool to_rgb_like(ImageRef& image) {
  const VipsInterpretation interpretation = vips_image_get_interpretation(image.get());
  if (image->Coding == VIPS_CODING_NONE && is_colour_interpretation(interpretation)) return true;
  return apply(image, [](VipsImage* in, VipsImage** out) {
    return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
  });
}

template <typename Sample, typename Out, typename Convert>
void copy_row(const Sample* in, int bands, int width, Out* out, Convert convert, Out opaque) {
  for (int x = 0; x < width; ++x, in += bands, out += 4) {
    if (bands <= 2) {
      out[0] = out[1] = out[2] = convert(in[0]);
      out[3] = bands == 2 ? convert(in[1]) : opaque;
    } else {
      out[0] = convert(in[0]);
      out[1] = convert(in[1]);
      out[2] = convert(in[2]);
      out[3] = bands >= 4 ? convert(in[3]) : opaque;
    }
  }
}

template <typename Out>
struct SinkTarget {
  Out* out;
  int width;
  int bands;
  VipsBandFormat format;
  const std::atomic<bool>* stop;
};

// A write callback's answer once the caller has given up: libvips stops the computation.
template <typename Out>
bool stopped(const SinkTarget<Out>& t) {
  return t.stop != nullptr && t.stop->load(std::memory_order_relaxed);
}

// A float sample of 0..1 as a byte: clamped (NaN counts as 0) and rounded.
std::uint8_t unit_to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  return v >= 1.0f ? 255 : static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

int write_rgba8(VipsRegion* region, VipsRect* area, void* arg) {
  auto* t = static_cast<SinkTarget<std::uint8_t>*>(arg);
  if (stopped(*t)) return -1;
  for (int y = area->top; y < VIPS_RECT_BOTTOM(area); ++y) {
    const VipsPel* in = VIPS_REGION_ADDR(region, 0, y);
    std::uint8_t* out = t->out + static_cast<std::size_t>(y) * t->width * 4;
    if (t->format == VIPS_FORMAT_FLOAT) {
      copy_row(reinterpret_cast<const float*>(in), t->bands, t->width, out, unit_to_byte,
               std::uint8_t{255});
    } else {
      copy_row(
          reinterpret_cast<const std::uint8_t*>(in), t->bands, t->width, out,
          [](std::uint8_t v) { return v; }, std::uint8_t{255});
    }
  }
  return 0;
}

int write_rgba_float(VipsRegion* region, VipsRect* area, void* arg) {
  auto* t = static_cast<SinkTarget<float>*>(arg);
  if (stopped(*t)) return -1;
  for (int y = area->top; y < VIPS_RECT_BOTTOM(area); ++y) {
    float* out = t->out + static_cast<std::size_t>(y) * t->width * 4;
    const VipsPel* in = VIPS_REGION_ADDR(region, 0, y);
    if (t->format == VIPS_FORMAT_UCHAR) {
      copy_row(
          reinterpret_cast<const std::uint8_t*>(in), t->bands, t->width, out,
          [](std::uint8_t v) { return v / 255.0f; }, 1.0f);
    } else if (t->format == VIPS_FORMAT_USHORT) {
      copy_row(
          reinterpret_cast<const std::uint16_t*>(in), t->bands, t->width, out,
          [](std::uint16_t v) { return v / 65535.0f; }, 1.0f);
    } else {
      copy_row(
          reinterpret_cast<const float*>(in), t->bands, t->width, out, [](float v) { return v; },
          1.0f);
    }
  }
  return 0;
}

}  // namespace

struct SystemImage::Impl {
  std::span<const std::uint8_t> bytes;
  std::string loader;
  ImageRef image;
  // The image whose metadata holds `bytes` (an EXIF thumbnail), kept alive with it.
  ImageRef owner;
};

SystemImage::SystemImage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SystemImage::SystemImage(SystemImage&&) noexcept = default;
SystemImage& SystemImage::operator=(SystemImage&&) noexcept = default;
SystemImage::~SystemImage() = default;

std::expected<SystemImage, ImagingError> SystemImage::open(std::span<const std::uint8_t> bytes) {
  if (!set_up_once()) return std::unexpected(ImagingError{false, "libvips did not start"});
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  if (loader == nullptr || loader_is_blocked(loader)) {
    vips_error_clear();
    return std::unexpected(ImagingError{true, {}});
  }
  VipsImage* image =
      vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                 "fail_on", kFailOn, nullptr);
  if (image == nullptr) return failure();
  auto impl = std::make_unique<Impl>();
  impl->bytes = bytes;
  impl->loader = loader;
  impl->image.reset(image);
  return SystemImage(std::move(impl));
}

std::uint32_t SystemImage::width() const {
  return static_cast<std::uint32_t>(vips_image_get_width(impl_->image.get()));
}

std::uint32_t SystemImage::height() const {
  return static_cast<std::uint32_t>(vips_image_get_height(impl_->image.get()));
}

std::expected<void, ImagingError> SystemImage::copy_rgba8(std::span<std::uint8_t> out,
                                                          const std::atomic<bool>* stop) const {
  ImageRef image = new_ref(impl_->image.get());
  if (!to_rgb_like(image)) return failure();
  // Float samples still floats here (scRGB ones became sRGB bytes above) run 0..1 and are scaled
  // as the sink writes them; integer samples keep their top bits.
  const VipsBandFormat format = image->BandFmt;
  if (format == VIPS_FORMAT_DOUBLE) {
    if (!apply(image,
               [](VipsImage* in, VipsImage** o) { return vips_cast_float(in, o, nullptr); })) {
      return failure();
    }
  } else if (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_FLOAT) {
    if (!apply(image, [](VipsImage* in, VipsImage** o) {
          return vips_cast(in, o, VIPS_FORMAT_UCHAR, "shift", TRUE, nullptr);
        })) {
      return failure();
    }
  }
  SinkTarget<std::uint8_t> target{out.data(), image->Xsize, image->Bands, image->BandFmt, stop};
  if (out.size() != static_cast<std::size_t>(image->Xsize) * image->Ysize * 4) {
    return std::unexpected(ImagingError{false, "output buffer does not match the image"});
  }
  if (vips_sink_disc(image.get(), write_rgba8, &target) != 0) return failure();
  return {};
}

std::expected<void, ImagingError> SystemImage::copy_rgba_float(
    std::span<float> out, const std::atomic<bool>* stop) const {
  ImageRef image = new_ref(impl_->image.get());
  if (!to_rgb_like(image)) return failure();
  const VipsBandFormat format = image->BandFmt;
  if (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT && format != VIPS_FORMAT_FLOAT) {
    if (!apply(image,
               [](VipsImage* in, VipsImage** o) { return vips_cast_float(in, o, nullptr); })) {
      return failure();
    }
  }
  SinkTarget<float> target{out.data(), image->Xsize, image->Bands, image->BandFmt, stop};
  if (out.size() != static_cast<std::size_t>(image->Xsize) * image->Ysize * 4) {
    return std::unexpected(ImagingError{false, "output buffer does not match the image"});
  }
  if (vips_sink_disc(image.get(), write_rgba_float, &target) != 0) return failure();
  return {};
}

std::optional<SystemImage> SystemImage::thumbnail() const {
  VipsImage* main = impl_->image.get();
  if (impl_->loader.find("Heif") != std::string::npos) {
    // The HEIF loader gives the primary image when the file has no thumbnail item.
    VipsImage* thumb =
        vips_image_new_from_buffer(impl_->bytes.data(), impl_->bytes.size(), "", "thumbnail", TRUE,
                                   "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", kFailOn, nullptr);
    if (thumb == nullptr) {
      vips_error_clear();
      return std::nullopt;
    }
    ImageRef held(thumb);
    if (thumb->Xsize == main->Xsize && thumb->Ysize == main->Ysize) return std::nullopt;
    auto impl = std::make_unique<Impl>();
    impl->bytes = impl_->bytes;
    impl->loader = impl_->loader;
    impl->image = std::move(held);
    return SystemImage(std::move(impl));
  }
  const void* data = nullptr;
  std::size_t length = 0;
  if (vips_image_get_typeof(main, "jpeg-thumbnail-data") == 0 ||
      vips_image_get_blob(main, "jpeg-thumbnail-data", &data, &length) != 0 || length == 0) {
    vips_error_clear();
    return std::nullopt;
  }
  auto thumb = open({static_cast<const std::uint8_t*>(data), length});
  if (!thumb) return std::nullopt;
  thumb->impl_->owner = new_ref(main);
  return std::move(*thumb);
}

std::vector<ImagingColourContext> SystemImage::colour_contexts() const {
  VipsImage* image = impl_->image.get();
  std::vector<ImagingColourContext> contexts;
  const void* data = nullptr;
  std::size_t length = 0;
  if (vips_image_get_typeof(image, VIPS_META_ICC_NAME) != 0 &&
      vips_image_get_blob(image, VIPS_META_ICC_NAME, &data, &length) == 0 && length > 0) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    contexts.push_back({ImagingColourContext::Kind::IccProfile, {p, p + length}, 0});
  }
  // libvips gives EXIF fields as text, the value first: "1 (sRGB, Short, 1 components, ...)".
  const char* space = nullptr;
  if (vips_image_get_typeof(image, "exif-ifd2-ColorSpace") != 0 &&
      vips_image_get_string(image, "exif-ifd2-ColorSpace", &space) == 0 && space) {
    std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(space, nullptr, 10));
    const char* interop = nullptr;
    if (value == 65535 && vips_image_get_typeof(image, "exif-ifd4-InteroperabilityIndex") != 0 &&
        vips_image_get_string(image, "exif-ifd4-InteroperabilityIndex", &interop) == 0 && interop &&
        std::strncmp(interop, "R03", 3) == 0) {
      value = 2;
    }
    contexts.push_back({ImagingColourContext::Kind::ExifColourSpace, {}, value});
  }
  vips_error_clear();
  return contexts;
}

}  // namespace rk::platform
