#pragma once
// What the RAR listing's steps share while one archive is opened: the archive file with a
// 1 MiB read cache for headers, the member filter, the progress record, the RAM budget, the
// password, the limits, the key-derivation cache and whether the password has been proven
// right. Also the member record of the chain walks and the solid groups they form.
//
// Lives on the thread that runs the open and ends with it.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rk-archive/rar/rar_checksum.h"
#include "rk-archive/rar/rar_crypto.h"
#include "rk-archive/rar/rar_entry.h"
#include "rk-archive/rar/rar_headers.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/archive_error.h"
#include "rk-source/archive_limits.h"

namespace rk::archive {

// One file member as the chain walk found it.
struct RarMember {
  std::string name;  // normalised; empty when the name is unsafe
  bool name_safe = false;
  std::string legacy_name;  // RAR 4: the stored bytes name is read from at the walk's end
  RarChecksum checksum;     // as stored (the MAC key is added once the keys are known)
  std::uint64_t data_offset = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t unpacked_size = 0;
  bool stored = false;
  // Compressed in a format the decoders do not know: RAR 4 members older than RAR 2.9, RAR 5
  // members of a later algorithm version.
  bool unknown_format = false;
  bool rar4 = false;
  bool rar4_encrypted = false;
  std::optional<FileEncryption> crypt;  // RAR 5 file encryption record
  std::uint64_t dictionary = 0;         // RAR 5 dictionary size
  bool solid = false;
  bool truncated = false;  // the packed data runs past the end of the file

  bool encrypted() const { return rar4_encrypted || crypt.has_value(); }
  // Holds no data at all: cannot disturb a solid stream.
  bool empty() const { return unpacked_size == 0 && packed_size == 0; }
};

using RarGroup = std::vector<RarMember>;

// Appends a member to the group of the one before it when it is solid, otherwise to a new group.
void join_rar_group(std::vector<RarGroup>& groups, RarMember member);

class RarWalk {
 public:
  RarWalk(const rk::platform::ReadOnlyFile& file, std::uint64_t file_size, RarNameFilter filter,
          ArchiveProgress& progress, std::uint64_t budget, std::optional<std::string_view> password,
          const ArchiveLimits& limits)
      : file(file),
        file_size(file_size),
        filter(filter),
        progress(progress),
        budget(budget),
        password(password),
        limits(limits) {}

  // Reads up to out.size() bytes at offset through the header cache; fewer only at the end of
  // the file.
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out);

  bool cancelled() const { return progress.cancelled.load(std::memory_order_relaxed); }

  // The keys of the walk's password for a record (Cancelled when asked to stop).
  std::expected<Rar5Keys, ArchiveReadError> keys_for(const FileEncryption& record) {
    return derive_rar5_keys(kdf_cache, *password, record.salt, record.kdf_count,
                            &progress.cancelled);
  }
  // An encrypted member's AES key and IV, from the same cache.
  std::expected<std::pair<AesKey, AesIv>, ArchiveReadError> member_key_for(
      const FileEncryption& record) {
    return member_key(kdf_cache, *password, record, &progress.cancelled);
  }

  const rk::platform::ReadOnlyFile& file;
  const std::uint64_t file_size;
  const RarNameFilter filter;
  ArchiveProgress& progress;
  const std::uint64_t budget;
  const std::optional<std::string_view> password;
  const ArchiveLimits& limits;
  KdfCache kdf_cache;
  // A check value matched, or a member or header decrypted with the password checked out.
  bool password_verified = false;

 private:
  static constexpr std::size_t kCacheBytes = 1'048'576;
  std::vector<std::uint8_t> cache_;
  std::uint64_t cache_offset_ = 0;
};

}  // namespace rk::archive
