#pragma once
// TarReader: our walk over the members of an uncompressed tar stream (ustar, GNU and PAX
// formats). For each member it gives the type flag, the path bytes (a GNU long name when there
// is one, else a PAX path record, else the ustar prefix joined to the name field), the data
// size (a PAX size record wins) and the position of the data in the stream. GNU long-name and
// long-link records, PAX extended and global headers and old GNU sparse extension blocks are
// consumed here and never appear as members. The walk ends at the first all-zero header block,
// or where the stream ends at a header boundary.
//
// Asking for the next member passes over whatever is left of the previous member's data and its
// padding: by seeking when the input can seek, otherwise by reading and discarding.
//
// Long names and extended headers are read piece by piece as they arrive, so memory follows
// the bytes the input actually delivers: the listings bound those with their BudgetReader.
//
// One thread uses a reader; it borrows its input.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "rk-archive/seekable_reader.h"
#include "rk-archive/source_terms.h"
#include "rk-source/item_source.h"

namespace rk::archive {

struct TarMember {
  char type = '0';                // the header's type flag ('0' or '\0' for a regular file)
  std::string path;               // raw path bytes, not yet decoded or normalised
  std::uint64_t size = 0;         // data size in bytes
  std::uint64_t data_offset = 0;  // position of the first data byte in the stream

  bool is_regular_file() const { return type == '0' || type == '\0'; }
};

class TarReader {
 public:
  // With seek_with (the same stream as input), member data is passed over by seeking.
  explicit TarReader(ByteReader& input, SeekableReader* seek_with = nullptr)
      : input_(input), seekable_(seek_with) {}

  // The next member; none at the end of the archive. Header damage (a checksum mismatch, a
  // malformed number or extended record, a stream cut inside a header) is InvalidData or
  // UnexpectedEof; the input's own errors pass through.
  std::expected<std::optional<TarMember>, IoError> next();

  // The current member's data: reads stop at its end (0). Reading is optional; next() passes
  // over what is left.
  ByteReader& data() { return data_reader_; }

 private:
  class DataReader final : public ByteReader {
   public:
    explicit DataReader(TarReader& owner) : owner_(owner) {}
    std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;

   private:
    TarReader& owner_;
  };

  std::expected<std::size_t, IoError> read_some(std::span<std::uint8_t> buffer);
  // false: the stream ended before the first byte.
  std::expected<bool, IoError> read_block(std::uint8_t* block);
  std::expected<void, IoError> skip(std::uint64_t count);
  std::expected<std::string, IoError> read_record_data(std::uint64_t size);
  std::expected<void, IoError> skip_sparse_extensions(const std::uint8_t* header);

  ByteReader& input_;
  SeekableReader* seekable_ = nullptr;
  DataReader data_reader_{*this};
  std::uint64_t position_ = 0;   // bytes of the stream consumed (read or skipped)
  std::uint64_t data_left_ = 0;  // unread data bytes of the current member
  std::uint64_t padding_ = 0;    // padding after the current member's data
  bool done_ = false;
};

}  // namespace rk::archive
