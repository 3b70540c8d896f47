#pragma once
// The program's texts that name a place, tool or setting of the desktop. Each is written for a
// Linux desktop; the comment beside it gives the text a Windows build shows instead. Every such
// text lives here, so all of them can be read in one place.
//
// Whole sentences belong here too when only a part of them names the desktop: keep the rest of
// the sentence as the program says it everywhere else.

#include <string_view>

namespace rk::platform::texts {

// Windows: "Recycle Bin"
inline constexpr std::string_view kTrash = "Trash";
// Windows: "Explorer" / "File Explorer"
inline constexpr std::string_view kFileManager = "file manager";

// The open dialogs, when the desktop offers no chooser at all.
// Windows: (none; the system's file dialogs are always there)
inline constexpr std::string_view kNoFileChooser =
    "No file chooser is available. Install zenity, or a desktop portal (xdg-desktop-portal with "
    "a backend such as xdg-desktop-portal-gtk).";

// Action labels of the key map and menus.
// Windows: "Show in File Explorer"
inline constexpr std::string_view kRevealActionLabel = "Show in file manager";
// Windows: "Delete to Recycle Bin"
inline constexpr std::string_view kDeleteActionLabel = "Delete to Trash";

// Help of the hidden --new-window option.
// Windows: "Force a standalone instance: skip the Windows single-instance election so this
// launch opens its own window instead of forwarding to a running one (task #14)"
inline constexpr std::string_view kNewWindowHelp =
    "Force a standalone instance: skip the single-instance election so this launch opens its "
    "own window instead of forwarding to a running one (task #14)";

// A later launch that handed its paths to the running viewer, on its stderr: the options it was
// given stay behind. The placeholders are the product name and the options.
// Windows: (none; a forwarded launch ends without a word)
inline constexpr std::string_view kOptionsNotForwarded =
    "{}: the running viewer takes only the paths of a later launch; these options were not "
    "passed on: {}";

// Errors of the system-imaging decoder (libvips here).
// Windows: "WIC: no codec for this format (install the AV1 / HEVC / HEIF extension)"
inline constexpr std::string_view kSystemImagingNoCodec =
    "libvips: no codec for this format (install libvips' HEIF module and libheif's AV1 / HEVC "
    "decoders)";
// Windows: "WIC: {}" with the system's text for the failed call
inline constexpr std::string_view kSystemImagingFailure = "libvips: {}";

// Errors of the video readers (FFmpeg here).
// Windows: "Media Foundation: {}" with the system's text for the failed call
inline constexpr std::string_view kMediaFailure = "FFmpeg: {}";
// Windows: "this video container is not supported by Windows Media Foundation"
inline constexpr std::string_view kMediaContainerUnsupported =
    "this video container is not supported by FFmpeg";
// Windows: "no codec for this video (a Store codec extension may add it, e.g. HEVC or AV1 Video
// Extensions)"
inline constexpr std::string_view kMediaNoCodec =
    "no codec for this video (this FFmpeg build has no decoder for it)";
// Windows: "Media Foundation: no codec for this video (install the HEVC Video Extensions)"
inline constexpr std::string_view kLivePhotoNoCodec =
    "FFmpeg: no codec for this video (install an FFmpeg build with an HEVC decoder)";
// The video sound thread's lines (SDL2 audio here).
// Windows: "video audio (WASAPI) failed: {}"
inline constexpr std::string_view kVideoAudioFailed = "video audio (SDL) failed: {}";
// Windows: "video audio: FFmpeg can't open this audio, trying Media Foundation: {}"
inline constexpr std::string_view kVideoAudioFfmpegRefused =
    "video audio: FFmpeg can't open this audio, trying the fallback reader: {}";
// Windows: "video audio: FFmpeg reported a zero format, trying Media Foundation"
inline constexpr std::string_view kVideoAudioFfmpegZero =
    "video audio: FFmpeg reported a zero format, trying the fallback reader";
// Windows: "video audio: FFmpeg switch failed, trying Media Foundation: {}"
inline constexpr std::string_view kVideoAudioSwitchFfmpegRefused =
    "video audio: FFmpeg switch failed, trying the fallback reader: {}";

// Text recognition without a language of the user's installed.
// Windows: "No OCR language is installed (Windows Settings > Time & Language)"
inline constexpr std::string_view kNoOcrLanguage =
    "No OCR language is installed (install the Tesseract language package for your language, "
    "such as tesseract-ocr-eng)";
// The Ask About Image dialog's hint under its question field: the submit chord as this
// desktop presses it. Elsewhere: "⌘Enter to ask"
inline constexpr std::string_view kAskSubmitHint = "Ctrl+Enter to ask";

// The AI settings page's note on where pictures go; the placeholder is the endpoint address.
// macOS: "Images are sent to the model server you set above, so keep it local (this Mac or your
// own network) and one you trust …"
inline constexpr std::string_view kDescribePrivacyNote =
    "Images are sent to the model server at {}, so keep it local (this computer or your own "
    "network) and one you trust; an http:// address carries them unencrypted. With auto-describe "
    "on, each photo is sent automatically. Online services may keep images and use them to "
    "train. Apple's on-device model (coming later) will run here with no server.";

// The settings window's "Set default…" row, which hands the viewer's file types to xdg-mime.
// Windows: "Opens the app's page in Windows Default apps"
inline constexpr std::string_view kDefaultViewerHint =
    "Makes the app the default for the images, videos and archives it opens";

// Errors of the Trash (trash.h); the Windows build has the Recycle Bin's own texts here.
inline constexpr std::string_view kTrashUnavailable = "this drive has no Trash that can be used";
inline constexpr std::string_view kTrashEntryGone = "the file is no longer in the Trash";
// Why the Trash refused a file, said in the question whether to delete it for good; the system's
// words for the error follow in brackets (trash_refusal_reason).
// Windows: "The Recycle Bin can't be used on this drive"
inline constexpr std::string_view kTrashCantBeUsed = "The Trash can't be used on this drive";
// Windows: "No permission to move it to the Recycle Bin"
inline constexpr std::string_view kTrashNoPermission = "No permission to move it to the Trash";
// Windows: "It can't be moved to the Recycle Bin"
inline constexpr std::string_view kTrashRefused = "It can't be moved to the Trash";

}  // namespace rk::platform::texts
