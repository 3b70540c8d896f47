#pragma once
// SevenZSource: the ItemSource over a 7z archive whose wanted members were extracted into
// memory when it was opened. Reads never touch the file again: `read_shared` hands out the held
// bytes themselves, `read` and `read_head` copy them. Immutable after construction; any number
// of threads read at once.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "rk-archive/source_terms.h"
#include "rk-source/item_source.h"

namespace rk::archive {

struct SevenZEntry {
  std::string name;  // normalised member name
  SharedBytes bytes;  // never null
};

class SevenZSource final : public ItemSource {
 public:
  SevenZSource(std::filesystem::path archive_path, std::vector<SevenZEntry> entries)
      : archive_path_(std::move(archive_path)), entries_(std::move(entries)) {}

  std::uint64_t len() const override { return entries_.size(); }
  std::string_view item_name(std::uint64_t index) const override {
    return index < entries_.size() ? std::string_view(entries_[index].name) : std::string_view{};
  }
  std::optional<std::filesystem::path> archive_path() const override { return archive_path_; }
  std::expected<Bytes, IoError> read(std::uint64_t index) const override;
  std::expected<SharedBytes, IoError> read_shared(std::uint64_t index) const override;
  std::expected<Bytes, IoError> read_head(std::uint64_t index, std::uint64_t max) const override;
  std::optional<std::uint64_t> item_size(std::uint64_t index) const override {
    if (index >= entries_.size()) return std::nullopt;
    return entries_[index].bytes->size();
  }

 private:
  std::filesystem::path archive_path_;
  std::vector<SevenZEntry> entries_;
};

}  // namespace rk::archive
