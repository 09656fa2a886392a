// What the device's front end asks of a backend: resolved work only. The
// front end has already checked threads, pools, ranges and states; a
// backend creates and destroys its objects, moves bytes, clears, copies,
// draws one packet and presents. All calls come from the device thread,
// except the adapter queries (Probe, SupportsFormat, VideoMemoryMB).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Gfx/gfxDevice.h"
#include "Platform/Gfx/gfxSystem.h"
#include "Platform/Gfx/gfxTypes.h"

namespace gfx {

struct BkObject {
    virtual ~BkObject() = default;
};

struct ImageInfo {
    enum Kind { Texture2D, TextureCube, RenderSurface, DepthSurface };
    Kind m_Kind = Texture2D;
    Format m_Format = Format::Unknown;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nLevels = 1;
    uint32_t m_nSamples = 0;
    uint32_t m_nUsage = 0;
};

// One level (and face) of an image.
struct ImageRef {
    BkObject* m_pImage = nullptr;
    uint32_t m_nFace = 0;
    uint32_t m_nLevel = 0;
    Format m_Format = Format::Unknown;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nSamples = 0;
    bool operator==(const ImageRef& o) const
    {
        return m_pImage == o.m_pImage && m_nFace == o.m_nFace && m_nLevel == o.m_nLevel;
    }
};

struct TargetSet {
    ImageRef m_Color;
    ImageRef m_Depth; // m_pImage null: no depth
};

struct DrawTexture {
    BkObject* m_pImage = nullptr;
    TextureType m_Type = TextureType::Tex2D;
    Format m_Format = Format::Unknown;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nLevels = 0;
    // The memory copy (recording backend), level 0 first; null otherwise.
    const Texture* m_pTexture = nullptr;
};

struct DrawStream {
    BkObject* m_pBuffer = nullptr;
    uint32_t m_nOffset = 0;
    uint32_t m_nStride = 0;
    uint32_t m_nFrequency = 1;
};

// Dirty groups since the previous draw (a hint; a backend may ignore it).
namespace Dirty {
constexpr uint32_t Targets = 1;
constexpr uint32_t RenderStates = 2;
constexpr uint32_t Samplers = 4;
constexpr uint32_t Textures = 8;
constexpr uint32_t Stages = 16;
constexpr uint32_t Transforms = 32;
constexpr uint32_t Viewport = 64;
constexpr uint32_t Clip = 128;
constexpr uint32_t Streams = 256;
constexpr uint32_t Indices = 512;
constexpr uint32_t Layout = 1024;
constexpr uint32_t Program = 2048;
} // namespace Dirty

// A draw's fields other than its stream and texture tables.
struct DrawPacketHead {
    const DeviceState* m_pState = nullptr;
    TargetSet m_Targets;
    BkObject* m_pLayout = nullptr;
    const Layout* m_pLayoutObj = nullptr;
    uint32_t m_nStreams = 0; // streams the layout reads
    BkObject* m_pIndices = nullptr;
    uint32_t m_nTextures = 0; // 1 + the highest bound sampler
    BkObject* m_pProgram = nullptr;
    Program* m_pProgramObj = nullptr;

    Primitive m_Primitive = Primitive::TriangleList;
    uint32_t m_nPrimitives = 0;
    uint32_t m_nVertices = 0; // vertices the primitives use
    bool m_bIndexed = false;
    uint32_t m_nStartVertex = 0;
    int32_t m_nBaseVertex = 0;
    uint32_t m_nMinIndex = 0;
    uint32_t m_nNumVertices = 0;
    uint32_t m_nStartIndex = 0;
    uint32_t m_nInstances = 1;

    // Draws from memory: vertices (from vertex 0) and 16-bit indices.
    const uint8_t* m_pMemVertices = nullptr;
    uint32_t m_nMemVertexBytes = 0;
    uint32_t m_nMemStride = 0;
    const uint16_t* m_pMemIndices = nullptr;

    uint32_t m_nDirty = ~0u;
};

struct DrawPacket : DrawPacketHead {
    DrawStream m_Streams[kMaxStreams];
    DrawTexture m_Textures[kMaxSamplers];

    // Back to the contents of a new packet. Entries are only ever written
    // below m_nStreams and m_nTextures, so only those are cleared (the
    // tables are most of the packet, and a draw uses few of their entries).
    void Clear()
    {
        for (uint32_t i = 0; i < m_nStreams; ++i)
            m_Streams[i] = DrawStream();
        for (uint32_t i = 0; i < m_nTextures; ++i)
            m_Textures[i] = DrawTexture();
        // Copied from a made one: cheaper than making one in place.
        static const DrawPacketHead s_Empty;
        static_cast<DrawPacketHead&>(*this) = s_Empty;
    }
};

class Backend {
public:
    virtual ~Backend() = default;

    // Adapter: fills the caps, identity and display mode.
    virtual bool Probe(const SystemConfig& config, Caps& caps, AdapterInfo& adapter, DisplayMode& mode,
                       std::string& error) = 0;
    virtual bool SupportsFormat(Format format, FormatUse use) const = 0;
    virtual uint32_t VideoMemoryMB() const = 0;

    // Device.
    virtual bool Start(const PresentParams& pp, const NativeWindow& window, std::string& error) = 0;
    virtual BkObject* CreateImage(const ImageInfo& info) = 0;
    virtual BkObject* CreateBuffer(bool bIndex, uint32_t nSize, bool bDynamic) = 0;
    virtual BkObject* CreateLayout(const Layout& layout) = 0;
    virtual BkObject* CreateProgram(const ProgramSource& source, std::string& log) = 0;
    // Program binaries: the driver's identity (empty: none are kept),
    // whether a program was made from its binary, and its binary.
    virtual std::string ProgramBinaryIdentity() const { return std::string(); }
    virtual bool ProgramFromBinary(BkObject*) const { return false; }
    virtual bool GetProgramBinary(BkObject*, ProgramBinary&) { return false; }
    virtual void Destroy(BkObject* p) = 0;

    // Rectangles are inside the level; pitch is the source's or
    // destination's bytes per row of pixels or blocks.
    virtual void WriteImage(const ImageRef& image, const Rect& r, const uint8_t* pData, uint32_t nPitch) = 0;
    virtual void ReadImage(const ImageRef& image, const Rect& r, uint8_t* pOut, uint32_t nPitch) = 0;
    virtual void WriteBuffer(BkObject* p, uint32_t nOffset, uint32_t nBytes, const uint8_t* pData) = 0;

    virtual void Clear(const TargetSet& targets, const Rect& r, uint32_t nFlags, Color color, float fZ,
                       uint32_t nStencil) = 0;
    virtual void Blit(const ImageRef& src, const Rect& srcRect, const ImageRef& dst, const Rect& dstRect,
                      Filter filter) = 0;
    // False when the backend could not carry the draw out (recorded as
    // skipped).
    virtual bool Draw(const DrawPacket& packet) = 0;
    virtual void Present(const ImageRef& backBuffer, const PresentParams& pp) = 0;
    // The presentation changes (size, interval); the back buffer is made
    // again by the front end.
    virtual void Reconfigure(const PresentParams& pp) = 0;
};

std::unique_ptr<Backend> CreateNullBackend();
std::unique_ptr<Backend> CreateGlBackend();
// The OpenGL probe on a thread of its own (System::StartProbe,
// System::WaitForProbe).
void StartGlProbe();
void WaitForGlProbe();

// Shared checks of what formats may be used as (both backends).
bool FormatAllowsUse(Format format, FormatUse use);

} // namespace gfx
