// The texture ring, the held texture and the stash: which texture is shown, and how the picture
// on screen survives ring resets and remaps.
#include <fmt/format.h>

#include "rk-render/renderer.h"

namespace rk::render {

namespace {

std::string present_index_text(std::optional<std::size_t> index) {
  return index ? fmt::format("Some({})", *index) : std::string("None");
}

}  // namespace

void Renderer::show_slot_texture(const SlotTexture& texture) {
  blank_ = false;
  write_present(render::present_record(texture.peak, edr_headroom_, hdr_surface_));
  image_size_ = {texture.width, texture.height};
  write_image_quad();
}

bool Renderer::present_slot(std::size_t slot, const SlotIdentity& expected) {
  if (slot >= ring_.size() || !ring_[slot]) return false;
  const SlotTexture& texture = *ring_[slot];
  if (texture.identity != expected) {
    fmt::print(stderr,
               "[rk-render] present_slot({}) REFUSED \u2014 wrong occupant: slot holds {}, core "
               "expected {}\n",
               slot, to_string(texture.identity), to_string(expected));
    return false;
  }
  held_.reset();
  display_source_ = slot;
  show_slot_texture(texture);
  return true;
}

void Renderer::reset_ring(std::size_t capacity) {
  // The picture on screen stays the same texture at the same place, now held.
  if (display_source_ && *display_source_ < ring_.size() && ring_[*display_source_]) {
    held_ = std::move(ring_[*display_source_]);
    image_size_ = {held_->width, held_->height};
  }
  ring_.assign(capacity, nullptr);
  display_source_.reset();
  slot_uploads_.clear();  // their slots are gone
}

std::vector<std::size_t> Renderer::remap_ring(
    std::size_t capacity, std::span<const std::pair<std::size_t, std::size_t>> moves) {
  std::vector<std::shared_ptr<SlotTexture>> old = std::move(ring_);
  ring_.assign(capacity, nullptr);
  slot_uploads_.clear();  // unfinished pictures move nowhere
  std::vector<std::size_t> filled;
  std::optional<std::size_t> displayed_at;  // where the displayed slot's texture went
  for (const auto& [from, to] : moves) {
    if (to >= capacity || ring_[to] || from >= old.size() || !old[from]) continue;
    ring_[to] = std::move(old[from]);
    filled.push_back(to);
    if (display_source_ == from) displayed_at = to;
  }
  if (displayed_at) {
    // The shown picture follows its texture into the new ring rather than falling back to a
    // stale Single picture.
    display_source_ = displayed_at;
    return filled;
  }
  if (display_source_ && *display_source_ < old.size() && old[*display_source_]) {
    held_ = std::move(old[*display_source_]);
    image_size_ = {held_->width, held_->height};
  }
  display_source_.reset();
  return filled;
}

bool Renderer::stash_fit(std::size_t stash, std::size_t slot) {
  if (stash >= stash_.size()) return false;
  if (display_source_ != slot) {
    fmt::print(stderr,
               "[rk-render] stash_fit refused: ring slot {} is not presented (present_idx={})\n",
               slot, present_index_text(display_source_));
    return false;
  }
  if (slot >= ring_.size() || !ring_[slot]) {
    fmt::print(stderr, "[rk-render] stash_fit refused: ring slot {} is empty\n", slot);
    return false;
  }
  stash_[stash] = ring_[slot];
  return true;
}

bool Renderer::present_stash(std::size_t stash) {
  if (stash >= stash_.size() || !stash_[stash]) return false;
  held_ = stash_[stash];
  display_source_.reset();
  show_slot_texture(*held_);
  return true;
}

void Renderer::drop_stash(std::size_t stash) {
  if (stash < stash_.size()) stash_[stash].reset();
}

}  // namespace rk::render
