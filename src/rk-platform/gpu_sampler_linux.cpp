// Samplers as OpenGL sampler objects.
#include <fmt/format.h>

#include "gpu_device.h"
#include "gpu_objects_linux.h"
#include "gpu_sampler.h"

namespace rk::platform {

namespace {

GLint gl_address(AddressMode mode) {
  switch (mode) {
    case AddressMode::ClampToEdge:
      return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat:
      return GL_REPEAT;
    case AddressMode::MirrorRepeat:
      return GL_MIRRORED_REPEAT;
  }
  // Reached only by a value outside the enumerators, which then clamps to the edge.
  return GL_CLAMP_TO_EDGE;
}

// OpenGL packs both choices into one minification constant: filtering within a level, and between
// levels. Linear with Nearest gives GL_LINEAR_MIPMAP_NEAREST, which blends texels inside the
// single closest level.
GLint gl_min_filter(FilterMode min, FilterMode mip) {
  if (min == FilterMode::Linear) {
    return mip == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  }
  return mip == FilterMode::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

}  // namespace

// A name of 0 means no GL sampler was created, so there is nothing to delete.
GpuSamplerObject::~GpuSamplerObject() {
  if (name) glDeleteSamplers(1, &name);
}

const std::string& GpuSampler::label() const { return object_->label; }

std::expected<GpuSampler, GpuError> GpuDevice::create_sampler(const GpuSamplerDescriptor& d) {
  // Written as a negated condition so that NaN, which fails every comparison, is refused as well.
  // Equal bounds pass, such as 2 to 2; 3 to 1 does not.
  if (!(d.lod_min_clamp >= 0.0f && d.lod_max_clamp >= d.lod_min_clamp)) {
    return std::unexpected(validation_error(
        fmt::format("sampler \"{}\": level-of-detail clamp {} to {} is not a range from 0 up",
                    d.label, d.lod_min_clamp, d.lod_max_clamp)));
  }
  // The shared object owns the GL name from its creation, so the error return below deletes the
  // sampler through the destructor.
  auto object = std::make_shared<GpuSamplerObject>();
  object->label = d.label;
  // Starts from a clean error state; the single check after the parameter calls then covers the
  // creation and all of them.
  gl_clear_errors();
  glCreateSamplers(1, &object->name);
  glSamplerParameteri(object->name, GL_TEXTURE_WRAP_S, gl_address(d.address_mode_u));
  glSamplerParameteri(object->name, GL_TEXTURE_WRAP_T, gl_address(d.address_mode_v));
  glSamplerParameteri(object->name, GL_TEXTURE_WRAP_R, gl_address(d.address_mode_w));
  // Magnification has no mipmap variants, so the mipmap filter plays no part here.
  glSamplerParameteri(object->name, GL_TEXTURE_MAG_FILTER,
                      d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(object->name, GL_TEXTURE_MIN_FILTER,
                      gl_min_filter(d.min_filter, d.mipmap_filter));
  glSamplerParameterf(object->name, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
  glSamplerParameterf(object->name, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
  if (auto error = gl_take_error(fmt::format("sampler \"{}\"", d.label))) {
    return std::unexpected(*error);
  }
  gl_label(GL_SAMPLER, object->name, d.label);
  return GpuSampler(std::move(object));
}

}  // namespace rk::platform
