// Shader modules and pipelines as OpenGL programs: one entry point of a module per stage,
// compiled with the stage's define and a main that calls it; render pipelines keep a vertex array
// object describing their vertex buffers.
#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "gpu_device.h"
#include "gpu_objects_linux.h"
#include "gpu_pipeline.h"

namespace rk::platform {

namespace {

// What compile needs to know of a stage: the GL shader type, the macro that switches on its
// declarations in the module, and the word for error texts.
struct Stage {
  GLenum type;
  const char* define;
  const char* name;
};
constexpr Stage kVertexStage{GL_VERTEX_SHADER, "RK_VERTEX", "vertex"};
constexpr Stage kFragmentStage{GL_FRAGMENT_SHADER, "RK_FRAGMENT", "fragment"};
constexpr Stage kComputeStage{GL_COMPUTE_SHADER, "RK_COMPUTE", "compute"};

// Lets an entry name be pasted into the generated main as a single call: "vs_quad" passes, while
// "2d", "a b" and the empty string do not. Whether such a function exists is left to the GLSL
// compiler.
bool is_identifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (char c : text) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// GL's length counts the terminating NUL and is 0 without a log, so the buffer gets at least one
// byte and trailing NULs and newlines are stripped. Shaders and programs have separate queries,
// hence the flag.
std::string info_log(GLuint object, bool program) {
  GLint length = 0;
  program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length)
          : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  std::string log(std::size_t(std::max(length, 1)), '\0');
  program ? glGetProgramInfoLog(object, length, nullptr, log.data())
          : glGetShaderInfoLog(object, length, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

// On success the caller owns the shader until it passes it to link; on failure it is deleted here,
// after its log has been read, and the caller has nothing to release.
std::expected<GLuint, GpuError> compile(const std::string& pipeline, const GpuShaderModule& module,
                                        const std::string& entry, const Stage& stage) {
  if (!module) {
    return std::unexpected(
        validation_error(fmt::format("pipeline \"{}\" has no {} module", pipeline, stage.name)));
  }
  if (!is_identifier(entry)) {
    return std::unexpected(validation_error(fmt::format(
        "pipeline \"{}\": \"{}\" is not a {} entry point name", pipeline, entry, stage.name)));
  }
  // #line 1 keeps the compiler's line numbers those of the module's own text.
  const std::string head = fmt::format("#version 450 core\n#define {} 1\n#line 1\n", stage.define);
  // The doubled braces are fmt escapes: entry "vs_quad" gives "void main() { vs_quad(); }". The
  // leading newline keeps main off the module's last line, which may be a directive or a line
  // comment.
  const std::string tail = fmt::format("\nvoid main() {{ {}(); }}\n", entry);
  // GL joins the three strings in this order. Null lengths mean each one ends at its NUL, and GL
  // copies the text during glShaderSource, so the pointers need not outlive that call.
  const char* parts[] = {head.c_str(), module.object()->glsl.c_str(), tail.c_str()};
  const GLuint shader = glCreateShader(stage.type);
  glShaderSource(shader, 3, parts, nullptr);
  glCompileShader(shader);
  GLint compiled = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (!compiled) {
    std::string log = info_log(shader, false);
    glDeleteShader(shader);
    return std::unexpected(
        validation_error(fmt::format("pipeline \"{}\": {} entry point {} of module \"{}\" does "
                                     "not compile:\n{}",
                                     pipeline, stage.name, entry, module.label(), log)));
  }
  return shader;
}

// Takes over the shaders and deletes them whether or not linking succeeds, so a caller must not
// touch them afterwards. The returned program belongs to the caller.
std::expected<GLuint, GpuError> link(const std::string& pipeline,
                                     std::initializer_list<GLuint> shaders) {
  const GLuint program = glCreateProgram();
  for (GLuint shader : shaders) glAttachShader(program, shader);
  glLinkProgram(program);
  // Deleting a shader that is still attached merely flags it until the program goes; detaching
  // first releases it now. The linked program keeps its own executable.
  for (GLuint shader : shaders) {
    glDetachShader(program, shader);
    glDeleteShader(shader);
  }
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    std::string log = info_log(program, true);
    glDeleteProgram(program);
    return std::unexpected(
        validation_error(fmt::format("pipeline \"{}\" does not link:\n{}", pipeline, log)));
  }
  gl_label(GL_PROGRAM, program, pipeline);
  return program;
}

// Counts components, not bytes: Unorm8x4 and Float32x4 both give 4, though they take 4 and 16
// bytes. The size of a component comes from the GL type passed beside it.
GLint component_count(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32x2:
      return 2;
    case VertexFormat::Float32x4:
    case VertexFormat::Unorm8x4:
      return 4;
  }
  return 4;
}

}  // namespace

// A name of 0 means that part was never created, as when creation stops early. The deletes need a
// current GL context when the last reference goes.
GpuRenderPipelineObject::~GpuRenderPipelineObject() {
  if (vertex_array) glDeleteVertexArrays(1, &vertex_array);
  if (program) glDeleteProgram(program);
}

GpuComputePipelineObject::~GpuComputePipelineObject() {
  if (program) glDeleteProgram(program);
}

// The label, format and blend accessors read through the handle without a check, so call them on
// handles that hold an object.
const std::string& GpuShaderModule::label() const { return object_->label; }
const std::string& GpuRenderPipeline::label() const { return object_->label; }
TextureFormat GpuRenderPipeline::target_format() const { return object_->target.format; }
const std::optional<GpuBlendState>& GpuRenderPipeline::blend() const {
  return object_->target.blend;
}
const std::string& GpuComputePipeline::label() const { return object_->label; }

// Makes no GL call: the text is just stored, so mistakes in it surface when a pipeline compiles
// one of its entry points.
GpuShaderModule GpuDevice::create_shader_module(const GpuShaderModuleDescriptor& d) {
  auto object = std::make_shared<GpuShaderModuleObject>();
  object->label = d.label;
  object->glsl = d.glsl;
  return GpuShaderModule(std::move(object));
}

std::expected<GpuRenderPipeline, GpuError> GpuDevice::create_render_pipeline(
    const GpuRenderPipelineDescriptor& d) {
  if (d.layout.bind_group_layouts.size() > kGpuMaxBindGroups) {
    return std::unexpected(validation_error(
        fmt::format("pipeline \"{}\" uses more than {} bind groups", d.label, kGpuMaxBindGroups)));
  }
  // An error left over from earlier calls would otherwise be picked up by gl_take_error below and
  // blamed on this pipeline.
  gl_clear_errors();
  auto vertex = compile(d.label, d.vertex_module, d.vertex_entry_point, kVertexStage);
  if (!vertex) return std::unexpected(vertex.error());
  auto fragment = compile(d.label, d.fragment_module, d.fragment_entry_point, kFragmentStage);
  if (!fragment) {
    // link, which would have deleted the vertex shader, is not reached on this path.
    glDeleteShader(*vertex);
    return std::unexpected(fragment.error());
  }
  auto program = link(d.label, {*vertex, *fragment});
  if (!program) return std::unexpected(program.error());

  auto object = std::make_shared<GpuRenderPipelineObject>();
  // From here the object owns the program, so the early return after a GL error frees it, and the
  // vertex array too, through the destructor.
  object->program = *program;
  object->label = d.label;
  object->bind_group_layouts = d.layout.bind_group_layouts;
  object->target = d.target;
  glCreateVertexArrays(1, &object->vertex_array);
  gl_label(GL_VERTEX_ARRAY, object->vertex_array, d.label);
  // The slot number doubles as the GL binding index. Strides are kept aside because GL takes them
  // when a buffer is bound, not with the attribute format.
  for (std::uint32_t slot = 0; slot < d.vertex_buffers.size(); ++slot) {
    object->vertex_strides.push_back(d.vertex_buffers[slot].stride);
    for (const GpuVertexAttribute& attribute : d.vertex_buffers[slot].attributes) {
      glEnableVertexArrayAttrib(object->vertex_array, attribute.shader_location);
      const bool bytes = attribute.format == VertexFormat::Unorm8x4;
      // Bytes are normalised, so 128 arrives as 128/255, about 0.502; floats pass unchanged. The
      // offset counts from the start of the vertex.
      glVertexArrayAttribFormat(
          object->vertex_array, attribute.shader_location, component_count(attribute.format),
          bytes ? GL_UNSIGNED_BYTE : GL_FLOAT, bytes ? GL_TRUE : GL_FALSE, attribute.offset);
      glVertexArrayAttribBinding(object->vertex_array, attribute.shader_location, slot);
    }
  }
  if (auto error = gl_take_error(fmt::format("pipeline \"{}\"", d.label))) {
    return std::unexpected(*error);
  }
  return GpuRenderPipeline(std::move(object));
}

std::expected<GpuComputePipeline, GpuError> GpuDevice::create_compute_pipeline(
    const GpuComputePipelineDescriptor& d) {
  if (d.layout.bind_group_layouts.size() > kGpuMaxBindGroups) {
    return std::unexpected(validation_error(
        fmt::format("pipeline \"{}\" uses more than {} bind groups", d.label, kGpuMaxBindGroups)));
  }
  auto shader = compile(d.label, d.module, d.entry_point, kComputeStage);
  if (!shader) return std::unexpected(shader.error());
  // link deletes the shader in either outcome, so a failure here leaves nothing to release.
  auto program = link(d.label, {*shader});
  if (!program) return std::unexpected(program.error());
  auto object = std::make_shared<GpuComputePipelineObject>();
  object->program = *program;
  object->label = d.label;
  object->bind_group_layouts = d.layout.bind_group_layouts;
  return GpuComputePipeline(std::move(object));
}

}  // namespace rk::platform
