/*
 * Translates the 7z reader's failures into the read errors the rest of the archive code uses; a
 * missing and a wrong password become one kind here, so later code cannot tell them apart.
 */
#include "rk-archive/sevenz/sevenz_error.h"

#include "rk-archive/source_terms.h"

namespace rk::archive {

ArchiveReadError sevenz_error_to_read_error(const SevenZError& error) {
  switch (error.kind) {
    case SevenZErrorKind::PasswordRequired:
    case SevenZErrorKind::WrongPassword:
      return ArchiveReadError::of(ArchiveReadErrorKind::PasswordRequired);
    case SevenZErrorKind::Unsupported:
      return ArchiveReadError::unsupported(error.text);
    case SevenZErrorKind::Io:
      // io is optional: an Io error that carries no IoError is reported as damage with its text.
      if (error.io) return ArchiveReadError::from_io(*error.io);
      return ArchiveReadError::corrupt(error.text);
    case SevenZErrorKind::OutOfMemory:
      return ArchiveReadError::of(ArchiveReadErrorKind::OutOfMemory);
    case SevenZErrorKind::Cancelled:
      return ArchiveReadError::of(ArchiveReadErrorKind::Cancelled);
    case SevenZErrorKind::Corrupt:
      break;
  }
  return ArchiveReadError::corrupt(error.text);
}

}  // namespace rk::archive
