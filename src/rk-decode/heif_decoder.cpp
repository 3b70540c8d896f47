#include "rk-decode/heif_decoder.h"

#include <fmt/format.h>
#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "rk-decode/colour_description.h"
#include "rk-decode/heif_brand.h"
#include "rk-decode/heif_canvas.h"
#include "rk-decode/image_build.h"
#include "rk-decode/profile_conversion.h"
#include "rk-decode/raster_image.h"
#include "rk-platform/env.h"
#include "rk-platform/utf8_text.h"

namespace rk::decode {
namespace {

using Result = std::expected<DecodedImage, DecodeError>;

void heif_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
}

// libheif's objects, each released by its own call; the unique_ptrs release them in the reverse
// order of their declaration: image, options, handle, context.
struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
struct ImageRelease {
  void operator()(heif_image* i) const { heif_image_release(i); }
};

// Options of version 9 and later carry a single-byte switch at byte offset 112 that this
// decoder turns on; this build's libheif hands out an older version, which lacks it, so the
// switch only takes effect under a newer shared library.
constexpr std::uint8_t kOptionsVersionWithSwitch = 9;
constexpr std::size_t kSwitchOffset = 112;

// The item's embedded ICC profile (a "prof" or "rICC" colour box), within the parser limit.
std::optional<std::vector<std::uint8_t>> raw_colour_profile(const heif_image_handle* handle) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
  const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
  if (size == 0 || size > kMaxIccProfileBytes) return {};
  std::vector<std::uint8_t> profile(size);
  if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok) {
    return {};
  }
  return profile;
}

}  // namespace

std::optional<DecodeError> check_heif_error(const heif_error& error) {
  if (error.code == heif_error_Ok) return std::nullopt;
  std::string message = error.message && *error.message ? error.message : "libheif error";
  if (!platform::is_valid_utf8(message)) {
    // libheif's messages are ASCII; anything else is shown as replacement characters.
    std::string shown;
    for (const char c : message) {
      if (static_cast<unsigned char>(c) < 0x80) {
        shown += c;
      } else {
        shown += "\xEF\xBF\xBD";
      }
    }
    message = std::move(shown);
  }
  return DecodeError::corrupt(fmt::format("{} (code {} subcode {})", message,
                                          static_cast<int>(error.code),
                                          static_cast<int>(error.subcode)));
}

bool heic_backend_is_libheif() {
  static const bool libheif = [] {
    const auto value = rk::platform::env_value("RK_HEIC_BACKEND");
    if (!value || value->size() != 3) return true;
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    return !(lower((*value)[0]) == 'w' && lower((*value)[1]) == 'i' && lower((*value)[2]) == 'c');
  }();
  return libheif;
}

bool heif_av1_available() {
  static const bool available = [] {
    heif_init_once();
    return heif_have_decoder_for_format(heif_compression_AV1) != 0;
  }();
  return available;
}

Result decode_heif(const DecodeInput& input) {
  heif_init_once();
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return std::unexpected(DecodeError::corrupt("heif_context_alloc returned null"));
  // The context reads the caller's bytes in place; they outlive it.
  if (auto e = check_heif_error(heif_context_read_from_memory_without_copy(
          context.get(), input.bytes.data(), input.bytes.size(), nullptr))) {
    return std::unexpected(std::move(*e));
  }
  heif_image_handle* raw_handle = nullptr;
  if (auto e =
          check_heif_error(heif_context_get_primary_image_handle(context.get(), &raw_handle))) {
    return std::unexpected(std::move(*e));
  }
  std::unique_ptr<heif_image_handle, HandleRelease> handle(raw_handle);
  if (!handle) return std::unexpected(DecodeError::corrupt("null primary image handle"));
  // The declared size is refused before libheif allocates anything for it, and so is a grid's
  // or an overlay's canvas, which may declare another.
  if (auto refusal = refuse_size(
          static_cast<std::uint32_t>(std::max(heif_image_handle_get_width(handle.get()), 0)),
          static_cast<std::uint32_t>(std::max(heif_image_handle_get_height(handle.get()), 0)))) {
    return std::unexpected(std::move(*refusal));
  }
  if (const auto canvas = heif_derived_canvas(input.bytes)) {
    if (auto refusal = refuse_size(canvas->width, canvas->height)) {
      return std::unexpected(std::move(*refusal));
    }
  }
  const bool has_alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;

  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (options && options->version >= kOptionsVersionWithSwitch) {
    reinterpret_cast<std::uint8_t*>(options.get())[kSwitchOffset] = 1;
  }
  // libheif 1.15 has no way to stop a decode it has begun: the flag is read before and after it.
  if (cancel_requested(input.cancel)) return std::unexpected(DecodeError::cancelled());
  heif_image* raw_image = nullptr;
  if (auto e = check_heif_error(heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                                                  heif_chroma_interleaved_RGBA, options.get()))) {
    if (raw_image) heif_image_release(raw_image);
    return std::unexpected(std::move(*e));
  }
  std::unique_ptr<heif_image, ImageRelease> image(raw_image);
  if (cancel_requested(input.cancel)) return std::unexpected(DecodeError::cancelled());
  if (!image) return std::unexpected(DecodeError::corrupt("null decoded image"));

  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (width < 1 || height < 1) {
    return std::unexpected(
        DecodeError::corrupt(fmt::format("bad decoded dimensions {}x{}", width, height)));
  }
  if (auto refusal = refuse_size(width, height)) return std::unexpected(std::move(*refusal));
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!plane) return std::unexpected(DecodeError::corrupt("null pixel plane"));
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  if (stride < 0 || static_cast<std::size_t>(stride) < row) {
    return std::unexpected(DecodeError::corrupt(fmt::format("stride {} < row {}", stride, row)));
  }
  PixelBuffer pixels(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(&pixels[y * row], plane + static_cast<std::size_t>(y) * stride, row);
  }
  // A grey profile is applied to the pixels here; an RGB one is the renderer's to apply.
  if (const auto profile = raw_colour_profile(handle.get())) {
    convert_grey_to_srgb({pixels.data(), pixels.size()}, *profile);
  }
  image.reset();
  options.reset();
  handle.reset();
  context.reset();

  const std::string_view label = sniff_heif_brand(input.bytes) == "AVIF" ? "AVIF" : "HEIC";
  // libheif has applied the file's rotation, mirroring and cropping already.
  auto decoded = build_decoded_image(
      std::move(pixels), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
      ImageBuild{.orientation = 1,
                 .format_label = label,
                 .max_size = input.max_size,
                 .is_preview = false,
                 .alpha = has_alpha ? AlphaHint::Unknown : AlphaHint::Opaque,
                 .stored_full_size = std::nullopt,
                 .cancel = input.cancel});
  if (decoded) {
    decoded->colour = heif_colour_from_boxes(input.bytes).value_or(ColourTransform::identity());
  }
  return decoded;
}

}  // namespace rk::decode
