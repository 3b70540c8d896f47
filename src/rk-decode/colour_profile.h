#pragma once
// Internal to rk-decode: embedded ICC profiles parsed by Little CMS, and the reduction of a parsed
// profile to a ColourTransform. Any thread; a profile handle belongs to its owner.

#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <span>

#include "rk-decode/colour_transform.h"

namespace rk::decode {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

// The profile's bytes parsed under the parser limits (colour_description.h); empty when they do
// not parse within them.
ProfileHandle open_icc_profile(std::span<const std::uint8_t> bytes);

// Non-RGB profiles, singular colorant matrices and profiles without a tone curve give the
// identity; a tone curve longer than the parser limit as well.
ColourTransform colour_transform_from_profile(cmsHPROFILE profile);

}  // namespace rk::decode
