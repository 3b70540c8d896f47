#pragma once
// CopyToClipboard carried out: the shown picture (with its file, when it is one) or a text (with
// the file a copied path names) goes to the desktop clipboard, and a toast tells the user how it went. The clipboard is opened on
// the first copy and kept in the App for the rest of the run, so that what was copied stays
// pasteable while the viewer runs.
//
// Main thread only, inside the ShellRequest executor.

#include <string>

#include "rk-app-core/engine/shell_request.h"

namespace rk::app {

struct App;

// Copies the payload; success toasts the Copied icon (a picture) or the text copy's toast, a
// failure writes "copy: clipboard write failed: {}" (or "copy text: ...") to the diagnostics and
// toasts "Copy failed".
void copy_to_clipboard(App& app, const shell::ClipboardPayload& payload);

// The toast of a text copy that succeeded: the payload's own toast; else "Copied to clipboard"
// for text of several lines; else "Copied {}" with the text's last path component (a copied
// path shows its file name), or the whole text when it has none that is valid UTF-8.
std::string text_copy_toast(const shell::TextCopy& copy);

}  // namespace rk::app
