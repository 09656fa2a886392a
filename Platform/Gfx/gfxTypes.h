// The values the render device layer speaks: results, formats, pools and
// usages, lock flags, primitives, the render, sampler and stage states with
// their values, vertex declarations, viewports and rectangles.
//
// Values the renderer stores in files or compares with numbers of its own
// keep those numbers (formats, usages, lock flags, primitive kinds, compare
// functions, cull and fill modes, blend factors, declaration types and
// usages); the order of the state enumerations is our own.
#pragma once

#include <cstdint>

namespace gfx {

// Outcome of a device call. Ok is 0; every other value has a name (see
// ResultName) that the renderer's log prints.
enum class Result : int32_t {
    Ok = 0,
    InvalidCall,
    OutOfVideoMemory,
    OutOfMemory,
    NotAvailable,
    DeviceLost,
    DeviceNotReset,
    DriverInternalError,
    WasStillDrawing,
};

// The symbolic name of a result ("D3DERR_INVALIDCALL", "E_OUTOFMEMORY", ...).
const char* ResultName(Result result);
inline bool Succeeded(Result r) { return r == Result::Ok; }
inline bool Failed(Result r) { return r != Result::Ok; }

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Pixel formats. Memory layouts are little-endian words with the first named
// channel in the highest bits (A8R8G8B8 is bytes B, G, R, A); the float and
// 16-bit formats name their lowest channel last (A16B16G16R16: R first).
enum class Format : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    A4R4G4B4 = 26,
    A16B16G16R16 = 36,
    L8 = 50,
    D24S8 = 75,
    D16 = 80,
    Index16 = 101,
    R16F = 111,
    A16B16G16R16F = 113,
    R32F = 114,
    A32B32G32R32F = 116,
    DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    DXT5 = MakeFourCC('D', 'X', 'T', '5'),
    // Depth formats a shader can read as raw depth (INTZ also holds stencil).
    INTZ = MakeFourCC('I', 'N', 'T', 'Z'),
    DF24 = MakeFourCC('D', 'F', '2', '4'),
    DF16 = MakeFourCC('D', 'F', '1', '6'),
    // Recognised, never supported.
    RAWZ = MakeFourCC('R', 'A', 'W', 'Z'),
};

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2 };

// Usage bits of resources.
namespace Usage {
constexpr uint32_t RenderTarget = 0x1;
constexpr uint32_t DepthStencil = 0x2;
constexpr uint32_t WriteOnly = 0x8;
constexpr uint32_t Dynamic = 0x200;
} // namespace Usage

// Lock flags.
namespace Lock {
constexpr uint32_t ReadOnly = 0x10;
constexpr uint32_t NoOverwrite = 0x1000;
constexpr uint32_t Discard = 0x2000;
constexpr uint32_t NoDirtyUpdate = 0x8000;
} // namespace Lock

// Clear flags.
namespace Clear {
constexpr uint32_t Target = 0x1;
constexpr uint32_t ZBuffer = 0x2;
constexpr uint32_t Stencil = 0x4;
} // namespace Clear

enum class Primitive : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// Vertices that n primitives of the kind use (list 3n, strip or fan n + 2,
// lines 2n, line strip n + 1, points n); 0 for n = 0.
uint32_t VertexCountFor(Primitive kind, uint32_t nPrimitives);

enum class DeviceKind : uint32_t { Hal = 1, Ref = 2 };
enum class Status : uint32_t { Ok, Lost, DriverError, NeedsReset };
enum class Filter : uint32_t { None = 0, Point = 1, Linear = 2, Anisotropic = 3 };
enum class TextureType : uint32_t { Tex2D, Cube };

// Multisample kinds are sample counts (0 none, 2, 4, 8, 16); 1 is the
// "non-maskable" kind whose quality selects the level.
constexpr uint32_t kMultisampleNonMaskable = 1;

// Colour as 0xAARRGGBB.
using Color = uint32_t;

struct Rect {
    int32_t m_nLeft = 0;
    int32_t m_nTop = 0;
    int32_t m_nRight = 0;
    int32_t m_nBottom = 0;

    int32_t Width() const { return m_nRight - m_nLeft; }
    int32_t Height() const { return m_nBottom - m_nTop; }
    bool IsEmpty() const { return m_nRight <= m_nLeft || m_nBottom <= m_nTop; }
    bool operator==(const Rect&) const = default;
};

// The intersection of two rectangles (empty when they do not meet).
Rect Intersect(const Rect& a, const Rect& b);

struct Viewport {
    uint32_t m_nX = 0;
    uint32_t m_nY = 0;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    float m_fMinZ = 0.0f;
    float m_fMaxZ = 1.0f;
    bool operator==(const Viewport&) const = default;
};

// Render states. Defaults are listed with DefaultRenderState; the values of
// the enumerations below are those the states take.
enum class RS : uint32_t {
    ZEnable,
    FillMode,
    ZWriteEnable,
    AlphaTestEnable,
    SrcBlend,
    DestBlend,
    CullMode,
    ZFunc,
    AlphaRef,
    AlphaFunc,
    DitherEnable,
    AlphaBlendEnable,
    FogEnable,
    StencilEnable,
    StencilFail,
    StencilZFail,
    StencilPass,
    StencilFunc,
    StencilRef,
    StencilMask,
    StencilWriteMask,
    TextureFactor,
    Lighting,
    ClipPlaneEnable,
    ColorWriteEnable,
    BlendOp,
    ScissorTestEnable,
    SlopeScaleDepthBias, // float bits
    DepthBias,           // float bits, in depth units
    SeparateAlphaBlendEnable,
    SrcBlendAlpha,
    DestBlendAlpha,
    BlendOpAlpha,
    BlendFactor,
    Count
};
constexpr uint32_t kRenderStateCount = static_cast<uint32_t>(RS::Count);

enum Fill : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum Cull : uint32_t { kCullNone = 1, kCullCW = 2, kCullCCW = 3 };
enum Cmp : uint32_t {
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 3,
    kCmpLessEqual = 4,
    kCmpGreater = 5,
    kCmpNotEqual = 6,
    kCmpGreaterEqual = 7,
    kCmpAlways = 8,
};
enum Blend : uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColor = 3,
    kBlendInvSrcColor = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestAlpha = 7,
    kBlendInvDestAlpha = 8,
    kBlendDestColor = 9,
    kBlendInvDestColor = 10,
    kBlendSrcAlphaSat = 11,
    kBlendFactor = 14,
    kBlendInvFactor = 15,
};
enum BlendOp : uint32_t { kOpAdd = 1, kOpSubtract = 2, kOpRevSubtract = 3, kOpMin = 4, kOpMax = 5 };
enum StencilOp : uint32_t {
    kStencilKeep = 1,
    kStencilZero = 2,
    kStencilReplace = 3,
    kStencilIncrSat = 4,
    kStencilDecrSat = 5,
    kStencilInvert = 6,
    kStencilIncr = 7,
    kStencilDecr = 8,
};

uint32_t DefaultRenderState(RS state, bool bAutoDepth);

// Sampler states (16 samplers).
enum class SS : uint32_t {
    AddressU,
    AddressV,
    AddressW,
    BorderColor,
    MagFilter,
    MinFilter,
    MipFilter,
    MipLodBias, // float bits
    MaxMipLevel,
    MaxAnisotropy,
    // Depth textures: a compare function (Cmp) makes the sampler return the
    // comparison's result; 0 reads the raw depth.
    CompareFunc,
    Count
};
constexpr uint32_t kSamplerStateCount = static_cast<uint32_t>(SS::Count);
constexpr uint32_t kMaxSamplers = 16;
enum Address : uint32_t { kAddressWrap = 1, kAddressMirror = 2, kAddressClamp = 3, kAddressBorder = 4 };
uint32_t DefaultSamplerState(SS state);

// Texture stage states of the fixed-function path (8 stages).
enum class TS : uint32_t {
    ColorOp,
    ColorArg1,
    ColorArg2,
    AlphaOp,
    AlphaArg1,
    AlphaArg2,
    TexCoordIndex,
    TextureTransformFlags,
    Count
};
constexpr uint32_t kStageStateCount = static_cast<uint32_t>(TS::Count);
constexpr uint32_t kMaxStages = 8;
enum TexOp : uint32_t { kTopDisable = 1, kTopSelectArg1 = 2, kTopSelectArg2 = 3, kTopModulate = 4 };
enum TexArg : uint32_t { kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3 };
uint32_t DefaultStageState(uint32_t nStage, TS state);

enum class TransformKind : uint32_t { World, View, Projection, Count };
constexpr uint32_t kTransformCount = static_cast<uint32_t>(TransformKind::Count);

constexpr uint32_t kMaxStreams = 16;
constexpr uint32_t kMaxClipPlanes = 6;

// Stream frequency settings: INDEXEDDATA | n on stream 0 draws the indexed
// geometry n times; INSTANCEDATA | k on another stream steps it once per k
// instances.
namespace StreamSource {
constexpr uint32_t IndexedData = 1u << 30;
constexpr uint32_t InstanceData = 2u << 30;
} // namespace StreamSource

// Vertex declarations.
enum DeclType : uint8_t {
    kDeclFloat1 = 0,
    kDeclFloat2 = 1,
    kDeclFloat3 = 2,
    kDeclFloat4 = 3,
    kDeclColor = 4, // 4 bytes B, G, R, A read as normalised RGBA
    kDeclUByte4 = 5,
    kDeclShort2 = 6,
    kDeclShort4 = 7,
    kDeclUByte4N = 8,
    kDeclShort2N = 9,
    kDeclShort4N = 10,
    kDeclUShort2N = 11,
    kDeclUShort4N = 12,
    kDeclFloat16x2 = 15,
    kDeclFloat16x4 = 16,
    kDeclUnused = 17,
};
enum DeclUsage : uint8_t {
    kUsagePosition = 0,
    kUsageBlendWeight = 1,
    kUsageBlendIndices = 2,
    kUsageNormal = 3,
    kUsagePSize = 4,
    kUsageTexCoord = 5,
    kUsageTangent = 6,
    kUsageBinormal = 7,
    kUsagePositionT = 9,
    kUsageColor = 10,
};

struct VertexElement {
    uint16_t m_nStream;
    uint16_t m_nOffset;
    uint8_t m_nType;
    uint8_t m_nMethod;
    uint8_t m_nUsage;
    uint8_t m_nUsageIndex;
    bool operator==(const VertexElement&) const = default;
};
// Ends an element list.
constexpr VertexElement kDeclEnd = {0xFF, 0, kDeclUnused, 0, 0, 0};
constexpr uint32_t kMaxDeclElements = 64;
// Bytes of one element of the type; 0 for an unknown type.
uint32_t DeclTypeSize(uint8_t nType);

// Flexible vertex format bits understood by LayoutFromFvf.
namespace Fvf {
constexpr uint32_t XYZ = 0x002;
constexpr uint32_t XYZRHW = 0x004;
constexpr uint32_t Normal = 0x010;
constexpr uint32_t PSize = 0x020;
constexpr uint32_t Diffuse = 0x040;
constexpr uint32_t Specular = 0x080;
constexpr uint32_t TexCountShift = 8;
constexpr uint32_t TexCountMask = 0xF00;
constexpr uint32_t Tex1 = 0x100;
} // namespace Fvf

} // namespace gfx
