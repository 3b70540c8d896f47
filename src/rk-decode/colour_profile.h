#pragma once
// The reduction of a parsed ICC profile (Little CMS) to a ColourTransform. Any thread; the
// profile handle belongs to the caller.

#include <lcms2.h>

#include "rk-decode/colour_transform.h"

namespace rk::decode {

// Non-RGB profiles, singular colorant matrices and profiles without a tone curve give the
// identity; a tone curve longer than the parser limit as well.
ColourTransform colour_transform_from_profile(cmsHPROFILE profile);

}  // namespace rk::decode
