/*
 * Turns an archive path and its kind into an opened source by handing both to the lister or
 * extractor for that kind. A switch on the kind picks the branch, and a timing wrapper around it
 * prints one line to stderr when its environment switch is set. The password variant calls that
 * wrapper once without a password and then once per remembered password, so every attempt is timed
 * on its own. Errors come back as values, and the caller's progress record passes through each
 * layer, carrying the cancel flag down.
 */
#include "rk-archive/archive_open.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "rk-archive/archive_ram_budget.h"
#include "rk-archive/rar/rar_open.h"
#include "rk-archive/sevenz/sevenz_extract.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/tar/compressed_tar_listing.h"
#include "rk-archive/tar/plain_tar_listing.h"
#include "rk-archive/tar/tar_source.h"
#include "rk-archive/zip/zip_listing.h"
#include "rk-platform/env.h"

namespace rk::archive {

namespace {

rk::platform::EnvSwitch perf_switch("RK_PERF");

// Two passes over the same file: the first yields the memory need or an error, the second extracts
// with what the budget leaves beyond that need.
std::expected<OpenedSource, ArchiveError> open_sevenz(const std::filesystem::path& path,
                                                      std::optional<SecureString> password,
                                                      ArchiveProgress& progress) {
  // Both passes reach this cache through a raw pointer in the options, so it has to outlive the
  // two calls.
  SevenZKeyCache keys;
  keys.stop_when(&progress.cancelled);
  SevenZOpenOptions options;
  options.keys = &keys;
  const std::uint64_t budget = archive_ram_budget();
  // The password is only lent here, by pointer, because the extraction below still has to take it
  // over.
  auto need = list_sevenz(path, password ? &*password : nullptr, budget, options);
  if (!need) return std::unexpected(need.error());
  // The budget is asked for afresh, since the listing may have taken a while. The subtraction is
  // unsigned, hence the guard: 300 against a need of 120 leaves 180, but 100 against 120 gives 0
  // instead of wrapping to a huge allowance.
  const std::uint64_t again = archive_ram_budget();
  const std::uint64_t remaining = again > *need ? again - *need : 0;
  return extract_sevenz(path, std::move(password), &progress, remaining, options);
}

std::expected<OpenedSource, ArchiveError> open_tar_listing(
    std::expected<TarListing, ArchiveReadError> listing) {
  if (!listing) return std::unexpected(read_error_to_archive_error(listing.error()));
  return build_tar_source(std::move(*listing));
}

// The RAR branch: the block chain within the budget and the limits, with the password
// (rar_open.h).
std::expected<OpenedSource, ArchiveError> open_rar(const std::filesystem::path& path,
                                                   std::optional<SecureString> password,
                                                   ArchiveProgress& progress) {
  return open_rar_archive(path, std::move(password), progress);
}

}  // namespace

std::expected<OpenedSource, ArchiveError> archive_open_dispatch(
    const std::filesystem::path& path, ArchiveKind kind, std::optional<SecureString> password,
    ArchiveProgress& progress) {
  const ArchiveLimits limits;
  switch (kind) {
    case ArchiveKind::Zip:
      return open_zip_archive(path, std::move(password));
    case ArchiveKind::SevenZ:
      return open_sevenz(path, std::move(password), progress);
    case ArchiveKind::Tar:
      return open_tar_listing(list_plain_tar(path, progress, limits));
    case ArchiveKind::TarGz:
    case ArchiveKind::TarBz2:
    case ArchiveKind::TarZst:
    case ArchiveKind::TarXz:
      return open_tar_listing(
          list_compressed_tar(path, kind, progress, archive_ram_budget(), limits));
    case ArchiveKind::Rar:
      return open_rar(path, std::move(password), progress);
  }
  // Reached only by a value that matches none of the cases above.
  return std::unexpected(ArchiveError::unsupported("unknown archive kind"));
}

std::string archive_open_perf_line(ArchiveKind kind, std::uint64_t milliseconds,
                                   const std::expected<OpenedSource, ArchiveError>& outcome) {
  const std::string result = outcome ? fmt::format("{} entries", outcome->source->len())
                                     : archive_error_debug(outcome.error());
  return fmt::format("[perf] archive open ({}) in {} ms -> {}", archive_kind_name(kind),
                     milliseconds, result);
}

std::expected<OpenedSource, ArchiveError> open_archive(const std::filesystem::path& path,
                                                       ArchiveKind kind,
                                                       std::optional<SecureString> password,
                                                       ArchiveProgress& progress) {
  if (!perf_switch.is_set())
    return archive_open_dispatch(path, kind, std::move(password), progress);
  const auto t0 = std::chrono::steady_clock::now();
  auto outcome = archive_open_dispatch(path, kind, std::move(password), progress);
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  // The cast truncates, so 1.9 ms is reported as 1.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  fmt::print(stderr, "{}\n",
             archive_open_perf_line(kind, ms < 0 ? 0 : static_cast<std::uint64_t>(ms), outcome));
  return outcome;
}

PasswordOpenOutcome open_archive_with_passwords(const std::filesystem::path& path, ArchiveKind kind,
                                                const std::vector<SecureString>& remembered,
                                                ArchiveProgress& progress) {
  auto cancelled = [] {
    return PasswordOpenOutcome{std::unexpected(ArchiveError::of(ArchiveErrorKind::Cancelled)),
                               std::nullopt};
  };
  // Cancelling is checked here and before each retry; a cancel during an attempt shows up as
  // whatever that attempt returns.
  if (progress.cancelled.load()) return cancelled();
  auto first = open_archive(path, kind, std::nullopt, progress);
  // Success and errors a password cannot cure, such as a corrupt file, end the search here.
  if (first || first.error().kind != ArchiveErrorKind::PasswordRequired) {
    return {std::move(first), std::nullopt};
  }
  for (const SecureString& password : remembered) {
    if (progress.cancelled.load()) return cancelled();
    // Only the counters go back to zero. The cancel flag stays as it is, or a request made between
    // attempts would be lost.
    progress.bytes_read.store(0);
    progress.total.store(0);
    // Passed as a copy, because the same password is returned below if it is accepted.
    auto outcome = open_archive(path, kind, password, progress);
    if (outcome || outcome.error().kind == ArchiveErrorKind::Empty) {
      return {std::move(outcome), password};
    }
    // Any other error stops the loop with the remaining passwords untried, and this one is not
    // reported as accepted.
    if (outcome.error().kind != ArchiveErrorKind::PasswordRequired) {
      return {std::move(outcome), std::nullopt};
    }
  }
  // The list was empty or every password in it was refused.
  return {std::unexpected(ArchiveError::of(ArchiveErrorKind::PasswordRequired)), std::nullopt};
}

}  // namespace rk::archive
