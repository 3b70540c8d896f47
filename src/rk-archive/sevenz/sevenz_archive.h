#pragma once
// The structure of a 7z archive as its header describes it: the packed streams, the folders
// (solid blocks: a graph of coders that turns packed streams into one output) and the members
// with their place in their folder's output. read_sevenz_archive parses the signature header
// and the header database (decoding an encoded, possibly encrypted, header first).
//
// Every count and size is checked against the bytes that carry it and the file's length before
// anything is allocated for it. The parsed archive is read-only and may be shared by threads.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "rk-archive/sevenz/sevenz_error.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/secure_string.h"

namespace rk::archive {

class SevenZKeyCache;

struct SevenZCoder {
  std::vector<std::uint8_t> method;  // the method id bytes
  std::uint32_t in_streams = 1;
  std::uint32_t out_streams = 1;
  std::vector<std::uint8_t> properties;
  std::uint32_t first_in = 0;   // index of its first in-stream among the folder's in-streams
  std::uint32_t first_out = 0;  // index of its first out-stream among the folder's out-streams
};

struct SevenZBindPair {
  std::uint32_t in_index = 0;   // the in-stream fed ...
  std::uint32_t out_index = 0;  // ... by this out-stream
};

struct SevenZFolder {
  std::vector<SevenZCoder> coders;
  std::vector<SevenZBindPair> bind_pairs;
  std::vector<std::uint32_t> packed_in_streams;  // in-streams fed by packed streams, in order
  std::vector<std::uint64_t> unpack_sizes;       // one per out-stream
  std::optional<std::uint32_t> crc;              // of the folder's output
  std::uint64_t first_pack_stream = 0;           // index of its first packed stream
  std::uint64_t unpack_streams = 1;              // members stored in it
  std::uint32_t main_out = 0;                    // the out-stream no bind pair consumes

  std::uint64_t unpack_size() const { return unpack_sizes[main_out]; }
  bool has_method(std::uint64_t id) const;
};

struct SevenZMember {
  std::string name;  // as stored (UTF-16) converted to UTF-8, lone surrogates as U+FFFD
  std::uint64_t size = 0;
  bool has_data = false;   // a stream in a folder
  bool is_folder = false;  // no stream and not an empty file
  std::optional<std::uint32_t> crc;
  std::uint32_t folder = 0;         // with has_data: the folder holding it ...
  std::uint64_t folder_offset = 0;  // ... and where it starts in the folder's output
};

struct SevenZArchive {
  std::uint64_t file_size = 0;
  std::vector<std::uint64_t> pack_offsets;  // absolute file offsets of the packed streams
  std::vector<std::uint64_t> pack_sizes;
  std::vector<SevenZFolder> folders;
  std::vector<SevenZMember> members;
  // Per folder, its run of members with data: [first, first + count) of `members`.
  std::vector<std::pair<std::size_t, std::size_t>> folder_members;
  bool headers_encrypted = false;
};

// Method ids (the id bytes read big-endian).
namespace sevenz_method {
inline constexpr std::uint64_t kCopy = 0x00;
inline constexpr std::uint64_t kDelta = 0x03;
inline constexpr std::uint64_t kX86 = 0x03030103;
inline constexpr std::uint64_t kBcj2 = 0x0303011B;
inline constexpr std::uint64_t kPpc = 0x03030205;
inline constexpr std::uint64_t kIa64 = 0x03030401;
inline constexpr std::uint64_t kArm = 0x03030501;
inline constexpr std::uint64_t kArmThumb = 0x03030701;
inline constexpr std::uint64_t kSparc = 0x03030805;
inline constexpr std::uint64_t kArm64 = 0x0A;
inline constexpr std::uint64_t kRiscV = 0x0B;
inline constexpr std::uint64_t kLzma2 = 0x21;
inline constexpr std::uint64_t kLzma = 0x030101;
inline constexpr std::uint64_t kPpmd = 0x030401;
inline constexpr std::uint64_t kDeflate = 0x040108;
inline constexpr std::uint64_t kBzip2 = 0x040202;
inline constexpr std::uint64_t kZstd = 0x04F71101;
inline constexpr std::uint64_t kAes = 0x06F10701;
}  // namespace sevenz_method

std::uint64_t method_id(const std::vector<std::uint8_t>& method);

// Parses the archive, with the password when its header is encrypted (keys are derived through
// the cache, which the extraction shares afterwards).
std::expected<SevenZArchive, SevenZError> read_sevenz_archive(
    const rk::platform::ReadOnlyFile& file, const SecureString* password, SevenZKeyCache& keys);

}  // namespace rk::archive
