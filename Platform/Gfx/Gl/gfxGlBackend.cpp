// The OpenGL 4.5 core backend.
//
// Orientation: the clip origin is the upper left and depth runs from 0 to
// 1 (glClipControl), so the first row in memory is the top of clip space:
// viewports, scissor rectangles, texture rows, copies and read-backs need no
// flip; only Present turns the back buffer over into the window. Pixel
// centres are moved to integer coordinates by the pixel offset every
// program adds in its vertex stage (see kDrawBlockGlsl).
//
// Objects: textures (immutable storage) for every image but multisampled
// surfaces, which are renderbuffers; framebuffers cached per (colour,
// depth) pair; one vertex array per layout with fixed attribute locations
// per declaration usage, streams bound per draw; sampler objects cached by
// state; the per-draw block and draws from memory go through rings of
// buffer space. GL state is shadowed so that unchanged state is not set
// again.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "Platform/Gfx/Gl/gfxGlInternal.h"
#include "Platform/Gfx/gfxDeviceInternal.h"
#include "Platform/Gfx/gfxFormat.h"

#if defined(__SANITIZE_ADDRESS__)
// Mesa keeps allocations of its compilers and drivers until process exit;
// those are not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // Each "leak:" line is one suppression pattern, which the leak checker matches against the
    // module, function or file names in an allocation's stack. The newline ends a pattern, so a
    // new entry needs its own "\n".
    return "leak:libLLVM\nleak:libgallium\nleak:swrast_dri\nleak:kms_swrast_dri\nleak:libEGL_mesa\n"
           "leak:libglapi\nleak:libGLX_mesa\nleak:libdrm\nleak:iris_dri\nleak:radeonsi_dri\n";
}
#endif

namespace gfx {

namespace {

// Image in memory of the uniform block the shaders read, filled by UploadDrawBlock and copied byte
// for byte into the ring. Each member is a four-component vector or an array of them, a multiple
// of 16 bytes, so C++ and std140 agree without padding. A member added here must keep to that and
// be added to the GLSL block in the same place.
struct DrawBlock {
    int32_t m_AlphaTest[4];
    int32_t m_ClipEnable[4];
    float m_ClipPlanes[6][4];
    float m_PixelOffset[4];
    float m_Viewport[4];
    float m_Wvp[16];
    float m_TextureFactor[4];
};
// The sum is 16 + 16 + 96 + 16 + 16 + 64 + 16 = 240 bytes. The check catches a change of size, but
// not two members of equal size that change places.
static_assert(sizeof(DrawBlock) == 240, "std140 layout of ZfxDraw");

GLenum CmpGl(uint32_t n)
{
    // Indexed directly by the state value: 1 to 8 run from never to always, and 0 or anything from
    // 9 up counts as always, so an unset function lets the pixel pass.
    static const GLenum s[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return n < 9 ? s[n] : GL_ALWAYS;
}

GLenum BlendGl(uint32_t n)
{
    switch (n) {
    case kBlendZero: return GL_ZERO;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor: return GL_DST_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case kBlendFactor: return GL_CONSTANT_COLOR;
    case kBlendInvFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    // The blend value for one has no case of its own and lands here, together with values not
    // listed.
    default: return GL_ONE;
    }
}

GLenum BlendOpGl(uint32_t n)
{
    switch (n) {
    case kOpSubtract: return GL_FUNC_SUBTRACT;
    case kOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case kOpMin: return GL_MIN;
    case kOpMax: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum StencilOpGl(uint32_t n)
{
    switch (n) {
    case kStencilZero: return GL_ZERO;
    case kStencilReplace: return GL_REPLACE;
    // The names cross over here: GL_INCR and GL_DECR are the operations that stop at the ends of
    // the range, and the _WRAP forms are those that roll over. The saturating states therefore map
    // to the plain GL names.
    case kStencilIncrSat: return GL_INCR;
    case kStencilDecrSat: return GL_DECR;
    case kStencilInvert: return GL_INVERT;
    case kStencilIncr: return GL_INCR_WRAP;
    case kStencilDecr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum AddressGl(uint32_t n)
{
    switch (n) {
    case kAddressMirror: return GL_MIRRORED_REPEAT;
    case kAddressClamp: return GL_CLAMP_TO_EDGE;
    case kAddressBorder: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

GLenum PrimitiveGl(Primitive p)
{
    switch (p) {
    case Primitive::PointList: return GL_POINTS;
    case Primitive::LineList: return GL_LINES;
    case Primitive::LineStrip: return GL_LINE_STRIP;
    case Primitive::TriangleStrip: return GL_TRIANGLE_STRIP;
    case Primitive::TriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

float AsFloat(uint32_t n)
{
    // Some states carry a float's bits in a 32-bit integer, so the value is reinterpreted and not
    // converted: 0x3F800000 gives 1.0. Copying the bytes avoids reading an integer through a float
    // pointer, which the language does not allow.
    float f;
    std::memcpy(&f, &n, 4);
    return f;
}

// A ring of buffer space written front to back. It starts small and each
// time it fills it is made anew at twice the size, up to its cap, so that
// a start touches only the memory its first frames use (a driver may clear
// a new buffer's whole store); a full ring at its cap is orphaned and
// starts again. A write larger than the ring makes it anew at least that
// large.
struct Ring {
    GLuint m_nName = 0;
    uint32_t m_nSize = 0;
    uint32_t m_nCap = 0;
    uint32_t m_nCursor = 0;

    void Create(uint32_t nSize, uint32_t nCap)
    {
        // The cap limits growth by doubling, not the size of a single write. From 64 KB to a cap
        // of 4 MB the ring doubles six times; a start size equal to the cap gives a ring that is
        // recycled in place from the beginning.
        m_nCap = nCap;
        Allocate(nSize);
    }
    void Destroy()
    {
        if (m_nName)
            glDeleteBuffers(1, &m_nName);
        m_nName = 0;
    }
    // pOldName receives the old name when the buffer had to be made anew.
    uint32_t Write(const void* pData, uint32_t nBytes, uint32_t nAlign, GLuint* pOldName = nullptr)
    {
        // Rounds the cursor up to the next multiple of nAlign, which must not be zero. With an
        // alignment of 256, a cursor of 240 gives (240 + 255) / 256 * 256 = 256, and a cursor
        // already at 256 stays there.
        uint32_t nAt = (m_nCursor + nAlign - 1) / nAlign * nAlign;
        // Two cases need a new buffer: the data is larger than the whole ring, or it does not fit
        // behind the cursor and the ring may still grow. A 64 KB ring with its cursor at 60 KB
        // that is asked for 8 KB becomes 128 KB; asked for 200 KB it becomes max(200, 128) = 200
        // KB, even if that is above the cap.
        if (nBytes > m_nSize || (nAt + nBytes > m_nSize && m_nSize < m_nCap)) {
            if (pOldName)
                *pOldName = m_nName;
            // Draws already issued keep the old storage alive inside GL, so deleting the name here
            // does not disturb them. The name itself becomes free at once, and glCreateBuffers may
            // hand the same number back, which is why the caller is told the old one.
            Destroy();
            Allocate(nBytes > m_nSize ? std::max(nBytes, m_nSize * 2) : std::min(m_nSize * 2, m_nCap));
            nAt = 0;
        } else if (nAt + nBytes > m_nSize) {
            // Invalidation lets the driver supply new storage under the same name while earlier
            // draws still read the old contents. Without it, writing at offset 0 again could make
            // the driver wait for those draws.
            glInvalidateBufferData(m_nName);
            nAt = 0;
        }
        glNamedBufferSubData(m_nName, nAt, nBytes, pData);
        m_nCursor = nAt + nBytes;
        // The caller gets a byte offset into the buffer now named by m_nName. It must read m_nName
        // after this call and not before, because the write may have replaced the buffer.
        return nAt;
    }

private:
    void Allocate(uint32_t nSize)
    {
        glCreateBuffers(1, &m_nName);
        glNamedBufferData(m_nName, nSize, nullptr, GL_STREAM_DRAW);
        m_nSize = nSize;
        m_nCursor = 0;
    }
};

// One cached framebuffer and the attachments it was made for. The images are compared by address
// and are not owned, so Destroy has to drop each entry that mentions an image before that image is
// freed; otherwise a new image at the same address would match an old framebuffer.
struct FboEntry {
    const BkObject* m_pColor = nullptr;
    uint32_t m_nColorFace = 0, m_nColorLevel = 0;
    const BkObject* m_pDepth = nullptr;
    uint32_t m_nDepthFace = 0, m_nDepthLevel = 0;
    GLuint m_nFbo = 0;
};

// Shadowed GL state; ~0 (or -1) means unknown.
struct Shadow {
    GLuint m_nDrawFbo = ~0u;
    GLuint m_nProgram = ~0u;
    GLuint m_nVao = ~0u;
    // Indexed by CapIndex. The values are 0 for off, 1 for on and -1 for unknown; since -1 equals
    // neither, the first SetCap of each capability reaches GL.
    int m_Caps[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    GLuint m_Textures[kMaxSamplers];
    GLuint m_Samplers[kMaxSamplers];
    Viewport m_Viewport{~0u, 0, 0, 0, -1.0f, -1.0f};
    Rect m_Scissor{-1, -1, -1, -1};
    uint32_t m_nClipMask = ~0u;
    bool m_bStates = false; // render states applied and still in force
    Shadow()
    {
        // Zero is a real value here, meaning nothing bound, so the arrays cannot simply start
        // zeroed. With ~0 in each slot the first comparison differs and the binding is made.
        std::fill(std::begin(m_Textures), std::end(m_Textures), ~0u);
        std::fill(std::begin(m_Samplers), std::end(m_Samplers), ~0u);
    }
};

// The order must match s_CapEnums entry for entry: SetCap uses one index for both the GL enum and
// the shadow slot.
enum CapIndex { kCapDepth, kCapCull, kCapBlend, kCapScissor, kCapStencil, kCapOffset };
const GLenum s_CapEnums[] = {GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL};

// Probe fills in what is known before a context is made for the device, and Start makes that
// context and the rings. Draw then brings targets, states, vertex input, textures, program and
// draw block up to date, in that order, each against a shadow of what GL holds. Code that changes
// GL state elsewhere must update the shadow or mark it unknown, or a later draw will skip a call
// it needs.
class GlBackend : public Backend {
public:
    ~GlBackend() override { Shutdown(); }

    bool Probe(const SystemConfig& config, Caps& caps, AdapterInfo& adapter, DisplayMode& mode,
               std::string& error) override
    {
        const GlProbe probe = GetGlProbe();
        if (!probe.m_bValid) {
            error = probe.m_Error;
            return false;
        }
        m_bS3tc = probe.m_bS3tc;
        m_nVideoMemoryMB = probe.m_nVideoMemoryMB;
        caps = probe.m_Caps;
        adapter = probe.m_Adapter;
        mode = config.m_DisplayMode;
        return true;
    }
    bool SupportsFormat(Format format, FormatUse) const override
    {
        const GlFormat* f = GetGlFormat(format);
        // Formats without a GL counterpart are refused, and compressed ones also depend on the
        // S3TC flag taken from the probe. The intended use plays no part in the answer.
        return f && (!f->m_bCompressed || m_bS3tc);
    }
    uint32_t VideoMemoryMB() const override { return m_nVideoMemoryMB; }

    bool Start(const PresentParams& pp, const NativeWindow& window, std::string& error) override;
    BkObject* CreateImage(const ImageInfo& info) override;
    BkObject* CreateBuffer(bool bIndex, uint32_t nSize, bool bDynamic) override;
    BkObject* CreateLayout(const Layout& layout) override;
    BkObject* CreateProgram(const ProgramSource& source, std::string& log) override;
    std::string ProgramBinaryIdentity() const override { return m_BinaryIdentity; }
    bool ProgramFromBinary(BkObject* p) const override { return static_cast<GlProgram*>(p)->m_bFromBinary; }
    bool GetProgramBinary(BkObject* p, ProgramBinary& out) override;
    void Destroy(BkObject* p) override;
    void WriteImage(const ImageRef& image, const Rect& r, const uint8_t* pData, uint32_t nPitch) override;
    void ReadImage(const ImageRef& image, const Rect& r, uint8_t* pOut, uint32_t nPitch) override;
    void WriteBuffer(BkObject* p, uint32_t nOffset, uint32_t nBytes, const uint8_t* pData) override
    {
        glNamedBufferSubData(static_cast<GlBuffer*>(p)->m_nName, nOffset, nBytes, pData);
    }
    void Clear(const TargetSet& targets, const Rect& r, uint32_t nFlags, Color color, float fZ,
               uint32_t nStencil) override;
    void Blit(const ImageRef& src, const Rect& srcRect, const ImageRef& dst, const Rect& dstRect,
              Filter filter) override;
    bool Draw(const DrawPacket& packet) override;
    void Present(const ImageRef& backBuffer, const PresentParams& pp) override;
    // Of the parameters only the swap interval is taken over; any setting other than Default
    // switches waiting off.
    void Reconfigure(const PresentParams& pp) override { m_Context.SetSwapInterval(pp.m_Interval == SwapInterval::Default); }

private:
    void Shutdown();
    GLuint FboFor(const ImageRef& color, const ImageRef& depth);
    void BindDrawFbo(GLuint n);
    void SetCap(CapIndex i, bool bOn);
    void SetScissor(const Rect& r);
    void ApplyStates(const DeviceState& st, Format depthFormat);
    // nDirty: the front end's changes since the last draw carried out.
    void UploadDrawBlock(const DrawPacket& pk, bool bFixedFunction, uint32_t nDirty);
    GLuint SamplerFor(const uint32_t* ss, bool bMips);
    GLuint FixedProgram(const DrawPacket& pk);
    void UploadUniforms(GlProgram* p, Program* pObj);
    void ForgetBuffer(GLuint nName);
    // A single-sampled copy of a multisampled image (made on demand).
    const GlImage* Resolved(const ImageRef& image, ImageRef& out);

    GlContext m_Context;
    bool m_bStarted = false;
    bool m_bS3tc = false;
    uint32_t m_nVideoMemoryMB = 0;
    // Start overwrites this with the driver's own requirement. Each block offset passed to
    // glBindBufferRange has to be a multiple of it.
    GLint m_nUboAlign = 256;
    Ring m_Ubo, m_Vertices, m_Indices;
    // Copy of the last block written to the ring, compared with a newly built one so that equal
    // contents are not uploaded twice. It means something only while m_bBlockValid is set.
    DrawBlock m_LastBlock{};
    // What the block in place was made from (m_bBlockValid).
    static constexpr uint32_t kBlockStates = 5;
    uint32_t m_BlockStates[kBlockStates] = {};
    bool m_bBlockFixed = false;
    // World, view and projection as last multiplied, and their product.
    Mat4 m_WvpFrom[3];
    Mat4 m_Wvp;
    bool m_bWvpValid = false;
    bool m_bBlockValid = false;
    Shadow m_Shadow;
    uint32_t m_nHeldDirty = 0; // changes of draws not carried out
    // Draws are flushed to the driver in batches of this many: a frame of
    // a few dozen draws is flushed by its presentation alone, one of
    // thousands is drawn in step with its recording.
    static constexpr uint32_t kDrawsPerFlush = 256;
    uint32_t m_nDrawsSinceFlush = 0;
    std::vector<FboEntry> m_Fbos;
    FboEntry m_LastFbo; // the last one found (m_nFbo 0: none)
    // Keyed by a hash of the sampler states mixed with whether the texture has mip levels. Entries
    // are not removed before Shutdown, which is why UnitSampler may hold on to a name.
    std::unordered_map<uint64_t, GLuint> m_Samplers;
    // Per texture unit: the sampler states of its last draw and their
    // sampler (samplers live as long as the backend).
    struct UnitSampler {
        uint32_t m_States[kSamplerStateCount] = {};
        bool m_bMips = false;
        GLuint m_nSampler = 0;
    };
    UnitSampler m_UnitSamplers[kMaxSamplers];
    uint32_t m_nUnitsInUse = kMaxSamplers; // units past it have texture 0 bound
    // Keyed by the packed fixed-function setup. A value of 0 records a program that failed to
    // build, so the same setup is not compiled again on each draw.
    std::unordered_map<uint64_t, GLuint> m_FixedPrograms;
    uint64_t m_nLastFixedKey = 0;
    GLuint m_nLastFixedProgram = 0;
    GlImage* m_pResolve = nullptr; // the last resolve target, kept for reuse
    // The render states as ApplyStates last saw them, including those of groups that were switched
    // off at the time and so not sent to GL.
    uint32_t m_AppliedRS[kRenderStateCount] = {};
    // Layouts now alive, not owned by this list. CreateLayout adds to it and Destroy removes from
    // it; ForgetBuffer walks it to find each vertex array that may still remember a deleted
    // buffer.
    std::vector<GlLayout*> m_Layouts;
    Format m_AppliedDepthFormat = Format::Unknown;
    // Vendor, renderer, version and binary formats; empty when the driver
    // offers no program binary format.
    std::string m_BinaryIdentity;
};

bool GlBackend::Start(const PresentParams& pp, const NativeWindow& window, std::string& error)
{
    if (!m_Context.Create(window, error))
        return false;
    GlProbe probe;
    // The context just made is examined itself, and the result replaces the stored probe. A
    // context that does not qualify is destroyed before m_bStarted is set, so Shutdown then has
    // nothing to do.
    ProbeCurrentContext(probe);
    if (!probe.m_bValid) {
        error = probe.m_Error;
        m_Context.Destroy();
        return false;
    }
    StoreGlProbe(probe);
    m_bS3tc = probe.m_bS3tc;
    m_bStarted = true;
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // WriteImage and ReadImage hand over tightly packed rows. GL's default alignment is 4, under
    // which an image three pixels wide at two bytes each would be taken to have rows of 8 bytes
    // where the data has 6.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &m_nUboAlign);
    GLint nFormats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &nFormats);
    // Without a binary format the identity stays empty, and that alone turns program binaries off:
    // CreateProgram then goes straight to the sources and GetProgramBinary returns false.
    if (nFormats > 0) {
        std::vector<GLint> formats(size_t(nFormats), 0);
        glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
        auto text = [](GLenum n) {
            const GLubyte* p = glGetString(n);
            return std::string(p ? reinterpret_cast<const char*>(p) : "");
        };
        // A program binary is valid only for the driver that made it. Any change in these strings
        // or in the list of formats gives a different identity, by which a caller can tell that a
        // stored binary belongs to another driver.
        m_BinaryIdentity = text(GL_VENDOR) + "\n" + text(GL_RENDERER) + "\n" + text(GL_VERSION) + "\n";
        for (GLint f : formats)
            m_BinaryIdentity += std::to_string(f) + " ";
    }
    // The start size equals the cap, so this ring does not double. With an alignment of 256 each
    // 240-byte block takes a 256-byte slot, and 65536 / 256 = 256 blocks fit before the buffer is
    // orphaned.
    m_Ubo.Create(64 * 1024, 64 * 1024);
    m_Vertices.Create(64 * 1024, 4 * 1024 * 1024);
    m_Indices.Create(16 * 1024, 1024 * 1024);
    m_Context.SetSwapInterval(pp.m_Interval == SwapInterval::Default);
    return true;
}

void GlBackend::Shutdown()
{
    // Covers a backend that was never started, one whose Start failed and one already shut down:
    // in none of these is there a context to make GL calls on.
    if (!m_bStarted)
        return;
    // The objects below are this context's: another device made and ended
    // on this thread since may have left another context current, or none.
    m_Context.MakeCurrent();
    // Everything that needs GL goes before m_Context.Destroy. The resolve image goes through
    // Destroy, which searches the framebuffer list; with the list already cleared it finds nothing
    // to delete a second time.
    for (FboEntry& e : m_Fbos)
        glDeleteFramebuffers(1, &e.m_nFbo);
    m_Fbos.clear();
    for (auto& [key, n] : m_Samplers)
        glDeleteSamplers(1, &n);
    for (auto& [key, n] : m_FixedPrograms)
        glDeleteProgram(n);
    if (m_pResolve)
        Destroy(m_pResolve);
    m_Ubo.Destroy();
    m_Vertices.Destroy();
    m_Indices.Destroy();
    m_Context.Destroy();
    m_bStarted = false;
}

// Objects -------------------------------------------------------------------------

BkObject* GlBackend::CreateImage(const ImageInfo& info)
{
    const GlFormat* f = GetGlFormat(info.m_Format);
    if (!f)
        return nullptr;
    // GL keeps errors until they are asked for. Draining the old ones first makes the check at the
    // end speak of this image's creation alone, so that an earlier error does not turn a good
    // image into a failure.
    while (glGetError() != GL_NO_ERROR) {
    }
    GlImage* p = new GlImage();
    p->m_Info = info;
    p->m_pFormat = f;
    const bool bSurface = info.m_Kind == ImageInfo::RenderSurface || info.m_Kind == ImageInfo::DepthSurface;
    // Only a surface with samples becomes a renderbuffer. A surface with a sample count of 0 is
    // made as an ordinary 2D texture and so can be read and written directly; m_nTexture and
    // m_nRenderbuffer are never both set, and other methods test them to tell the two kinds apart.
    if (bSurface && info.m_nSamples > 0) {
        glCreateRenderbuffers(1, &p->m_nRenderbuffer);
        glNamedRenderbufferStorageMultisample(p->m_nRenderbuffer, GLsizei(info.m_nSamples), f->m_nInternal,
                                              GLsizei(info.m_nWidth), GLsizei(info.m_nHeight));
        p->m_nTarget = GL_RENDERBUFFER;
    } else {
        p->m_nTarget = info.m_Kind == ImageInfo::TextureCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        glCreateTextures(p->m_nTarget, 1, &p->m_nTexture);
        // Immutable storage fixes size, format and level count for good, and it needs at least one
        // level, so a count of 0 is taken as 1.
        glTextureStorage2D(p->m_nTexture, GLsizei(std::max<uint32_t>(1, info.m_nLevels)), f->m_nInternal,
                           GLsizei(info.m_nWidth), GLsizei(info.m_nHeight));
        glTextureParameteriv(p->m_nTexture, GL_TEXTURE_SWIZZLE_RGBA, f->m_Swizzle);
    }
    // Unsupported sizes or lack of memory show up as a GL error. Destroy releases the half-made
    // object by the names it holds, and the caller gets null.
    if (glGetError() != GL_NO_ERROR) {
        Destroy(p);
        return nullptr;
    }
    return p;
}

BkObject* GlBackend::CreateBuffer(bool, uint32_t nSize, bool bDynamic)
{
    GlBuffer* p = new GlBuffer();
    glCreateBuffers(1, &p->m_nName);
    // A null source reserves the store without filling it, so the contents are undefined until
    // WriteBuffer has written them. GL buffers are not tied to a use, hence the index flag makes
    // no difference here.
    glNamedBufferData(p->m_nName, nSize, nullptr, bDynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    p->m_nSize = nSize;
    return p;
}

void GlBackend::ForgetBuffer(GLuint nName)
{
    // A deleted name may come back for another buffer; the arrays must not
    // take it for the one they still hold.
    for (GlLayout* p : m_Layouts) {
        // Setting ~0 rather than 0 makes the next comparison in Draw fail whatever the new
        // buffer's name is, so the binding is sent to GL again.
        for (GlLayout::Binding& b : p->m_Bindings)
            if (b.m_nBuffer == nName)
                b.m_nBuffer = ~0u;
        if (p->m_nElementBuffer == nName)
            p->m_nElementBuffer = ~0u;
    }
}

BkObject* GlBackend::CreateLayout(const Layout& layout)
{
    GlLayout* p = new GlLayout();
    m_Layouts.push_back(p);
    p->m_bPositionT = layout.Find(kUsagePositionT, 0) != nullptr;
    p->m_bPosition = layout.Find(kUsagePosition, 0) != nullptr;
    p->m_bColor = layout.Find(kUsageColor, 0) != nullptr;
    for (uint8_t nSet = 0; nSet < 8; ++nSet)
        if (layout.Find(kUsageTexCoord, nSet))
            p->m_nTexCoordSets |= uint8_t(1u << nSet);
    glCreateVertexArrays(1, &p->m_nVao);
    for (const VertexElement& e : layout.Elements()) {
        const int nLoc = AttributeLocation(e.m_nUsage, e.m_nUsageIndex);
        if (nLoc < 0)
            continue; // usages without a location are not fed
        const GLuint loc = GLuint(nLoc), off = e.m_nOffset;
        switch (e.m_nType) {
        case kDeclFloat1:
        case kDeclFloat2:
        case kDeclFloat3:
        // The component count is computed from the type value, which relies on the four float
        // types being numbered 0 to 3 in this order: Float3 is 2 and gives 3 components.
        case kDeclFloat4: glVertexArrayAttribFormat(p->m_nVao, loc, 1 + e.m_nType, GL_FLOAT, GL_FALSE, off); break;
        // GL_BGRA in place of a count tells GL that the bytes lie as blue, green, red, alpha, and
        // swaps them on fetch. It is accepted only together with normalised data, so the colour
        // arrives as 0 to 1.
        case kDeclColor: glVertexArrayAttribFormat(p->m_nVao, loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off); break;
        case kDeclUByte4: glVertexArrayAttribFormat(p->m_nVao, loc, 4, GL_UNSIGNED_BYTE, GL_FALSE, off); break;
        case kDeclUByte4N: glVertexArrayAttribFormat(p->m_nVao, loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, off); break;
        case kDeclShort2: glVertexArrayAttribFormat(p->m_nVao, loc, 2, GL_SHORT, GL_FALSE, off); break;
        case kDeclShort4: glVertexArrayAttribFormat(p->m_nVao, loc, 4, GL_SHORT, GL_FALSE, off); break;
        case kDeclShort2N: glVertexArrayAttribFormat(p->m_nVao, loc, 2, GL_SHORT, GL_TRUE, off); break;
        case kDeclShort4N: glVertexArrayAttribFormat(p->m_nVao, loc, 4, GL_SHORT, GL_TRUE, off); break;
        case kDeclUShort2N: glVertexArrayAttribFormat(p->m_nVao, loc, 2, GL_UNSIGNED_SHORT, GL_TRUE, off); break;
        case kDeclUShort4N: glVertexArrayAttribFormat(p->m_nVao, loc, 4, GL_UNSIGNED_SHORT, GL_TRUE, off); break;
        case kDeclFloat16x2: glVertexArrayAttribFormat(p->m_nVao, loc, 2, GL_HALF_FLOAT, GL_FALSE, off); break;
        case kDeclFloat16x4: glVertexArrayAttribFormat(p->m_nVao, loc, 4, GL_HALF_FLOAT, GL_FALSE, off); break;
        // This continues the loop over the elements and so skips the three calls below: an element
        // of unknown type is left disabled and its stream is not marked as needed because of it.
        default: continue;
        }
        // The binding index is the stream number, so Draw can attach a buffer to stream s without
        // knowing which attributes read from it. The mask records the streams in use, and Draw
        // passes over the others.
        glVertexArrayAttribBinding(p->m_nVao, loc, e.m_nStream);
        glEnableVertexArrayAttrib(p->m_nVao, loc);
        p->m_nStreamMask |= 1u << e.m_nStream;
    }
    return p;
}

BkObject* GlBackend::CreateProgram(const ProgramSource& source, std::string& log)
{
    log.clear();
    // The stored binary is tried first, and a result of 0 falls through to compiling the sources.
    // A binary the driver refuses therefore costs time but not the program; log has text to report
    // only from the build.
    GLuint n = m_BinaryIdentity.empty() ? 0 : LinkProgramBinary(source.m_Binary);
    const bool bFromBinary = n != 0;
    if (!n)
        n = BuildProgram(source.m_Vertex, source.m_Fragment, log);
    if (!n)
        return nullptr;
    GlProgram* p = new GlProgram();
    p->m_nName = n;
    p->m_bFromBinary = bFromBinary;
    p->m_Decls = source.m_Uniforms;
    // Locations are pushed in the order of the declarations, so index i means the same uniform in
    // both lists. A uniform the linker dropped gets -1 and keeps its place, which UploadUniforms
    // depends on.
    for (const UniformDecl& d : source.m_Uniforms)
        p->m_Locations.push_back(glGetUniformLocation(n, d.m_Name.c_str()));
    return p;
}

bool GlBackend::GetProgramBinary(BkObject* pObject, ProgramBinary& out)
{
    if (m_BinaryIdentity.empty())
        return false;
    const GLuint n = static_cast<GlProgram*>(pObject)->m_nName;
    GLint nLength = 0;
    glGetProgramiv(n, GL_PROGRAM_BINARY_LENGTH, &nLength);
    if (nLength <= 0)
        return false;
    // The buffer is first given the length GL announces and then cut to what was written. If
    // nothing was written, out is reset so that the caller does not see a half-filled result.
    out.m_Bytes.resize(size_t(nLength));
    GLsizei nWritten = 0;
    GLenum nFormat = 0;
    glGetProgramBinary(n, nLength, &nWritten, &nFormat, out.m_Bytes.data());
    if (nWritten <= 0) {
        out = ProgramBinary();
        return false;
    }
    out.m_Bytes.resize(size_t(nWritten));
    out.m_nFormat = nFormat;
    return true;
}

void GlBackend::Destroy(BkObject* p)
{
    if (auto* img = dynamic_cast<GlImage*>(p)) {
        // FboFor looks at this copy before it looks at the list, so it has to be dropped as well,
        // or the next draw could be given a deleted framebuffer.
        if (m_LastFbo.m_pColor == img || m_LastFbo.m_pDepth == img)
            m_LastFbo = FboEntry{};
        for (size_t i = 0; i < m_Fbos.size();) {
            if (m_Fbos[i].m_pColor == img || m_Fbos[i].m_pDepth == img) {
                // Deleting the bound framebuffer makes GL fall back to framebuffer 0, so the
                // shadow is set to unknown and the next BindDrawFbo binds afresh.
                if (m_Shadow.m_nDrawFbo == m_Fbos[i].m_nFbo)
                    m_Shadow.m_nDrawFbo = ~0u;
                glDeleteFramebuffers(1, &m_Fbos[i].m_nFbo);
                // The last entry moves into the gap and i stays where it is, so that the moved
                // entry is examined too. Advancing here would skip it and leave a framebuffer with
                // a dead attachment in the list.
                m_Fbos[i] = m_Fbos.back();
                m_Fbos.pop_back();
            } else {
                ++i;
            }
        }
        if (img->m_nTexture) {
            glDeleteTextures(1, &img->m_nTexture);
            // GL unbinds a deleted texture from the units of the current context and may give its
            // name to the next one. Marking the slots unknown keeps Draw from taking a new texture
            // of the same name as already bound.
            for (GLuint& t : m_Shadow.m_Textures)
                if (t == img->m_nTexture)
                    t = ~0u;
        }
        if (img->m_nRenderbuffer)
            glDeleteRenderbuffers(1, &img->m_nRenderbuffer);
    } else if (auto* buf = dynamic_cast<GlBuffer*>(p)) {
        // This must come before the object is freed, and it applies to vertex and index use alike,
        // since one buffer may be remembered by several layouts.
        ForgetBuffer(buf->m_nName);
        glDeleteBuffers(1, &buf->m_nName);
    } else if (auto* layout = dynamic_cast<GlLayout*>(p)) {
        if (m_Shadow.m_nVao == layout->m_nVao)
            m_Shadow.m_nVao = ~0u;
        m_Layouts.erase(std::remove(m_Layouts.begin(), m_Layouts.end(), layout), m_Layouts.end());
        glDeleteVertexArrays(1, &layout->m_nVao);
    } else if (auto* prog = dynamic_cast<GlProgram*>(p)) {
        if (m_Shadow.m_nProgram == prog->m_nName)
            m_Shadow.m_nProgram = ~0u;
        glDeleteProgram(prog->m_nName);
    }
    // Resolved calls this when it needs another size or format. Clearing the pointer here means it
    // cannot outlive the image, whoever asks for the destruction.
    if (p == m_pResolve)
        m_pResolve = nullptr;
    delete p;
}

// Images -----------------------------------------------------------------------------

void GlBackend::WriteImage(const ImageRef& image, const Rect& r, const uint8_t* pData, uint32_t nPitch)
{
    const auto* p = static_cast<const GlImage*>(image.m_pImage);
    // A multisampled surface has no texture behind it, so a write to one returns without effect.
    if (!p->m_nTexture)
        return;
    const GlFormat* f = p->m_pFormat;
    // For compressed formats rows are rows of blocks and not of pixels, so both the row length and
    // the row count come from the format helpers. The total handed to GL is nTight * nRows.
    const uint32_t nTight = RowPitch(image.m_Format, uint32_t(r.Width()));
    const uint32_t nRows = RowCount(image.m_Format, uint32_t(r.Height()));
    std::vector<uint8_t> packed;
    // Source rows with padding are first gathered into a tight copy, because no row length is set
    // in GL. For rows of 256 bytes at a pitch of 300, row 2 is read from byte 600 and stored at
    // byte 512.
    if (nPitch != nTight) {
        packed.resize(size_t(nTight) * nRows);
        for (uint32_t y = 0; y < nRows; ++y)
            std::memcpy(packed.data() + size_t(y) * nTight, pData + size_t(y) * nPitch, nTight);
        pData = packed.data();
    }
    const bool bCube = p->m_nTarget == GL_TEXTURE_CUBE_MAP;
    const GLint nLevel = GLint(image.m_nLevel);
    if (f->m_bCompressed) {
        const GLsizei nBytes = GLsizei(size_t(nTight) * nRows);
        if (bCube)
            glCompressedTextureSubImage3D(p->m_nTexture, nLevel, r.m_nLeft, r.m_nTop, GLint(image.m_nFace), r.Width(),
                                          r.Height(), 1, f->m_nInternal, nBytes, pData);
        else
            glCompressedTextureSubImage2D(p->m_nTexture, nLevel, r.m_nLeft, r.m_nTop, r.Width(), r.Height(),
                                          f->m_nInternal, nBytes, pData);
    } else if (bCube) {
        // In the direct-access calls a cube map is addressed like an array of layers, so the face
        // number goes in as the z offset with a depth of 1.
        glTextureSubImage3D(p->m_nTexture, nLevel, r.m_nLeft, r.m_nTop, GLint(image.m_nFace), r.Width(), r.Height(), 1,
                            f->m_nFormat, f->m_nType, pData);
    } else {
        glTextureSubImage2D(p->m_nTexture, nLevel, r.m_nLeft, r.m_nTop, r.Width(), r.Height(), f->m_nFormat,
                            f->m_nType, pData);
    }
}

const GlImage* GlBackend::Resolved(const ImageRef& image, ImageRef& out)
{
    out = image;
    const auto* p = static_cast<const GlImage*>(image.m_pImage);
    if (!p->m_nRenderbuffer)
        return p;
    // A single resolve image is kept, and it is made anew when format or size differ. Callers must
    // use the result before the next call: resolving a second image of the same kind overwrites
    // the first one's pixels.
    if (!m_pResolve || m_pResolve->m_Info.m_Format != image.m_Format || m_pResolve->m_Info.m_nWidth != image.m_nWidth ||
        m_pResolve->m_Info.m_nHeight != image.m_nHeight) {
        if (m_pResolve)
            Destroy(m_pResolve);
        ImageInfo info = p->m_Info;
        info.m_nSamples = 0;
        m_pResolve = static_cast<GlImage*>(CreateImage(info));
        if (!m_pResolve)
            return nullptr;
    }
    // The caller receives a reference that describes the copy: no samples, face 0, level 0. Width,
    // height and format stay those of the source.
    out.m_pImage = m_pResolve;
    out.m_nSamples = 0;
    out.m_nFace = out.m_nLevel = 0;
    const bool bDepth = IsDepthFormat(image.m_Format);
    const GLuint src = bDepth ? FboFor(ImageRef(), image) : FboFor(image, ImageRef());
    const GLuint dst = bDepth ? FboFor(ImageRef(), out) : FboFor(out, ImageRef());
    // The scissor test also applies to framebuffer blits, so a rectangle left from a clear or draw
    // would cut the copy. The next draw sets the capability again from its own states.
    SetCap(kCapScissor, false);
    const GLbitfield mask = bDepth ? GL_DEPTH_BUFFER_BIT | (GetFormatInfo(image.m_Format)->m_bStencil ? GL_STENCIL_BUFFER_BIT : 0)
                                   : GL_COLOR_BUFFER_BIT;
    if (!bDepth)
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The colour mask in GL may no longer be the one m_AppliedRS records. Declaring the states
    // unknown makes the next draw apply its groups again instead of finding them unchanged.
    m_Shadow.m_bStates = false;
    glBlitNamedFramebuffer(src, dst, 0, 0, GLint(image.m_nWidth), GLint(image.m_nHeight), 0, 0, GLint(image.m_nWidth),
                           GLint(image.m_nHeight), mask, GL_NEAREST);
    return m_pResolve;
}

void GlBackend::ReadImage(const ImageRef& image, const Rect& r, uint8_t* pOut, uint32_t nPitch)
{
    ImageRef ref;
    const GlImage* p = Resolved(image, ref);
    if (!p)
        return;
    const GlFormat* f = p->m_pFormat;
    const uint32_t nTight = RowPitch(image.m_Format, uint32_t(r.Width()));
    const uint32_t nRows = RowCount(image.m_Format, uint32_t(r.Height()));
    const size_t nBytes = size_t(nTight) * nRows;
    std::vector<uint8_t> packed;
    uint8_t* pDst = pOut;
    // GL writes tight rows. If the caller's pitch differs they go to a buffer of our own first and
    // are spread out at the end, leaving the padding bytes between the caller's rows untouched.
    if (nPitch != nTight) {
        packed.resize(nBytes);
        pDst = packed.data();
    }
    const GLint nZ = p->m_nTarget == GL_TEXTURE_CUBE_MAP ? GLint(ref.m_nFace) : 0;
    if (f->m_bCompressed)
        glGetCompressedTextureSubImage(p->m_nTexture, GLint(ref.m_nLevel), r.m_nLeft, r.m_nTop, nZ, r.Width(),
                                       r.Height(), 1, GLsizei(nBytes), pDst);
    else
        glGetTextureSubImage(p->m_nTexture, GLint(ref.m_nLevel), r.m_nLeft, r.m_nTop, nZ, r.Width(), r.Height(), 1,
                             f->m_nFormat, f->m_nType, GLsizei(nBytes), pDst);
    // The pixels of these formats are four bytes with the unused or alpha byte last, so bytes 3,
    // 7, 11 and so on are set to full. What GL returned there is not part of the image.
    if (f->m_bOpaqueAlpha)
        for (size_t i = 3; i < nBytes; i += 4)
            pDst[i] = 0xFF;
    if (image.m_Format == Format::DF24)
        for (size_t i = 0; i < nBytes; i += 4)
            pDst[i] = 0; // depth in the high 24 bits, nothing below
    if (pDst != pOut)
        for (uint32_t y = 0; y < nRows; ++y)
            std::memcpy(pOut + size_t(y) * nPitch, pDst + size_t(y) * nTight, nTight);
}

// Framebuffers and state -----------------------------------------------------------------

GLuint GlBackend::FboFor(const ImageRef& color, const ImageRef& depth)
{
    // Face and level belong to the key, because each framebuffer is attached to one particular
    // face and level. Two mip levels of one texture therefore get two framebuffers.
    auto same = [&](const FboEntry& e) {
        return e.m_pColor == color.m_pImage && e.m_nColorFace == color.m_nFace && e.m_nColorLevel == color.m_nLevel &&
               e.m_pDepth == depth.m_pImage && e.m_nDepthFace == depth.m_nFace && e.m_nDepthLevel == depth.m_nLevel;
    };
    // Draws mostly go to the targets of the draw before.
    if (m_LastFbo.m_nFbo && same(m_LastFbo))
        return m_LastFbo.m_nFbo;
    for (const FboEntry& e : m_Fbos)
        if (same(e)) {
            m_LastFbo = e;
            return e.m_nFbo;
        }
    GLuint n = 0;
    glCreateFramebuffers(1, &n);
    auto attach = [&](GLenum nAttachment, const ImageRef& ref) {
        const auto* p = static_cast<const GlImage*>(ref.m_pImage);
        // Three kinds of attachment: a renderbuffer for multisampled surfaces, one layer for a
        // cube face, and a plain level for 2D textures. Attaching a cube map without naming the
        // layer would make the framebuffer layered over all six faces.
        if (p->m_nRenderbuffer)
            glNamedFramebufferRenderbuffer(n, nAttachment, GL_RENDERBUFFER, p->m_nRenderbuffer);
        else if (p->m_nTarget == GL_TEXTURE_CUBE_MAP)
            glNamedFramebufferTextureLayer(n, nAttachment, p->m_nTexture, GLint(ref.m_nLevel), GLint(ref.m_nFace));
        else
            glNamedFramebufferTexture(n, nAttachment, p->m_nTexture, GLint(ref.m_nLevel));
    };
    if (color.m_pImage) {
        attach(GL_COLOR_ATTACHMENT0, color);
        glNamedFramebufferDrawBuffer(n, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferReadBuffer(n, GL_COLOR_ATTACHMENT0);
    } else {
        // With no colour image, drawing and reading are switched off for colour, so the
        // framebuffer does not refer to an attachment that is absent.
        glNamedFramebufferDrawBuffer(n, GL_NONE);
        glNamedFramebufferReadBuffer(n, GL_NONE);
    }
    // A format with stencil must use the combined attachment point; with the depth point alone,
    // stencil tests and clears would have no buffer to work on.
    if (depth.m_pImage)
        attach(GetFormatInfo(depth.m_Format)->m_bStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depth);
    m_Fbos.push_back({color.m_pImage, color.m_nFace, color.m_nLevel, depth.m_pImage, depth.m_nFace, depth.m_nLevel, n});
    m_LastFbo = m_Fbos.back();
    return n;
}

void GlBackend::BindDrawFbo(GLuint n)
{
    if (m_Shadow.m_nDrawFbo != n) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, n);
        m_Shadow.m_nDrawFbo = n;
    }
}

void GlBackend::SetCap(CapIndex i, bool bOn)
{
    if (m_Shadow.m_Caps[i] != int(bOn)) {
        if (bOn)
            glEnable(s_CapEnums[i]);
        else
            glDisable(s_CapEnums[i]);
        m_Shadow.m_Caps[i] = int(bOn);
    }
}

void GlBackend::SetScissor(const Rect& r)
{
    if (!(m_Shadow.m_Scissor == r)) {
        // GL rejects a negative width or height with an error and would keep the old rectangle. A
        // rectangle turned inside out is clamped to zero size instead, which lets no pixel
        // through.
        glScissor(r.m_nLeft, r.m_nTop, std::max(0, r.Width()), std::max(0, r.Height()));
        m_Shadow.m_Scissor = r;
    }
}

void GlBackend::Clear(const TargetSet& targets, const Rect& r, uint32_t nFlags, Color color, float fZ,
                      uint32_t nStencil)
{
    const GLuint n = FboFor(targets.m_Color, targets.m_Depth);
    BindDrawFbo(n);
    // GL clears have no rectangle argument and are confined by the scissor test alone, so it is
    // switched on and set to r even if the device state has it off. Both changes go through the
    // shadow, so the next draw restores its own.
    SetCap(kCapScissor, true);
    SetScissor(r);
    // Clears write whatever the write masks say.
    m_Shadow.m_bStates = false;
    if (nFlags & Clear::Target) {
        float rgba[4];
        ColorToFloat(color, rgba);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearNamedFramebufferfv(n, GL_COLOR, 0, rgba);
    }
    const bool bDepth = (nFlags & Clear::ZBuffer) != 0, bStencil = (nFlags & Clear::Stencil) != 0;
    if (bDepth)
        glDepthMask(GL_TRUE);
    if (bStencil)
        glStencilMask(0xFF);
    const GLint nS = GLint(nStencil & 0xFF);
    // Depth and stencil cleared together go through the one call that takes both values. The
    // separate calls below leave the other part of a combined buffer as it was.
    if (bDepth && bStencil)
        glClearNamedFramebufferfi(n, GL_DEPTH_STENCIL, 0, fZ, nS);
    else if (bDepth)
        glClearNamedFramebufferfv(n, GL_DEPTH, 0, &fZ);
    else if (bStencil)
        glClearNamedFramebufferiv(n, GL_STENCIL, 0, &nS);
}

void GlBackend::Blit(const ImageRef& src, const Rect& srcRect, const ImageRef& dst, const Rect& dstRect, Filter filter)
{
    const bool bDepth = IsDepthFormat(src.m_Format);
    ImageRef from = src;
    const bool bScaled = srcRect.Width() != dstRect.Width() || srcRect.Height() != dstRect.Height();
    // GL can resolve samples within a blit only between rectangles of equal size and matching
    // formats. A copy that scales or changes format therefore goes through a single-sampled image
    // first; the rest are resolved directly by the blit below.
    if (src.m_nSamples && (bScaled || src.m_Format != dst.m_Format) && !Resolved(src, from))
        return;
    const GLuint a = bDepth ? FboFor(ImageRef(), from) : FboFor(from, ImageRef());
    const GLuint b = bDepth ? FboFor(ImageRef(), dst) : FboFor(dst, ImageRef());
    SetCap(kCapScissor, false);
    m_Shadow.m_bStates = false;
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (bDepth)
        mask = GL_DEPTH_BUFFER_BIT | (GetFormatInfo(src.m_Format)->m_bStencil ? GL_STENCIL_BUFFER_BIT : 0);
    else
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // GL permits only nearest filtering for depth and stencil. For colour, linear is used just
    // when the sizes differ, since a copy of equal size needs no blending of neighbours.
    const GLenum nFilter = !bDepth && filter >= Filter::Linear && bScaled ? GL_LINEAR : GL_NEAREST;
    glBlitNamedFramebuffer(a, b, srcRect.m_nLeft, srcRect.m_nTop, srcRect.m_nRight, srcRect.m_nBottom, dstRect.m_nLeft,
                           dstRect.m_nTop, dstRect.m_nRight, dstRect.m_nBottom, mask, nFilter);
}

void GlBackend::Present(const ImageRef& backBuffer, const PresentParams&)
{
    m_nDrawsSinceFlush = 0;
    // Without a window there is nothing to copy to or swap, but the frame's commands are still
    // handed to the driver, as a swap would have done.
    if (!m_Context.HasWindow()) {
        glFlush();
        return;
    }
    ImageRef from = backBuffer;
    // The copy to the window turns the picture over and may scale it, which a multisampled source
    // does not allow, so the samples are resolved first. If that fails the frame is not shown.
    if (backBuffer.m_nSamples && !Resolved(backBuffer, from))
        return;
    int w = 0, h = 0;
    m_Context.DrawableSize(w, h);
    const GLuint src = FboFor(from, ImageRef());
    SetCap(kCapScissor, false);
    m_Shadow.m_bStates = false;
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const bool bSame = uint32_t(w) == from.m_nWidth && uint32_t(h) == from.m_nHeight;
    // Row 0 of the back buffer is the top of the picture; the window's row
    // 0 is its bottom.
    glBlitNamedFramebuffer(src, 0, 0, 0, GLint(from.m_nWidth), GLint(from.m_nHeight), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                           bSame ? GL_NEAREST : GL_LINEAR);
    m_Context.Swap();
}

GLuint GlBackend::SamplerFor(const uint32_t* ss, bool bMips)
{
    uint64_t key = HashBytes(ss, sizeof(uint32_t) * kSamplerStateCount);
    // Levels change the GL minification filter chosen below, so equal states with and without mips
    // need two samplers. Mixing a constant into the hash keeps the two apart in one table.
    key ^= bMips ? 0x9E3779B97F4A7C15ull : 0;
    if (auto it = m_Samplers.find(key); it != m_Samplers.end())
        return it->second;
    GLuint n = 0;
    glCreateSamplers(1, &n);
    auto get = [&](SS s) { return ss[static_cast<uint32_t>(s)]; };
    glSamplerParameteri(n, GL_TEXTURE_WRAP_S, GLint(AddressGl(get(SS::AddressU))));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_T, GLint(AddressGl(get(SS::AddressV))));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_R, GLint(AddressGl(get(SS::AddressW))));
    float border[4];
    ColorToFloat(get(SS::BorderColor), border);
    glSamplerParameterfv(n, GL_TEXTURE_BORDER_COLOR, border);
    const uint32_t nMin = get(SS::MinFilter), nMag = get(SS::MagFilter), nMip = get(SS::MipFilter);
    const bool bMinLinear = nMin >= uint32_t(Filter::Linear);
    // GL folds the filter within a level and the one between levels into a single value. Starting
    // from the form without mips covers both a texture of one level and a mip filter of none: a
    // linear minification with a point mip filter, for example, becomes GL_LINEAR_MIPMAP_NEAREST
    // when there are levels.
    GLenum nMinGl = bMinLinear ? GL_LINEAR : GL_NEAREST;
    if (bMips && nMip == uint32_t(Filter::Point))
        nMinGl = bMinLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (bMips && nMip >= uint32_t(Filter::Linear))
        nMinGl = bMinLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(n, GL_TEXTURE_MIN_FILTER, GLint(nMinGl));
    glSamplerParameteri(n, GL_TEXTURE_MAG_FILTER, nMag >= uint32_t(Filter::Linear) ? GL_LINEAR : GL_NEAREST);
    const bool bAniso = nMin == uint32_t(Filter::Anisotropic) || nMag == uint32_t(Filter::Anisotropic);
    // GL refuses values below 1, so a maximum of 0 is raised to 1, and 1 also stands for no
    // anisotropy when neither filter asks for it.
    glSamplerParameterf(n, GL_TEXTURE_MAX_ANISOTROPY, bAniso ? float(std::max<uint32_t>(1, get(SS::MaxAnisotropy))) : 1.0f);
    glSamplerParameterf(n, GL_TEXTURE_LOD_BIAS, AsFloat(get(SS::MipLodBias)));
    // The state names the most detailed level that may be used, counted from 0 as the largest.
    // That is GL's lower limit on the level of detail: a value of 2 keeps levels 0 and 1 from
    // being sampled.
    glSamplerParameterf(n, GL_TEXTURE_MIN_LOD, float(get(SS::MaxMipLevel)));
    // A comparison function of 0 means ordinary sampling, and the compare mode keeps its default
    // of none. Any other value makes the texture return the result of comparing depths.
    if (const uint32_t nCmp = get(SS::CompareFunc)) {
        glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(n, GL_TEXTURE_COMPARE_FUNC, GLint(CmpGl(nCmp)));
    }
    m_Samplers.emplace(key, n);
    return n;
}

void GlBackend::ApplyStates(const DeviceState& st, Format depthFormat)
{
    // Only the groups whose states changed since they were last applied
    // reach GL (all of them after a clear or copy touched the masks).
    const uint32_t* rs = st.m_RS;
    // The depth format counts as well because the polygon offset is scaled by the depth of the
    // buffer: the same bias has to be sent again when the target changes from 16 to 24 bits.
    const bool bAll = !m_Shadow.m_bStates || depthFormat != m_AppliedDepthFormat;
    auto changed = [&](std::initializer_list<RS> states) {
        if (bAll)
            return true;
        for (RS s : states)
            if (rs[uint32_t(s)] != m_AppliedRS[uint32_t(s)])
                return true;
        return false;
    };
    auto get = [&](RS s) { return rs[uint32_t(s)]; };
    SetCap(kCapDepth, get(RS::ZEnable) != 0);
    if (changed({RS::ZFunc}))
        glDepthFunc(CmpGl(get(RS::ZFunc)));
    if (changed({RS::ZWriteEnable}))
        glDepthMask(get(RS::ZWriteEnable) ? GL_TRUE : GL_FALSE);
    if (changed({RS::CullMode})) {
        const uint32_t nCull = get(RS::CullMode);
        SetCap(kCapCull, nCull == kCullCW || nCull == kCullCCW);
        // With the upper-left origin, GL's clockwise is the screen's; the
        // clockwise faces are the front ones.
        glFrontFace(GL_CW);
        glCullFace(nCull == kCullCW ? GL_FRONT : GL_BACK);
    }
    if (changed({RS::FillMode})) {
        const uint32_t nFill = get(RS::FillMode);
        glPolygonMode(GL_FRONT_AND_BACK, nFill == kFillPoint ? GL_POINT : (nFill == kFillWireframe ? GL_LINE : GL_FILL));
    }
    SetCap(kCapBlend, get(RS::AlphaBlendEnable) != 0);
    // While blending is off its states are not sent, yet they are recorded as applied at the end.
    // The enable flag is in the list for that reason: turning blending on is itself a change, and
    // it sends whatever was altered in the meantime.
    if (get(RS::AlphaBlendEnable) &&
        changed({RS::AlphaBlendEnable, RS::SeparateAlphaBlendEnable, RS::SrcBlend, RS::DestBlend, RS::SrcBlendAlpha,
                 RS::DestBlendAlpha, RS::BlendOp, RS::BlendOpAlpha, RS::BlendFactor})) {
        const bool bSep = get(RS::SeparateAlphaBlendEnable) != 0;
        glBlendFuncSeparate(BlendGl(get(RS::SrcBlend)), BlendGl(get(RS::DestBlend)),
                            BlendGl(bSep ? get(RS::SrcBlendAlpha) : get(RS::SrcBlend)),
                            BlendGl(bSep ? get(RS::DestBlendAlpha) : get(RS::DestBlend)));
        glBlendEquationSeparate(BlendOpGl(get(RS::BlendOp)), BlendOpGl(bSep ? get(RS::BlendOpAlpha) : get(RS::BlendOp)));
        float c[4];
        ColorToFloat(get(RS::BlendFactor), c);
        glBlendColor(c[0], c[1], c[2], c[3]);
    }
    if (changed({RS::ColorWriteEnable})) {
        const uint32_t nMask = get(RS::ColorWriteEnable);
        // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha: 15 writes everything and 7
        // leaves the alpha in the target as it is.
        glColorMaski(0, (nMask & 1) != 0, (nMask & 2) != 0, (nMask & 4) != 0, (nMask & 8) != 0);
    }
    SetCap(kCapStencil, get(RS::StencilEnable) != 0);
    // The same scheme as for blending: the enable flag among the watched states makes sure that
    // changes made while stencil was off, and a write mask altered by a clear, are sent once it is
    // on.
    if (get(RS::StencilEnable) &&
        changed({RS::StencilEnable, RS::StencilFunc, RS::StencilRef, RS::StencilMask, RS::StencilFail,
                 RS::StencilZFail, RS::StencilPass, RS::StencilWriteMask})) {
        glStencilFuncSeparate(GL_FRONT_AND_BACK, CmpGl(get(RS::StencilFunc)), GLint(get(RS::StencilRef)),
                              get(RS::StencilMask));
        glStencilOpSeparate(GL_FRONT_AND_BACK, StencilOpGl(get(RS::StencilFail)), StencilOpGl(get(RS::StencilZFail)),
                            StencilOpGl(get(RS::StencilPass)));
        glStencilMask(get(RS::StencilWriteMask));
    }
    const float fBias = AsFloat(get(RS::DepthBias)), fSlope = AsFloat(get(RS::SlopeScaleDepthBias));
    SetCap(kCapOffset, fBias != 0.0f || fSlope != 0.0f);
    if ((fBias != 0.0f || fSlope != 0.0f) && changed({RS::DepthBias, RS::SlopeScaleDepthBias})) {
        // The bias is in depth units; GL counts steps of the depth buffer.
        const int nBits = depthFormat == Format::D16 || depthFormat == Format::DF16 ? 16 : 24;
        // A bias of 0.0001 becomes about 1678 steps at 24 bits (times 16777216) and about 6.6
        // steps at 16 bits (times 65536). The slope factor has no unit and passes through
        // unchanged.
        glPolygonOffset(fSlope, fBias * float(1u << nBits));
    }
    // Bits beyond the supported planes are cut off before the comparison, so they cannot cause
    // repeated work or enable clip distances past the last one.
    const uint32_t nClip = get(RS::ClipPlaneEnable) & ((1u << kMaxClipPlanes) - 1);
    if (m_Shadow.m_nClipMask != nClip) {
        for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
            if (nClip & (1u << i))
                glEnable(GL_CLIP_DISTANCE0 + i);
            else
                glDisable(GL_CLIP_DISTANCE0 + i);
        }
        m_Shadow.m_nClipMask = nClip;
    }
    std::memcpy(m_AppliedRS, rs, sizeof(m_AppliedRS));
    m_AppliedDepthFormat = depthFormat;
    // From here on a draw may skip this method until render states or targets change, or until a
    // clear or copy marks the states unknown again.
    m_Shadow.m_bStates = true;
}

void GlBackend::UploadDrawBlock(const DrawPacket& pk, bool bFixedFunction, uint32_t nDirty)
{
    const DeviceState& st = *pk.m_pState;
    // The block is made from these render states, the clip planes, the
    // viewport and (fixed function) the transforms: when none of them
    // changed since it was last made, the block in place is the draw's.
    const uint32_t states[kBlockStates] = {
        st.m_RS[uint32_t(RS::AlphaTestEnable)], st.m_RS[uint32_t(RS::AlphaFunc)],
        st.m_RS[uint32_t(RS::AlphaRef)], st.m_RS[uint32_t(RS::ClipPlaneEnable)],
        st.m_RS[uint32_t(RS::TextureFactor)]};
    // Transforms count only for fixed function, and a change of them during draws with a user
    // program is passed over here. That loses nothing: the block then in place was not made for
    // fixed function, so the next such draw fails the m_bBlockFixed test and rebuilds it.
    const uint32_t nInputs = Dirty::Clip | Dirty::Viewport | (bFixedFunction ? Dirty::Transforms : 0);
    if (m_bBlockValid && bFixedFunction == m_bBlockFixed && !(nDirty & nInputs) &&
        std::memcmp(states, m_BlockStates, sizeof(states)) == 0)
        return;
    std::memcpy(m_BlockStates, states, sizeof(states));
    m_bBlockFixed = bFixedFunction;
    // The block starts zeroed, so members that are not filled, such as the matrix for a user
    // program, have defined bytes. The comparison of whole blocks below needs that.
    DrawBlock b{};
    b.m_AlphaTest[0] = st.m_RS[uint32_t(RS::AlphaTestEnable)] ? 1 : 0;
    b.m_AlphaTest[1] = int32_t(st.m_RS[uint32_t(RS::AlphaFunc)]);
    b.m_AlphaTest[2] = int32_t(st.m_RS[uint32_t(RS::AlphaRef)] & 0xFF);
    b.m_ClipEnable[0] = int32_t(st.m_RS[uint32_t(RS::ClipPlaneEnable)]);
    std::memcpy(b.m_ClipPlanes, st.m_ClipPlanes, sizeof(b.m_ClipPlanes));
    const Viewport& vp = st.m_Viewport;
    // Clip space is 2 wide across the viewport, so 1 / width is half a pixel: 0.00125 for 800
    // pixels. The y term is negative because clip y points up, which moves the picture half a
    // pixel to the right and down.
    b.m_PixelOffset[0] = 1.0f / float(vp.m_nWidth);
    b.m_PixelOffset[1] = -1.0f / float(vp.m_nHeight);
    b.m_Viewport[0] = float(vp.m_nX);
    b.m_Viewport[1] = float(vp.m_nY);
    b.m_Viewport[2] = float(vp.m_nWidth);
    b.m_Viewport[3] = float(vp.m_nHeight);
    if (bFixedFunction) {
        // The product is made again only when one of its matrices changed.
        if (!m_bWvpValid || std::memcmp(m_WvpFrom, st.m_Transforms, sizeof(m_WvpFrom)) != 0) {
            // The order is world, then view, then projection, held in transforms 0, 1 and 2. The
            // stored inputs cover exactly these three matrices.
            m_Wvp = Multiply(Multiply(st.m_Transforms[0], st.m_Transforms[1]), st.m_Transforms[2]);
            std::memcpy(m_WvpFrom, st.m_Transforms, sizeof(m_WvpFrom));
            m_bWvpValid = true;
        }
        std::memcpy(b.m_Wvp, m_Wvp.m, sizeof(b.m_Wvp));
    }
    ColorToFloat(st.m_RS[uint32_t(RS::TextureFactor)], b.m_TextureFactor);
    // Inputs can be marked changed and still give the same bytes, for instance when a viewport is
    // set to the value it had. The block already bound is then kept and no ring space is used.
    if (m_bBlockValid && std::memcmp(&b, &m_LastBlock, sizeof(b)) == 0)
        return;
    // The ring may have moved to another buffer or to its start, so the range is bound after each
    // write with the name and offset now valid. As that binding is always renewed here, the old
    // name is not needed.
    const uint32_t nAt = m_Ubo.Write(&b, sizeof(b), uint32_t(m_nUboAlign));
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, m_Ubo.m_nName, nAt, sizeof(b));
    m_LastBlock = b;
    m_bBlockValid = true;
}

GLuint GlBackend::FixedProgram(const DrawPacket& pk)
{
    const DeviceState& st = *pk.m_pState;
    const GlLayout& layout = *static_cast<const GlLayout*>(pk.m_pLayout);
    FixedFunctionKey key;
    key.m_bPretransformed = layout.m_bPositionT;
    // With neither kind of position in the layout there is no fixed-function program to build, and
    // the 0 makes Draw refuse the draw.
    if (!key.m_bPretransformed && !layout.m_bPosition)
        return 0;
    key.m_bColor = layout.m_bColor;
    key.m_bTexture = pk.m_nTextures > 0 && pk.m_Textures[0].m_pImage &&
                     pk.m_Textures[0].m_Type == TextureType::Tex2D;
    // The low three bits select one of sets 0 to 7. If the layout lacks that set, 0xFF marks it as
    // missing: with sets 0 and 2 present (binary 101), index 2 gives 2 and index 1 gives 0xFF.
    const uint8_t nSet = uint8_t(st.m_TS[0][uint32_t(TS::TexCoordIndex)] & 7);
    key.m_nTexCoord = (layout.m_nTexCoordSets >> nSet) & 1 ? nSet : 0xFF;
    const uint32_t* ts = st.m_TS[0];
    key.m_nColorOp = uint8_t(ts[uint32_t(TS::ColorOp)]);
    key.m_nColorArg1 = uint8_t(ts[uint32_t(TS::ColorArg1)] & 0xF);
    key.m_nColorArg2 = uint8_t(ts[uint32_t(TS::ColorArg2)] & 0xF);
    key.m_nAlphaOp = uint8_t(ts[uint32_t(TS::AlphaOp)]);
    key.m_nAlphaArg1 = uint8_t(ts[uint32_t(TS::AlphaArg1)] & 0xF);
    key.m_nAlphaArg2 = uint8_t(ts[uint32_t(TS::AlphaArg2)] & 0xF);
    const uint64_t nKey = key.Pack();
    // Runs of draws mostly share their setup: the last program is checked
    // before the table. Programs live as long as the backend.
    if (m_nLastFixedProgram && nKey == m_nLastFixedKey)
        return m_nLastFixedProgram;
    GLuint n;
    if (auto it = m_FixedPrograms.find(nKey); it != m_FixedPrograms.end()) {
        n = it->second;
    } else {
        std::string vs, fs, log;
        FixedFunctionSource(key, vs, fs);
        n = BuildProgram(vs, fs, log);
        // The result is stored even if it is 0. A failed last program does not pass the shortcut
        // above, which demands a nonzero name, but it is still found in the table and not built
        // again.
        m_FixedPrograms.emplace(nKey, n);
    }
    m_nLastFixedKey = nKey;
    m_nLastFixedProgram = n;
    return n;
}

void GlBackend::UploadUniforms(GlProgram* p, Program* pObj)
{
    // Walks the declarations and sends those whose values changed since they were last taken. The
    // values belong to the program object in GL and stay there, so switching between programs does
    // not call for sending them again.
    for (size_t i = 0; i < p->m_Decls.size(); ++i) {
        if (!pObj->TakeUniformDirty(int32_t(i)) || p->m_Locations[i] < 0)
            continue;
        const UniformDecl& d = p->m_Decls[i];
        const GLint loc = p->m_Locations[i];
        // A count of 0 marks a uniform that is not an array and is sent as one element.
        const GLsizei n = GLsizei(std::max<uint32_t>(1, d.m_nCount));
        const void* v = pObj->UniformData(int32_t(i));
        const auto* f = static_cast<const GLfloat*>(v);
        const auto* k = static_cast<const GLint*>(v);
        switch (d.m_Type) {
        case UniformType::Float: glProgramUniform1fv(p->m_nName, loc, n, f); break;
        case UniformType::Vec2: glProgramUniform2fv(p->m_nName, loc, n, f); break;
        case UniformType::Vec3: glProgramUniform3fv(p->m_nName, loc, n, f); break;
        case UniformType::Vec4: glProgramUniform4fv(p->m_nName, loc, n, f); break;
        case UniformType::Int: glProgramUniform1iv(p->m_nName, loc, n, k); break;
        case UniformType::IVec2: glProgramUniform2iv(p->m_nName, loc, n, k); break;
        case UniformType::IVec3: glProgramUniform3iv(p->m_nName, loc, n, k); break;
        case UniformType::IVec4: glProgramUniform4iv(p->m_nName, loc, n, k); break;
        // GL_FALSE takes the matrix as it lies in memory, four (or three) values per GL column,
        // without transposing it.
        case UniformType::Mat3: glProgramUniformMatrix3fv(p->m_nName, loc, n, GL_FALSE, f); break;
        case UniformType::Mat4: glProgramUniformMatrix4fv(p->m_nName, loc, n, GL_FALSE, f); break;
        }
    }
}

bool GlBackend::Draw(const DrawPacket& pk)
{
    const DeviceState& st = *pk.m_pState;
    GlProgram* pUser = static_cast<GlProgram*>(pk.m_pProgram);
    const GLuint nProgram = pUser ? pUser->m_nName : FixedProgram(pk);
    if (!nProgram) {
        // The front end counts the changes as passed on: they are kept for
        // the next draw that is carried out.
        m_nHeldDirty |= pk.m_nDirty;
        return false;
    }
    const uint32_t nDirty = pk.m_nDirty | m_nHeldDirty;
    m_nHeldDirty = 0;

    // Targets come first, since the states applied below depend on the depth target's format.
    BindDrawFbo(FboFor(pk.m_Targets.m_Color, pk.m_Targets.m_Depth));
    const Viewport& vp = st.m_Viewport;
    if (!(m_Shadow.m_Viewport == vp)) {
        glViewport(GLint(vp.m_nX), GLint(vp.m_nY), GLsizei(vp.m_nWidth), GLsizei(vp.m_nHeight));
        glDepthRangef(vp.m_fMinZ, vp.m_fMaxZ);
        m_Shadow.m_Viewport = vp;
    }
    const bool bScissor = st.m_RS[uint32_t(RS::ScissorTestEnable)] != 0;
    SetCap(kCapScissor, bScissor);
    if (bScissor)
        SetScissor(st.m_Scissor);
    // Two reasons to go through the states: GL no longer holds what was last applied, or the front
    // end reports a change. Changes held over from refused draws are already part of nDirty.
    if (!m_Shadow.m_bStates || (nDirty & (Dirty::RenderStates | Dirty::Targets)))
        ApplyStates(st, pk.m_Targets.m_Depth.m_Format);

    // Vertex input.
    GlLayout* pLayout = static_cast<GlLayout*>(pk.m_pLayout);
    if (m_Shadow.m_nVao != pLayout->m_nVao) {
        glBindVertexArray(pLayout->m_nVao);
        m_Shadow.m_nVao = pLayout->m_nVao;
    }
    // Buffer bindings are part of the vertex array, so their shadow lives in the layout and not in
    // m_Shadow: each layout keeps its own bindings while others are in use. The divisor is
    // compared apart because GL sets it with a separate call.
    auto bind = [pLayout](uint32_t s, GLuint nBuffer, uint32_t nOffset, uint32_t nStride, uint32_t nDivisor) {
        GlLayout::Binding& b = pLayout->m_Bindings[s];
        if (b.m_nBuffer != nBuffer || b.m_nOffset != nOffset || b.m_nStride != nStride) {
            glVertexArrayVertexBuffer(pLayout->m_nVao, s, nBuffer, nOffset, GLsizei(nStride));
            b.m_nBuffer = nBuffer;
            b.m_nOffset = nOffset;
            b.m_nStride = nStride;
        }
        if (b.m_nDivisor != nDivisor) {
            glVertexArrayBindingDivisor(pLayout->m_nVao, s, nDivisor);
            b.m_nDivisor = nDivisor;
        }
    };
    if (pk.m_pMemVertices) {
        GLuint nOld = 0;
        const uint32_t nAt = m_Vertices.Write(pk.m_pMemVertices, pk.m_nMemVertexBytes, 16, &nOld);
        // A nonzero old name means the ring was made anew. Each layout must forget that name
        // before the bind below, or a reused number would compare as equal and leave the array
        // without the new buffer.
        if (nOld)
            ForgetBuffer(nOld);
        bind(0, m_Vertices.m_nName, nAt, pk.m_nMemStride, 0);
    } else {
        for (uint32_t s = 0; s < pk.m_nStreams; ++s) {
            if (!(pLayout->m_nStreamMask & (1u << s)))
                continue;
            const DrawStream& ds = pk.m_Streams[s];
            // With the instance flag set, the remaining bits say after how many instances the
            // stream advances; without it the divisor is 0 and the stream advances per vertex.
            const uint32_t nDivisor =
                (ds.m_nFrequency & StreamSource::InstanceData) ? ds.m_nFrequency & ~StreamSource::InstanceData : 0;
            bind(s, static_cast<GlBuffer*>(ds.m_pBuffer)->m_nName, ds.m_nOffset, ds.m_nStride, nDivisor);
        }
    }
    uintptr_t nIndexOffset = 0;
    if (pk.m_bIndexed) {
        GLuint nElements;
        if (pk.m_pMemIndices) {
            GLuint nOld = 0;
            // For an indexed draw m_nVertices counts indices, each of 16 bits, so the data is
            // twice that many bytes. The offset returned is in bytes, as the draw calls expect.
            nIndexOffset = m_Indices.Write(pk.m_pMemIndices, pk.m_nVertices * 2, 4, &nOld);
            if (nOld)
                ForgetBuffer(nOld);
            nElements = m_Indices.m_nName;
        } else {
            nElements = static_cast<GlBuffer*>(pk.m_pIndices)->m_nName;
            // The start index is turned into a byte offset: index 30 begins at byte 60.
            nIndexOffset = uintptr_t(pk.m_nStartIndex) * 2;
        }
        if (pLayout->m_nElementBuffer != nElements) {
            glVertexArrayElementBuffer(pLayout->m_nVao, nElements);
            pLayout->m_nElementBuffer = nElements;
        }
    }

    // Textures and samplers. Units from m_nUnitsInUse on are known to have
    // no texture, so only those the draw or an earlier one uses are looked at.
    const uint32_t nUnits = std::max(pk.m_nTextures, m_nUnitsInUse);
    uint32_t nInUse = 0;
    for (uint32_t i = 0; i < nUnits; ++i) {
        const DrawTexture& t = pk.m_Textures[i];
        const GLuint nTex = i < pk.m_nTextures && t.m_pImage ? static_cast<GlImage*>(t.m_pImage)->m_nTexture : 0;
        if (m_Shadow.m_Textures[i] != nTex) {
            glBindTextureUnit(i, nTex);
            m_Shadow.m_Textures[i] = nTex;
        }
        if (!nTex)
            continue;
        nInUse = i + 1;
        // The unit's sampler states as the last draw found them map to the
        // same sampler: only new states are looked up.
        UnitSampler& us = m_UnitSamplers[i];
        const bool bMips = t.m_nLevels > 1;
        if (!us.m_nSampler || us.m_bMips != bMips || std::memcmp(us.m_States, st.m_SS[i], sizeof(us.m_States)) != 0) {
            us.m_nSampler = SamplerFor(st.m_SS[i], bMips);
            us.m_bMips = bMips;
            std::memcpy(us.m_States, st.m_SS[i], sizeof(us.m_States));
        }
        const GLuint nSampler = us.m_nSampler;
        if (m_Shadow.m_Samplers[i] != nSampler) {
            glBindSampler(i, nSampler);
            m_Shadow.m_Samplers[i] = nSampler;
        }
    }
    m_nUnitsInUse = nInUse;

    if (m_Shadow.m_nProgram != nProgram) {
        glUseProgram(nProgram);
        m_Shadow.m_nProgram = nProgram;
    }
    // The values are uploaded after the program is in use, though the calls name the program and
    // do not depend on that. A fixed-function draw has no uniforms of this kind and takes its
    // values from the draw block.
    if (pUser)
        UploadUniforms(pUser, pk.m_pProgramObj);
    UploadDrawBlock(pk, !pUser, nDirty);

    const GLenum nMode = PrimitiveGl(pk.m_Primitive);
    const GLsizei nCount = GLsizei(pk.m_nVertices);
    if (!pk.m_bIndexed) {
        // Vertices from memory are bound at the offset where they were written, so the first one
        // is number 0. The start vertex applies to buffers of the device only.
        glDrawArrays(nMode, pk.m_pMemVertices ? 0 : GLint(pk.m_nStartVertex), nCount);
    } else if (pk.m_nInstances > 1) {
        glDrawElementsInstancedBaseVertex(nMode, nCount, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(nIndexOffset),
                                          GLsizei(pk.m_nInstances), pk.m_pMemIndices ? 0 : pk.m_nBaseVertex);
    } else {
        // The base vertex is added to each index before the fetch: with a base of 100, index 3
        // reads vertex 103. Indices from memory are used with a base of 0.
        glDrawElementsBaseVertex(nMode, nCount, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(nIndexOffset),
                                 pk.m_pMemIndices ? 0 : pk.m_nBaseVertex);
    }
    // The driver carries out queued draws only once they are flushed (at
    // the latest by the frame's presentation), so a long frame would be
    // recorded whole before the first of it is drawn. Handed over in
    // batches, the start of the frame is drawn while the rest is recorded.
    if (++m_nDrawsSinceFlush >= kDrawsPerFlush) {
        glFlush();
        m_nDrawsSinceFlush = 0;
    }
    return true;
}

} // namespace

std::unique_ptr<Backend> CreateGlBackend() { return std::make_unique<GlBackend>(); }

} // namespace gfx
