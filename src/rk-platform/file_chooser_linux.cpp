/*
 * Lets the user pick files or a folder, first through the desktop portal over D-Bus and otherwise
 * by running zenity. An empty optional from portal_choose sends the request on to zenity; an
 * answer, a cancellation or a later failure is final. The portal replies to the call with a
 * request object and sends the choice afterwards as a signal, so portal_choose subscribes first,
 * calls, then processes the bus until a handler marks its PortalWait done. The handlers run inside
 * sd_bus_process on the calling thread, so that shared state needs no lock.
 */
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "file_chooser.h"
#include "linux_texts.h"
#include "portal_replies_linux.h"
#include "process.h"
#include "session_bus_linux.h"

namespace rk::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// The portal wants a title; these are the choosers' usual ones.
constexpr const char* kOpenTitle = "Open";
constexpr const char* kFolderTitle = "Select Folder";

// The portal's answer to one OpenFile call, filled by the signal handlers.
struct PortalWait {
  // Predicted from the token before the call, then replaced by the handle in the reply.
  std::string request_path;
  // The unique bus name, since that is what a signal carries as its sender, not the well-known
  // name.
  std::string portal_owner;
  // Ends the wait loop; set for an answer and for a vanished portal alike, with portal_gone
  // telling the two apart.
  bool done = false;
  bool portal_gone = false;
  // 0 is a choice and 1 a cancellation; any other value, this initial one included, is reported as
  // an error.
  std::uint32_t response = 2;
  std::vector<std::string> uris;
};

int on_response(sd_bus_message* message, void* data, sd_bus_error*) {
  auto& wait = *static_cast<PortalWait*>(data);
  // Only the portal itself answers the request, on the request's own object.
  const char* sender = sd_bus_message_get_sender(message);
  const char* path = sd_bus_message_get_path(message);
  // The subscription names no object path, so responses to other requests from the same portal
  // arrive here too. They are skipped and the wait goes on. Returning 0 lets sd-bus offer the
  // message to other handlers.
  if (!sender || wait.portal_owner != sender || !path || wait.request_path != path) return 0;
  PortalChoice choice = read_portal_response(message);
  wait.response = choice.response;
  wait.uris = std::move(choice.uris);
  wait.done = true;
  return 0;
}

int on_owner_changed(sd_bus_message* message, void* data, sd_bus_error*) {
  auto& wait = *static_cast<PortalWait*>(data);
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  // The bus sends this signal for other names as well. An empty new owner means the name was given
  // up, so no answer can come from the portal any more.
  if (std::string_view(name) == kPortalName && (!new_owner || !*new_owner)) {
    wait.portal_gone = true;
    wait.done = true;
  }
  return 0;
}

// The request object the portal makes for a handle token: /.../request/SENDER/TOKEN, the
// caller's unique name without its ':' and with '_' for '.'.
std::string request_path_for(const char* unique_name, const std::string& token) {
  // For example, ":1.42" with token "lumora77_1" gives
  // "/org/freedesktop/portal/desktop/request/1_42/lumora77_1".
  std::string sender = unique_name[0] == ':' ? unique_name + 1 : unique_name;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::string next_token() {
  static std::atomic<unsigned> counter{0};
  // The process id separates programs and the atomic counter separates calls within this one, so
  // two requests do not share an object path.
  return "lumora" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// Appends the a{sv} dictionary that ends the OpenFile arguments. Returns a negative errno-style
// code at the first failure, after which the message is incomplete and must not be sent.
int append_options(sd_bus_message* call, const ChooserRequest& request, const std::string& token) {
  int rc = sd_bus_message_open_container(call, 'a', "{sv}");
  const auto entry = [&](const char* key, const char* type, auto... values) {
    // Once one entry has failed the later ones do nothing, so a single check after the last of
    // them is enough.
    if (rc < 0) return;
    if ((rc = sd_bus_message_open_container(call, 'e', "sv")) < 0) return;
    if ((rc = sd_bus_message_append(call, "s", key)) < 0) return;
    if ((rc = sd_bus_message_append(call, "v", type, values...)) < 0) return;
    rc = sd_bus_message_close_container(call);
  };
  entry("handle_token", "s", token.c_str());
  entry("modal", "b", 1);
  entry("multiple", "b", request.folder ? 0 : 1);
  entry("directory", "b", request.folder ? 1 : 0);
  if (rc < 0) return rc;
  if (!request.start_folder.empty()) {
    // A byte string with its terminating NUL.
    const std::string& folder = request.start_folder.native();
    // Written by hand because a byte array cannot go through the entry helper. The folder is sent
    // as raw bytes, so a name that is not UTF-8 passes too; "/tmp" takes 5 bytes with its NUL.
    if ((rc = sd_bus_message_open_container(call, 'e', "sv")) < 0) return rc;
    if ((rc = sd_bus_message_append(call, "s", "current_folder")) < 0) return rc;
    if ((rc = sd_bus_message_open_container(call, 'v', "ay")) < 0) return rc;
    if ((rc = sd_bus_message_append_array(call, 'y', folder.c_str(), folder.size() + 1)) < 0) {
      return rc;
    }
    if ((rc = sd_bus_message_close_container(call)) < 0) return rc;
    if ((rc = sd_bus_message_close_container(call)) < 0) return rc;
  }
  if (!request.folder && !request.filters.empty()) {
    if ((rc = sd_bus_message_open_container(call, 'e', "sv")) < 0) return rc;
    if ((rc = sd_bus_message_append(call, "s", "filters")) < 0) return rc;
    if ((rc = sd_bus_message_open_container(call, 'v', "a(sa(us))")) < 0) return rc;
    if ((rc = sd_bus_message_open_container(call, 'a', "(sa(us))")) < 0) return rc;
    // Each filter is a struct of its name and an array of patterns; the array and then the struct
    // are closed before the next filter starts.
    for (const FileFilter& filter : request.filters) {
      if ((rc = sd_bus_message_open_container(call, 'r', "sa(us)")) < 0) return rc;
      if ((rc = sd_bus_message_append(call, "s", filter.name.c_str())) < 0) return rc;
      if ((rc = sd_bus_message_open_container(call, 'a', "(us)")) < 0) return rc;
      for (const std::string& pattern : filter.patterns) {
        if ((rc = sd_bus_message_append(call, "(us)", 0u, pattern.c_str())) < 0) return rc;
      }
      if ((rc = sd_bus_message_close_container(call)) < 0) return rc;
      if ((rc = sd_bus_message_close_container(call)) < 0) return rc;
    }
    // Closes, from the inside out, the array of filters, the variant and the dictionary entry.
    for (int i = 0; i < 3; ++i) {
      if ((rc = sd_bus_message_close_container(call)) < 0) return rc;
    }
  }
  return sd_bus_message_close_container(call);
}

class DesktopFileChooser final : public FileChooser {
 public:
  explicit DesktopFileChooser(DesktopChooserOptions options) : options_(std::move(options)) {}

  ChooserResult choose(const ChooserRequest& request) override {
    // Even an error or an empty choice from the portal is returned as it is, so the user does not
    // get a second dialog after the first.
    if (auto answered = portal_choose(request, options_)) return std::move(*answered);
    auto picked = zenity_choose(request, options_);
    // Only a missing zenity gets the text for having no chooser at all; other failures keep their
    // own message.
    if (!picked && picked.error().kind() == IoErrorKind::NotFound) {
      return std::unexpected(IoError(IoErrorKind::NotFound, std::string(texts::kNoFileChooser)));
    }
    return picked;
  }

 private:
  DesktopChooserOptions options_;
};

}  // namespace

// Failures up to reading the request handle return an empty optional, as no choice is under way
// yet. From then on they come back as errors inside the result.
std::optional<ChooserResult> portal_choose(const ChooserRequest& request,
                                           const DesktopChooserOptions& options) {
  auto bus = dbus::open_session_bus(options.bus_address, options.call_timeout);
  if (!bus) return std::nullopt;
  sd_bus* raw = bus->get();

  PortalWait wait;
  {
    dbus::CallError error;
    sd_bus_message* reply = nullptr;
    const int rc = sd_bus_call_method(raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "GetNameOwner", error.get(), &reply,
                                      "s", kPortalName);
    dbus::Message held(reply);
    const char* owner = nullptr;
    if (rc < 0 || sd_bus_message_read(reply, "s", &owner) < 0) return std::nullopt;
    // The string read from a message points into that message, so it is copied before the reply is
    // released.
    wait.portal_owner = owner;
  }
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(raw, &unique) < 0) return std::nullopt;
  const std::string token = next_token();
  wait.request_path = request_path_for(unique, token);

  // Listening before the call, so that a quick answer is not missed.
  sd_bus_slot* response_slot = nullptr;
  sd_bus_slot* owner_slot = nullptr;
  if (sd_bus_match_signal(raw, &response_slot, wait.portal_owner.c_str(), nullptr,
                          "org.freedesktop.portal.Request", "Response", on_response, &wait) < 0 ||
      sd_bus_match_signal(raw, &owner_slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameOwnerChanged", on_owner_changed,
                          &wait) < 0) {
    // The guard below does not exist yet, so a first subscription that succeeded is released here.
    // Unreferencing a null slot does nothing.
    sd_bus_slot_unref(response_slot);
    return std::nullopt;
  }
  // Drops both subscriptions on every return from here on. It is declared after wait and so
  // destroyed before it, which keeps the handlers from being left with a dangling pointer.
  struct Slots {
    sd_bus_slot* a;
    sd_bus_slot* b;
    ~Slots() {
      sd_bus_slot_unref(a);
      sd_bus_slot_unref(b);
    }
  } slots{response_slot, owner_slot};

  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(raw, &call, kPortalName, kPortalPath,
                                     "org.freedesktop.portal.FileChooser", "OpenFile") < 0) {
    return std::nullopt;
  }
  dbus::Message held_call(call);
  if (sd_bus_message_append(call, "ss", "", request.folder ? kFolderTitle : kOpenTitle) < 0 ||
      append_options(call, request, token) < 0) {
    return std::nullopt;
  }
  dbus::CallError error;
  sd_bus_message* reply = nullptr;
  // A timeout of 0 means the bus connection's default. It covers only the reply with the handle,
  // not the time the user takes.
  const int rc = sd_bus_call(raw, call, 0, error.get(), &reply);
  dbus::Message held_reply(reply);
  if (rc < 0) return std::nullopt;  // no FileChooser on this portal
  const char* handle = nullptr;
  if (sd_bus_message_read(reply, "o", &handle) < 0) return std::nullopt;
  // sd-bus queues signals that arrive during the call and dispatches them in sd_bus_process, so
  // even an early response is compared with this final path.
  wait.request_path = handle;  // older portals choose the object themselves

  // The user takes as long as they like; the wait ends with the answer or the portal's end.
  while (!wait.done) {
    const int processed = sd_bus_process(raw, nullptr);
    if (processed < 0) {
      return ChooserResult(std::unexpected(IoError::from_errno(-processed, "file chooser")));
    }
    // A positive result means something was handled and more may be queued, so the queue is
    // emptied before sleeping.
    if (processed > 0) continue;
    // Waits without a time limit. An interrupting signal is no failure; the loop just goes round
    // again.
    if (const int waited = sd_bus_wait(raw, UINT64_MAX); waited < 0 && waited != -EINTR) {
      return ChooserResult(std::unexpected(IoError::from_errno(-waited, "file chooser")));
    }
  }
  // Checked before the response, which still holds its initial value when the portal went away.
  if (wait.portal_gone) {
    return ChooserResult(std::unexpected(
        IoError(IoErrorKind::Other, "file chooser: the desktop portal stopped before answering")));
  }
  switch (wait.response) {
    case 0:
      return ChooserResult(chosen_paths(wait.uris));
    case 1:
      return ChooserResult(std::vector<std::filesystem::path>{});  // cancelled
    default:
      return ChooserResult(std::unexpected(
          IoError(IoErrorKind::Other, "file chooser: the desktop portal ended the choice")));
  }
}

ChooserResult zenity_choose(const ChooserRequest& request, const DesktopChooserOptions& options) {
  std::string chosen;
  ProgramLaunch launch{
      .argv = {options.zenity, "--file-selection"}, .environment = {}, .standard_output = &chosen};
  if (request.folder) {
    launch.argv.push_back("--directory");
  } else {
    launch.argv.push_back("--multiple");
    // Asks for one path per line instead of zenity's usual "|" between them.
    launch.argv.push_back("--separator=\n");
    for (const FileFilter& filter : request.filters) {
      // A filter "Images" with "*.jpg" and "*.png" becomes "--file-filter=Images | *.jpg *.png".
      std::string text = "--file-filter=" + filter.name + " |";
      for (const std::string& pattern : filter.patterns) text += " " + pattern;
      launch.argv.push_back(std::move(text));
    }
  }
  // A trailing separator makes zenity open the folder itself rather than select it in its parent.
  if (!request.start_folder.empty()) {
    launch.argv.push_back("--filename=" + request.start_folder.native() + "/");
  }
  const auto status = run_program(launch);
  // The program could not be run. The error keeps its kind, which DesktopFileChooser checks for
  // NotFound.
  if (!status) return std::unexpected(status.error());
  if (*status == 1) return std::vector<std::filesystem::path>{};  // cancelled
  if (*status != 0) {
    return std::unexpected(IoError(
        IoErrorKind::Other, "file chooser: zenity failed with status " + std::to_string(*status)));
  }
  return zenity_paths(chosen);
}

std::unique_ptr<FileChooser> desktop_file_chooser(DesktopChooserOptions options) {
  return std::make_unique<DesktopFileChooser>(std::move(options));
}

}  // namespace rk::platform
