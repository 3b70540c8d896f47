#pragma once
// The GUI's named textures: what a GUI pass may show as an image (the font atlas, icons,
// thumbnails). A texture is registered under a name with its pixels, and is known to the toolkit
// by the id of its handle. The
// renderer uploads registered pixels before it draws a frame that uses them, and lets a texture
// go when its last handle is gone.
//
// Main thread only (the thread of the context's GUI passes and its renderer).

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rk-platform/gpu_texture.h"

namespace rk::ui {

struct TextureOptions {
  bool linear_filter = true;  // linear magnification and minification, else nearest
  // The texels are sRGB-encoded colours, decoded when sampled; false for coverage masks (font
  // atlas, icons), whose values are used as they are.
  bool srgb = true;
  // A coverage mask tinted by the vertex colour (glyphs, icons: white premultiplied by
  // coverage), whose coverage the renderer curves by the tint's lightness.
  bool coverage = false;
};

struct RegisteredTexture {
  std::uint64_t id = 0;
  std::string name;
  std::uint32_t width = 0, height = 0;
  TextureOptions options;
  std::vector<std::uint8_t> pixels;  // RGBA8 premultiplied, rows from the top; empty once taken
};

class TextureRegistry;

// A shared handle to a registered texture; the texture is unregistered with its last handle.
class UiTexture {
 public:
  UiTexture() = default;
  explicit operator bool() const { return token_ != nullptr; }
  ImTextureID id() const;
  std::uint64_t raw_id() const;
  std::uint32_t width() const;
  std::uint32_t height() const;
  bool operator==(const UiTexture& other) const { return token_ == other.token_; }

 private:
  friend class TextureRegistry;
  struct Token;
  std::shared_ptr<Token> token_;
};

class TextureRegistry {
 public:
  struct Shared;

  TextureRegistry();
  ~TextureRegistry();
  TextureRegistry(const TextureRegistry&) = delete;
  TextureRegistry& operator=(const TextureRegistry&) = delete;

  // `pixels` holds width x height RGBA8 texels.
  UiTexture add(std::string name, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t> pixels, TextureOptions options = {});

  // For the renderer: the entry of an id (null when it is not registered), and the ids let go
  // since the last call.
  RegisteredTexture* find(std::uint64_t id);
  std::vector<std::uint64_t> take_released();

  std::size_t size() const;
  // How many registered textures have this name.
  std::size_t count_named(const std::string& name) const;

 private:
  UiTexture insert(RegisteredTexture entry);
  std::shared_ptr<Shared> shared_;
};

}  // namespace rk::ui
