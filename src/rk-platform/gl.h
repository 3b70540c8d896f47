#pragma once
// OpenGL 4.5 core declarations. The entry points come from glvnd's libOpenGL, which dispatches to
// whichever context (EGL or GLX) is current on the calling thread, so no loader is needed.

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
