#pragma once
// ShellRequest: what the application core asks of the shell (window, menus, clipboard,
// dialogs, sound). The core appends requests to its queue and never waits; the shell's
// executor carries the queue out in order after every event. Each variant's code is its place
// in the type list below (0 to 46), so the declaration order is part of the contract.
//
// Plain values, made and consumed on the main thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rk-app-core/engine/dialog_kind.h"
#include "rk-app-core/engine/menu_state.h"
#include "rk-app-core/settings/actions.h"
#include "rk-media/media_source.h"
#include "rk-source/opened_source.h"
#include "rk-source/secure_string.h"

namespace rk::app {

namespace shell {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

struct ImageCopy {
  std::vector<std::uint8_t> rgba;  // RGBA8, rows top to bottom, >= width x height x 4 bytes
  std::optional<std::filesystem::path> path;  // the image's file, when it is a real file
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TextCopy {
  std::string text;
  std::optional<std::string> toast;  // shown after a successful copy; none: the shell words it
  // The file a copied path names, offered beside the text by its bytes (a name that is not
  // UTF-8 shows in the text only with U+FFFD in it).
  std::optional<std::filesystem::path> file = std::nullopt;
};

using ClipboardPayload = std::variant<ImageCopy, TextCopy>;

// Cursor kinds of SetCursor.
inline constexpr std::uint8_t kCursorDefault = 0;
inline constexpr std::uint8_t kCursorGrab = 2;
inline constexpr std::uint8_t kCursorGrabbing = 3;
inline constexpr std::uint8_t kCursorPointer = 4;

struct RequestRedraw {};  // 0
struct SetWakeDeadline {
  std::optional<Instant> at;
};  // 1
struct SetTitle {
  std::string title;
};  // 2
struct SetCursor {
  std::uint8_t kind = kCursorDefault;
};  // 3
struct ApplyWindowMode {
  std::uint8_t was_windowed = 0;
};                     // 4
struct HideWindow {};  // 5
struct ExitLoop {};    // 6
struct OpenFileDialog {
  std::filesystem::path start_folder;
};  // 7
struct OpenFolderDialog {
  std::filesystem::path start_folder;
};                    // 8
struct OpenArchive {  // 9
  std::filesystem::path archive;
  std::uint8_t flag = 0;
  std::optional<rk::source::SecureString> password;  // typed by the user; wiped when released
};
struct StartScan {  // 10
  rk::source::OpenPlan plan;
  std::optional<std::string> reselect;  // the name of the item to select again
};
struct OpenDialog {
  std::optional<DialogKind> kind;
};  // 11: none asks for nothing
struct ConfirmPermanentDelete {
  std::string file_name;
  // Why the Trash refused the file; empty when the user asked for a permanent delete.
  std::string reason;
};                            // 12
struct CloseDialog {};        // 13
struct MarkDialogBusy {};     // 14
struct CancelScan {};         // 15
struct CancelArchiveOpen {};  // 16
struct SetMenuState {
  MenuState state;
};                         // 17
struct RefreshOverlay {};  // 18
struct ShowMessage {
  std::string text;
};  // 19
struct CopyToClipboard {
  ClipboardPayload payload;
};  // 20
struct RevealInExplorer {
  std::string path;
};                        // 21
struct ShowContextMenu {  // 22
  bool item_shown = true;
  bool playable = false;
  bool has_file = false;
  bool in_quick_full_screen = false;
  bool has_pin = false;
  bool current_is_pinned = false;
};
struct StartLivePhotoAudio {  // 23
  std::filesystem::path path;
  Duration offset{};
};
struct StopLivePhotoAudio {};    // 24
struct PauseLivePhotoAudio {};   // 25
struct ResumeLivePhotoAudio {};  // 26
struct StartVideoAudio {         // 27
  rk::media::MediaSource source;
  std::uint64_t session = 0;
  bool muted = false;
};
struct SwitchVideoAudioTrack {
  std::uint64_t row = 0;
};                          // 28
struct StopVideoAudio {};   // 29
struct PauseVideoAudio {};  // 30
struct SeekVideoAudio {
  Duration position{};
};                           // 31
struct ResumeVideoAudio {};  // 32
struct SetVideoAudioMuted {
  bool muted = false;
};  // 33
// 34 to 45: the alternative playback kind. The reserved codes carry nothing and are dropped.
template <int Code>
struct AltPlaybackReserved {};
struct AltPlaybackPause {};   // 38
struct AltPlaybackResume {};  // 39
struct AltPlaybackSeek {
  Duration position{};
};  // 40
struct AltPlaybackStep {
  bool forward = true;
};  // 42
struct AltPlaybackSetMuted {
  bool muted = false;
};                          // 43
struct AltPlaybackStop {};  // 44
struct RunShellAction {
  Action action = Action::Quit;
};  // 46

}  // namespace shell

using ShellRequest = std::variant<
    shell::RequestRedraw, shell::SetWakeDeadline, shell::SetTitle, shell::SetCursor,
    shell::ApplyWindowMode, shell::HideWindow, shell::ExitLoop, shell::OpenFileDialog,
    shell::OpenFolderDialog, shell::OpenArchive, shell::StartScan, shell::OpenDialog,
    shell::ConfirmPermanentDelete, shell::CloseDialog, shell::MarkDialogBusy, shell::CancelScan,
    shell::CancelArchiveOpen, shell::SetMenuState, shell::RefreshOverlay, shell::ShowMessage,
    shell::CopyToClipboard, shell::RevealInExplorer, shell::ShowContextMenu,
    shell::StartLivePhotoAudio, shell::StopLivePhotoAudio, shell::PauseLivePhotoAudio,
    shell::ResumeLivePhotoAudio, shell::StartVideoAudio, shell::SwitchVideoAudioTrack,
    shell::StopVideoAudio, shell::PauseVideoAudio, shell::SeekVideoAudio, shell::ResumeVideoAudio,
    shell::SetVideoAudioMuted, shell::AltPlaybackReserved<34>, shell::AltPlaybackReserved<35>,
    shell::AltPlaybackReserved<36>, shell::AltPlaybackReserved<37>, shell::AltPlaybackPause,
    shell::AltPlaybackResume, shell::AltPlaybackSeek, shell::AltPlaybackReserved<41>,
    shell::AltPlaybackStep, shell::AltPlaybackSetMuted, shell::AltPlaybackStop,
    shell::AltPlaybackReserved<45>, shell::RunShellAction>;

inline constexpr std::size_t kShellRequestCodes = 47;
static_assert(std::variant_size_v<ShellRequest> == kShellRequestCodes);

// The code of a request type: its place in the declaration order (a request's index()).
template <typename T, std::size_t I = 0>
constexpr std::uint8_t shell_request_code_of() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, ShellRequest>, T>) {
    return static_cast<std::uint8_t>(I);
  } else {
    return shell_request_code_of<T, I + 1>();
  }
}

static_assert(shell_request_code_of<shell::RefreshOverlay>() == 18);
static_assert(shell_request_code_of<shell::SetVideoAudioMuted>() == 33);
static_assert(shell_request_code_of<shell::AltPlaybackPause>() == 38);
static_assert(shell_request_code_of<shell::AltPlaybackStep>() == 42);
static_assert(shell_request_code_of<shell::RunShellAction>() == 46);

// AppCore's outgoing queue: appended at the end, drained from the front by the shell.
using ShellRequestQueue = std::vector<ShellRequest>;

// Appends RefreshOverlay unless one is already waiting: the overlay is redrawn once however
// many changes asked for it. Every other request is simply pushed.
void queue_refresh_overlay(ShellRequestQueue& queue);

}  // namespace rk::app
