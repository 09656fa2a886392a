/*
 * Supplies the lookup and arithmetic helpers behind the shared graphics values: result names,
 * vertex counts, rectangle intersection, default states and declaration sizes. The functions keep
 * no state and depend only on their arguments.
 */
#include "Platform/Gfx/gfxTypes.h"

#include <algorithm>

namespace gfx {

const char* ResultName(Result result)
{
    switch (result) {
    case Result::Ok: return "S_OK";
    case Result::InvalidCall: return "D3DERR_INVALIDCALL";
    case Result::OutOfVideoMemory: return "D3DERR_OUTOFVIDEOMEMORY";
    case Result::OutOfMemory: return "E_OUTOFMEMORY";
    case Result::NotAvailable: return "D3DERR_NOTAVAILABLE";
    case Result::DeviceLost: return "D3DERR_DEVICELOST";
    case Result::DeviceNotReset: return "D3DERR_DEVICENOTRESET";
    case Result::DriverInternalError: return "D3DERR_DRIVERINTERNALERROR";
    case Result::WasStillDrawing: return "D3DERR_WASSTILLDRAWING";
    }
    return "UNKNOWN";
}

// Zero is handled first because the strip and fan formulas would otherwise give 1 or 2 vertices
// for nothing drawn. Four triangles take 12 vertices as a list and 6 as a strip.
uint32_t VertexCountFor(Primitive kind, uint32_t n)
{
    if (n == 0)
        return 0;
    switch (kind) {
    case Primitive::PointList: return n;
    case Primitive::LineList: return 2 * n;
    case Primitive::LineStrip: return n + 1;
    case Primitive::TriangleList: return 3 * n;
    case Primitive::TriangleStrip:
    case Primitive::TriangleFan: return n + 2;
    }
    return 0;
}

Rect Intersect(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.m_nLeft, b.m_nLeft), std::max(a.m_nTop, b.m_nTop), std::min(a.m_nRight, b.m_nRight),
           std::min(a.m_nBottom, b.m_nBottom)};
    // Rectangles that miss each other give crossed edges, such as left 20 and right 10. They
    // become all zeros so that empty results compare equal; rectangles that only share an edge
    // count as empty too.
    if (r.IsEmpty())
        r = Rect{};
    return r;
}

// Only ZEnable depends on bAutoDepth. States not listed start at 0, which turns the enable flags
// off and, for the two depth biases, is the bit pattern of 0.0f.
uint32_t DefaultRenderState(RS state, bool bAutoDepth)
{
    switch (state) {
    case RS::ZEnable: return bAutoDepth ? 1 : 0;
    case RS::FillMode: return kFillSolid;
    case RS::ZWriteEnable: return 1;
    case RS::SrcBlend: return kBlendOne;
    case RS::DestBlend: return kBlendZero;
    case RS::CullMode: return kCullCCW;
    case RS::ZFunc: return kCmpLessEqual;
    case RS::AlphaFunc: return kCmpAlways;
    case RS::StencilFail:
    case RS::StencilZFail:
    case RS::StencilPass: return kStencilKeep;
    case RS::StencilFunc: return kCmpAlways;
    case RS::StencilMask:
    case RS::StencilWriteMask:
    case RS::TextureFactor:
    case RS::BlendFactor: return 0xFFFFFFFFu;
    case RS::Lighting: return 1;
    case RS::ColorWriteEnable: return 0xF;
    case RS::BlendOp:
    case RS::BlendOpAlpha: return kOpAdd;
    case RS::SrcBlendAlpha: return kBlendOne;
    case RS::DestBlendAlpha: return kBlendZero;
    default: return 0;
    }
}

// The 0 fallback means no mip filtering, a level-of-detail bias of 0.0f and raw depth reads
// instead of comparisons.
uint32_t DefaultSamplerState(SS state)
{
    switch (state) {
    case SS::AddressU:
    case SS::AddressV:
    case SS::AddressW: return kAddressWrap;
    case SS::MagFilter:
    case SS::MinFilter: return static_cast<uint32_t>(Filter::Point);
    case SS::MaxAnisotropy: return 1;
    default: return 0;
    }
}

// Stage 0 starts active and the later ones disabled, while each stage reads the texture coordinate
// set of its own number.
uint32_t DefaultStageState(uint32_t nStage, TS state)
{
    switch (state) {
    case TS::ColorOp: return nStage == 0 ? kTopModulate : kTopDisable;
    case TS::AlphaOp: return nStage == 0 ? kTopSelectArg1 : kTopDisable;
    case TS::ColorArg1:
    case TS::AlphaArg1: return kTaTexture;
    case TS::ColorArg2:
    case TS::AlphaArg2: return kTaCurrent;
    case TS::TexCoordIndex: return nStage;
    default: return 0;
    }
}

// Sizes are component count times component width: kDeclShort4 is 4 x 2 = 8 bytes. kDeclUnused,
// the end marker's type, falls to 0.
uint32_t DeclTypeSize(uint8_t nType)
{
    switch (nType) {
    case kDeclFloat1: return 4;
    case kDeclFloat2: return 8;
    case kDeclFloat3: return 12;
    case kDeclFloat4: return 16;
    case kDeclColor:
    case kDeclUByte4:
    case kDeclShort2:
    case kDeclUByte4N:
    case kDeclShort2N:
    case kDeclUShort2N:
    case kDeclFloat16x2: return 4;
    case kDeclShort4:
    case kDeclShort4N:
    case kDeclUShort4N:
    case kDeclFloat16x4: return 8;
    default: return 0;
    }
}

} // namespace gfx
