// The window surface's target on the window's OpenGL context: the frame texture is blitted onto
// the default framebuffer (flipped: texture row 0 is the top, the framebuffer's row 0 the bottom)
// and SDL swaps the buffers.
#include <array>

#include "gpu_objects_linux.h"
#include "gpu_window_surface.h"

namespace rk::platform {

namespace {

class WindowSurfaceTarget final : public GpuSurfaceTarget {
 public:
  explicit WindowSurfaceTarget(GlWindow& window) : window_(window) {}
  ~WindowSurfaceTarget() override {
    if (read_framebuffer_) glDeleteFramebuffers(1, &read_framebuffer_);
  }

  GpuSurfaceCapabilities capabilities() const override {
    return {{TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm},
            {PresentMode::Fifo, PresentMode::Immediate},
            {CompositeAlphaMode::Opaque}};
  }

  // A GL window's buffers are always there to draw into.
  std::optional<SurfaceError> acquire_status() override { return std::nullopt; }

  void set_present_mode(PresentMode mode) override {
    window_.set_swap_interval(mode == PresentMode::Immediate ? 0 : 1);
  }

  void show(const GpuTexture& frame) override {
    if (!read_framebuffer_) glCreateFramebuffers(1, &read_framebuffer_);
    glNamedFramebufferTexture(read_framebuffer_, GL_COLOR_ATTACHMENT0, frame.object()->name, 0);
    glNamedFramebufferReadBuffer(read_framebuffer_, GL_COLOR_ATTACHMENT0);
    const auto [drawable_width, drawable_height] = window_.drawable_size();
    const auto width = GLint(frame.width()), height = GLint(frame.height());
    // The bytes are copied as they are: an sRGB frame already holds encoded values.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (width < drawable_width || height < drawable_height) {
      static constexpr std::array<GLfloat, 4> kBlack = {0, 0, 0, 1};
      glClearNamedFramebufferfv(0, GL_COLOR, 0, kBlack.data());
    }
    glBlitNamedFramebuffer(read_framebuffer_, 0, 0, 0, width, height, 0, drawable_height, width,
                           drawable_height - height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glNamedFramebufferTexture(read_framebuffer_, GL_COLOR_ATTACHMENT0, 0, 0);
    window_.swap_buffers();
  }

 private:
  GlWindow& window_;
  GLuint read_framebuffer_ = 0;
};

}  // namespace

GpuSurface create_window_surface(GlWindow& window) {
  return GpuSurface(std::make_unique<WindowSurfaceTarget>(window));
}

}  // namespace rk::platform
