/*
 * Moves files into trash folders by rename, reads the entries back, restores them and deletes
 * files for good. On the way in, move_to_trash lets locate choose and prepare a trash folder,
 * reserves a name by creating its info file, then renames the file to that name. On the way out,
 * find_entry and entries_in go through list, which parses info files with read_info and sorts them
 * by age. Both directions rely on files/NAME and info/NAME.trashinfo sharing one name, and on
 * relative paths being written and read against the same top folder.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "env.h"
#include "file_uri.h"
#include "files.h"
#include "linux_texts.h"
#include "private_folder.h"
#include "trash.h"

namespace rk::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::uint64_t kMaxInfoBytes = 64 * 1024;
constexpr std::size_t kMaxNameBytes = 255;  // NAME_MAX of the usual file systems

// The volume has no trash folder that can be used; the cause keeps the system's code, so that
// the reason shown to the user can say it in the system's words.
IoError unavailable(const IoError& cause) {
  // The Unsupported kind is what makes trash_refusal_reason say that the Trash can't be used on
  // this drive.
  return IoError(IoErrorKind::Unsupported,
                 std::string(texts::kTrashUnavailable) + ": " + cause.text(), cause.os_code());
}

// Absolute, without "." parts; ".." and links left as they are.
fs::path absolute_clean(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  fs::path cleaned;
  for (const auto& part : error ? path : absolute) {
    // A trailing slash yields an empty last part; dropping it keeps filename() from being empty
    // later. "/photos/./a/" becomes "/photos/a". If fs::absolute fails, the path is cleaned as
    // given.
    if (part != "." && !part.empty()) cleaned /= part;
  }
  return cleaned;
}

// The closest folder at or above path that exists.
fs::path nearest_existing(fs::path path) {
  // stat follows links, so a link whose target is missing counts as absent and the search goes on
  // above it. The root ends the loop.
  struct stat st {};
  while (::stat(path.c_str(), &st) != 0 && path.has_relative_path()) path = path.parent_path();
  return path;
}

// Empty when stat fails. An empty result never equals a real device number, so locate then takes
// the branch for other volumes.
std::optional<dev_t> device_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// The top of the mount that folder (an existing, link-free folder) is on.
fs::path mount_top(fs::path folder) {
  const auto device = device_of(folder);
  while (folder.has_relative_path()) {
    const fs::path parent = folder.parent_path();
    // A parent on another device means that folder is the mount point. For /media/usb/photos,
    // /media/usb shares the device and /media does not, so the result is /media/usb. The climb is
    // by name alone, which is why folder must be free of links.
    if (device_of(parent) != device) break;
    folder = parent;
  }
  return folder;
}

// The folder part resolved through its links, the last part kept as it is (the trashed thing
// itself may be a link).
fs::path resolved_folder_path(const fs::path& absolute) {
  std::error_code error;
  const fs::path folder = nearest_existing(absolute.parent_path());
  const fs::path canonical = fs::canonical(folder, error);
  if (error) return absolute;
  // Folders that no longer exist are put back by name. With /link pointing to /data,
  // /link/gone/a.jpg becomes /data/gone/a.jpg.
  return canonical / absolute.lexically_relative(folder);
}

// Compares whole parts, so /media/usb2/a is not below /media/usb. A path equal to folder gives
// false too: at least one more part must follow.
bool starts_with_folder(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

// The effective user id, the same one that find_entry compares with a folder's owner.
std::string uid_text() { return std::to_string(::geteuid()); }

// The administrator's shared $topdir/.Trash: a real folder with the sticky bit set.
bool admin_trash_usable(const fs::path& top) {
  // lstat keeps a link at .Trash from passing as a folder. The sticky bit stops users from
  // renaming or removing one another's entries in a folder they can all write to.
  struct stat st {};
  return ::lstat((top / ".Trash").c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         (st.st_mode & S_ISVTX) != 0;
}

// Expects the trash folder itself to be prepared already, as locate does first. The first failure
// ends the loop and is returned.
std::expected<void, IoError> ensure_trash_layout(const fs::path& trash) {
  for (const char* part : {"files", "info"}) {
    if (auto made = ensure_private_folder(trash / part); !made) return made;
  }
  return {};
}

std::expected<void, IoError> make_folders(const fs::path& folder, mode_t mode) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // Works from the root down, so parts that exist answer EEXIST and are passed over. The mode
    // applies to newly made folders only and is narrowed by the umask.
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      return std::unexpected(IoError::from_errno(errno, "mkdir"));
    }
  }
  return {};
}

std::string format_local_time(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

std::optional<std::int64_t> parse_local_time(std::string_view text) {
  // Characters after the 19th are ignored, so a fraction or zone suffix does not spoil the date.
  if (text.size() < 19) return std::nullopt;
  const std::string head(text.substr(0, 19));
  std::tm local{};
  char t = 0, end = 0;
  // Seven conversions are the six numbers and the T. The final %c must find nothing: an eighth
  // match would mean that shorter fields left a character over. The position checks reject fields
  // with missing digits, which %2d alone would accept.
  if (std::sscanf(head.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &local.tm_year, &local.tm_mon,
                  &local.tm_mday, &t, &local.tm_hour, &local.tm_min, &local.tm_sec, &end) != 7 ||
      t != 'T' || head[4] != '-' || head[7] != '-' || head[13] != ':' || head[16] != ':') {
    return std::nullopt;
  }
  // struct tm counts years from 1900 and months from 0, so year 2001, month 3 is stored as 101 and
  // 2.
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  // -1 lets mktime work out whether summer time applied; 0 would put summer deletions an hour off.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(when);
}

// A trash name that leaves room for ".trashinfo" within the file system's name limit; the cut
// falls before a UTF-8 continuation byte so that the name stays readable.
std::string trash_name(const fs::path& file, int attempt) {
  std::string stem = file.stem().native();
  std::string extension = file.extension().native();
  if (stem.empty()) std::swap(stem, extension);  // ".hidden" is all stem
  // The first attempt keeps the plain name; later ones put the number before the extension, as in
  // a.jpg, a.2.jpg, a.3.jpg.
  const std::string number = attempt == 1 ? "" : "." + std::to_string(attempt);
  // 255 - 10 = 245 bytes. The stem is shortened first, so the number that makes the name different
  // survives: a 250-byte ASCII stem with ".jpg" is cut to 241 bytes.
  const std::size_t room = kMaxNameBytes - kInfoSuffix.size();
  while (!stem.empty() && stem.size() + number.size() + extension.size() > room) {
    stem.pop_back();
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) {
      stem.pop_back();
    }
  }
  if (stem.size() + number.size() + extension.size() > room) extension.clear();
  return stem + number + extension;
}

// Returns 0, or -1 with the reason in errno, which callers must read before any other system call.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  // With this flag the kernel checks and moves in one step. Errors such as EEXIST or EXDEV are
  // final; just the two that mean the flag is not supported lead on to the fallback.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: check, then rename (the window between is ours alone in the
  // private trash folders, and only a restore can lose the race).
  struct stat st {};
  // lstat also finds a link whose target is missing. Setting EEXIST by hand makes both ways report
  // a taken name alike.
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// Whether top is empty decides how Path= is written and which folder it is read against.
struct Located {
  fs::path folder;
  fs::path top;  // the volume's top folder; empty for the home trash
};

struct Listed {
  TrashEntry entry;
  std::int64_t info_changed_ns = 0;  // orders entries within one DeletionDate second
};

}  // namespace

fs::path TrashEntry::info_file() const {
  return trash_folder / "info" / (name + std::string(kInfoSuffix));
}

Trash Trash::for_this_user() {
  if (auto data = env_value("XDG_DATA_HOME"); data && !data->empty() && (*data)[0] == '/') {
    return Trash(fs::path(*data) / "Trash");
  }
  fs::path home;
  // HOME comes first; the user database is asked only when HOME is unset or empty.
  if (auto value = env_value("HOME"); value && !value->empty()) {
    home = *value;
  } else if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) {
    home = entry->pw_dir;
  }
  return Trash(home / ".local" / "share" / "Trash");
}

namespace {

// Chooses the trash folder for an existing file and creates what it lacks. A missing file comes
// back as the plain lstat error, while a trash folder that can't be prepared comes back as
// Unsupported.
std::expected<Located, IoError> locate(const fs::path& home_trash, const fs::path& absolute) {
  struct stat st {};
  if (::lstat(absolute.c_str(), &st) != 0)
    return std::unexpected(IoError::from_errno(errno, "lstat"));
  // The home trash may not exist yet, so its device is taken from the closest folder above it that
  // does. The file's own device comes from lstat, so a link is judged by where it lies and not by
  // its target.
  if (device_of(nearest_existing(home_trash)) == st.st_dev) {
    auto made = make_folders(home_trash.parent_path(), 0700);
    // Each step runs only if the one before succeeded, so made ends up holding the first error.
    if (made) made = ensure_private_folder(home_trash);
    if (made) made = ensure_trash_layout(home_trash);
    if (!made) return std::unexpected(unavailable(made.error()));
    return Located{home_trash, {}};
  }
  std::error_code error;
  // Only the parent is resolved: the last part may be a link that is itself to be trashed, and
  // mount_top needs a link-free folder.
  const fs::path folder = fs::canonical(absolute.parent_path(), error);
  if (error) return std::unexpected(IoError::from_errno(error.value(), "realpath"));
  const fs::path top = mount_top(folder);
  if (admin_trash_usable(top)) {
    const fs::path shared = top / ".Trash" / uid_text();
    // A failure here is not reported; the user's own .Trash-UID folder is tried next.
    if (ensure_private_folder(shared) && ensure_trash_layout(shared)) return Located{shared, top};
  }
  const fs::path own = top / (".Trash-" + uid_text());
  auto made = ensure_private_folder(own);
  if (made) made = ensure_trash_layout(own);
  if (!made) return std::unexpected(unavailable(made.error()));
  return Located{own, top};
}

// The volume's top folder of a trash folder other than the home trash.
fs::path top_of(const fs::path& trash_folder) {
  // /media/usb/.Trash/1000 and /media/usb/.Trash-1000 both give /media/usb.
  const fs::path parent = trash_folder.parent_path();
  return parent.filename() == ".Trash" ? parent.parent_path() : parent;
}

// Parses one info file; base is the folder that a relative Path= is joined to. A file that lacks a
// usable path or date gives nothing, so one damaged entry does not stop a listing.
std::optional<Listed> read_info(const fs::path& trash_folder, const fs::path& base,
                                const fs::path& info) {
  auto bytes = read_file(info, kMaxInfoBytes);
  if (!bytes) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::optional<std::string> path;
  std::optional<std::int64_t> when;
  bool in_group = false, seen_group = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its newline. start then lands one past the end, which ends the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Only the file's first group can match. A later [Trash Info], or one after another group,
      // is ignored along with its keys.
      in_group = !seen_group && line == "[Trash Info]";
      seen_group = true;
      continue;
    }
    if (!in_group) continue;
    if (line.starts_with("Path=") && !path) path = percent_decode(line.substr(5));
    // 13 is the length of "DeletionDate=", as 5 is that of "Path=". Once a key has a value, later
    // lines with the same key are ignored.
    if (line.starts_with("DeletionDate=") && !when) when = parse_local_time(line.substr(13));
  }
  if (!path || path->empty() || !when) return std::nullopt;
  // A relative path must stay below the volume's top (the trash format forbids "..").
  if ((*path)[0] != '/') {
    for (const auto& part : fs::path(*path)) {
      if (part == "..") return std::nullopt;
    }
  }
  Listed listed;
  listed.entry.trash_folder = trash_folder;
  const std::string file_name = info.filename().native();
  // The file name must end in the suffix, or the subtraction would wrap around. list filters for
  // it and move_to_trash builds the name with it.
  listed.entry.name = file_name.substr(0, file_name.size() - kInfoSuffix.size());
  if ((*path)[0] == '/') {
    listed.entry.original_path = *path;
  } else {
    listed.entry.original_path = base / *path;
  }
  listed.entry.deletion_time = *when;
  struct stat st {};
  // If stat fails, the time stays 0 and the entry merely sorts first among those of its second.
  if (::stat(info.c_str(), &st) == 0) {
    listed.info_changed_ns =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  }
  return listed;
}

std::vector<Listed> list(const fs::path& home_trash, const fs::path& trash_folder) {
  // Relative paths in the home trash are read against the folder that holds it, those elsewhere
  // against the volume's top.
  const fs::path base =
      trash_folder == home_trash ? home_trash.parent_path() : top_of(trash_folder);
  std::vector<Listed> listed;
  std::error_code error;
  // The error_code forms keep a missing info folder from throwing: the list is then empty. An
  // error midway ends the listing with what was read so far.
  for (fs::directory_iterator it(trash_folder / "info", error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& info = it->path();
    if (!info.native().ends_with(kInfoSuffix)) continue;
    if (auto entry = read_info(trash_folder, base, info)) listed.push_back(std::move(*entry));
  }
  // Oldest first. The name comes last in the comparison, so entries with equal times still have a
  // fixed order.
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return std::tie(a.entry.deletion_time, a.info_changed_ns, a.entry.name) <
           std::tie(b.entry.deletion_time, b.info_changed_ns, b.entry.name);
  });
  return listed;
}

}  // namespace

std::expected<TrashEntry, IoError> Trash::move_to_trash(const fs::path& path) const {
  const fs::path absolute = absolute_clean(path);
  auto located = locate(home_trash_, absolute);
  if (!located) return std::unexpected(located.error());

  // Path=: absolute in the home trash, relative to the volume's top elsewhere.
  std::string recorded = absolute.native();
  if (!located->top.empty()) {
    // A path through a link may not look as if it lies on the volume. If /home/me/usb points to
    // /media/usb, then /home/me/usb/a.jpg resolves to /media/usb/a.jpg and "a.jpg" is recorded. If
    // the resolved path is not below top either, the absolute path stays.
    const fs::path under =
        starts_with_folder(absolute, located->top) ? absolute : resolved_folder_path(absolute);
    if (starts_with_folder(under, located->top)) {
      recorded = under.lexically_relative(located->top).native();
    }
  }
  const std::string info_text = "[Trash Info]\nPath=" + percent_encode_path(recorded) +
                                "\nDeletionDate=" + format_local_time(std::time(nullptr)) + "\n";

  // Only a taken name leads to another attempt; other errors return at once.
  for (int attempt = 1; attempt <= 10'000; ++attempt) {
    const std::string name = trash_name(absolute.filename(), attempt);
    const fs::path info = located->folder / "info" / (name + std::string(kInfoSuffix));
    const fs::path target = located->folder / "files" / name;
    // The info file first, created exclusively: it reserves the name.
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(IoError::from_errno(errno, "open"));
    }
    const ssize_t written = ::write(fd, info_text.data(), info_text.size());
    // Saved now because close may overwrite errno.
    const int write_error = errno;
    if (::close(fd) != 0 || written != static_cast<ssize_t>(info_text.size())) {
      ::unlink(info.c_str());
      // A short write sets no errno, so it is reported as EIO. The info file is removed first,
      // since a partial one would describe a file that was never moved.
      return std::unexpected(IoError::from_errno(written < 0 ? write_error : EIO, "write"));
    }
    if (rename_no_replace(absolute, target) != 0) {
      // Saved before unlink can change it.
      const int code = errno;
      ::unlink(info.c_str());
      if (code == EEXIST) continue;  // a file without an info file holds the name
      // The kernel can refuse a rename between two mounts even when their device numbers match.
      // Reporting it as an unusable trash gives the user the drive's sentence instead of the
      // general one.
      if (code == EXDEV) return std::unexpected(unavailable(IoError::from_errno(code, "rename")));
      return std::unexpected(IoError::from_errno(code, "rename"));
    }
    // Reading the entry back from disk gives the caller the same values that a later find_entry
    // will produce. If that fails, the file has still been moved, so an entry is put together from
    // what is known here.
    auto listed = read_info(located->folder,
                            located->top.empty() ? home_trash_.parent_path() : located->top, info);
    if (listed) return listed->entry;
    return TrashEntry{located->folder, name, absolute, std::time(nullptr)};
  }
  return std::unexpected(IoError::from_errno(EEXIST, "trash"));
}

std::vector<TrashEntry> Trash::entries_in(const fs::path& trash_folder) const {
  std::vector<TrashEntry> entries;
  // Keeps the order of list, so the newest entry comes last.
  for (auto& listed : list(home_trash_, trash_folder)) entries.push_back(std::move(listed.entry));
  return entries;
}

std::optional<TrashEntry> Trash::find_entry(const fs::path& original_path) const {
  const fs::path absolute = absolute_clean(original_path);
  // Both spellings are needed: the home trash records the path as it was given, while an entry on
  // another volume is rebuilt from the link-free top folder.
  const fs::path resolved = resolved_folder_path(absolute);
  std::vector<fs::path> folders = {home_trash_};
  std::error_code error;
  // The original folder may have been deleted as well, so the volume is found from the closest
  // folder that still exists.
  const fs::path folder = fs::canonical(nearest_existing(absolute.parent_path()), error);
  if (!error) {
    const fs::path top = mount_top(folder);
    for (const fs::path& candidate :
         {top / ".Trash" / uid_text(), top / (".Trash-" + uid_text())}) {
      struct stat st {};
      // Unlike locate, a lookup creates nothing: folders that are missing, are links or belong to
      // someone else are passed over. The first test keeps the home trash from being listed twice.
      if (candidate != home_trash_ && ::lstat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
          st.st_uid == ::geteuid()) {
        folders.push_back(candidate);
      }
    }
  }
  std::optional<Listed> newest;
  for (const auto& trash_folder : folders) {
    for (auto& listed : list(home_trash_, trash_folder)) {
      const fs::path& from = listed.entry.original_path;
      if (from.native() != absolute.native() && from.native() != resolved.native()) continue;
      // With <= a full tie goes to the entry seen later.
      if (!newest || std::tie(newest->entry.deletion_time, newest->info_changed_ns) <=
                         std::tie(listed.entry.deletion_time, listed.info_changed_ns)) {
        newest = std::move(listed);
      }
    }
  }
  if (!newest) return std::nullopt;
  return newest->entry;
}

std::expected<void, IoError> Trash::restore(const TrashEntry& entry) const {
  struct stat st {};
  // Checked before any folder is made, so a vanished entry leaves no empty folders behind. lstat
  // accepts a trashed link whose target is gone.
  if (::lstat(entry.trashed_file().c_str(), &st) != 0) {
    return std::unexpected(IoError(IoErrorKind::NotFound, std::string(texts::kTrashEntryGone)));
  }
  // 0777 less the umask gives ordinary folders, unlike the 0700 used on the way to the home trash.
  if (auto made = make_folders(entry.original_folder(), 0777); !made) return made;
  // The info file is removed only after this rename succeeds, so a refused restore leaves the
  // entry complete and it can be tried again.
  if (rename_no_replace(entry.trashed_file(), entry.original_path) != 0) {
    if (errno == EEXIST) {
      return std::unexpected(
          IoError(IoErrorKind::AlreadyExists, "a file of that name is already there"));
    }
    return std::unexpected(IoError::from_errno(errno, "rename"));
  }
  ::unlink(entry.info_file().c_str());
  return {};
}

std::string trash_refusal_reason(const IoError& error) {
  // Stands for kinds not tested below, such as a full disk.
  std::string_view sentence = texts::kTrashRefused;
  if (error.kind() == IoErrorKind::Unsupported) sentence = texts::kTrashCantBeUsed;
  if (error.kind() == IoErrorKind::PermissionDenied) sentence = texts::kTrashNoPermission;
  return fmt::format("{} ({}).", sentence, error.system_words());
}

std::expected<void, IoError> delete_permanently(const fs::path& path) {
  struct stat st {};
  // lstat looks at the path itself, so a link to a folder is not taken for a folder and unlink
  // removes just the link.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno, "unlink"));
  if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR, "unlink"));
  if (::unlink(path.c_str()) != 0) return std::unexpected(IoError::from_errno(errno, "unlink"));
  return {};
}

}  // namespace rk::platform
