#pragma once
// Which archive members a listing keeps, by their normalised names. The listings keep image and
// video members (is_media_entry_name) unless told otherwise; tests and tools ask for all.

#include <functional>
#include <string_view>

#include "rk-archive/source_terms.h"

namespace rk::archive {

using MemberFilter = std::function<bool(std::string_view normalised_name)>;

}  // namespace rk::archive
