/*
 * Keeps the entries in a block that the registry owns and each handle's token points to weakly.
 * Copies of a handle share one token; when the last copy goes, the token's destructor removes the
 * entry and queues its id for take_released.
 */
#include "texture_registry.h"

#include <utility>

namespace rk::ui {

struct TextureRegistry::Shared {
  std::unordered_map<std::uint64_t, RegisteredTexture> entries;
  std::vector<std::uint64_t> released;
  // Ids start at 1, which leaves 0 to mean an empty handle in raw_id.
  std::uint64_t next_id = 1;
};

struct UiTexture::Token {
  std::weak_ptr<TextureRegistry::Shared> registry;
  std::uint64_t id = 0;
  std::uint32_t width = 0, height = 0;

  ~Token() {
    // The lock fails once the registry is gone, so a handle may outlive it.
    if (auto shared = registry.lock()) {
      shared->entries.erase(id);
      shared->released.push_back(id);
    }
  }
};

ImTextureID UiTexture::id() const {
  return token_ ? reinterpret_cast<ImTextureID>(std::uintptr_t(token_->id)) : nullptr;
}
std::uint64_t UiTexture::raw_id() const { return token_ ? token_->id : 0; }
std::uint32_t UiTexture::width() const { return token_ ? token_->width : 0; }
std::uint32_t UiTexture::height() const { return token_ ? token_->height : 0; }

TextureRegistry::TextureRegistry() : shared_(std::make_shared<Shared>()) {}
TextureRegistry::~TextureRegistry() = default;

UiTexture TextureRegistry::insert(RegisteredTexture entry) {
  const std::uint64_t id = shared_->next_id++;
  entry.id = id;
  UiTexture handle;
  // Width and height are read here, before the next line moves the entry away.
  handle.token_ = std::make_shared<UiTexture::Token>(shared_, id, entry.width, entry.height);
  shared_->entries[id] = std::move(entry);
  return handle;
}

UiTexture TextureRegistry::add(std::string name, std::uint32_t width, std::uint32_t height,
                               std::vector<std::uint8_t> pixels, TextureOptions options) {
  return insert({.id = 0,
                 .name = std::move(name),
                 .width = width,
                 .height = height,
                 .options = options,
                 .pixels = std::move(pixels)});
}

RegisteredTexture* TextureRegistry::find(std::uint64_t id) {
  // The map keeps its elements in place, so the pointer survives other insertions but not the
  // texture's last handle.
  auto it = shared_->entries.find(id);
  return it == shared_->entries.end() ? nullptr : &it->second;
}

std::vector<std::uint64_t> TextureRegistry::take_released() {
  // The exchange leaves an empty list, so each id is reported once.
  return std::exchange(shared_->released, {});
}

std::size_t TextureRegistry::size() const { return shared_->entries.size(); }

std::size_t TextureRegistry::count_named(const std::string& name) const {
  std::size_t n = 0;
  for (const auto& [id, entry] : shared_->entries) n += entry.name == name;
  return n;
}

}  // namespace rk::ui
