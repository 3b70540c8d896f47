// Bind group layouts and bind groups: checked against each other at creation, bound to texture
// units and buffer binding points when a pass sets them.
#include <fmt/format.h>

#include <algorithm>

#include "gpu_bind_group.h"
#include "gpu_device.h"
#include "gpu_objects_linux.h"

namespace rk::platform {

namespace {

// The phrases carry their article because create_bind_group puts " is wanted" after them, giving
// for instance "a uniform buffer is wanted".
const char* binding_type_name(BindingType type) {
  switch (type) {
    case BindingType::Texture:
      return "a texture";
    case BindingType::Sampler:
      return "a sampler";
    case BindingType::UniformBuffer:
      return "a uniform buffer";
    case BindingType::ReadOnlyStorageBuffer:
      return "a read-only storage buffer";
    case BindingType::StorageBuffer:
      return "a storage buffer";
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, a
  // compiler can warn when a new BindingType is left out.
  return "?";
}

}  // namespace

// These accessors read through the handle without testing it, so the handle must hold an object;
// create_bind_group tests its layout before calling them.
const std::string& GpuBindGroupLayout::label() const { return object_->label; }
const std::vector<GpuBindGroupLayoutEntry>& GpuBindGroupLayout::entries() const {
  return object_->entries;
}
const std::string& GpuBindGroup::label() const { return object_->label; }
GpuBindGroupLayout GpuBindGroup::layout() const { return object_->layout; }

// Two layouts match when they are the same object or when their entries agree pair by pair; labels
// play no part. The pairwise walk relies on the sorted order create_bind_group_layout stores:
// layouts given as bindings 2, 0 and 0, 2 both hold 0, 2 and match.
bool layouts_compatible(const GpuBindGroupLayout& a, const GpuBindGroupLayout& b) {
  if (a.object() == b.object()) return true;
  const auto& x = a.entries();
  const auto& y = b.entries();
  // Passing both end iterators makes a difference in length a mismatch, so a layout that is only
  // the beginning of another does not match it.
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](const GpuBindGroupLayoutEntry& p, const GpuBindGroupLayoutEntry& q) {
                      return p.binding == q.binding && p.type == q.type;
                    });
}

std::expected<GpuBindGroupLayout, GpuError> GpuDevice::create_bind_group_layout(
    const GpuBindGroupLayoutDescriptor& d) {
  auto entries = d.entries;
  // Sorting puts equal bindings side by side, so comparing each entry with the one before finds
  // every duplicate: 3, 0, 3 becomes 0, 3, 3 and fails at the third. It also gives the stored
  // order layouts_compatible needs.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.binding < b.binding; });
  int samplers = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A shader's binding number is g * kGpuBindingsPerGroup + b, so a b equal to the limit would
    // land on binding 0 of the next group.
    if (entries[i].binding >= kGpuBindingsPerGroup) {
      return std::unexpected(validation_error(
          fmt::format("bind group layout \"{}\": binding {} is beyond the {} a group may use",
                      d.label, entries[i].binding, kGpuBindingsPerGroup)));
    }
    if (i > 0 && entries[i].binding == entries[i - 1].binding) {
      return std::unexpected(validation_error(fmt::format(
          "bind group layout \"{}\": binding {} is given twice", d.label, entries[i].binding)));
    }
    samplers += entries[i].type == BindingType::Sampler;
  }
  // The bind group object has a single sampler field, which a second sampler would overwrite. No
  // sampler at all is accepted.
  if (samplers > 1) {
    return std::unexpected(validation_error(
        fmt::format("bind group layout \"{}\": a group holds at most one sampler", d.label)));
  }
  auto object = std::make_shared<GpuBindGroupLayoutObject>();
  object->label = d.label;
  object->entries = std::move(entries);
  return GpuBindGroupLayout(std::move(object));
}

std::expected<GpuBindGroup, GpuError> GpuDevice::create_bind_group(
    const GpuBindGroupDescriptor& d) {
  // Tested first, because everything below reads the entries and label through the layout.
  if (!d.layout)
    return std::unexpected(
        validation_error(fmt::format("bind group \"{}\" has no layout", d.label)));
  auto object = std::make_shared<GpuBindGroupObject>();
  object->label = d.label;
  object->layout = d.layout;
  const auto fail = [&](std::uint32_t binding, std::string why) {
    return std::unexpected(
        validation_error(fmt::format("bind group \"{}\", binding {}: {}", d.label, binding, why)));
  };

  // Layout bindings are unique, so equal counts plus a match for every slot below leave no room
  // for extra or repeated entries. With slots 0 and 1, entries 0 and 0 pass this count but then
  // fail as binding 1 "missing".
  if (d.entries.size() != d.layout.entries().size()) {
    return std::unexpected(validation_error(
        fmt::format("bind group \"{}\" has {} entries; its layout \"{}\" has {}", d.label,
                    d.entries.size(), d.layout.label(), d.layout.entries().size())));
  }
  // Walking the layout, not the caller's entries, fills the object's lists in ascending binding
  // order however the entries were given.
  for (const GpuBindGroupLayoutEntry& slot : d.layout.entries()) {
    const auto entry = std::find_if(d.entries.begin(), d.entries.end(),
                                    [&](const auto& e) { return e.binding == slot.binding; });
    if (entry == d.entries.end()) return fail(slot.binding, "missing");
    const std::string wanted = fmt::format("{} is wanted", binding_type_name(slot.type));

    switch (slot.type) {
      case BindingType::Texture: {
        const auto* view = std::get_if<GpuTextureView>(&entry->resource);
        // The first test catches another kind of resource, the second an empty view, which is also
        // what a default-constructed entry holds.
        if (!view || !*view) return fail(slot.binding, wanted);
        if (!has(view->texture().usage(), TextureUsage::TextureBinding)) {
          return fail(slot.binding,
                      fmt::format("texture \"{}\" cannot be sampled", view->texture().label()));
        }
        object->textures.push_back({slot.binding, view->object()});
        break;
      }
      case BindingType::Sampler: {
        const auto* sampler = std::get_if<GpuSampler>(&entry->resource);
        if (!sampler || !*sampler) return fail(slot.binding, wanted);
        object->sampler = sampler->object();
        break;
      }
      case BindingType::UniformBuffer:
      case BindingType::ReadOnlyStorageBuffer:
      case BindingType::StorageBuffer: {
        const auto* binding = std::get_if<GpuBufferBinding>(&entry->resource);
        if (!binding || !binding->buffer) return fail(slot.binding, wanted);
        const bool uniform = slot.type == BindingType::UniformBuffer;
        const GpuBuffer& buffer = binding->buffer;
        // Both storage types need the same Storage usage and share one GL target below; read-only
        // access is not told apart here.
        if (!has(buffer.usage(), uniform ? BufferUsage::Uniform : BufferUsage::Storage)) {
          return fail(slot.binding, fmt::format("buffer \"{}\" lacks the {} usage", buffer.label(),
                                                uniform ? "uniform" : "storage"));
        }
        const auto alignment = std::uint64_t(uniform ? state_->uniform_offset_alignment
                                                     : state_->storage_offset_alignment);
        // Size 0 becomes the rest of the buffer: offset 256 in 1024 bytes gives 768. An offset at
        // or past the end gives 0 instead of letting the unsigned subtraction wrap.
        const std::uint64_t size = binding->size ? binding->size
                                   : binding->offset < buffer.size()
                                       ? buffer.size() - binding->offset
                                       : 0;
        // A size still 0 here means the offset left nothing to bind. With an alignment of 256, for
        // example, offset 128 is refused even when the range lies inside the buffer.
        if (size == 0 || binding->offset % alignment != 0 ||
            binding->offset + size > buffer.size()) {
          return fail(slot.binding,
                      fmt::format("range {} + {} does not fit buffer \"{}\" of {} bytes "
                                  "(offsets are multiples of {})",
                                  binding->offset, size, buffer.label(), buffer.size(), alignment));
        }
        // The binding is kept relative to its group, and the size is the resolved one, so the 0
        // shorthand never reaches the stored entry.
        object->buffers.push_back({slot.binding,
                                   GLenum(uniform ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER),
                                   buffer.object(), binding->offset, size});
        break;
      }
    }
  }
  // Until this point the object is held only locally, so any failure above discards the partly
  // filled group.
  return GpuBindGroup(std::move(object));
}

}  // namespace rk::platform
