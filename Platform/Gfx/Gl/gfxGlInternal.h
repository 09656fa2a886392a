// The OpenGL backend's pieces: contexts, the adapter probe, the format
// table, its objects and the fixed-function programs.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxBackendInternal.h"

namespace gfx {

// The context the device draws in: an EGL surfaceless one (no window) or
// the SDL window's. Made and used on one thread.
class GlContext {
public:
    GlContext() = default;
    ~GlContext() { Destroy(); }
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool Create(const NativeWindow& window, std::string& error);
    void Destroy();
    // Makes this context current on the calling thread; false when there
    // is none or it cannot be.
    bool MakeCurrent();
    bool HasWindow() const { return m_pWindow != nullptr; }
    void DrawableSize(int& nWidth, int& nHeight) const;
    void Swap();
    void SetSwapInterval(bool bVsync);

private:
    void* m_pWindow = nullptr;     // SDL_Window*
    void* m_pSdlContext = nullptr; // SDL_GLContext
    void* m_pEglContext = nullptr; // EGLContext
};

// What the implementation offers, probed once per process (with a context
// of its own when none of ours is current) and kept.
struct GlProbe {
    bool m_bValid = false;
    std::string m_Error;
    Caps m_Caps;
    AdapterInfo m_Adapter;
    bool m_bS3tc = false;
    uint32_t m_nVideoMemoryMB = 0;
};
// Fills the probe from the current context.
void ProbeCurrentContext(GlProbe& out);
GlProbe GetGlProbe();
// Records the probe of a context the device made (so later systems need no
// context of their own).
void StoreGlProbe(const GlProbe& probe);
// The probe's own context while it is kept for the next surfaceless context
// (GlContext::Create takes it instead of making one); null when none is.
void* GetSpareGlContext();
// Forgets the probe, so the next GetGlProbe probes again (tests).
void ForgetGlProbe();

struct GlFormat {
    Format m_Format;
    GLenum m_nInternal;
    GLenum m_nFormat; // upload and read format (0 for compressed)
    GLenum m_nType;
    bool m_bCompressed;
    GLint m_Swizzle[4];
    // X8 formats: the unused byte reads back as 0xFF.
    bool m_bOpaqueAlpha;
};
const GlFormat* GetGlFormat(Format format);

struct GlImage : BkObject {
    ImageInfo m_Info;
    const GlFormat* m_pFormat = nullptr;
    GLenum m_nTarget = 0;
    GLuint m_nTexture = 0;
    GLuint m_nRenderbuffer = 0;
};

struct GlBuffer : BkObject {
    GLuint m_nName = 0;
    uint32_t m_nSize = 0;
};

struct GlLayout : BkObject {
    GLuint m_nVao = 0;
    uint32_t m_nStreamMask = 0;
    // What is set on the vertex array now (set again only when it differs:
    // a change makes the driver validate the array anew).
    struct Binding {
        GLuint m_nBuffer = 0;
        uint32_t m_nOffset = ~0u;
        uint32_t m_nStride = ~0u;
        uint32_t m_nDivisor = 0;
    };
    Binding m_Bindings[kMaxStreams];
    GLuint m_nElementBuffer = ~0u;
    // What the fixed-function programs ask of the layout, found once when
    // it is made (its elements do not change) rather than at every draw.
    bool m_bPositionT = false;
    bool m_bPosition = false;
    bool m_bColor = false;
    uint8_t m_nTexCoordSets = 0; // bit n: texture coordinates of set n
};

struct GlProgram : BkObject {
    GLuint m_nName = 0;
    bool m_bFromBinary = false;
    std::vector<GLint> m_Locations; // per declared uniform, -1 when unused
    std::vector<UniformDecl> m_Decls;
};

// The fixed-function setup a draw needs, packed into a key.
struct FixedFunctionKey {
    bool m_bPretransformed = false;
    bool m_bColor = false;
    bool m_bTexture = false; // a texture is bound on sampler 0
    uint8_t m_nTexCoord = 0xFF; // attribute set read, 0xFF none
    uint8_t m_nColorOp = 0, m_nColorArg1 = 0, m_nColorArg2 = 0;
    uint8_t m_nAlphaOp = 0, m_nAlphaArg1 = 0, m_nAlphaArg2 = 0;
    uint64_t Pack() const;
};
// The two stages' text of the fixed-function program for the key.
void FixedFunctionSource(const FixedFunctionKey& key, std::string& vertex, std::string& fragment);

// Compiles and links; 0 with the messages in log on failure.
GLuint BuildProgram(const std::string& vertex, const std::string& fragment, std::string& log);
// A program from a driver binary; 0 when the driver refuses it.
GLuint LinkProgramBinary(const ProgramBinary& binary);

} // namespace gfx
