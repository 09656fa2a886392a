// The recording backend's software rasteriser for fixed-function triangles,
// following the device's rules: sample points at integer pixel coordinates
// with the top-left fill rule, clip-space z from 0 to w, clip planes in clip
// space, perspective-correct attributes, the depth test, the alpha test,
// stage 0's colour and alpha operations, blending and the colour write
// mask. The OpenGL backend's results are compared with these in tests.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Gfx/Null/gfxNullInternal.h"
#include "Platform/Gfx/gfxDeviceInternal.h"
#include "Platform/Gfx/gfxFormat.h"

namespace gfx {

namespace {

// Draws triangles into memory images one pixel at a time. Run checks that the draw is supported,
// looks up the vertex elements and targets, and then for each triangle fetches three vertices,
// clips them in clip space, maps them to the screen and hands them to Triangle. Triangle finds the
// covered samples and interpolates, and Pixel does the depth test, texturing, alpha test, blending
// and writes. The Vtx array p changes meaning in ToScreen, so clipping must come before it and
// Triangle after it.
struct Vtx {
    float p[4];     // clip space, or screen x, y, depth, 1/w once mapped
    float c[4];     // diffuse
    float t[2];     // texture coordinates of stage 0
};

void ReadElement(uint8_t nType, const uint8_t* p, float out[4])
{
    // Components the type does not hold keep these defaults, so a Float2 reads as (x, y, 0, 1). An
    // unknown type yields the defaults alone.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    auto i16 = [&](int i) {
        int16_t v;
        // Copied rather than cast, as vertex data need not be aligned for int16_t.
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    };
    auto u16 = [&](int i) { return uint16_t(p[2 * i] | p[2 * i + 1] << 8); };
    switch (nType) {
    case kDeclFloat1:
    case kDeclFloat2:
    case kDeclFloat3:
    case kDeclFloat4: std::memcpy(out, p, DeclTypeSize(nType)); break;
    case kDeclColor:
        // Packed colours lie in memory as blue, green, red, alpha, so bytes 2 and 0 change places.
        out[0] = p[2] / 255.0f;
        out[1] = p[1] / 255.0f;
        out[2] = p[0] / 255.0f;
        out[3] = p[3] / 255.0f;
        break;
    case kDeclUByte4:
        for (int i = 0; i < 4; ++i)
            out[i] = p[i];
        break;
    case kDeclUByte4N:
        for (int i = 0; i < 4; ++i)
            out[i] = p[i] / 255.0f;
        break;
    case kDeclShort2:
    case kDeclShort4:
        for (int i = 0; i < (nType == kDeclShort2 ? 2 : 4); ++i)
            out[i] = i16(i);
        break;
    case kDeclShort2N:
    case kDeclShort4N:
        // -32768 / 32767 falls just below -1, so it is raised to -1 and the two lowest values read
        // the same.
        for (int i = 0; i < (nType == kDeclShort2N ? 2 : 4); ++i)
            out[i] = std::max(-1.0f, i16(i) / 32767.0f);
        break;
    case kDeclUShort2N:
    case kDeclUShort4N:
        for (int i = 0; i < (nType == kDeclUShort2N ? 2 : 4); ++i)
            out[i] = u16(i) / 65535.0f;
        break;
    case kDeclFloat16x2:
    case kDeclFloat16x4:
        for (int i = 0; i < (nType == kDeclFloat16x2 ? 2 : 4); ++i)
            out[i] = HalfToFloat(u16(i));
        break;
    default: break;
    }
}

bool Compare(uint32_t nFunc, float a, float b)
{
    // The new value is a and the stored depth or alpha reference is b, so kCmpLess passes nearer
    // pixels. Other values of nFunc pass, as an always function does.
    switch (nFunc) {
    case kCmpNever: return false;
    case kCmpLess: return a < b;
    case kCmpEqual: return a == b;
    case kCmpLessEqual: return a <= b;
    case kCmpGreater: return a > b;
    case kCmpNotEqual: return a != b;
    case kCmpGreaterEqual: return a >= b;
    default: return true;
    }
}

float Wrap(float f, uint32_t nMode, uint32_t nSize, bool& bBorder)
{
    // f in texels; returns a texel index for point sampling use.
    const float n = float(nSize);
    // With 4 texels, index -1 becomes 0 for clamp, 0 for mirror (-1 + 8 = 7, then 7 - 7) and 3 for
    // the default wrap. Border raises the flag but still returns an index inside the texture,
    // because the caller reads that texel before it looks at the flag.
    switch (nMode) {
    case kAddressClamp: return std::clamp(f, 0.0f, n - 1.0f);
    case kAddressBorder:
        if (f < 0.0f || f > n - 1.0f)
            bBorder = true;
        return std::clamp(f, 0.0f, n - 1.0f);
    case kAddressMirror: {
        const float period = 2.0f * n;
        float m = std::fmod(f, period);
        if (m < 0.0f)
            m += period;
        return m < n ? m : period - 1.0f - m;
    }
    default: {
        float m = std::fmod(f, n);
        return m < 0.0f ? m + n : m;
    }
    }
}

// Lives for one draw. It keeps references to the packet and its state, so both must outlast it,
// and Run must fill the pointers, matrix and clip rectangle before the other methods are of use.
class Raster {
public:
    explicit Raster(const DrawPacket& pk) : m_Pk(pk), m_St(*pk.m_pState) {}

    bool Run();

private:
    uint32_t RS_(RS s) const { return m_St.m_RS[static_cast<uint32_t>(s)]; }
    const uint8_t* Element(const VertexElement& e, uint32_t nVertex, uint32_t nInstance) const;
    Vtx Fetch(uint32_t k, uint32_t nInstance) const;
    uint32_t IndexAt(uint32_t k) const;
    void Triangle(Vtx a, Vtx b, Vtx c);
    void ToScreen(Vtx& v) const;
    void Pixel(int32_t x, int32_t y, float z, const float col[4], const float uv[2]);
    void Sample(const float uv[2], float out[4]) const;
    void Combine(const float diffuse[4], const float tex[4], float out[4]) const;
    void Arg(uint32_t nArg, const float diffuse[4], const float tex[4], float out[4]) const;

    const DrawPacket& m_Pk;
    const DeviceState& m_St;
    // Elements point into the packet's layout. The position is required once Run has passed its
    // checks; a missing colour reads as white and missing texture coordinates as 0.
    const VertexElement* m_pPos = nullptr;
    const VertexElement* m_pColor = nullptr;
    const VertexElement* m_pTex = nullptr;
    bool m_bPretransformed = false;
    Mat4 m_Wvp;
    // Viewport, colour target and scissor intersected. Pixel writes colour without a bounds check
    // of its own and relies on this rectangle.
    Rect m_Clip;
    NullImage* m_pColorImage = nullptr;
    NullImage* m_pDepthImage = nullptr;
    const NullImage* m_pTexture = nullptr;
};

const uint8_t* Raster::Element(const VertexElement& e, uint32_t nVertex, uint32_t nInstance) const
{
    const DrawStream& s = m_Pk.m_Streams[e.m_nStream];
    const uint8_t* pBase;
    size_t nSize;
    // Vertices passed in memory win over bound streams, but the stride and frequency still come
    // from the stream entry.
    if (m_Pk.m_pMemVertices) {
        pBase = m_Pk.m_pMemVertices;
        nSize = m_Pk.m_nMemVertexBytes;
    } else {
        const auto* pBuf = static_cast<const NullBuffer*>(s.m_pBuffer);
        if (!pBuf)
            return nullptr;
        pBase = pBuf->m_Bytes.data() + s.m_nOffset;
        nSize = pBuf->m_Bytes.size() - s.m_nOffset;
    }
    uint32_t nElement = nVertex;
    // The low part of the frequency says how many instances share one element: with 2, instances 0
    // and 1 read element 0, and 2 and 3 read element 1. The lower limit of 1 avoids a division by
    // zero.
    if (s.m_nFrequency & StreamSource::InstanceData)
        nElement = nInstance / std::max<uint32_t>(1, s.m_nFrequency & ~StreamSource::InstanceData);
    const size_t nAt = size_t(nElement) * s.m_nStride + e.m_nOffset;
    // The whole element must fit, not just its first byte. Fetch answers null with default values,
    // so a vertex past the end does not read outside the buffer.
    if (nAt + DeclTypeSize(e.m_nType) > nSize)
        return nullptr;
    return pBase + nAt;
}

uint32_t Raster::IndexAt(uint32_t k) const
{
    if (m_Pk.m_pMemIndices)
        return m_Pk.m_pMemIndices[m_Pk.m_nStartIndex + k];
    const auto* pIb = static_cast<const NullBuffer*>(m_Pk.m_pIndices);
    // Indices are 16 bits wide, so the start index counts pairs of bytes. An index past the end of
    // the buffer, or a missing buffer, reads as vertex 0.
    const size_t nAt = (size_t(m_Pk.m_nStartIndex) + k) * 2;
    if (!pIb || nAt + 2 > pIb->m_Bytes.size())
        return 0;
    return uint32_t(pIb->m_Bytes[nAt] | pIb->m_Bytes[nAt + 1] << 8);
}

Vtx Raster::Fetch(uint32_t k, uint32_t nInstance) const
{
    // The base vertex is added in 64 bits because it may be negative: base -4 with index 10 gives
    // vertex 6.
    const uint32_t nVertex =
        m_Pk.m_bIndexed ? uint32_t(int64_t(m_Pk.m_nBaseVertex) + IndexAt(k)) : m_Pk.m_nStartVertex + k;
    Vtx v;
    float in[4];
    const uint8_t* p = Element(*m_pPos, nVertex, nInstance);
    if (p)
        ReadElement(m_pPos->m_nType, p, in);
    else
        in[0] = in[1] = in[2] = 0.0f, in[3] = 1.0f;
    // Pretransformed positions keep all four components, the fourth being 1/w. Others are
    // transformed with w = 1, whatever fourth component was read.
    if (m_bPretransformed) {
        std::memcpy(v.p, in, sizeof(in));
    } else {
        const Vec4 c = Transform(Vec4(in[0], in[1], in[2], 1.0f), m_Wvp);
        v.p[0] = c.x, v.p[1] = c.y, v.p[2] = c.z, v.p[3] = c.w;
    }
    v.c[0] = v.c[1] = v.c[2] = v.c[3] = 1.0f;
    // The white default stays when the colour element is absent or lies outside the stream, so
    // modulating by it leaves the texture unchanged.
    if (m_pColor && (p = Element(*m_pColor, nVertex, nInstance)))
        ReadElement(m_pColor->m_nType, p, v.c);
    v.t[0] = v.t[1] = 0.0f;
    if (m_pTex && (p = Element(*m_pTex, nVertex, nInstance))) {
        ReadElement(m_pTex->m_nType, p, in);
        v.t[0] = in[0];
        v.t[1] = in[1];
    }
    return v;
}

void Raster::ToScreen(Vtx& v) const
{
    const Viewport& vp = m_St.m_Viewport;
    if (m_bPretransformed) {
        // Triangle divides by a weighted sum of these values, so one that is zero or negative is
        // replaced by 1.
        const float rhw = v.p[3] > 0.0f ? v.p[3] : 1.0f;
        v.p[2] = vp.m_fMinZ + v.p[2] * (vp.m_fMaxZ - vp.m_fMinZ);
        v.p[3] = rhw;
        return;
    }
    // Clipping leaves w at zero or above, and this floor keeps the division finite when it is
    // zero.
    const float w = std::max(v.p[3], 1e-20f);
    const float x = v.p[0] / w, y = v.p[1] / w, z = v.p[2] / w;
    // Clip x from -1 to 1 spans the viewport: at m_nX = 0 and width 640, x = 0 lands on 320. Y is
    // flipped because screen rows run downwards, so y = 1 is the top edge.
    v.p[0] = float(vp.m_nX) + (x + 1.0f) * float(vp.m_nWidth) * 0.5f;
    v.p[1] = float(vp.m_nY) + (1.0f - y) * float(vp.m_nHeight) * 0.5f;
    v.p[2] = vp.m_fMinZ + z * (vp.m_fMaxZ - vp.m_fMinZ);
    // Kept for the perspective correction in Triangle.
    v.p[3] = 1.0f / w;
}

void Raster::Arg(uint32_t nArg, const float diffuse[4], const float tex[4], float out[4]) const
{
    switch (nArg & 0xF) {
    case kTaTexture: std::memcpy(out, tex, 16); break;
    case kTaTFactor: ColorToFloat(RS_(RS::TextureFactor), out); break;
    default: std::memcpy(out, diffuse, 16); break; // Diffuse, and Current at stage 0
    }
}

void Raster::Combine(const float diffuse[4], const float tex[4], float out[4]) const
{
    const uint32_t* ts = m_St.m_TS[0];
    const uint32_t nColorOp = ts[uint32_t(TS::ColorOp)];
    // Diffuse is the result when the stage is disabled, and its alpha also stays when only the
    // alpha operation is disabled.
    std::memcpy(out, diffuse, 16);
    if (nColorOp == kTopDisable)
        return;
    // Runs one operation over a range of channels, so colour (0 to 2) and alpha (3) can use
    // different operations and arguments. Modulating 0.5 by 0.5 gives 0.25; an operation not
    // listed gives diffuse.
    auto op = [&](uint32_t nOp, uint32_t nArg1, uint32_t nArg2, int nFirst, int nCount) {
        float a[4], b[4];
        Arg(nArg1, diffuse, tex, a);
        Arg(nArg2, diffuse, tex, b);
        for (int i = nFirst; i < nFirst + nCount; ++i) {
            switch (nOp) {
            case kTopSelectArg1: out[i] = a[i]; break;
            case kTopSelectArg2: out[i] = b[i]; break;
            case kTopModulate: out[i] = a[i] * b[i]; break;
            default: out[i] = diffuse[i]; break;
            }
        }
    };
    op(nColorOp, ts[uint32_t(TS::ColorArg1)], ts[uint32_t(TS::ColorArg2)], 0, 3);
    const uint32_t nAlphaOp = ts[uint32_t(TS::AlphaOp)];
    if (nAlphaOp != kTopDisable)
        op(nAlphaOp, ts[uint32_t(TS::AlphaArg1)], ts[uint32_t(TS::AlphaArg2)], 3, 1);
}

void Raster::Sample(const float uv[2], float out[4]) const
{
    // White when no texture is bound, so a modulate stage passes diffuse through.
    out[0] = out[1] = out[2] = out[3] = 1.0f;
    if (!m_pTexture)
        return;
    const DrawTexture& dt = m_Pk.m_Textures[0];
    // These formats are not decoded here and sample as opaque black.
    if (IsBlockFormat(dt.m_Format) || IsDepthFormat(dt.m_Format)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const uint32_t* ss = m_St.m_SS[0];
    const uint32_t w = dt.m_nWidth, h = dt.m_nHeight;
    const uint32_t nBpp = GetFormatInfo(dt.m_Format)->m_nBytes;
    const std::vector<uint8_t>& level = m_pTexture->Level(0, 0);
    bool bBorder = false;
    // Each texel of a bilinear blend is wrapped separately. With the default wrap, u = 0 blends
    // the last and the first texel of the row equally, so a repeating texture has no seam.
    auto texel = [&](int32_t x, int32_t y, float rgba[4]) {
        const uint32_t tx = uint32_t(Wrap(float(x), ss[uint32_t(SS::AddressU)], w, bBorder));
        const uint32_t ty = uint32_t(Wrap(float(y), ss[uint32_t(SS::AddressV)], h, bBorder));
        DecodePixel(dt.m_Format, level.data() + (size_t(ty) * w + tx) * nBpp, rgba);
    };
    // The magnification filter alone decides between nearest and linear, and only level 0 of face
    // 0 is read.
    SampleTexels(uv[0] * float(w), uv[1] * float(h), ss[uint32_t(SS::MagFilter)] >= uint32_t(Filter::Linear), texel,
                 out);
    if (bBorder)
        ColorToFloat(ss[uint32_t(SS::BorderColor)], out);
}

float BlendFactorOf(uint32_t nFactor, const float src[4], const float dst[4], const float constant[4], int i)
{
    switch (nFactor) {
    case kBlendZero: return 0.0f;
    case kBlendOne: return 1.0f;
    case kBlendSrcColor: return src[i];
    case kBlendInvSrcColor: return 1.0f - src[i];
    case kBlendSrcAlpha: return src[3];
    case kBlendInvSrcAlpha: return 1.0f - src[3];
    case kBlendDestAlpha: return dst[3];
    case kBlendInvDestAlpha: return 1.0f - dst[3];
    case kBlendDestColor: return dst[i];
    case kBlendInvDestColor: return 1.0f - dst[i];
    // The colour channels get the smaller of the source alpha and the room left in the destination
    // alpha; alpha itself gets 1.
    case kBlendSrcAlphaSat: return i == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
    case kBlendFactor: return constant[i];
    case kBlendInvFactor: return 1.0f - constant[i];
    default: return 1.0f;
    }
}

float BlendOpOf(uint32_t nOp, float s, float d)
{
    switch (nOp) {
    case kOpSubtract: return s - d;
    case kOpRevSubtract: return d - s;
    case kOpMin: return std::min(s, d);
    case kOpMax: return std::max(s, d);
    default: return s + d;
    }
}

void Raster::Pixel(int32_t x, int32_t y, float z, const float col[4], const float uv[2])
{
    const ImageRef& dt = m_Pk.m_Targets.m_Depth;
    uint8_t* pDepth = nullptr;
    // The clip rectangle is cut to the colour target, not to the depth image, so a smaller depth
    // image needs this check. Outside it pDepth stays null, and the pixel is neither tested
    // against depth nor written to it.
    if (m_pDepthImage && RS_(RS::ZEnable) && uint32_t(x) < dt.m_nWidth && uint32_t(y) < dt.m_nHeight) {
        const uint32_t nBpp = GetFormatInfo(dt.m_Format)->m_nBytes;
        pDepth = m_pDepthImage->Level(dt.m_nLevel, dt.m_nFace).data() + (size_t(y) * dt.m_nWidth + x) * nBpp;
        // Compare at the depth buffer's precision, as hardware does.
        uint8_t quantised[4] = {};
        // Starts from the stored bytes so that whatever shares the pixel with depth is carried
        // along. Encoding and decoding both sides makes close depths equal: in 16 bits, 0.25 and
        // 0.250001 fall on the same step, so kCmpEqual passes.
        std::memcpy(quantised, pDepth, nBpp);
        EncodeDepth(dt.m_Format, std::clamp(z, 0.0f, 1.0f), 0, quantised, true, false);
        if (!Compare(RS_(RS::ZFunc), DecodeDepth(dt.m_Format, quantised), DecodeDepth(dt.m_Format, pDepth)))
            return;
    }
    float tex[4];
    Sample(uv, tex);
    float src[4];
    Combine(col, tex, src);
    for (float& f : src)
        f = std::clamp(f, 0.0f, 1.0f);
    if (RS_(RS::AlphaTestEnable)) {
        // Rounded to the 8-bit scale of the reference, so that equality can hold: 0.5 becomes 128.
        // A pixel that fails returns before colour or depth is written.
        const float a8 = std::floor(src[3] * 255.0f + 0.5f);
        if (!Compare(RS_(RS::AlphaFunc), a8, float(RS_(RS::AlphaRef) & 0xFF)))
            return;
    }
    const ImageRef& ct = m_Pk.m_Targets.m_Color;
    const uint32_t nBpp = GetFormatInfo(ct.m_Format)->m_nBytes;
    uint8_t* pOut = m_pColorImage->Level(ct.m_nLevel, ct.m_nFace).data() + (size_t(y) * ct.m_nWidth + x) * nBpp;
    float dst[4];
    // Read even when blending is off, because channels masked from writing take their values from
    // here.
    DecodePixel(ct.m_Format, pOut, dst);
    float result[4];
    std::memcpy(result, src, sizeof(result));
    if (RS_(RS::AlphaBlendEnable)) {
        float constant[4];
        ColorToFloat(RS_(RS::BlendFactor), constant);
        const bool bSeparate = RS_(RS::SeparateAlphaBlendEnable) != 0;
        for (int i = 0; i < 4; ++i) {
            const bool bAlpha = i == 3 && bSeparate;
            const uint32_t nSrc = bAlpha ? RS_(RS::SrcBlendAlpha) : RS_(RS::SrcBlend);
            const uint32_t nDst = bAlpha ? RS_(RS::DestBlendAlpha) : RS_(RS::DestBlend);
            const uint32_t nOp = bAlpha ? RS_(RS::BlendOpAlpha) : RS_(RS::BlendOp);
            const float s = src[i] * BlendFactorOf(nSrc, src, dst, constant, i);
            const float d = dst[i] * BlendFactorOf(nDst, src, dst, constant, i);
            // Min and max compare the plain colours and ignore the blend factors. For the rest,
            // source 1.0 with alpha 0.25 over 0.5, using source alpha and its inverse, gives 0.25
            // + 0.375 = 0.625.
            result[i] = std::clamp(nOp == kOpMin || nOp == kOpMax ? BlendOpOf(nOp, src[i], dst[i]) : BlendOpOf(nOp, s, d),
                                   0.0f, 1.0f);
        }
    }
    const uint32_t nMask = RS_(RS::ColorWriteEnable);
    // Bits 1, 2, 4, 8 write red, green, blue, alpha.
    for (int i = 0; i < 4; ++i)
        if (!(nMask & (1u << i)))
            result[i] = dst[i];
    if (nMask & 0xF)
        EncodePixel(ct.m_Format, result, pOut);
    // Written last, so only pixels that passed both tests change depth. It does not depend on the
    // colour mask, so a mask of 0 draws depth alone.
    if (pDepth && RS_(RS::ZWriteEnable))
        EncodeDepth(dt.m_Format, std::clamp(z, 0.0f, 1.0f), 0, pDepth, true, false);
}

void Raster::Triangle(Vtx a, Vtx b, Vtx c)
{
    // Twice the signed area. The corners (0,0), (4,0), (0,4) give 16. Zero means no coverage, and
    // a value that is not finite would spoil the divisions below.
    float area = (b.p[0] - a.p[0]) * (c.p[1] - a.p[1]) - (c.p[0] - a.p[0]) * (b.p[1] - a.p[1]);
    if (area == 0.0f || !std::isfinite(area))
        return;
    // Screen y runs down: a positive area is clockwise on screen.
    const bool bClockwise = area > 0.0f;
    const uint32_t nCull = RS_(RS::CullMode);
    if ((nCull == kCullCCW && !bClockwise) || (nCull == kCullCW && bClockwise))
        return;
    // Swapping two corners makes the winding clockwise, so inside is the positive side of all
    // three edges. The cull test has to come first, as it needs the original winding.
    if (!bClockwise) {
        std::swap(b, c);
        area = -area;
    }
    const Vtx* v[3] = {&a, &b, &c};
    float minX = std::min({a.p[0], b.p[0], c.p[0]}), maxX = std::max({a.p[0], b.p[0], c.p[0]});
    float minY = std::min({a.p[1], b.p[1], c.p[1]}), maxY = std::max({a.p[1], b.p[1], c.p[1]});
    // Samples sit on whole coordinates, so the lower bounds round up and the upper ones down: a
    // triangle from 0.2 to 3.7 covers at most samples 1 to 3. Right and bottom of the clip
    // rectangle are excluded, hence the - 1.
    const int32_t x0 = std::max<int32_t>(m_Clip.m_nLeft, int32_t(std::ceil(std::max(minX, -1e6f))));
    const int32_t x1 = std::min<int32_t>(m_Clip.m_nRight - 1, int32_t(std::floor(std::min(maxX, 1e6f))));
    const int32_t y0 = std::max<int32_t>(m_Clip.m_nTop, int32_t(std::ceil(std::max(minY, -1e6f))));
    const int32_t y1 = std::min<int32_t>(m_Clip.m_nBottom - 1, int32_t(std::floor(std::min(maxY, 1e6f))));
    // Edge i runs from vertex i+1 to vertex i+2 (opposite vertex i); on it a
    // sample belongs to the triangle when the edge is a top or a left edge.
    float ex[3], ey[3];
    bool topLeft[3];
    for (int i = 0; i < 3; ++i) {
        const Vtx& p = *v[(i + 1) % 3];
        const Vtx& q = *v[(i + 2) % 3];
        ex[i] = q.p[0] - p.p[0];
        ey[i] = q.p[1] - p.p[1];
        // Going clockwise with y down, a left edge runs upwards and a top edge runs right. A
        // neighbour with the same winding runs the shared edge the other way, so just one of the
        // two owns a sample on it and no pixel is drawn twice or missed.
        topLeft[i] = ey[i] < 0.0f || (ey[i] == 0.0f && ex[i] > 0.0f);
    }
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            float e[3];
            bool bInside = true;
            for (int i = 0; i < 3 && bInside; ++i) {
                const Vtx& p = *v[(i + 1) % 3];
                // Positive on the inner side of the edge. The loop stops at the first edge that
                // fails, so e is complete only for samples inside.
                e[i] = ex[i] * (float(y) - p.p[1]) - ey[i] * (float(x) - p.p[0]);
                bInside = e[i] > 0.0f || (e[i] == 0.0f && topLeft[i]);
            }
            if (!bInside)
                continue;
            float l[3], wsum = 0.0f;
            for (int i = 0; i < 3; ++i) {
                // Weights of the three corners, which add up to 1. In the triangle (0,0), (4,0),
                // (0,4), the sample (1,1) has e = 8, 4, 4 over 16, so 0.5, 0.25, 0.25.
                l[i] = e[i] / area;
                wsum += l[i] * v[i]->p[3];
            }
            float z = 0.0f, col[4] = {}, uv[2] = {};
            for (int i = 0; i < 3; ++i) {
                // Colour and texture coordinates are weighted by 1/w to correct for perspective:
                // halfway on screen between w = 1 and w = 3 the weights are 0.75 and 0.25. Depth
                // was already divided by w and is linear on screen, so it uses the plain weights.
                const float pw = l[i] * v[i]->p[3] / wsum;
                z += l[i] * v[i]->p[2];
                for (int k = 0; k < 4; ++k)
                    col[k] += pw * v[i]->c[k];
                uv[0] += pw * v[i]->t[0];
                uv[1] += pw * v[i]->t[1];
            }
            Pixel(x, y, z, col, uv);
        }
    }
}

// Cuts a polygon in clip space by dot(plane, p) >= 0.
void ClipPolygon(std::vector<Vtx>& poly, const float plane[4])
{
    std::vector<Vtx> out;
    const size_t n = poly.size();
    auto dist = [&](const Vtx& v) {
        return plane[0] * v.p[0] + plane[1] * v.p[1] + plane[2] * v.p[2] + plane[3] * v.p[3];
    };
    // Walks the edges in order, the last one closing the polygon. Corners on the inner side are
    // kept and a new one is added wherever an edge crosses, so the winding survives. A polygon
    // wholly outside comes back empty.
    for (size_t i = 0; i < n; ++i) {
        const Vtx& a = poly[i];
        const Vtx& b = poly[(i + 1) % n];
        const float da = dist(a), db = dist(b);
        if (da >= 0.0f)
            out.push_back(a);
        if ((da >= 0.0f) != (db >= 0.0f)) {
            // The signs differ here, so the divisor is not zero. Distances 1 and -3 give t = 0.25.
            // Plain interpolation of colour and coordinates is right because w has not been
            // divided out yet.
            const float t = da / (da - db);
            Vtx m;
            for (int k = 0; k < 4; ++k) {
                m.p[k] = a.p[k] + (b.p[k] - a.p[k]) * t;
                m.c[k] = a.c[k] + (b.c[k] - a.c[k]) * t;
            }
            for (int k = 0; k < 2; ++k)
                m.t[k] = a.t[k] + (b.t[k] - a.t[k]) * t;
            out.push_back(m);
        }
    }
    poly.swap(out);
}

bool Raster::Run()
{
    // Each false return comes before a pixel is touched, so the caller can tell a draw that is not
    // supported from one that drew nothing.
    const Primitive kind = m_Pk.m_Primitive;
    if (kind != Primitive::TriangleList && kind != Primitive::TriangleStrip && kind != Primitive::TriangleFan)
        return false;
    if (RS_(RS::FillMode) != kFillSolid || RS_(RS::StencilEnable))
        return false;
    const Layout& layout = *m_Pk.m_pLayoutObj;
    // A pretransformed position takes precedence over an ordinary one and turns off both the
    // matrix and clip-space clipping.
    m_pPos = layout.Find(kUsagePositionT, 0);
    m_bPretransformed = m_pPos != nullptr;
    if (!m_pPos)
        m_pPos = layout.Find(kUsagePosition, 0);
    if (!m_pPos)
        return false;
    m_pColor = layout.Find(kUsageColor, 0);
    m_pTex = layout.Find(kUsageTexCoord, uint8_t(m_St.m_TS[0][uint32_t(TS::TexCoordIndex)] & 7));
    m_pColorImage = static_cast<NullImage*>(m_Pk.m_Targets.m_Color.m_pImage);
    m_pDepthImage = static_cast<NullImage*>(m_Pk.m_Targets.m_Depth.m_pImage);
    m_pTexture = static_cast<const NullImage*>(m_Pk.m_Textures[0].m_pImage);
    if (!m_pColorImage)
        return false;
    m_Wvp = Multiply(Multiply(m_St.m_Transforms[0], m_St.m_Transforms[1]), m_St.m_Transforms[2]);
    const Viewport& vp = m_St.m_Viewport;
    m_Clip = Intersect(Rect{int32_t(vp.m_nX), int32_t(vp.m_nY), int32_t(vp.m_nX + vp.m_nWidth),
                            int32_t(vp.m_nY + vp.m_nHeight)},
                       FullRect(m_Pk.m_Targets.m_Color.m_nWidth, m_Pk.m_Targets.m_Color.m_nHeight));
    if (RS_(RS::ScissorTestEnable))
        m_Clip = Intersect(m_Clip, m_St.m_Scissor);
    // Nothing is visible, but the draw itself is supported, so this counts as success.
    if (m_Clip.IsEmpty())
        return true;

    const uint32_t nClipMask = RS_(RS::ClipPlaneEnable);
    // As dot products these keep z >= 0 and w - z >= 0. Together they also leave w >= 0, which
    // ToScreen relies on.
    const float kNear[4] = {0, 0, 1, 0}, kFar[4] = {0, 0, -1, 1};
    std::vector<Vtx> poly;
    // An instance count of 0 is drawn once, like a plain draw.
    for (uint32_t nInstance = 0; nInstance < std::max<uint32_t>(1, m_Pk.m_nInstances); ++nInstance) {
        for (uint32_t t = 0; t < m_Pk.m_nPrimitives; ++t) {
            // Triangle 1 takes vertices 3, 4, 5 in a list, 0, 2, 3 in a fan and 2, 1, 3 in a
            // strip.
            uint32_t k[3];
            if (kind == Primitive::TriangleList)
                k[0] = 3 * t, k[1] = 3 * t + 1, k[2] = 3 * t + 2;
            else if (kind == Primitive::TriangleFan)
                k[0] = 0, k[1] = t + 1, k[2] = t + 2;
            else if (t % 2 == 0)
                k[0] = t, k[1] = t + 1, k[2] = t + 2;
            else // odd strip triangles keep the strip's winding
                k[0] = t + 1, k[1] = t, k[2] = t + 2;
            Vtx v[3] = {Fetch(k[0], nInstance), Fetch(k[1], nInstance), Fetch(k[2], nInstance)};
            // These vertices are already on the screen, so only the clip rectangle in Triangle
            // limits them.
            if (m_bPretransformed) {
                for (Vtx& x : v)
                    ToScreen(x);
                Triangle(v[0], v[1], v[2]);
                continue;
            }
            poly.assign(v, v + 3);
            ClipPolygon(poly, kNear);
            ClipPolygon(poly, kFar);
            // Stops once fewer than three corners are left, as later planes cannot bring any back.
            for (uint32_t i = 0; i < kMaxClipPlanes && poly.size() >= 3; ++i)
                if (nClipMask & (1u << i))
                    ClipPolygon(poly, m_St.m_ClipPlanes[i]);
            if (poly.size() < 3)
                continue;
            for (Vtx& x : poly)
                ToScreen(x);
            // The clipped polygon is convex, so a fan from its first corner covers it: 5 corners
            // give triangles 0-1-2, 0-2-3 and 0-3-4, all with the original winding, so culling
            // treats them alike.
            for (size_t i = 1; i + 1 < poly.size(); ++i)
                Triangle(poly[0], poly[i], poly[i + 1]);
        }
    }
    return true;
}

} // namespace

bool RasterizeFixedFunction(const DrawPacket& packet) { return Raster(packet).Run(); }

} // namespace gfx
