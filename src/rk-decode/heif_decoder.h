#pragma once
// HEIC and AVIF stills through libheif, and the process-wide facts the decode entry's HEIF
// route asks for. Callable from any thread; libheif is initialised once before any other call.

#include <expected>
#include <optional>

#include "rk-decode/decoded_image.h"

struct heif_error;

namespace rk::decode {

// False exactly when RK_HEIC_BACKEND is "wic" in any letter case (read once per process).
bool heic_backend_is_libheif();

// libheif has a decoder for AV1 (computed once, after libheif's initialisation).
bool heif_av1_available();

// The primary image of a HEIC / AVIF file, 8-bit RGBA, with libheif's rotation, mirroring and
// cropping applied, labelled "AVIF" or "HEIC". The bytes are read in place. Every failure is
// final (the decode entry tries no other decoder after it).
std::expected<DecodedImage, DecodeError> decode_heif(const DecodeInput& input);

// None for libheif's success; otherwise Corrupt("{message} (code {} subcode {})").
std::optional<DecodeError> check_heif_error(const heif_error& error);

}  // namespace rk::decode
