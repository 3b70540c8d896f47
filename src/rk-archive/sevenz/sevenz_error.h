#pragma once
// How the 7z reader fails. The two password failures (none given for encrypted data; the data
// does not decode with the one given) are told apart from damage, from features the reader
// does not have, from the file system's errors and from a failed allocation.

#include <optional>
#include <string>

#include "rk-archive/source_terms.h"
#include "rk-platform/io_error.h"
#include "rk-source/archive_error.h"

namespace rk::archive {

enum class SevenZErrorKind : std::uint8_t {
  PasswordRequired,  // encrypted data or headers, and no password
  WrongPassword,     // encrypted data that does not decode: the password may be wrong
  Corrupt,           // malformed, cut short, checksum mismatch, past a sanity limit
  Unsupported,       // a method or feature the reader does not have; the text says which
  Io,                // the archive file could not be read
  OutOfMemory,
  Cancelled,  // the open was cancelled while a password's key was being derived
};

struct SevenZError {
  SevenZErrorKind kind = SevenZErrorKind::Corrupt;
  std::string text;
  std::optional<rk::platform::IoError> io;

  static SevenZError corrupt(std::string text) {
    return {SevenZErrorKind::Corrupt, std::move(text), std::nullopt};
  }
  static SevenZError unsupported(std::string text) {
    return {SevenZErrorKind::Unsupported, std::move(text), std::nullopt};
  }
  static SevenZError of(SevenZErrorKind kind) { return {kind, {}, std::nullopt}; }
  static SevenZError from_io(rk::platform::IoError error);
};

// The readers' I/O errors: damage (InvalidData, InvalidInput, UnexpectedEof) is Corrupt,
// OutOfMemory and Unsupported keep their kind, the rest are the file's errors.
inline SevenZError SevenZError::from_io(rk::platform::IoError error) {
  using rk::platform::IoErrorKind;
  switch (error.kind()) {
    case IoErrorKind::InvalidData:
    case IoErrorKind::InvalidInput:
    case IoErrorKind::UnexpectedEof:
      return corrupt(error.text());
    case IoErrorKind::OutOfMemory:
      return of(SevenZErrorKind::OutOfMemory);
    case IoErrorKind::Unsupported:
      return unsupported(error.text());
    default:
      return {SevenZErrorKind::Io, error.text(), std::move(error)};
  }
}

// Password failures become PasswordRequired, an unsupported method Unsupported with its text,
// a file error Io, a failed allocation OutOfMemory; everything else Corrupt with the text.
ArchiveReadError sevenz_error_to_read_error(const SevenZError& error);

}  // namespace rk::archive
