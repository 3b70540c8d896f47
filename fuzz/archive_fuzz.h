#pragma once
// The body the archive targets share: the input becomes an archive file of the given kind,
// opened as the viewer opens it and every member read whole. An archive that asks for a
// password is opened once more with one, so the decryption paths run as well.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "fuzz_input.h"
#include "rk-archive/archive_open.h"

namespace rk::fuzz {

// A small RAM budget, as on a small machine: an open may hold this much member data.
inline void set_small_archive_budget() { ::setenv("RK_ARCHIVE_RAM_BUDGET", "256m", 1); }

inline void read_every_member(const rk::source::ItemSource& source) {
  for (std::uint64_t i = 0; i < source.len(); ++i) {
    (void)source.item_name(i);
    (void)source.item_size(i);
    (void)source.read(i);
  }
}

inline void fuzz_archive(std::span<const std::uint8_t> bytes, rk::source::ArchiveKind kind,
                         std::string_view file_name) {
  const auto path = scratch_file(file_name, bytes);
  rk::source::ArchiveProgress progress;
  auto opened = rk::archive::open_archive(path, kind, std::nullopt, progress);
  if (!opened && opened.error().kind == rk::source::ArchiveErrorKind::PasswordRequired) {
    opened = rk::archive::open_archive(path, kind, rk::source::SecureString("password"), progress);
  }
  if (opened && opened->source) read_every_member(*opened->source);
}

}  // namespace rk::fuzz
