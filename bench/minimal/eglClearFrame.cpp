// The floor of the program's start-up: a program that links only libepoxy
// (the engine's EGL and OpenGL loader), opens the context the render device
// opens without a window (Mesa's surfaceless EGL platform, OpenGL 4.5 core,
// no config), makes a 1024 x 768 colour and depth target as the device's
// main target, clears it, presents it as the device does without a window
// (glFlush) and says "presented" on standard output. bench_vlStartup times
// it next to the program.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>

int main()
{
    EGLDisplay dpy = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint nMajor = 0, nMinor = 0;
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &nMajor, &nMinor) || !eglBindAPI(EGL_OPENGL_API))
        return 1;
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx))
        return 1;
    GLuint aTex[2], nFbo;
    glCreateTextures(GL_TEXTURE_2D, 2, aTex);
    glTextureStorage2D(aTex[0], 1, GL_RGBA8, 1024, 768);
    glTextureStorage2D(aTex[1], 1, GL_DEPTH24_STENCIL8, 1024, 768);
    glCreateFramebuffers(1, &nFbo);
    glNamedFramebufferTexture(nFbo, GL_COLOR_ATTACHMENT0, aTex[0], 0);
    glNamedFramebufferTexture(nFbo, GL_DEPTH_STENCIL_ATTACHMENT, aTex[1], 0);
    glBindFramebuffer(GL_FRAMEBUFFER, nFbo);
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
    std::printf("presented\n");
    std::fflush(stdout);
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy, ctx);
    eglTerminate(dpy);
    return 0;
}
