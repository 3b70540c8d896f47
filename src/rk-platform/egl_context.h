#pragma once
// A headless OpenGL 4.5 core context on EGL's surfaceless platform (Mesa): GPU work with no
// window and no display server, drawing into framebuffer objects only.

#include <expected>
#include <memory>
#include <string>

namespace rk::platform {

class EglContext {
 public:
  // Creates the context and makes it current on the calling thread.
  static std::expected<EglContext, std::string> create();

  EglContext(EglContext&&) noexcept;
  EglContext& operator=(EglContext&&) noexcept;
  ~EglContext();

  // Makes the context current on the calling thread (one thread at a time).
  bool make_current();
  // The GL_RENDERER string, for diagnostics ("llvmpipe (LLVM 15.0.6, 256 bits)").
  std::string renderer() const;

 private:
  struct State;
  explicit EglContext(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::platform
