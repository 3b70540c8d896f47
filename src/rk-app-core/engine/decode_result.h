#pragma once
// One message of the decode pool's results channel: a finished job's image (or its error), its
// identity and the two generation values it was queued under, and its share of the byte budget.
//
// Travels by value from a worker to the main thread; dropping it releases its permit.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "rk-app-core/engine/budget_permit.h"
#include "rk-app-core/engine/decode_request.h"
#include "rk-app-core/engine/poster_payload.h"
#include "rk-decode/decoded_image.h"

namespace rk::app {

// The `image` of every Poster result; its content is in `poster`.
inline constexpr std::string_view kPosterPayloadText = "poster-selection payload";

struct DecodeResult {
  std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> image;
  // Poster results only: the selection or its failure text.
  std::optional<std::expected<PosterPayload, std::string>> poster;
  std::uint64_t item = 0;
  std::uint64_t epoch = 0;  // of the hand-over that queued the job
  std::uint64_t content_gen = 0;
  DecodeKind kind = DecodeKind::Image;
  FitMode rep = FitMode::Fit;
  // The epoch of the latest hand-over that still wanted a Poster job; `epoch` otherwise.
  std::uint64_t wanted_epoch = 0;
  BudgetPermit permit;
  DecodeTarget target;
  bool job_preview = false;  // the request's flag; the image's own is_preview says what it is
  // When the worker finished the job; none for a result made on the main thread.
  std::optional<std::chrono::steady_clock::time_point> finished;

  // Consumes the result: the image (none for an error), with the bytes back in the budget at
  // once while the image lives on with the caller.
  std::optional<rk::decode::DecodedImage> take_image() &&;

  // One picture of a poster selection handed on as an ordinary Image result, carrying up to
  // `bytes` of the source's permit (taken off it).
  static DecodeResult with_permit_share(DecodeResult& source, std::uint64_t item,
                                        std::uint64_t epoch, FitMode rep,
                                        rk::decode::DecodedImage image, std::uint64_t bytes);

  // Kept when its content_gen is the current one and it is not a screen-sized main-view image
  // of an older epoch; every other result is stale and dropped unread.
  bool is_current(std::uint64_t current_epoch, std::uint64_t current_content_gen) const {
    if (content_gen != current_content_gen) return false;
    return kind != DecodeKind::Image || rep != FitMode::Fit || epoch == current_epoch;
  }
};

}  // namespace rk::app
