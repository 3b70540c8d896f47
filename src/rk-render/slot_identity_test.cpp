/*
 * Checks the exact text of both conversions, and that identities differ when a single field does.
 */
#include "rk-render/slot_identity.h"

#include <gtest/gtest.h>

namespace rk::render {
namespace {

TEST(SlotIdentity, TextFormsAndEquality) {
  EXPECT_EQ(to_string({12, 3, FitMode::Fit}),
            "SlotIdentity { item: 12, content_gen: 3, rep: Fit }");
  // The largest 64-bit generation must print in full and unsigned.
  EXPECT_EQ(to_string({0, 18446744073709551615ull, FitMode::Original}),
            "SlotIdentity { item: 0, content_gen: 18446744073709551615, rep: Original }");
  // Each pair differs in one field only, so content_gen and rep are each shown to count.
  EXPECT_NE((SlotIdentity{1, 2, FitMode::Fit}), (SlotIdentity{1, 3, FitMode::Fit}));
  EXPECT_NE((SlotIdentity{1, 2, FitMode::Fit}), (SlotIdentity{1, 2, FitMode::Original}));
  EXPECT_STREQ(slot_rep_name(SlotRep::RingSlot), "RingSlot");
  EXPECT_STREQ(slot_rep_name(SlotRep::Single), "Single");
}

}  // namespace
}  // namespace rk::render
