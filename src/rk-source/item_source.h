#pragma once
// ItemSource: the one interface through which the viewer reaches what it shows.
//
// A source is a fixed, numbered list of items (0 .. len() - 1, in display order), each with a
// name, optionally a file path, its bytes, its size when known, and the files beside it
// (sidecars). A source is complete when built and never changes: a new list is a new source.
//
// Thread safety: every operation may be called from any thread, concurrently with any other,
// on the same source. Sources hold no per-read state (each read opens its own handle).
// Callers hold sources through SourceHandle and keep them alive for as long as they read.
//
// Bytes come two ways: `read` hands the caller bytes of its own to change or keep, `read_shared`
// an immutable view that many readers hold at once. A source that holds its items in memory (7z,
// compressed tar, RAR solid groups) answers `read_shared` with the very bytes it keeps, so any
// number of decodes of one member cost no copy; the others read as `read` does.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rk-platform/io_error.h"

namespace rk::source {

using Bytes = std::vector<std::uint8_t>;
// Immutable bytes shared by whoever holds them; they live as long as the last holder.
using SharedBytes = std::shared_ptr<const Bytes>;
using rk::platform::IoError;
using rk::platform::IoErrorKind;

// The texts of the sources' own I/O errors.
namespace source_texts {
inline constexpr std::string_view kIndexOutOfRange = "item index out of range";  // NotFound
inline constexpr std::string_view kEntryTooLarge = "archive entry too large";    // InvalidData
inline constexpr std::string_view kEntryTooLargeToAllocate =
    "archive entry too large to allocate";                                      // OutOfMemory
inline constexpr std::string_view kEntryTruncated = "archive entry truncated";  // UnexpectedEof
// A member of an archive that ends inside the member's data (a download cut short).
inline constexpr std::string_view kEntryCutOff =
    "this entry is cut off (the archive ends before its data)";
inline constexpr std::string_view kNoSiblings = "this source has no siblings";  // Unsupported
inline constexpr std::string_view kNotASibling =
    "sidecar is not a sibling of the item";  // InvalidInput
inline constexpr std::string_view kSidecarNotBare =
    "a sidecar name must be a bare file name";                             // InvalidInput
inline constexpr std::string_view kNoSuchEntry = "no such archive entry";  // NotFound
}  // namespace source_texts

IoError index_out_of_range();

class ItemSource {
 public:
  virtual ~ItemSource() = default;

  virtual std::uint64_t len() const = 0;
  virtual bool is_empty() const { return len() == 0; }
  // The item's name; empty out of range (a caller may ask for a stale index). Borrowed from the
  // source.
  virtual std::string_view item_name(std::uint64_t index) const = 0;
  // Present exactly for items that are files on disk.
  virtual std::optional<std::filesystem::path> item_path(std::uint64_t index) const;
  // The archive file that holds the items, for archive sources.
  virtual std::optional<std::filesystem::path> archive_path() const;
  virtual std::expected<Bytes, IoError> read(std::uint64_t index) const = 0;
  // All bytes of the item as a shared view, with read's errors. Default: read, moved into a new
  // shared buffer (no copy).
  virtual std::expected<SharedBytes, IoError> read_shared(std::uint64_t index) const;
  // The first min(max, size) bytes; fewer only when the item is shorter. Default: read, then cut.
  virtual std::expected<Bytes, IoError> read_head(std::uint64_t index, std::uint64_t max) const;
  virtual bool is_ready() const { return true; }
  // Answered from what was gathered at construction; never touches the disk.
  virtual std::optional<std::uint64_t> item_size(std::uint64_t index) const = 0;
  // Names of the files beside the item, as read_sidecar accepts them; never fails (empty).
  virtual std::vector<std::string> sidecar_names(std::uint64_t index) const;
  // A file in the item's own folder. Default: Unsupported "this source has no siblings" (NotFound
  // "item index out of range" out of range).
  virtual std::expected<Bytes, IoError> read_sidecar(std::uint64_t index,
                                                     std::string_view name) const;
};

using SourceHandle = std::shared_ptr<const ItemSource>;

}  // namespace rk::source
