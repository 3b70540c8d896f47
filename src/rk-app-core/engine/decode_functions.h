#pragma once
// The two work functions the decode pool runs on its workers, with no lock held. Each reads the
// cancel flag and stops early once it is up; the pool drops what a cancelled job answers.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "rk-app-core/engine/decode_request.h"
#include "rk-app-core/engine/poster_payload.h"
#include "rk-decode/decoded_image.h"
#include "rk-source/item_source.h"

namespace rk::app {

using DecodeFn = std::function<std::expected<rk::decode::DecodedImage, rk::decode::DecodeError>(
    const rk::source::ItemSource& source, std::uint64_t item, const DecodeTarget& target,
    bool preview, DecodeKind kind, const std::atomic<bool>& cancel)>;

// `needed` is false for a speculative selection; the hint is an earlier selection's choice.
using PosterFn = std::function<std::expected<PosterPayload, std::string>(
    const rk::source::ItemSource& source, std::uint64_t item, const DecodeTarget& target,
    bool needed, const std::optional<PosterHint>& hint, const std::atomic<bool>& cancel)>;

}  // namespace rk::app
