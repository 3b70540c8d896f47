#include "rk-decode/decode_entry.h"

#include <algorithm>
#include <cstring>

#include "rk-decode/animation_still.h"
#include "rk-decode/common_decoder.h"
#include "rk-decode/decoder_registry.h"
#include "rk-decode/heif_brand.h"
#include "rk-decode/heif_decoder.h"
#include "rk-decode/image_format.h"
#include "rk-decode/raw_decoder.h"
#include "rk-decode/svg_decoder.h"
#include "rk-decode/system_imaging_decoder.h"

namespace rk::decode {
namespace {

using Result = std::expected<DecodedImage, DecodeError>;

// The formats decode_image routes by the name's extension, whatever the bytes.
bool routed_by_name(const std::optional<std::string>& ext) {
  return ext && (is_raw_extension(*ext) || *ext == "svg" || *ext == "svgz" || *ext == "tga");
}

bool takes_heif_route(const DecodeInput& input) {
  if (!heic_backend_is_libheif()) return false;
  const auto brand = sniff_heif_brand(input.bytes);
  if (!brand) return false;
  if (*brand != "HEIC" && !(*brand == "AVIF" && heif_av1_available())) return false;
  if (first_nclx_is_pq_or_hlg(input.bytes)) return false;
  if (input.allow_preview && has_thumbnail_reference(input.bytes)) return false;
  return true;
}

// A failure under a raised cancel flag is the cancellation, however the decoder stopped (its
// library's error for an aborted read, a throw): nothing in it speaks of the file. A success
// stands: the caller, who raised the flag, drops it.
Result cancelled_or(Result result, const DecodeInput& input) {
  if (!result && cancel_requested(input.cancel)) return std::unexpected(DecodeError::cancelled());
  return result;
}

}  // namespace

std::string panic_message(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const char* text) {
    return text;
  } catch (const std::string& text) {
    return text;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown panic";
}

std::optional<std::string> name_extension(std::string_view name) {
  const auto slash = name.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last == "..") return std::nullopt;
  const auto dot = last.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(last.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

namespace {

// The HEIF route, or the registry and its fallbacks.
Result decode_still(const DecodeInput& input) {
  if (takes_heif_route(input)) return decode_heif(input);

  const ImageDecoder* chosen = nullptr;
  for (const auto& member : decoder_registry()) {
    if (member.sniff(input.bytes)) {
      chosen = &member;
      break;
    }
  }
  if (!chosen) return std::unexpected(DecodeError::unsupported());
  Result first = chosen->decode(input);
  // A cancelled decode is over: a fallback would only decode the file again. A size refused for
  // the limits stays refused: the system-imaging decoder would decode it regardless, for minutes
  // and gigabytes.
  if (first || cancel_requested(input.cancel) || first.error().is_beyond_limits()) {
    return cancelled_or(std::move(first), input);
  }

  // Fallbacks: the system-imaging decoder, then the common decoder of the guessed format. Their
  // own errors are never shown; a success carries the first error's text.
  const std::string note = first.error().text();
  Result fallback = decode_system_imaging(input);
  if (!fallback) {
    const auto guessed = guess_image_format(input.bytes);
    if (!guessed || cancel_requested(input.cancel)) return cancelled_or(std::move(first), input);
    fallback = decode_common(input.bytes, *guessed, input.max_size, input.cancel);
    if (!fallback) return cancelled_or(std::move(first), input);
  }
  if (const auto guessed = guess_image_format(input.bytes)) {
    if (const auto label = relabel_format(*guessed)) fallback->format_label = *label;
  }
  fallback->fallback_note = note;
  return fallback;
}

}  // namespace

Result decode_sniffed(const DecodeInput& input) {
  if (cancel_requested(input.cancel)) return std::unexpected(DecodeError::cancelled());
  Result still = decode_still(input);
  if (still || cancel_requested(input.cancel) || still.error().is_beyond_limits()) {
    return cancelled_or(std::move(still), input);
  }
  // An animation no still decoder reads (libheif refuses AVIF image sequences) shows its first
  // frame, as playback will; the still decoder's refusal stays as the note.
  if (auto first = first_frame_still(input)) {
    first->fallback_note = still.error().text();
    return std::move(*first);
  }
  return cancelled_or(std::move(still), input);
}

bool may_decode(std::string_view name, std::span<const std::uint8_t> head) {
  if (routed_by_name(name_extension(name))) return true;
  // An ftyp box that runs past the head may name its image brand beyond it.
  if (head.size() >= 8 && std::memcmp(&head[4], "ftyp", 4) == 0) {
    const std::uint32_t box = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                              (std::uint32_t{head[2]} << 8) | head[3];
    if (box > head.size()) return true;
  }
  const auto registry = decoder_registry();
  return std::any_of(registry.begin(), registry.end(),
                     [&](const ImageDecoder& member) { return member.sniff(head); });
}

Result decode_bytes(std::span<const std::uint8_t> bytes, std::optional<ImageSize> max_size,
                    bool allow_preview, const std::atomic<bool>* cancel) {
  const DecodeInput input{bytes, max_size, allow_preview, cancel};
  return cancelled_or(guard_decode([&] { return decode_sniffed(input); }), input);
}

Result decode_image(std::string_view name, std::span<const std::uint8_t> bytes,
                    std::optional<ImageSize> max_size, bool allow_preview,
                    const std::atomic<bool>* cancel) {
  const DecodeInput input{bytes, max_size, allow_preview, cancel};
  Result result = guard_decode([&]() -> Result {
    if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
    const auto ext = name_extension(name);
    if (routed_by_name(ext)) {
      if (is_raw_extension(*ext)) return decode_raw(input);
      if (*ext == "tga") return decode_common(bytes, ImageFormat::Tga, max_size, cancel);
      return decode_svg(input);
    }
    return decode_sniffed(input);
  });
  return cancelled_or(std::move(result), input);
}

}  // namespace rk::decode
