/*
 * Writes slot identities and picture kinds as readable text; the doubled braces in the format
 * string print as single ones.
 */
#include "rk-render/slot_identity.h"

#include <fmt/format.h>

namespace rk::render {

std::string to_string(const SlotIdentity& identity) {
  return fmt::format("SlotIdentity {{ item: {}, content_gen: {}, rep: {} }}", identity.item,
                     identity.content_gen, fit_mode_name(identity.rep));
}

const char* slot_rep_name(SlotRep rep) {
  switch (rep) {
    case SlotRep::Blank:
      return "Blank";
    case SlotRep::RingSlot:
      return "RingSlot";
    case SlotRep::Held:
      return "Held";
    case SlotRep::Single:
      return "Single";
  }
  // Reached when rep holds none of the listed enumerators.
  return "?";
}

}  // namespace rk::render
