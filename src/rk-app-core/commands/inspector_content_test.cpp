// The decode-failure message of the displayed item: only its own, and only while it is failed.
#include "rk-app-core/commands/inspector_content.h"

#include <gtest/gtest.h>

#include "rk-app-core/commands/commands_test_support.h"

namespace rk::app {
namespace {

TEST(InspectorContent, TheDecodeErrorIsTheDisplayedItemsOwn) {
  testing::CommandRig rig(3);
  AppCore& core = rig.core;
  core.failed_items = {1, 2};
  core.failure_texts = {{1, "corrupt image: bad Huffman code"}, {0, "not failed any more"}};
  EXPECT_EQ(displayed_decode_error(core), "") << "nothing displayed";
  core.displayed = 0;
  EXPECT_EQ(displayed_decode_error(core), "") << "a message of an item no longer failed";
  core.displayed = 1;
  EXPECT_EQ(displayed_decode_error(core), "corrupt image: bad Huffman code");
  core.displayed = 2;
  EXPECT_EQ(displayed_decode_error(core), "") << "failed without a message";
}

}  // namespace
}  // namespace rk::app
