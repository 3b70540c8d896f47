/*
 * Bodies are carved from the last block only, and used_ is the fill mark of that block alone. A
 * block is freed only with its owner, so spans stay valid when blocks_ grows.
 */
#include "rk-archive/tar/tar_bodies.h"

#include <algorithm>
#include <utility>

#include "rk-platform/page_memory.h"

namespace rk::archive {

TarBodies::TarBodies(TarBodies&& other) noexcept
    : blocks_(std::exchange(other.blocks_, {})), used_(std::exchange(other.used_, 0)) {}

TarBodies& TarBodies::operator=(TarBodies&& other) noexcept {
  std::swap(blocks_, other.blocks_);
  std::swap(used_, other.used_);
  return *this;
}

TarBodies::~TarBodies() {
  for (const Block& block : blocks_) rk::platform::free_page_block(block.data, block.size);
}

std::optional<std::span<std::uint8_t>> TarBodies::place(std::size_t size) {
  if (size == 0) return std::span<std::uint8_t>{};
  // The rest of a block too full for the body is abandoned: after 20 MiB of 32, a 15 MiB body
  // opens a new block.
  if (blocks_.empty() || blocks_.back().size - used_ < size) {
    Block block;
    block.size = std::max(size, kTarBodyBlockBytes);
    block.data = static_cast<std::uint8_t*>(rk::platform::allocate_page_block(block.size));
    if (block.data == nullptr) return std::nullopt;
    // The block has no owner until push_back succeeds, so a failure must free it here.
    try {
      blocks_.push_back(block);
    } catch (const std::bad_alloc&) {
      rk::platform::free_page_block(block.data, block.size);
      return std::nullopt;
    }
    used_ = 0;
  }
  const std::span<std::uint8_t> body(blocks_.back().data + used_, size);
  used_ += size;
  return body;
}

void TarBodies::drop(std::span<const std::uint8_t> body) {
  if (!body.empty()) rk::platform::discard_pages(const_cast<std::uint8_t*>(body.data()), body.size());
}

}  // namespace rk::archive
