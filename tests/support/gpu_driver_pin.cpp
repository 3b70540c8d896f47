// Linked into test binaries that use EGL or a window.
//
// glvnd unloads the Mesa driver at exit, before the leak check runs, which leaves the driver's
// own allocations without a module name to suppress them by. Keeping the driver loaded keeps its
// name on the stacks.
#include <dlfcn.h>

#include <initializer_list>

namespace {

[[maybe_unused]] const bool kDriversPinned = [] {
  for (const char* name : {"libEGL_mesa.so.0", "libGLX_mesa.so.0",
                           "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
    dlopen(name, RTLD_NOW | RTLD_NODELETE | RTLD_LOCAL);
  }
  return true;
}();

}  // namespace
