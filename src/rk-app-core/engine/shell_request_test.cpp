/*
 * Checks request codes against literal numbers, so a reordered type list fails here, and checks
 * that overlay refreshes collapse while equal titles pile up.
 */
#include "rk-app-core/engine/shell_request.h"

#include <gtest/gtest.h>

namespace rk::app {
namespace {

// The cast lets the unsigned index be compared with plain int literals.
int shell_request_code(const ShellRequest& request) { return static_cast<int>(request.index()); }

TEST(ShellRequest, CodesFollowTheDeclarationOrder) {
  EXPECT_EQ(shell_request_code(shell::RequestRedraw{}), 0);
  EXPECT_EQ(shell_request_code(shell::SetTitle{"a (1/2)"}), 2);
  EXPECT_EQ(shell_request_code(shell::OpenArchive{}), 9);
  EXPECT_EQ(shell_request_code(shell::OpenDialog{DialogKind::Settings}), 11);
  EXPECT_EQ(shell_request_code(shell::SetMenuState{}), 17);
  EXPECT_EQ(shell_request_code(shell::CopyToClipboard{shell::TextCopy{"x", std::nullopt}}), 20);
  EXPECT_EQ(shell_request_code(shell::ShowContextMenu{}), 22);
  EXPECT_EQ(shell_request_code(shell::StartVideoAudio{}), 27);
  // Each reserved number is a distinct type that holds its place, keeping the later codes fixed.
  EXPECT_EQ(shell_request_code(shell::AltPlaybackReserved<34>{}), 34);
  EXPECT_EQ(shell_request_code(shell::AltPlaybackSeek{}), 40);
  EXPECT_EQ(shell_request_code(shell::AltPlaybackReserved<45>{}), 45);
  EXPECT_EQ(shell_request_code(shell::RunShellAction{Action::ToggleToolbar}), 46);
}

TEST(ShellRequest, RefreshOverlayIsQueuedOnceWhileOthersRepeat) {
  ShellRequestQueue queue;
  queue_refresh_overlay(queue);
  queue.emplace_back(shell::SetTitle{"a"});
  queue_refresh_overlay(queue);
  queue.emplace_back(shell::SetTitle{"a"});
  // Four requests leave three entries: the second refresh found the first one still waiting, ahead
  // of the title.
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(shell_request_code(queue[0]), 18);
  EXPECT_EQ(shell_request_code(queue[1]), 2);
  EXPECT_EQ(shell_request_code(queue[2]), 2);
  queue.erase(queue.begin());  // the shell drained it
  // Only the two titles remain, so this refresh is appended behind them.
  queue_refresh_overlay(queue);
  EXPECT_EQ(shell_request_code(queue.back()), 18);
}

}  // namespace
}  // namespace rk::app
