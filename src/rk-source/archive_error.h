#pragma once
// How an archive open fails (ArchiveError), how a reader fails (ArchiveReadError), and the
// conversion between them.

#include <cstdint>
#include <optional>
#include <string>

#include "rk-platform/io_error.h"

namespace rk::source {

enum class ArchiveErrorKind : std::uint8_t {
  TooLarge = 0,          // the members held in memory need more than the RAM budget
  OutOfMemory = 1,       // a buffer for archive data could not be allocated
  Corrupt = 2,           // malformed, cut short, or past a sanity limit
  PasswordRequired = 3,  // wanted members are encrypted; no password or a wrong one
  Empty = 4,             // no member can become an item
  Unsupported = 5,       // a feature the readers do not handle; text says which
  Io = 6,                // the archive file could not be opened or read; text is the system's
  Cancelled = 7,         // the requester set the cancel flag
};

struct ArchiveError {
  ArchiveErrorKind kind = ArchiveErrorKind::Corrupt;
  std::uint64_t needed = 0;  // TooLarge
  std::uint64_t budget = 0;  // TooLarge
  std::string text;          // Unsupported, Io
  std::uint64_t left_out_for_size = 0;  // Empty: members left out only for their size

  static ArchiveError too_large(std::uint64_t needed, std::uint64_t budget) {
    return {ArchiveErrorKind::TooLarge, needed, budget, {}};
  }
  static ArchiveError of(ArchiveErrorKind kind) { return {kind, 0, 0, {}}; }
  static ArchiveError empty(std::uint64_t left_out_for_size) {
    return {ArchiveErrorKind::Empty, 0, 0, {}, left_out_for_size};
  }
  static ArchiveError unsupported(std::string text) {
    return {ArchiveErrorKind::Unsupported, 0, 0, std::move(text)};
  }
  static ArchiveError io(std::string text) { return {ArchiveErrorKind::Io, 0, 0, std::move(text)}; }

  bool operator==(const ArchiveError&) const = default;
};

// Diagnostics form: TooLarge { needed: 10, budget: 5 }, PasswordRequired, Io("text").
std::string archive_error_debug(const ArchiveError& error);

enum class ArchiveReadErrorKind : std::uint8_t {
  Io = 0,
  Corrupt = 1,
  PasswordRequired = 2,
  OutOfMemory = 3,
  Cancelled = 4,
  TooLarge = 5,
  Unsupported = 6,
};

struct ArchiveReadError {
  ArchiveReadErrorKind kind = ArchiveReadErrorKind::Corrupt;
  std::optional<rk::platform::IoError> io;  // Io: the error, kept whole
  std::string text;                         // Corrupt, Unsupported
  std::uint64_t needed = 0;                 // TooLarge
  std::uint64_t budget = 0;                 // TooLarge

  static ArchiveReadError from_io(rk::platform::IoError error) {
    return {ArchiveReadErrorKind::Io, std::move(error), {}, 0, 0};
  }
  static ArchiveReadError corrupt(std::string text) {
    return {ArchiveReadErrorKind::Corrupt, std::nullopt, std::move(text), 0, 0};
  }
  static ArchiveReadError unsupported(std::string text) {
    return {ArchiveReadErrorKind::Unsupported, std::nullopt, std::move(text), 0, 0};
  }
  static ArchiveReadError too_large(std::uint64_t needed, std::uint64_t budget) {
    return {ArchiveReadErrorKind::TooLarge, std::nullopt, {}, needed, budget};
  }
  static ArchiveReadError of(ArchiveReadErrorKind kind) { return {kind, std::nullopt, {}, 0, 0}; }

  bool operator==(const ArchiveReadError&) const = default;
};

// Io keeps the I/O error's text; Corrupt drops its text; the rest carry over as they are.
ArchiveError read_error_to_archive_error(const ArchiveReadError& error);

// An I/O error of a reader: InvalidInput, InvalidData and UnexpectedEof (what decompressors
// report for damaged or cut data) become Corrupt with the error's text; the rest stay Io.
ArchiveReadError io_error_to_read_error(rk::platform::IoError error);

}  // namespace rk::source
