// The adapter probe's own context is not thrown away: the next surfaceless
// context takes it (the driver makes one context fewer at start-up), and a
// context made that way works like a new one.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Gfx/Gl/gfxGlInternal.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"

namespace {

TEST(gfxGlContext, TheProbesContextServesTheNextSurfacelessContext)
{
    gfx::ForgetGlProbe();
    const gfx::GlProbe probe = gfx::GetGlProbe();
    if (!probe.m_bValid) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the probe failed: " << probe.m_Error;
        GTEST_SKIP() << "no OpenGL through EGL here (" << probe.m_Error << ")";
    }
    void* const pSpare = gfx::GetSpareGlContext();
    EXPECT_NE(pSpare, nullptr) << "the probe keeps its context";
    // Another test's context current on this thread is current again after.
    const EGLDisplay oldDisplay = eglGetCurrentDisplay();
    const EGLContext oldContext = eglGetCurrentContext();
    const EGLSurface oldDraw = eglGetCurrentSurface(EGL_DRAW), oldRead = eglGetCurrentSurface(EGL_READ);
    {
        gfx::GlContext context;
        std::string error;
        ASSERT_TRUE(context.Create(gfx::NativeWindow(), error)) << error;
        EXPECT_EQ(gfx::GetSpareGlContext(), nullptr) << "the spare is taken";
        EXPECT_EQ(static_cast<void*>(eglGetCurrentContext()), pSpare) << "the new context is the probe's";
        // It is current and draws: a cleared framebuffer reads back its colour.
        GLuint nTexture = 0, nFbo = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &nTexture);
        glTextureStorage2D(nTexture, 1, GL_RGBA8, 4, 4);
        glCreateFramebuffers(1, &nFbo);
        glNamedFramebufferTexture(nFbo, GL_COLOR_ATTACHMENT0, nTexture, 0);
        const GLfloat aColour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        glClearNamedFramebufferfv(nFbo, GL_COLOR, 0, aColour);
        uint8_t aPixel[4] = {};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, nFbo);
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, aPixel);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &nFbo);
        glDeleteTextures(1, &nTexture);
        EXPECT_EQ(aPixel[0], 255);
        EXPECT_EQ(aPixel[1], 0);
        EXPECT_EQ(aPixel[3], 255);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    if (oldContext != EGL_NO_CONTEXT)
        eglMakeCurrent(oldDisplay, oldDraw, oldRead, oldContext);
    // Probed again, with no spare left, the probe makes a context and keeps it.
    gfx::ForgetGlProbe();
    EXPECT_TRUE(gfx::GetGlProbe().m_bValid);
    EXPECT_NE(gfx::GetSpareGlContext(), nullptr);
}

} // namespace
