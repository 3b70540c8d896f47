/*
 * Renders archive errors as diagnostic text and carries failures up through two conversions: an
 * I/O error becomes a reader's error, and a reader's error becomes the error of the whole open.
 * The first conversion keeps either the I/O error or its text, and the second reduces what is left
 * to a kind, a text or the two sizes.
 */
#include "rk-source/archive_error.h"

#include <fmt/format.h>

#include "rk-source/debug_text.h"

namespace rk::source {

std::string archive_error_debug(const ArchiveError& error) {
  switch (error.kind) {
    case ArchiveErrorKind::TooLarge:
      // Doubled braces are fmt's escape for literal ones.
      return fmt::format("TooLarge {{ needed: {}, budget: {} }}", error.needed, error.budget);
    case ArchiveErrorKind::OutOfMemory:
      return "OutOfMemory";
    case ArchiveErrorKind::Corrupt:
      return "Corrupt";
    case ArchiveErrorKind::PasswordRequired:
      return "PasswordRequired";
    case ArchiveErrorKind::Empty:
      return "Empty";
    case ArchiveErrorKind::Unsupported:
      return "Unsupported(" + quoted_debug(error.text) + ")";
    case ArchiveErrorKind::Io:
      return "Io(" + quoted_debug(error.text) + ")";
    case ArchiveErrorKind::Cancelled:
      return "Cancelled";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about an unhandled kind.
  return "Corrupt";
}

ArchiveError read_error_to_archive_error(const ArchiveReadError& error) {
  switch (error.kind) {
    case ArchiveReadErrorKind::Io:
      // An Io error built without the optional falls back to its plain text.
      return ArchiveError::io(error.io ? error.io->text() : error.text);
    case ArchiveReadErrorKind::Corrupt:
      return ArchiveError::of(ArchiveErrorKind::Corrupt);
    case ArchiveReadErrorKind::PasswordRequired:
      return ArchiveError::of(ArchiveErrorKind::PasswordRequired);
    case ArchiveReadErrorKind::OutOfMemory:
      return ArchiveError::of(ArchiveErrorKind::OutOfMemory);
    case ArchiveReadErrorKind::Cancelled:
      return ArchiveError::of(ArchiveErrorKind::Cancelled);
    case ArchiveReadErrorKind::TooLarge:
      return ArchiveError::too_large(error.needed, error.budget);
    case ArchiveReadErrorKind::Unsupported:
      return ArchiveError::unsupported(error.text);
  }
  return ArchiveError::of(ArchiveErrorKind::Corrupt);
}

ArchiveReadError io_error_to_read_error(rk::platform::IoError error) {
  using rk::platform::IoErrorKind;
  switch (error.kind()) {
    case IoErrorKind::InvalidInput:
    case IoErrorKind::InvalidData:
    case IoErrorKind::UnexpectedEof:
      return ArchiveReadError::corrupt(error.text());
    default:
      // Moved whole into the result, which is why the parameter is taken by value.
      return ArchiveReadError::from_io(std::move(error));
  }
}

}  // namespace rk::source
