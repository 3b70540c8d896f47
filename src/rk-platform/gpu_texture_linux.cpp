// Textures as immutable OpenGL texture storage; views as glTextureView names sharing it.
#include <fmt/format.h>

#include <bit>

#include "gpu_device.h"
#include "gpu_objects_linux.h"
#include "gpu_storage_thread.h"
#include "gpu_texture.h"

namespace rk::platform {

namespace {

// Makes textures and views from OpenGL names and ties each name's lifetime to shared handles. Both
// ways of creating a texture first check the descriptor, then look for a recycled texture, and
// only then allocate, either on the calling thread or on the storage thread, whose answer a
// request collects later. Whichever way the name comes, it is wrapped in an object that returns it
// to the device when the last reference goes. A view holds its texture's object and either borrows
// its name or owns one made by glTextureView.
std::uint32_t max_mip_levels(std::uint32_t width, std::uint32_t height) {
  // One level for each halving of the longer side down to 1: 96 x 40 gives bit_width(96) = 7, for
  // 96, 48, 24, 12, 6, 3 and 1.
  return std::uint32_t(std::bit_width(std::max(width, height)));
}

// Sums every level: 96 x 40 with 3 levels of Rgba8Unorm is 3840 + 960 + 240 = 5040 texels, 20160
// bytes. The cast comes before the multiplication so that the product is taken in 64 bits.
std::uint64_t texture_bytes(const GpuTextureDescriptor& d) {
  std::uint64_t bytes = 0;
  for (std::uint32_t level = 0; level < d.mip_level_count; ++level) {
    bytes += std::uint64_t(mip_level_size(d.width, level)) * mip_level_size(d.height, level) *
             bytes_per_texel(d.format);
  }
  return bytes;
}

// A view may reinterpret Rgba8Unorm texels as sRGB and back; other formats stay as they are.
bool view_format_compatible(TextureFormat texture, TextureFormat view) {
  if (texture == view) return true;
  const auto rgba8 = [](TextureFormat f) {
    return f == TextureFormat::Rgba8Unorm || f == TextureFormat::Rgba8UnormSrgb;
  };
  return rgba8(texture) && rgba8(view);
}

}  // namespace

GpuTextureObject::~GpuTextureObject() {
  if (!name) return;
  // The reference to the device is weak, so a texture may outlive it. While the device exists it
  // gets the name with its shape and size; afterwards the name is deleted directly.
  if (auto owner = device.lock()) {
    owner->release_texture(name, descriptor, bytes);
  } else {
    glDeleteTextures(1, &name);
  }
}

GpuTextureViewObject::~GpuTextureViewObject() {
  // A borrowed name belongs to the texture, and deleting it here would destroy the texture under
  // its other handles.
  if (owns_name && name) glDeleteTextures(1, &name);
}

// The accessors read the object without a check, so an empty handle must be tested first, as
// GpuSurface::configure does with its frame.
std::uint32_t GpuTexture::width() const { return object_->descriptor.width; }
std::uint32_t GpuTexture::height() const { return object_->descriptor.height; }
std::uint32_t GpuTexture::mip_level_count() const { return object_->descriptor.mip_level_count; }
TextureFormat GpuTexture::format() const { return object_->descriptor.format; }
TextureUsage GpuTexture::usage() const { return object_->descriptor.usage; }
const std::string& GpuTexture::label() const { return object_->descriptor.label; }
std::uint64_t GpuTexture::byte_size() const { return object_->bytes; }

GpuTexture GpuTextureView::texture() const { return GpuTexture(object_->texture); }
TextureFormat GpuTextureView::format() const { return object_->format; }
std::uint32_t GpuTextureView::base_mip_level() const { return object_->base_mip_level; }
std::uint32_t GpuTextureView::mip_level_count() const { return object_->mip_level_count; }
std::uint32_t GpuTextureView::width() const {
  return mip_level_size(object_->texture->descriptor.width, object_->base_mip_level);
}
std::uint32_t GpuTextureView::height() const {
  return mip_level_size(object_->texture->descriptor.height, object_->base_mip_level);
}
const std::string& GpuTextureView::label() const { return object_->label; }

namespace {

// Runs before any OpenGL call and returns the first reason found. Sides are checked before levels,
// so the level limit is computed from sides of at least 1.
std::optional<GpuError> refusal(const GpuDeviceState& state, const GpuTextureDescriptor& d) {
  const std::uint32_t max_side = state.limits.max_texture_dimension_2d;
  if (d.width == 0 || d.height == 0 || d.width > max_side || d.height > max_side) {
    return validation_error(
        fmt::format("texture \"{}\" of {} x {} is outside the device's sizes (1 to {})", d.label,
                    d.width, d.height, max_side));
  }
  if (d.mip_level_count == 0 || d.mip_level_count > max_mip_levels(d.width, d.height)) {
    return validation_error(fmt::format("texture \"{}\" of {} x {} cannot have {} mip levels",
                                        d.label, d.width, d.height, d.mip_level_count));
  }
  if (d.usage == TextureUsage::None) {
    return validation_error(fmt::format("texture \"{}\" has no usage", d.label));
  }
  if ((d.format == TextureFormat::R16Unorm || d.format == TextureFormat::Rg16Unorm) &&
      !state.features.texture_norm16) {
    return validation_error(
        fmt::format("texture \"{}\": {} needs the 16-bit normalised texture feature", d.label,
                    texture_format_name(d.format)));
  }
  return std::nullopt;
}

// The handle of a texture whose storage exists under `name`.
GpuTexture adopt_texture(const std::shared_ptr<GpuDeviceState>& state,
                         const GpuTextureDescriptor& d, GLuint name) {
  // The object takes over the name, so a name may be adopted only once; two objects would both
  // release it.
  auto object = std::make_shared<GpuTextureObject>();
  object->descriptor = d;
  object->bytes = texture_bytes(d);
  object->name = name;
  gl_label(GL_TEXTURE, object->name, d.label);
  object->device = state;
  return GpuTexture(std::move(object));
}

}  // namespace

std::expected<GpuTexture, GpuError> GpuDevice::create_texture(const GpuTextureDescriptor& d) {
  if (auto refused = refusal(*state_, d)) return std::unexpected(*refused);
  // A recycled name already has storage of this shape and skips the allocation; 0 means none was
  // kept.
  GLuint name = state_->take_recycled(d);
  if (!name) {
    // OpenGL errors stay set until read, so older ones are cleared or they would be blamed on this
    // texture.
    gl_clear_errors();
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    // Immutable storage fixes size, format and level count for good, and glTextureView accepts
    // only such textures as its source.
    glTextureStorage2D(name, GLsizei(d.mip_level_count), gl_format(d.format).internal_format,
                       GLsizei(d.width), GLsizei(d.height));
    if (auto error = gl_take_error(fmt::format("texture \"{}\" of {} x {} {}", d.label, d.width,
                                               d.height, texture_format_name(d.format)))) {
      // The name exists even when its storage could not be made, so it has to be deleted on this
      // path.
      glDeleteTextures(1, &name);
      return std::unexpected(*error);
    }
  }
  return adopt_texture(state_, d, name);
}

// A request answered at once holds its texture; one made on the storage thread, the channel its
// answer comes on.
struct GpuTextureRequest::State {
  std::weak_ptr<GpuDeviceState> device;
  // Kept because the handle is built only when the name arrives, and adopt_texture needs the shape
  // and label then.
  GpuTextureDescriptor descriptor;
  std::optional<std::expected<GpuTexture, GpuError>> ready;
  Receiver<GpuStorageAnswer> answer;

  // Matters only for a request that was never taken: take resets the channel once it has an
  // answer, so a name handed out there is not released again here.
  ~State() {
    // Storage made for nobody goes back through the device (kept for reuse, or deleted).
    if (answer.valid()) {
      if (auto made = answer.try_recv(); made && made->name) {
        if (auto owner = device.lock()) {
          // The returned handle is a temporary that dies at the end of this statement, and its
          // destructor gives the name to the device.
          adopt_texture(owner, descriptor, made->name);
        } else {
          glDeleteTextures(1, &made->name);
        }
      }
    }
  }
};

GpuTextureRequest::GpuTextureRequest() = default;
GpuTextureRequest::GpuTextureRequest(std::unique_ptr<State> state) : state_(std::move(state)) {}
GpuTextureRequest::GpuTextureRequest(GpuTextureRequest&&) noexcept = default;
GpuTextureRequest& GpuTextureRequest::operator=(GpuTextureRequest&&) noexcept = default;
GpuTextureRequest::~GpuTextureRequest() = default;

std::optional<std::expected<GpuTexture, GpuError>> GpuTextureRequest::take() {
  // A default-constructed or moved-from request has no state and answers like one still pending.
  if (!state_) return std::nullopt;
  // The exchange empties the slot, so a second take falls through to the invalid channel below and
  // returns none.
  if (state_->ready) return std::exchange(state_->ready, std::nullopt);
  if (!state_->answer.valid()) return std::nullopt;
  auto made = state_->answer.try_recv();
  // Empty means the storage thread is still at work; any other receive error means no answer will
  // come, and is reported below.
  if (!made && made.error() == RecvError::Empty) return std::nullopt;
  // Done before the outcome is examined, so success and failure alike are reported exactly once.
  state_->answer.reset();
  auto owner = state_->device.lock();
  if (!made || !owner) {
    // Storage was made but the device is gone, so nobody else is left to delete the name.
    if (made && made->name) glDeleteTextures(1, &made->name);
    return std::unexpected(validation_error(fmt::format(
        "texture \"{}\": the device's storage thread is gone", state_->descriptor.label)));
  }
  if (made->error) return std::unexpected(*made->error);
  return adopt_texture(owner, state_->descriptor, made->name);
}

std::expected<GpuTextureRequest, GpuError> GpuDevice::create_texture_aside(
    const GpuTextureDescriptor& d) {
  if (auto refused = refusal(*state_, d)) return std::unexpected(*refused);
  auto state = std::make_unique<GpuTextureRequest::State>();
  state->device = state_;
  state->descriptor = d;
  GpuStorageThread* storage = state_->storage_thread();
  // Without a storage thread the texture is made here and now. A failure of that goes into the
  // ready slot too, so the caller learns of it from take, not from this call.
  if (GLuint kept = state_->take_recycled(d); kept || !storage) {
    state->ready = kept ? adopt_texture(state_, d, kept) : create_texture(d);
    return GpuTextureRequest(std::move(state));
  }
  // Each request has a channel of its own, so answers cannot be mixed up between requests.
  auto [reply, answer] = Channel<GpuStorageAnswer>::unbounded();
  state->answer = std::move(answer);
  storage->request(d, std::move(reply));
  return GpuTextureRequest(std::move(state));
}

std::expected<GpuTextureView, GpuError> GpuTexture::create_view(
    const GpuTextureViewDescriptor& d) const {
  const GpuTextureDescriptor& t = object_->descriptor;
  const TextureFormat format = d.format.value_or(t.format);
  // A count of 0 means the rest of the chain: base 1 of 3 levels gives 2. A base at or past the
  // end gives 0 instead of wrapping below zero, and is refused next.
  const std::uint32_t levels =
      d.mip_level_count
          ? d.mip_level_count
          : (d.base_mip_level < t.mip_level_count ? t.mip_level_count - d.base_mip_level : 0);
  if (levels == 0 || d.base_mip_level + levels > t.mip_level_count) {
    return std::unexpected(validation_error(fmt::format(
        "view \"{}\" of levels {} to {} is outside texture \"{}\" of {} levels", d.label,
        d.base_mip_level, d.base_mip_level + levels, t.label, t.mip_level_count)));
  }
  if (!view_format_compatible(t.format, format)) {
    return std::unexpected(validation_error(
        fmt::format("view \"{}\" cannot show texture \"{}\" of {} as {}", d.label, t.label,
                    texture_format_name(t.format), texture_format_name(format))));
  }

  auto view = std::make_shared<GpuTextureViewObject>();
  // Holding the object keeps the storage alive for as long as the view, and lets width and height
  // read the texture's descriptor.
  view->texture = object_;
  view->label = d.label;
  view->format = format;
  view->base_mip_level = d.base_mip_level;
  view->mip_level_count = levels;
  if (format == t.format && d.base_mip_level == 0 && levels == t.mip_level_count) {
    // owns_name is not set on this path, so the view's destructor leaves the name to the texture.
    view->name = object_->name;  // the texture itself serves
    return GpuTextureView(std::move(view));
  }
  gl_clear_errors();
  // A view needs a name that has never been bound, which glGenTextures gives.
  glGenTextures(1, &view->name);
  // Set before glTextureView, so that on the error return below the dying view object deletes the
  // name.
  view->owns_name = true;
  // The last two arguments select layer 0 and one layer, all that a 2D texture has.
  glTextureView(view->name, GL_TEXTURE_2D, object_->name, gl_format(format).internal_format,
                d.base_mip_level, levels, 0, 1);
  if (auto error = gl_take_error(fmt::format("view \"{}\" of texture \"{}\"", d.label, t.label))) {
    return std::unexpected(*error);
  }
  gl_label(GL_TEXTURE, view->name, d.label);
  return GpuTextureView(std::move(view));
}

}  // namespace rk::platform
