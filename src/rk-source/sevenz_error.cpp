/*
 * Maps a SevenZError to the general ArchiveReadError, keeping its text for unsupported and corrupt
 * archives.
 */
#include "rk-source/sevenz_error.h"

namespace rk::source {

ArchiveReadError sevenz_error_to_read_error(const SevenZError& error) {
  switch (error.kind) {
    case SevenZErrorKind::PasswordRequired:
    // A wrong password gives the same kind as a missing one, so callers cannot tell them apart.
    case SevenZErrorKind::WrongPassword:
      return ArchiveReadError::of(ArchiveReadErrorKind::PasswordRequired);
    case SevenZErrorKind::Unsupported:
      return ArchiveReadError::unsupported(error.text);
    case SevenZErrorKind::Io:
      // Without an attached IoError only the text is left to report.
      if (error.io) return ArchiveReadError::from_io(*error.io);
      return ArchiveReadError::corrupt(error.text);
    case SevenZErrorKind::OutOfMemory:
      return ArchiveReadError::of(ArchiveReadErrorKind::OutOfMemory);
    case SevenZErrorKind::Corrupt:
      break;
  }
  return ArchiveReadError::corrupt(error.text);
}

}  // namespace rk::source
