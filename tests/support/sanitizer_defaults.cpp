// Sanitizer settings built into every test binary, so a test run by hand behaves as under CTest.
extern "C" {

// intercept_tls_get_addr=0: GCC 12's sanitizer misreads glibc 2.36's records of the dynamic TLS
// of loaded modules (the GL driver's), and the leak check at exit then crashes on a bogus range
// now and then. Those modules' leaks are suppressed below anyway.
const char* __asan_default_options() {
  return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0:"
         "intercept_tls_get_addr=0";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Leaks inside system libraries, reported at exit; our own code is checked in full.
const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:swrast_dri.so\n"
         "leak:libglapi.so\n"
         "leak:libLLVM\n"
         "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libSDL2\n"
         // GLib's one-time allocations on its own threads (its type system, its worker pool).
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         // libheif's AV1 plugin loses a dav1d buffer when dav1d refuses damaged data.
         "leak:libdav1d.so\n";
}

}  // extern "C"
