/*
 * Two ways a result's budget bytes leave it: given back when the image is taken out, or partly
 * moved onto a new Image result.
 */
#include "rk-app-core/engine/decode_result.h"

#include <utility>

namespace rk::app {

std::optional<rk::decode::DecodedImage> DecodeResult::take_image() && {
  std::optional<rk::decode::DecodedImage> taken;
  // An error leaves `taken` empty; the permit is still released.
  if (image) taken = std::move(*image);
  poster.reset();
  permit.release();
  return taken;
}

DecodeResult DecodeResult::with_permit_share(DecodeResult& source, std::uint64_t item,
                                             std::uint64_t epoch, FitMode rep,
                                             rk::decode::DecodedImage image, std::uint64_t bytes) {
  DecodeResult share;
  share.image = std::move(image);
  share.item = item;
  share.epoch = epoch;
  share.wanted_epoch = epoch;
  // Inherited, so a content change makes the share stale along with its source.
  share.content_gen = source.content_gen;
  share.kind = DecodeKind::Image;
  share.rep = rep;
  share.target = DecodeTarget::full();
  share.job_preview = false;
  share.permit = source.permit.split(bytes);
  return share;
}

}  // namespace rk::app
