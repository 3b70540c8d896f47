#pragma once
// SevenZFolderReader: the decoded output of one 7z folder (solid block). It builds the folder's
// coder graph (packed streams read from the file at their offsets, each coder reading the
// streams bound to its inputs) and reads the main output front to back, comparing the folder's
// CRC at its end when the header gives one. Every coder's output is held to its recorded size.
//
// Data errors inside a folder that holds an AES coder are reported as WrongPassword: with
// encrypted data, damage and a wrong password look the same.
//
// One thread uses a reader. It borrows the file and the archive, which must outlive it.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "rk-archive/sevenz/sevenz_aes.h"
#include "rk-archive/sevenz/sevenz_archive.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/byte_reader.h"
#include "rk-source/secure_string.h"

namespace rk::archive {

struct SevenZDecodeOptions {
  const SecureString* password = nullptr;
  SevenZKeyCache* keys = nullptr;
  // Threads an LZMA2 coder may use (more than 1: the whole block is decoded in memory).
  unsigned decoder_threads = 1;
  // The buffer of the folder's first packed stream (others get smaller ones).
  std::size_t file_buffer = 1'048'576;
};

class SevenZFolderReader {
 public:
  static std::expected<std::unique_ptr<SevenZFolderReader>, SevenZError> open(
      const rk::platform::ReadOnlyFile& file, const SevenZArchive& archive, std::size_t folder,
      const SevenZDecodeOptions& options);

  // Up to out.size() bytes of the folder's output; 0 at its end.
  std::expected<std::size_t, SevenZError> read(std::span<std::uint8_t> out);
  // Exactly out.size() bytes; a folder that ends first is Corrupt.
  std::expected<void, SevenZError> read_exact(std::span<std::uint8_t> out);

  bool encrypted() const { return encrypted_; }
  // A failure of the data (after a read error): WrongPassword in an encrypted folder.
  SevenZError classify(rk::platform::IoError error) const;

 private:
  SevenZFolderReader() = default;
  std::expected<ByteReader*, SevenZError> build_output(std::uint32_t out_index, unsigned depth);
  std::expected<ByteReader*, SevenZError> build_input(std::uint32_t in_index,
                                                      std::uint64_t& input_size, unsigned depth);

  const rk::platform::ReadOnlyFile* file_ = nullptr;
  const SevenZArchive* archive_ = nullptr;
  const SevenZFolder* folder_ = nullptr;
  SevenZDecodeOptions options_;
  std::vector<std::unique_ptr<ByteReader>> readers_;  // every stage of the graph
  ByteReader* output_ = nullptr;
  bool encrypted_ = false;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool crc_checked_ = false;
};

}  // namespace rk::archive
