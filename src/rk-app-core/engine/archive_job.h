#pragma once
// The running archive open as the application core keeps it, and the archive passwords that
// worked during this run. The open itself runs on the archive-open worker, which answers once
// with an ArchiveOpenReply; the core keeps the receiving end, the shared progress record and
// its own copy of a password the user typed.
//
// Every password here is a SecureString: each copy is wiped when it is released, so dropping a
// job, a reply or a remembered entry leaves no password in freed memory.
//
// Main thread only; the worker shares only the progress record and the channel.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "rk-platform/channel.h"
#include "rk-source/archive_error.h"
#include "rk-source/archive_kind.h"
#include "rk-source/archive_limits.h"
#include "rk-source/opened_source.h"
#include "rk-source/secure_string.h"

namespace rk::app {

struct ArchiveOpenReply {
  std::uint64_t request = 0;  // the number the job was started with
  std::expected<rk::source::OpenedSource, rk::source::ArchiveError> outcome;
  // The remembered password that opened the archive; never a typed one.
  std::optional<rk::source::SecureString> password_used;
};

struct ArchiveOpenJob {
  rk::platform::Receiver<ArchiveOpenReply> replies;
  rk::source::ArchiveProgressHandle progress;
  std::filesystem::path archive;
  // The user's password for this open; not known to be right until the open succeeds.
  std::optional<rk::source::SecureString> typed_password;
  std::uint64_t request = 0;
  std::uint8_t flag = 0;  // the archive's flag byte, handed back with a password question
};

// What the archive-open worker is given, moved into it whole.
struct ArchiveOpenRequest {
  rk::platform::Sender<ArchiveOpenReply> reply;
  std::filesystem::path archive;
  rk::source::ArchiveKind kind = rk::source::ArchiveKind::Zip;  // Zip for an unknown kind
  std::optional<rk::source::SecureString> typed_password;
  std::vector<rk::source::SecureString> remembered;  // newest first
  rk::source::ArchiveProgressHandle progress;
  std::uint64_t request = 0;
};

// The worker's body: without a typed password the remembered ones are tried after the open
// without one; with one, only it. Sends exactly one reply (every failure, a cancel included,
// is an ArchiveError in it); every password copy is wiped as the request is released.
void archive_open_thread(ArchiveOpenRequest job);

// Starts the worker on a thread of its own; the core keeps the returned job (with its own copy
// of the typed password) until the reply arrives.
ArchiveOpenJob spawn_archive_open(std::filesystem::path archive, rk::source::ArchiveKind kind,
                                  std::optional<rk::source::SecureString> typed_password,
                                  std::vector<rk::source::SecureString> remembered,
                                  std::uint64_t request);

inline constexpr std::size_t kRememberedPasswordLimit = 8;

// The last passwords that opened an archive, newest first, without duplicates; never stored
// on disk.
class RememberedPasswords {
 public:
  // An empty password is not kept; an equal entry moves to the front; the ninth and older go.
  void remember(std::string_view password);
  // A copy for one open attempt (each copy wipes itself when released).
  std::vector<rk::source::SecureString> copy() const { return list_; }
  const std::vector<rk::source::SecureString>& list() const { return list_; }
  void clear() { list_.clear(); }

 private:
  std::vector<rk::source::SecureString> list_;
};

}  // namespace rk::app
