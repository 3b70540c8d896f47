/*
 * Joins the packed runs of a solid group into one stream of input. fetch takes the members in
 * order, has open_run build the reader chain for each, and moves on when that chain returns 0.
 */
#include "rk-archive/rar/rar_run_stream.h"

#include "rk-archive/source_terms.h"

namespace rk::archive {

std::expected<void, ArchiveReadError> RarRunStream::open_run(const RarMember& member) {
  // Taken down from the outermost reader inwards, since framed_ points to decrypting_ and that one
  // to range_.
  framed_.reset();
  decrypting_.reset();
  range_.emplace(walk_.file, member.data_offset, member.packed_size, kDataRunTruncated);
  current_ = &*range_;
  if (member.crypt) {
    auto key = walk_.member_key_for(*member.crypt);
    if (!key) return std::unexpected(key.error());
    decrypting_.emplace(*range_, key->first, key->second);
    framed_.emplace(*decrypting_, member.packed_size);
    current_ = &*framed_;
  }
  current_member_ = &member;
  return {};
}

std::expected<std::size_t, ArchiveReadError> RarRunStream::fetch(std::span<std::uint8_t> buffer) {
  for (;;) {
    if (current_ == nullptr) {
      if (next_run_ >= members_.size()) return 0;
      if (auto opened = open_run(members_[next_run_++]); !opened)
        return std::unexpected(opened.error());
    }
    auto n = current_->read(buffer);
    if (!n) {
      // A wrong key yields noise that is likely to break the framing, so the password is blamed
      // until it has been verified.
      if (current_member_->crypt && !walk_.password_verified &&
          n.error().kind() == IoErrorKind::InvalidData)
        return std::unexpected(ArchiveReadError::of(ArchiveReadErrorKind::PasswordRequired));
      return std::unexpected(io_error_to_read_error(n.error()));
    }
    // The end of one run is not passed on, because 0 tells the caller that all runs are used up.
    if (*n > 0) return *n;
    current_ = nullptr;
  }
}

}  // namespace rk::archive
