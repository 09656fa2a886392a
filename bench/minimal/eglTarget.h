// The context the render device opens without a window, for the minimal
// programs the benchmarks compare the engine with (libepoxy only): Mesa's
// surfaceless EGL platform, OpenGL 4.5 core, no config, made current with a
// colour and depth target of the given size bound as the frame buffer.
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

struct EglTarget {
    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLContext m_Context = EGL_NO_CONTEXT;

    // False when the platform, the context or the target is missing.
    bool Open(GLsizei nWidth, GLsizei nHeight)
    {
        m_Display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint nMajor = 0, nMinor = 0;
        if (m_Display == EGL_NO_DISPLAY || !eglInitialize(m_Display, &nMajor, &nMinor) || !eglBindAPI(EGL_OPENGL_API))
            return false;
        const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION,        4, EGL_CONTEXT_MINOR_VERSION, 5,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        m_Context = eglCreateContext(m_Display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
        if (m_Context == EGL_NO_CONTEXT || !eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_Context))
            return false;
        GLuint aTex[2], nFbo;
        glCreateTextures(GL_TEXTURE_2D, 2, aTex);
        glTextureStorage2D(aTex[0], 1, GL_RGBA8, nWidth, nHeight);
        glTextureStorage2D(aTex[1], 1, GL_DEPTH24_STENCIL8, nWidth, nHeight);
        glCreateFramebuffers(1, &nFbo);
        glNamedFramebufferTexture(nFbo, GL_COLOR_ATTACHMENT0, aTex[0], 0);
        glNamedFramebufferTexture(nFbo, GL_DEPTH_STENCIL_ATTACHMENT, aTex[1], 0);
        glBindFramebuffer(GL_FRAMEBUFFER, nFbo);
        return true;
    }

    void Close()
    {
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_Display, m_Context);
        eglTerminate(m_Display);
    }
};
