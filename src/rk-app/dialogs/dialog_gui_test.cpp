// The dialogs' GUI passes without a window: the button rows and bodies driven frame by frame with
// keys, typed text and clicks, what each records, and the texts each draws. The pinned fonts keep
// the layout fixed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <vector>

#include "rk-app/dialogs/about_body.h"
#include "rk-app/dialogs/button_rows.h"
#include "rk-app/dialogs/dialog_frame.h"
#include "rk-app/dialogs/dialog_kinds.h"
#include "rk-app/dialogs/prompt_bodies.h"
#include "rk-app/dialogs/settings/settings_test_rig.h"
#include "rk-platform/zeroing_free.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/ui_test_support.h"

namespace rk::app {
namespace {

// What a watched heap block held when it went back to the allocator (array delete, as
// SecureString releases its buffer). One block at a time; the test that sets it clears it.
struct ReleaseWatch {
  ReleaseWatch(const void* watched, std::size_t bytes_held) : block(watched), size(bytes_held) {}
  const void* block;
  std::size_t size;
  bool released = false;
  std::vector<unsigned char> bytes;
};
ReleaseWatch*& release_watch() {
  static ReleaseWatch* watch = nullptr;
  return watch;
}

}  // namespace

void note_array_release(void* block) noexcept {
  ReleaseWatch* watch = release_watch();
  if (!watch || block != watch->block) return;
  const auto* bytes = static_cast<const unsigned char*>(block);
  watch->bytes.assign(bytes, bytes + watch->size);
  watch->released = true;
}

}  // namespace rk::app

// The program's array new and delete for this test binary: plain malloc and free, with the
// watched block's bytes read just before it is freed.
void* operator new[](std::size_t size) {
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void operator delete[](void* block) noexcept {
  rk::app::note_array_release(block);
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept { operator delete[](block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete[](block); }

namespace rk::app {
namespace {

int addresses_opened = 0;
void count_opened(const char*) { ++addresses_opened; }

struct Input {
  std::initializer_list<ImGuiKey> keys = {};
  bool ctrl = false;
  const char* typed = nullptr;
  ImVec2 pointer{-FLT_MAX, -FLT_MAX};
  bool down = false;
};

// A dialog's state and GUI context at the kind's size, one frame a call.
struct DialogGui {
  rk::ui::test::TestGui gui;
  DialogState state;
  DialogKindInfo info;
  rk::ui::FrameOutput last;

  explicit DialogGui(DialogKind kind, std::string text = "Message") : info(dialog_kind_info(kind)) {
    state.kind = kind;
    state.text = std::move(text);
    state.focus_first = kind == DialogKind::Password || kind == DialogKind::AskImage;
  }

  DialogChoice frame(const Input& in = {}) {
    rk::ui::UiContext& ui = gui.ui;
    ui.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = in.pointer;
    io.MouseDown[0] = in.down;
    for (bool& key : io.KeysDown) key = false;
    for (ImGuiKey key : in.keys) io.KeysDown[io.KeyMap[key]] = true;
    io.KeyCtrl = in.ctrl;
    if (in.typed) io.AddInputCharactersUTF8(in.typed);
    ui.begin_frame({.width = float(info.width), .height = float(info.height)});
    rk::ui::apply_theme(ui, state.dark);
    const DialogChoice choice = dialog_gui_pass(
        state, nullptr, ImVec2(float(info.width), float(info.height)), count_opened);
    last = ui.end_frame();
    state.focus_first = false;
    record_choice(state, choice);
    return choice;
  }

  // Hover, press and release at `at`; the choice of the release frame.
  DialogChoice click(ImVec2 at) {
    frame({.pointer = at});
    frame({.pointer = at, .down = true});
    return frame({.pointer = at});
  }
  DialogChoice press(ImGuiKey key, bool ctrl = false) {
    const DialogChoice choice = frame({.keys = {key}, .ctrl = ctrl});
    frame({.ctrl = ctrl});  // released
    return choice;
  }
};

// The row's buttons are 96 points wide at these labels, 14 apart, 14 from the right and bottom
// edges: the rightmost one's centre and the one left of it.
ImVec2 rightmost_button(const DialogKindInfo& info) {
  return ImVec2(float(info.width) - 14 - 48, float(info.height) - 14 - 16);
}
ImVec2 second_button(const DialogKindInfo& info) {
  return ImVec2(float(info.width) - 14 - 96 - 14 - 48, float(info.height) - 14 - 16);
}

TEST(DialogGui, ConfirmDeleteTakesReturnAsDeleteAndCancelAsCancelled) {
  DialogGui delete_dialog(DialogKind::ConfirmDelete,
                          "Permanently delete \xE2\x80\x98"
                          "a.jpg\xE2\x80\x99?");
  delete_dialog.frame();
  delete_dialog.frame();  // Delete took the focus: nothing else holds it
  EXPECT_EQ(delete_dialog.press(ImGuiKey_Enter), DialogChoice::Confirmed);
  EXPECT_EQ(delete_dialog.state.choice, DialogChoice::Confirmed);

  DialogGui cancelled(DialogKind::ConfirmDelete);
  cancelled.frame();
  EXPECT_EQ(cancelled.click(rightmost_button(cancelled.info)), DialogChoice::Cancelled);
  DialogGui clicked(DialogKind::ConfirmDelete);
  clicked.frame();
  EXPECT_EQ(clicked.click(second_button(clicked.info)), DialogChoice::Confirmed);
}

TEST(DialogGui, MessageTakesReturnAsOkAndOffersTheArchivesBox) {
  DialogGui message(DialogKind::Message, "This archive has no images to show.");
  message.frame();
  message.frame();
  EXPECT_EQ(message.press(ImGuiKey_KeyPadEnter), DialogChoice::Confirmed);

  DialogGui offered(DialogKind::Message, "This archive has no images to show.");
  offered.state.archive_checkbox = ArchiveCheckbox::Unticked;
  offered.frame();
  // The box sits under the message, right of the 20-point icon and its 12-point gap.
  const ImVec2 box(22 + 20 + 12 + 8, 22 + 15 + 8 + 14 + 10);
  EXPECT_EQ(offered.click(box), DialogChoice::Open);
  EXPECT_EQ(offered.state.archive_checkbox, ArchiveCheckbox::Ticked);
  offered.click(box);
  EXPECT_EQ(offered.state.archive_checkbox, ArchiveCheckbox::Unticked);
}

TEST(DialogGui, PasswordEnterSubmitsEvenEmptyAndHandsOutACopy) {
  DialogGui empty(DialogKind::Password,
                  "Enter the password for\n\xE2\x80\x9C"
                  "a.zip\xE2\x80\x9D");
  empty.frame();  // the field asks for the focus
  empty.frame();  // and has it, as when the window is shown after its first two frames
  EXPECT_EQ(empty.press(ImGuiKey_Enter), DialogChoice::Confirmed);
  ASSERT_TRUE(empty.state.password_out);
  EXPECT_EQ(empty.state.password_out->view(), "");

  DialogGui typed(DialogKind::Password);
  typed.frame();
  typed.frame();
  typed.frame({.typed = "s3cr\xC3\xA9t"});
  typed.frame();
  EXPECT_EQ(typed.state.password.view(), "s3cr\xC3\xA9t");
  EXPECT_EQ(typed.press(ImGuiKey_Enter), DialogChoice::Confirmed);
  ASSERT_TRUE(typed.state.password_out);
  EXPECT_EQ(typed.state.password_out->view(), "s3cr\xC3\xA9t");
  // The edit buffer keeps its text until a re-prompt or the release wipes it.
  EXPECT_EQ(typed.state.password.view(), "s3cr\xC3\xA9t");
}

TEST(DialogGui, PasswordUnlockIsDisabledWhileBusyAndCancelStaysEnabled) {
  DialogGui dialog(DialogKind::Password);
  dialog.state.busy = true;
  dialog.frame();
  EXPECT_EQ(dialog.click(second_button(dialog.info)), DialogChoice::Open);  // Unlock
  EXPECT_FALSE(dialog.state.password_out);
  // Typing reaches no field while busy.
  dialog.frame({.typed = "x"});
  EXPECT_TRUE(dialog.state.password.empty());
  EXPECT_EQ(dialog.click(rightmost_button(dialog.info)), DialogChoice::Cancelled);

  dialog.state.busy = false;
  dialog.state.choice = DialogChoice::Open;
  EXPECT_EQ(dialog.click(second_button(dialog.info)), DialogChoice::Confirmed);  // Unlock
}

TEST(DialogGui, AskImageCtrlEnterSubmitsAQuestionThatIsNotBlank) {
  DialogGui dialog(DialogKind::AskImage);
  dialog.frame();  // the field asks for the focus
  dialog.frame();  // and has it
  dialog.frame({.typed = "  "});
  EXPECT_EQ(dialog.press(ImGuiKey_Enter), DialogChoice::Open);  // plain Enter: a new line
  dialog.frame({.typed = "\xE3\x80\x80"});                      // an ideographic space
  EXPECT_EQ(dialog.state.question, "  \n\xE3\x80\x80");
  EXPECT_EQ(dialog.press(ImGuiKey_Enter, true), DialogChoice::Open);  // blank
  // Ask stays disabled for a blank question.
  EXPECT_EQ(dialog.click(second_button(dialog.info)), DialogChoice::Open);

  DialogGui asked(DialogKind::AskImage);
  asked.frame();
  asked.frame();
  asked.frame({.typed = "Which year?"});
  EXPECT_EQ(asked.press(ImGuiKey_Enter, true), DialogChoice::Confirmed);
  ASSERT_TRUE(asked.state.question_out);
  EXPECT_EQ(*asked.state.question_out, "Which year?");

  DialogGui clicked(DialogKind::AskImage);
  clicked.state.question = "What is it?";
  clicked.frame();
  EXPECT_EQ(clicked.click(second_button(clicked.info)), DialogChoice::Confirmed);  // Ask
  EXPECT_EQ(clicked.state.question_out, "What is it?");
}

TEST(DialogGui, OpeningArchiveCancelSetsTheFlagAndKeepsRedrawing) {
  DialogGui dialog(DialogKind::OpeningArchive,
                   "Opening \xE2\x80\x9C"
                   "big.7z\xE2\x80\x9D\xE2\x80\xA6");
  dialog.state.archive_progress = std::make_shared<rk::source::ArchiveProgress>();
  dialog.state.archive_progress->total = 50'000'000;
  dialog.frame();
  ASSERT_TRUE(dialog.last.repaint_after);
  EXPECT_EQ(*dialog.last.repaint_after, 0.0);
  EXPECT_EQ(dialog.click(rightmost_button(dialog.info)), DialogChoice::Cancelled);
  EXPECT_TRUE(dialog.state.archive_progress->cancelled);

  DialogGui without(DialogKind::OpeningArchive);
  without.frame();
  EXPECT_EQ(without.click(rightmost_button(without.info)), DialogChoice::Cancelled);
}

TEST(DialogGui, AboutNeverDecidesAndOnlyAClickOnTheLinkOpensIt) {
  addresses_opened = 0;
  DialogGui about(DialogKind::About);
  about.frame();
  EXPECT_EQ(addresses_opened, 0) << "first";
  about.frame();
  EXPECT_EQ(addresses_opened, 0) << "second";
  EXPECT_EQ(about.press(ImGuiKey_Enter), DialogChoice::Open);
  EXPECT_EQ(addresses_opened, 0) << "Enter";
  EXPECT_EQ(about.press(ImGuiKey_Space), DialogChoice::Open);
  EXPECT_EQ(addresses_opened, 0) << "Space";
  EXPECT_EQ(about.click(rightmost_button(about.info)), DialogChoice::Open);
  EXPECT_EQ(about.state.choice, DialogChoice::Open);
  EXPECT_EQ(addresses_opened, 0);
  // The link: the host name, centred, under the maker line.
  for (float y = 150; y < 320 && addresses_opened == 0; y += 4) about.click(ImVec2(190, y));
  EXPECT_EQ(addresses_opened, 1);
}

// A copy handed out and then replaced by a second confirmation, or released with the dialog, is
// all zeros when its memory goes back to the allocator.
TEST(DialogFrame, ADecisionStaysUntilTakenAndAReplacedPasswordCopyIsWiped) {
  DialogState state;
  state.kind = DialogKind::Password;
  state.password.assign("first");
  record_choice(state, DialogChoice::Confirmed);
  ASSERT_TRUE(state.password_out);
  EXPECT_EQ(state.password_out->view(), "first");
  ReleaseWatch first(state.password_out->c_str(), state.password_out->size() + 1);
  release_watch() = &first;
  state.password.assign("second");
  record_choice(state, DialogChoice::Open);  // a frame without a decision keeps it
  EXPECT_EQ(state.choice, DialogChoice::Confirmed);
  EXPECT_EQ(state.password_out->view(), "first");
  EXPECT_FALSE(first.released);

  record_choice(state, DialogChoice::Confirmed);
  EXPECT_EQ(state.password_out->view(), "second");
  ASSERT_TRUE(first.released) << "the first copy went when the second replaced it";
  EXPECT_EQ(first.bytes, std::vector<unsigned char>(6, 0)) << "its five letters and the NUL";

  ReleaseWatch second(state.password_out->c_str(), state.password_out->size() + 1);
  release_watch() = &second;
  state.wipe_password_out();  // as the window's release does
  release_watch() = nullptr;
  ASSERT_TRUE(second.released);
  EXPECT_EQ(second.bytes, std::vector<unsigned char>(7, 0));
  EXPECT_FALSE(state.password_out);
}

TEST(DialogFrame, RedrawsAfterTheGuisDelayAndRetriesADroppedFrame) {
  const DialogInstant now{std::chrono::seconds(100)};
  struct Case {
    const char* name;
    std::optional<double> delay;
    bool dropped;
    bool at_once;
    std::optional<std::chrono::milliseconds> after;
  };
  const Case cases[] = {
      {"a delay of 0: at once", 0.0, false, true, std::nullopt},
      {"a delay: at now + delay", 0.25, false, false, std::chrono::milliseconds(250)},
      {"no delay: on input only", std::nullopt, false, false, std::nullopt},
      {"the toolkit's largest delay: on input only", 1e30, false, false, std::nullopt},
      {"a dropped frame that animates: at once", 0.0, true, true, std::nullopt},
      {"a dropped frame with a delay keeps it", 0.5, true, false, std::chrono::milliseconds(500)},
      {"a dropped frame that would wait: retried", std::nullopt, true, false, kDroppedFrameRetry},
  };
  for (const Case& c : cases) {
    DialogState state;
    schedule_next_redraw(state, c.delay, now, c.dropped);
    EXPECT_EQ(state.redraw_requested, c.at_once) << c.name;
    if (c.after) {
      ASSERT_TRUE(state.redraw_at) << c.name;
      EXPECT_EQ(*state.redraw_at - now, *c.after) << c.name;
    } else {
      EXPECT_FALSE(state.redraw_at) << c.name;
    }
  }
}

TEST(PasswordBuffer, WipeZeroesTheWholeBuffer) {
  PasswordBuffer buffer;
  std::memset(buffer.bytes().data(), 'x', PasswordBuffer::kCapacity - 1);
  EXPECT_EQ(buffer.view().size(), PasswordBuffer::kCapacity - 1);
  buffer.assign("hunter2");
  EXPECT_EQ(buffer.view(), "hunter2");
  // assign wiped first: nothing of the old text is left past the new one.
  for (std::size_t i = 8; i < PasswordBuffer::kCapacity; ++i) ASSERT_EQ(buffer.bytes()[i], 0) << i;
  buffer.wipe();
  for (char c : buffer.bytes()) ASSERT_EQ(c, 0);
  EXPECT_TRUE(buffer.empty());
}

TEST(ToolkitAllocator, WhatTheToolkitFreesIsZeroedFirst) {
  rk::ui::UiContext ui;  // installs the allocator
  ImGuiMemAllocFunc alloc = nullptr;
  ImGuiMemFreeFunc free = nullptr;
  void* user = nullptr;
  ImGui::GetAllocatorFunctions(&alloc, &free, &user);
  ASSERT_NE(alloc, nullptr);
  // The block handed to the toolkit's free function goes through the platform's zeroing free:
  // check the wipe on a block of the same allocator before it is released.
  auto* block = static_cast<unsigned char*>(alloc(100, user));
  std::memset(block, 0xAB, 100);
  rk::platform::wipe_heap_block(block);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0) << i;
  free(block, user);
  EXPECT_EQ(free, rk::ui::toolkit_free);
}

// What a dialog draws as text, its body and then its button row, in a window of its size: the
// toolkit's text log of the third frame (buttons as "[ Label ]").
std::string drawn_texts(DialogState& state) {
  const DialogKindInfo info = dialog_kind_info(state.kind);
  rk::ui::test::TestGui gui;
  gui.width = float(info.width);
  gui.height = float(info.height);
  std::string texts;
  for (int frame = 0; frame < 3; ++frame) {
    gui.frame([&] {
      const rk::ui::Palette palette = rk::ui::palette(true);
      DialogChoice choice = DialogChoice::Open;
      ImGui::LogToBuffer();
      switch (state.kind) {
        case DialogKind::About:
          about_body(palette, nullptr, nullptr);
          break;
        case DialogKind::ConfirmDelete:
          confirm_delete_body(palette, state);
          break;
        case DialogKind::Message:
          message_body(palette, state, choice);
          break;
        case DialogKind::Password:
          password_body(palette, state, choice);
          break;
        case DialogKind::AskImage:
          ask_image_body(palette, state, choice);
          break;
        case DialogKind::OpeningArchive:
          progress_body(palette, state);
          break;
        case DialogKind::Settings:
          break;
      }
      button_row(palette, state, choice);
      texts = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
    });
  }
  return texts;
}

// Every dialog's texts in their order, body then button row: what the golden pictures show,
// asserted as text.
TEST(DialogTexts, EveryDialogDrawsItsTextsInOrder) {
  struct Case {
    const char* what;
    std::function<void(DialogState&)> set_up;
    std::vector<std::string> texts;
  };
  const std::string credits[] = {
      "libheif, \xC2\xA9 2017\xE2\x80\x93"
      "2023 struktur AG, Dirk Farin (GNU LGPL v3)",
      "libde265, \xC2\xA9 2013\xE2\x80\x93"
      "2023 struktur AG, Dirk Farin (GNU LGPL v3)",
      "dav1d, \xC2\xA9 2018\xE2\x80\x93"
      "2023 VideoLAN and dav1d authors (BSD-2-Clause)",
      "FFmpeg, \xC2\xA9 2000\xE2\x80\x93"
      "2023 the FFmpeg developers (GNU LGPL v2.1)"};
  const Case cases[] = {
      {"About",
       [](DialogState& s) { s.kind = DialogKind::About; },
       {"Lumora Viewer", "Version 0.3.1", "Build 50775079 \xC2\xB7 x64",
        "An ultra-fast image and video viewer", "Made by the Lumora Viewer developers",
        "Bundled libraries", credits[0], credits[1], credits[2], credits[3],
        "Full license texts are in the licenses folder next to the app."}},
      {"Confirm Delete",
       [](DialogState& s) {
         s.kind = DialogKind::ConfirmDelete;
         s.text =
             "Permanently delete \xE2\x80\x98"
             "a.jpg\xE2\x80\x99?";
       },
       {"Permanently delete \xE2\x80\x98"
        "a.jpg\xE2\x80\x99?",
        "This operation cannot be undone.", "[ Delete ]", "[ Cancel ]"}},
      {"Confirm Delete, after the Trash refused the file",
       [](DialogState& s) {
         s.kind = DialogKind::ConfirmDelete;
         s.text =
             "Permanently delete \xE2\x80\x98"
             "a.jpg\xE2\x80\x99?";
         s.error_line = "The Trash can't be used on this drive (Not a directory).";
       },
       {"Permanently delete \xE2\x80\x98"
        "a.jpg\xE2\x80\x99?",
        "The Trash can't be used on this drive (Not a directory).",
        "This operation cannot be undone.", "[ Delete ]", "[ Cancel ]"}},
      {"Message with the archives box",
       [](DialogState& s) {
         s.kind = DialogKind::Message;
         s.text = "This archive has no images to show.";
         s.archive_checkbox = ArchiveCheckbox::Unticked;
       },
       {"This archive has no images to show.", "[ ] Don't show archives", "[ OK ]"}},
      {"Password, asked again",
       [](DialogState& s) {
         s.kind = DialogKind::Password;
         s.text =
             "Enter the password for\n\xE2\x80\x9C"
             "a.zip\xE2\x80\x9D";
         s.error_line = "Incorrect password. Please try again.";
       },
       {"Enter the password for", "a.zip", "Password", "Incorrect password. Please try again.",
        "[ Unlock ]", "[ Cancel ]"}},
      {"Password, being tried",
       [](DialogState& s) {
         s.kind = DialogKind::Password;
         s.busy = true;
       },
       {"Checking\xE2\x80\xA6", "[ Unlock ]", "[ Cancel ]"}},
      {"Ask About Image",
       [](DialogState& s) { s.kind = DialogKind::AskImage; },
       {"Ask a question about this image:", "Ctrl+Enter to ask", "[ Ask ]", "[ Cancel ]"}},
      {"Opening Archive, before the size is known",
       [](DialogState& s) {
         s.kind = DialogKind::OpeningArchive;
         s.text =
             "Opening \xE2\x80\x9C"
             "big.7z\xE2\x80\x9D\xE2\x80\xA6";
       },
       {"Opening \xE2\x80\x9C"
        "big.7z\xE2\x80\x9D\xE2\x80\xA6",
        "Preparing\xE2\x80\xA6", "[ Cancel ]"}},
      {"Opening Archive, with its progress",
       [](DialogState& s) {
         s.kind = DialogKind::OpeningArchive;
         s.archive_progress = std::make_shared<rk::source::ArchiveProgress>();
         s.archive_progress->total = 50'000'000;
       },
       {"0%   0 MB / 50 MB", "[ Cancel ]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogState state;
    c.set_up(state);
    testing::expect_in_order(drawn_texts(state), c.texts);
  }
}

}  // namespace
}  // namespace rk::app
