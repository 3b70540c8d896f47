#pragma once
// The system-imaging decoder (rk-platform's SystemImage: libvips on Linux): the registry member
// for HEIF-family files that libheif does not take, and the first fallback after any registry
// decoder fails. Three branches: high dynamic range (a PQ or HLG colour box: linear half floats),
// the embedded thumbnail (when a preview will do) and the ordinary 8-bit decode. Callable from
// any thread, several calls at once; every call opens its own codec objects.

#include <expected>

#include "rk-decode/colour_transform.h"
#include "rk-decode/decoded_image.h"
#include "rk-platform/system_imaging.h"

namespace rk::decode {

// Labelled by the HEIF brand sniff ("HEIF" when it gives none; the decode entry relabels the
// common formats that reach it as a fallback). Never applies an EXIF orientation.
std::expected<DecodedImage, DecodeError> decode_system_imaging(const DecodeInput& input);

// The colour description the codec reports for an image: its ICC profile, or an EXIF colour
// space of Adobe RGB; otherwise the identity.
ColourTransform system_imaging_colour_contexts(const platform::SystemImage& image);

}  // namespace rk::decode
