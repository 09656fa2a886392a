// The adapter probe's own context is not thrown away: the next surfaceless
// context takes it (the driver makes one context fewer at start-up), and a
// context made that way works like a new one. The program probes on a
// thread of its own while it starts (the driver loads meanwhile); the
// context that probe keeps serves the device's thread the same way.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Gfx/Gl/gfxGlInternal.h"
#include "Platform/Gfx/gfxSystem.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"

namespace {

// A 4 x 4 target of the current context cleared red reads back red.
void ExpectTheCurrentContextClearsAndReadsBack()
{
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

// Another test's EGL context current on this thread is current again when
// this goes out of scope.
class KeepCurrentContext {
public:
    ~KeepCurrentContext()
    {
        if (m_Context != EGL_NO_CONTEXT)
            eglMakeCurrent(m_Display, m_Draw, m_Read, m_Context);
    }

private:
    const EGLDisplay m_Display = eglGetCurrentDisplay();
    const EGLContext m_Context = eglGetCurrentContext();
    const EGLSurface m_Draw = eglGetCurrentSurface(EGL_DRAW), m_Read = eglGetCurrentSurface(EGL_READ);
};

// The probe made afresh; false (the test skipped or failed) without OpenGL.
bool ProbeAfresh(gfx::GlProbe& probe)
{
    gfx::ForgetGlProbe();
    probe = gfx::GetGlProbe();
    if (probe.m_bValid)
        return true;
    if (gfxtest::GlRequired())
        ADD_FAILURE() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the probe failed: " << probe.m_Error;
    return false;
}

TEST(gfxGlContext, TheProbesContextServesTheNextSurfacelessContext)
{
    gfx::GlProbe probe;
    if (!ProbeAfresh(probe))
        GTEST_SKIP() << "no OpenGL through EGL here (" << probe.m_Error << ")";
    void* const pSpare = gfx::GetSpareGlContext();
    EXPECT_NE(pSpare, nullptr) << "the probe keeps its context";
    const KeepCurrentContext keep;
    {
        gfx::GlContext context;
        std::string error;
        ASSERT_TRUE(context.Create(gfx::NativeWindow(), error)) << error;
        EXPECT_EQ(gfx::GetSpareGlContext(), nullptr) << "the spare is taken";
        EXPECT_EQ(static_cast<void*>(eglGetCurrentContext()), pSpare) << "the new context is the probe's";
        // It is current and draws: a cleared framebuffer reads back its colour.
        ExpectTheCurrentContextClearsAndReadsBack();
    }
    // Probed again, with no spare left, the probe makes a context and keeps it.
    gfx::ForgetGlProbe();
    EXPECT_TRUE(gfx::GetGlProbe().m_bValid);
    EXPECT_NE(gfx::GetSpareGlContext(), nullptr);
}

TEST(gfxGlContext, AProbeStartedOnItsOwnThreadLeavesTheProbeAndItsContextForTheDevice)
{
    gfx::GlProbe probe;
    if (!ProbeAfresh(probe))
        GTEST_SKIP() << "no OpenGL through EGL here (" << probe.m_Error << ")";
    const KeepCurrentContext keep;
    {
        // Neither a probe nor a spare context to begin with.
        gfx::GlContext taker;
        std::string error;
        ASSERT_TRUE(taker.Create(gfx::NativeWindow(), error)) << error;
    }
    gfx::ForgetGlProbe();
    ASSERT_EQ(gfx::GetSpareGlContext(), nullptr);
    // The null backend has no driver to probe.
    gfx::System::StartProbe(gfx::BackendKind::Null);
    gfx::System::WaitForProbe();
    EXPECT_EQ(gfx::GetSpareGlContext(), nullptr);

    gfx::System::StartProbe(gfx::BackendKind::Gl);
    gfx::System::WaitForProbe();
    void* const pSpare = gfx::GetSpareGlContext();
    EXPECT_NE(pSpare, nullptr) << "the probe ran on its thread and kept its context";
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "this thread's current context is left alone";
    // A second start finds the probe made: nothing more happens.
    gfx::System::StartProbe(gfx::BackendKind::Gl);
    gfx::System::WaitForProbe();
    EXPECT_EQ(gfx::GetSpareGlContext(), pSpare);
    const gfx::GlProbe again = gfx::GetGlProbe();
    EXPECT_TRUE(again.m_bValid);
    EXPECT_EQ(again.m_Adapter.m_Description, probe.m_Adapter.m_Description);
    {
        // The context made current on the probe's thread serves this one.
        gfx::GlContext context;
        std::string error;
        ASSERT_TRUE(context.Create(gfx::NativeWindow(), error)) << error;
        EXPECT_EQ(static_cast<void*>(eglGetCurrentContext()), pSpare);
        ExpectTheCurrentContextClearsAndReadsBack();
    }
}

} // namespace
