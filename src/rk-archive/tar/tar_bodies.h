#pragma once
// TarBodies: where a compressed tar listing keeps the bytes of its members, laid one after
// another in large zero-filled blocks of rk-platform's page memory. The blocks sit on huge pages
// where the system offers them, so that the first touch of a few hundred megabytes of pictures
// costs a fraction of the page faults that one heap buffer per member does. A body is placed
// once and read many times; a body that a later member of the same name replaces is dropped,
// which gives its whole pages back.
//
// One thread places and drops (the listing); once the listing is done the bodies are read-only
// and any number of threads read them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rk::archive {

// Blocks are at least this large; a larger body gets a block of its own size.
inline constexpr std::size_t kTarBodyBlockBytes = std::size_t{32} << 20;

class TarBodies {
 public:
  TarBodies() = default;
  TarBodies(TarBodies&& other) noexcept;
  TarBodies& operator=(TarBodies&& other) noexcept;
  TarBodies(const TarBodies&) = delete;
  TarBodies& operator=(const TarBodies&) = delete;
  ~TarBodies();

  // Room for a body of size bytes, zero-filled; none when the memory cannot be had.
  std::optional<std::span<std::uint8_t>> place(std::size_t size);
  // Gives back the whole pages of a body placed here that is no longer needed.
  void drop(std::span<const std::uint8_t> body);

 private:
  struct Block {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };
  std::vector<Block> blocks_;
  std::size_t used_ = 0;  // bytes placed in the last block
};

}  // namespace rk::archive
