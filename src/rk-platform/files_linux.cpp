#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "files.h"
#include "page_memory.h"

namespace rk::platform {

namespace {

// Closes the descriptor on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result (a delayed write error shows up here).
  int close_now() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::expected<std::vector<std::uint8_t>, IoError> read_up_to(const std::filesystem::path& path,
                                                             std::uint64_t max_bytes,
                                                             bool refuse_larger) {
  if (is_special_file(path)) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "not a regular file"));
  }
  // Non-blocking, so that a FIFO put in the file's place since still opens at once instead of
  // waiting for a writer; no-op for regular files.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(IoError::from_errno(errno, "open"));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno, "fstat"));
  if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR, "read"));
  // A FIFO, socket or device has no size to check and may never end.
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "not a regular file"));
  }

  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (refuse_larger && size > max_bytes) {
    return std::unexpected(IoError(IoErrorKind::OutOfMemory, "file too large to read"));
  }
  const std::uint64_t want = std::min(size, max_bytes);
  std::vector<std::uint8_t> bytes;
  try {
    bytes.reserve(want);
    // A photo's few megabytes would otherwise cost a page fault every 4 KiB.
    advise_huge_pages(bytes.data(), want);
    bytes.resize(want);
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoError(IoErrorKind::OutOfMemory, "file too large to allocate"));
  }
  std::uint64_t done = 0;
  while (done < want) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, want - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno, "read"));
    }
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  if (done < want && refuse_larger) {
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "file shrank while being read"));
  }
  bytes.resize(done);
  return bytes;
}

std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno, "write"));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes bytes into the freshly opened temp, flushes it and renames it over path, then flushes
// the folder; temp is removed on every failure.
std::expected<void, IoError> finish_replacement(Fd& fd, const std::filesystem::path& temp,
                                                const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
  auto cleanup_on_error = [&](IoError error) -> std::expected<void, IoError> {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  if (auto written = write_all(fd.get(), bytes); !written) return cleanup_on_error(written.error());
  if (::fsync(fd.get()) != 0) return cleanup_on_error(IoError::from_errno(errno, "fsync"));
  if (fd.close_now() != 0) return cleanup_on_error(IoError::from_errno(errno, "close"));
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return cleanup_on_error(IoError::from_errno(errno, "rename"));
  }
  // Make the rename itself durable; failing to open the folder only loses that guarantee.
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

// The path the chain of symbolic links at path ends at: path itself when it is no link, and a
// path that does not exist (a dangling link's target, a new file) as it stands.
std::expected<std::filesystem::path, IoError> link_chain_end(std::filesystem::path path) {
  for (unsigned hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(IoError::from_errno(errno, "lstat"));
    }
    if (!S_ISLNK(st.st_mode)) return path;
    if (hops == kMaxLinkHops) return std::unexpected(IoError::from_errno(ELOOP, "readlink"));
    std::error_code error;
    const std::filesystem::path text = std::filesystem::read_symlink(path, error);
    if (error) return std::unexpected(IoError::from_errno(error.value(), "readlink"));
    // Joined, not normalised: ".." after a folder that is itself a link is the kernel's to read.
    path = text.is_absolute() ? text : path.parent_path() / text;
  }
}

// Whether this user may write the file; root may write any file of a writable file system.
std::expected<void, IoError> require_writable(const std::filesystem::path& file) {
  if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  return {};
}

// The regular file that target's links lead to, with its information, when this user may write
// it.
std::expected<std::pair<std::filesystem::path, struct stat>, IoError> writable_regular_file(
    const std::filesystem::path& target) {
  auto file = link_chain_end(target);
  if (!file) return std::unexpected(file.error());
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno, "stat"));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "not a regular file"));
  }
  if (auto writable = require_writable(*file); !writable) return std::unexpected(writable.error());
  return std::pair(std::move(*file), st);
}

}  // namespace

bool is_special_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
}

std::expected<std::vector<std::uint8_t>, IoError> read_file(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes) {
  return read_up_to(path, max_bytes, true);
}

std::expected<std::vector<std::uint8_t>, IoError> read_file_head(const std::filesystem::path& path,
                                                                 std::uint64_t max_bytes) {
  return read_up_to(path, max_bytes, false);
}

std::expected<void, IoError> replace_file_atomically(const std::filesystem::path& path,
                                                     std::span<const std::uint8_t> bytes) {
  // Through a link, the file it ends at is replaced and the link stays.
  const auto file = link_chain_end(path);
  if (!file) return std::unexpected(file.error());
  std::filesystem::path temp = *file;
  temp += ".tmp";
  // Keep the permissions of the file being replaced; a new file gets 0644 less the umask.
  mode_t mode = 0644;
  struct stat old {};
  if (::stat(file->c_str(), &old) == 0) mode = old.st_mode & 07777;
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return std::unexpected(IoError::from_errno(errno, "open"));
  return finish_replacement(fd, temp, *file, bytes);
}

bool is_read_only_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return false;
  return errno == EACCES || errno == EPERM || errno == EROFS;
}

std::expected<void, IoError> replace_file_through_working_copy(
    const std::filesystem::path& target,
    const std::function<std::filesystem::path(const std::filesystem::path& file, unsigned attempt)>&
        working_name,
    std::span<const std::uint8_t> bytes) {
  constexpr unsigned kNamesTried = 100;
  auto found = writable_regular_file(target);
  if (!found) return std::unexpected(found.error());
  const auto& [file, old] = *found;
  for (unsigned attempt = 0; attempt < kNamesTried; ++attempt) {
    const std::filesystem::path copy = working_name(file, attempt);
    Fd fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                 old.st_mode & 0777));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;  // someone's file: try the next name
      return std::unexpected(IoError::from_errno(errno, "open"));
    }
    // The creation mode passed the umask; the replacement keeps the file's own bits.
    ::fchmod(fd.get(), old.st_mode & 07777);
    return finish_replacement(fd, copy, file, bytes);
  }
  return std::unexpected(IoError(IoErrorKind::AlreadyExists, "no free name for the working copy"));
}

std::expected<std::uint64_t, IoError> count_hard_links(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno, "stat"));
  return static_cast<std::uint64_t>(st.st_nlink);
}

std::expected<void, IoError> overwrite_file_in_place(const std::filesystem::path& path,
                                                     std::uint64_t offset,
                                                     std::span<const std::uint8_t> bytes) {
  auto found = writable_regular_file(path);
  if (!found) return std::unexpected(found.error());
  // No O_TRUNC and no O_CREAT: the file's other bytes and its identity stay.
  Fd fd(::open(found->first.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(IoError::from_errno(errno, "open"));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno, "fstat"));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (offset > size || bytes.size() > size - offset) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidInput, "the bytes reach past the file's end"));
  }
  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return std::unexpected(IoError::from_errno(errno, "lseek"));
  }
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return std::unexpected(IoError::from_errno(errno, "fsync"));
  if (fd.close_now() != 0) return std::unexpected(IoError::from_errno(errno, "close"));
  return {};
}

std::expected<void, IoError> replace_file_atomically(const std::filesystem::path& path,
                                                     std::string_view text) {
  return replace_file_atomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace rk::platform
