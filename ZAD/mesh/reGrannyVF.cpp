/*
 * Turns float mesh vertices into compact vertices built from 16-bit integers and bytes, and keeps
 * the table of vertex formats both sides agree on. A caller finds the row whose float layout
 * matches a mesh, gets the mesh's bounds, derives a scale and offset from them, and converts the
 * vertices with the row's own packer. Row numbers tie everything together: the same index selects
 * the offsets, the table entry, the packer and the device layout. The device layouts and the
 * compressed-position flags are shared state filled by GrannyVF_Init(), so their getters give null
 * or false before it runs; the other lookups work without it.
 */
#include "ZAD/mesh/reGrannyVF.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/mesh/reMesh.h"

namespace ZAD {

ZUB::DebugCategory g_dcGrVF(5, "GrVF");

namespace {

using MT = GrannyMemberType;

// Where each member sits: byte offsets in the float layout (f*) and in the
// packed vertex (p*), -1 when the row lacks the member.
struct RowShape {
    // In fUV and pUV the first unused slot and those after it hold -1, and the packer tests only
    // fUV. An offset present here needs its packed partner set as well.
    int fNormal, fTangent, fBinormal, fUV[3], fWeights, fIndices;
    int pUV[3], pNoise, pNormal, pTangent, pBinormal, pIndices, pWeights;
    bool bRigid, bNoise, bNarrowFrame; // bNarrowFrame: tangent frame as trunc(v x 110 + 128)
};

constexpr int kNone = -1;

// The order must be that of MakeTable(), because PackVertex<N> reads entry N while the strides
// come from table row N. An offset changed here must also change in that row's member lists and
// vertex elements.
constexpr RowShape kShapes[GrannyVF::kCount] = {
    // NUV
    {12, kNone, kNone, {24, kNone, kNone}, kNone, kNone, {8, kNone, kNone}, kNone, 12, kNone, kNone, kNone, kNone,
     true, false, false},
    // NUVS
    {12, kNone, kNone, {24, kNone, kNone}, kNone, kNone, {8, kNone, kNone}, 12, 16, kNone, kNone, kNone, kNone, true,
     true, false},
    // NUV2S
    {12, kNone, kNone, {24, 32, kNone}, kNone, kNone, {8, 12, kNone}, 16, 20, kNone, kNone, kNone, kNone, true, true,
     false},
    // TSUVS
    {12, 24, 36, {48, kNone, kNone}, kNone, kNone, {8, kNone, kNone}, 12, kNone, 16, 20, kNone, kNone, true, true,
     false},
    // TSUV2
    {12, 24, 36, {48, 56, kNone}, kNone, kNone, {8, 12, kNone}, kNone, kNone, 16, 20, kNone, kNone, true, false, true},
    // TSUV2S
    {12, 24, 36, {48, 56, kNone}, kNone, kNone, {8, 12, kNone}, 16, kNone, 20, 24, kNone, kNone, true, true, false},
    // TSUV3S
    {12, 24, 36, {48, 56, 64}, kNone, kNone, {8, 12, 16}, 20, kNone, 24, 28, kNone, kNone, true, true, false},
    // SKINNUVS
    {20, kNone, kNone, {32, kNone, kNone}, 12, 16, {8, kNone, kNone}, 12, 16, kNone, kNone, 20, 24, false, true,
     false},
    // SKINNUV2
    {20, kNone, kNone, {32, 40, kNone}, 12, 16, {8, 12, kNone}, kNone, 16, kNone, kNone, 20, 24, false, false, false},
    // SKINTSUVS
    {20, 32, 44, {56, kNone, kNone}, 12, 16, {8, kNone, kNone}, 12, kNone, 16, 20, 24, 28, false, true, false},
    // SKINTSUV2
    {20, 32, 44, {56, 64, kNone}, 12, 16, {8, 12, kNone}, kNone, kNone, 16, 20, 24, 28, false, false, false},
};

// Truncation toward zero kept to its low 16 bits; values no 32-bit integer
// holds (and those that are not finite) give 0.
inline int16_t Trunc16(float f)
{
    // Converting a float outside the int32 range is undefined in C++, so the range is tested
    // first. Written as a negated test, it also catches NaN, which fails both comparisons.
    if (!(f > -2147483648.0f && f < 2147483648.0f))
        return 0;
    // Values beyond 16 bits wrap instead of clamping: 40000.0 becomes -25536.
    return int16_t(uint16_t(uint32_t(int32_t(f)) & 0xFFFFu));
}

// trunc(t) as a byte, t clamped to [0, 255] (not finite: 0).
inline uint8_t TruncByte(float t)
{
    // The negated test sends NaN to 0 along with the negatives, before the cast.
    if (!(t > 0.0f))
        return 0;
    return t >= 255.0f ? uint8_t(255) : uint8_t(t);
}

// memcpy reads the float without asking for alignment or breaking the aliasing rules, so a vertex
// may start at any byte.
inline float Load(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

inline void Load3(const uint8_t* p, float v[3])
{
    v[0] = Load(p);
    v[1] = Load(p + 4);
    v[2] = Load(p + 8);
}

inline void Store16(uint8_t* p, int16_t v)
{
    uint8_t* q = p;
    Put16(q, v);
}

// (x, y, z) as the colour bytes z, y, x; the fourth byte is the caller's.
inline void StoreUnit(uint8_t* p, const float v[3], bool bNarrow)
{
    // x lands in byte 2 and z in byte 0. The wide form maps -1, 0, 1 to 0, 127, 254; the narrow
    // form maps them to 18, 128, 238.
    for (int k = 0; k < 3; ++k)
        p[2 - k] = bNarrow ? TruncByte(v[k] * 110.0f + 128.0f) : TruncByte((v[k] + 1.0f) * 127.0f);
}

// Packs one vertex of format Row. The shape is a compile-time constant, so each format gets its
// own function holding just the branches it needs. Bytes that no branch writes, such as the Pad
// member, keep what the destination held.
template <int Row>
void PackVertex(uint8_t* d, const uint8_t* s, const float scale[3], const float offset[3], uint16_t nInstance,
                int32_t nWind)
{
    constexpr RowShape r = kShapes[Row];
    float pos[3];
    Load3(s, pos);
    // With the values from ComputeQuantization() this is scale x (position - centre), which stays
    // within -32767 to 32767 for points inside the measured bounds. Other scales and offsets may
    // wrap in Trunc16().
    for (int k = 0; k < 3; ++k)
        Store16(d + 2 * k, Trunc16(pos[k] * scale[k] + offset[k]));
    // Rigid formats carry the copy's number in the fourth short of the position, at the byte
    // offset GetInstanceIndexOffset() reports.
    if constexpr (r.bRigid)
        Store16(d + 6, int16_t(nInstance));
    for (int k = 0; k < 3; ++k) {
        if (r.fUV[k] != kNone) {
            // A coordinate of 0.5 is stored as 2000 and 1.0 as 4000. Past about 8.19 in either
            // direction the 16-bit value wraps.
            Store16(d + r.pUV[k], Trunc16(Load(s + r.fUV[k]) * 4000.0f));
            Store16(d + r.pUV[k] + 2, Trunc16(Load(s + r.fUV[k] + 4) * 4000.0f));
        }
    }
    // Loaded even for formats that store no normal, since the handedness below is worked out from
    // it.
    float n[3];
    Load3(s + r.fNormal, n);
    if constexpr (r.pNormal != kNone)
        StoreUnit(d + r.pNormal, n, false);
    if constexpr (r.fTangent != kNone) {
        float t[3], b[3];
        Load3(s + r.fTangent, t);
        Load3(s + r.fBinormal, b);
        StoreUnit(d + r.pTangent, t, r.bNarrowFrame);
        StoreUnit(d + r.pBinormal, b, r.bNarrowFrame);
        // The triple product normal . (tangent x binormal) is positive when the three vectors form
        // a right-handed frame and negative when the texture is mirrored.
        const float fHand = n[0] * (t[1] * b[2] - t[2] * b[1]) + n[1] * (t[2] * b[0] - t[0] * b[2]) +
                            n[2] * (t[0] * b[1] - t[1] * b[0]);
        // The small negative threshold makes a frame with a product of 0, such as one with a zero
        // vector, count as right-handed. Formats that store no normal need this byte to tell the
        // two cases apart.
        d[r.pTangent + 3] = fHand > -0.00001f ? (r.bNarrowFrame ? 255 : 254) : 0;
    }
    if constexpr (r.fIndices != kNone) {
        const uint8_t* i = s + r.fIndices;
        const uint8_t* w = s + r.fWeights;
        // Swaps the first and third entries, the same byte order StoreUnit() uses, as these
        // members are declared with the colour type too. Indices and weights must share the order
        // or weights would go to the wrong bones.
        constexpr int kOrder[4] = {2, 1, 0, 3};
        for (int k = 0; k < 4; ++k) {
            // The tripled index must fit a byte: bone 84 gives 252, while bone 86 would wrap to 2.
            d[r.pIndices + k] = uint8_t(i[kOrder[k]] * 3u);
            d[r.pWeights + k] = w[kOrder[k]];
        }
    }
    // The noise comes from the source position, not the packed one, so it depends neither on the
    // scale nor on the copy number. With wind 3 the height is left out: vertices that differ only
    // in z get equal noise.
    if constexpr (r.bNoise) {
        int16_t noise[2];
        if (nWind == 3)
            GrannyVF::ComputeNoise(3.0f * pos[0], 5.0f * pos[1], 20.0f, noise);
        else
            GrannyVF::ComputeNoise(pos[0], pos[1], pos[2], noise);
        Store16(d + r.pNoise, noise[0]);
        Store16(d + r.pNoise + 2, noise[1]);
    }
}

using PackFn = void (*)(uint8_t*, const uint8_t*, const float*, const float*, uint16_t, int32_t);

// One vertex format: how the mesh stores it, how it is packed, and how the device reads the packed
// form.
struct Row {
    const char* m_szName;
    // Bit 1 is set on the formats that hold an instance index and bit 2 on those that hold noise;
    // FindForMesh() filters by these bits.
    uint32_t m_nFlags;
    int32_t m_nSourceStride;
    int32_t m_nPackedStride;
    GrannyVertexType m_Float;
    GrannyVertexType m_Packed;
    std::vector<gfx::VertexElement> m_Elements; // with the end marker
    PackFn m_pfnPack;
    // Byte offset of the instance index in the packed vertex, or -1 for the skinned formats, which
    // have none.
    int32_t m_nInstanceOffset;
};

GrannyMember M(const char* szName, MT type, uint32_t nWidth) { return GrannyMember{szName, type, nWidth}; }

constexpr gfx::VertexElement E(uint16_t nOffset, uint8_t nType, uint8_t nUsage, uint8_t nIndex)
{
    return {0, nOffset, nType, 0, nUsage, nIndex};
}

// Builds the rows in the order of kShapes; the number in PackVertex<N> must equal the row's
// position. The strides are written by hand and must equal the summed sizes of the members, or
// ConvertVertices() steps wrongly.
std::vector<Row> MakeTable()
{
    using namespace gfx;
    const GrannyMember pos = M("Position", MT::Real32, 3), nrm = M("Normal", MT::Real32, 3);
    const GrannyMember tan = M("Tangent", MT::Real32, 3), bin = M("Binormal", MT::Real32, 3);
    const GrannyMember uv0 = M("TextureCoordinates0", MT::Real32, 2), uv1 = M("TextureCoordinates1", MT::Real32, 2);
    const GrannyMember uv2 = M("TextureCoordinates2", MT::Real32, 2);
    const GrannyMember bw = M("BoneWeights", MT::NormalUInt8, 4), bi = M("BoneIndices", MT::UInt8, 4);
    const GrannyMember ppos = M("Position", MT::Int16, 4), puv0 = M("TextureCoordinates0", MT::Int16, 2);
    const GrannyMember puv1 = M("TextureCoordinates1", MT::Int16, 2), puv2 = M("TextureCoordinates2", MT::Int16, 2);
    const GrannyMember pnoise = M("Noise", MT::Int16, 2), pnrm = M("Normal", MT::BinormalInt8, 4);
    const GrannyMember ptan = M("Tangent", MT::BinormalInt8, 4), pbin = M("Binormal", MT::BinormalInt8, 4);
    const GrannyMember ppad = M("Pad", MT::UInt8, 4), pbi = M("BoneIndices", MT::UInt8, 4);
    const GrannyMember pbw = M("BoneWeights", MT::NormalUInt8, 4);
    // The vertex elements may join members that the packed layout lists apart: a kDeclShort4 at
    // offset 8 covers the first texture coordinates in its first two shorts and the noise or
    // second coordinates in the other two.
    const VertexElement p0 = E(0, kDeclShort4, kUsagePosition, 0);
    return {
        {"NUV", 1, 32, 16, {pos, nrm, uv0}, {ppos, puv0, pnrm},
         {p0, E(8, kDeclShort2, kUsageTexCoord, 0), E(12, kDeclColor, kUsageColor, 0), kDeclEnd}, &PackVertex<0>, 6},
        {"NUVS", 3, 32, 24, {pos, nrm, uv0}, {ppos, puv0, pnoise, pnrm, ppad},
         {p0, E(8, kDeclShort4, kUsageTexCoord, 0), E(16, kDeclColor, kUsageColor, 0), kDeclEnd}, &PackVertex<1>, 6},
        {"NUV2S", 3, 40, 24, {pos, nrm, uv0, uv1}, {ppos, puv0, puv1, pnoise, pnrm},
         {p0, E(8, kDeclShort4, kUsageTexCoord, 0), E(16, kDeclShort2, kUsageTexCoord, 1),
          E(20, kDeclColor, kUsageColor, 0), kDeclEnd},
         &PackVertex<2>, 6},
        {"TSUVS", 3, 56, 24, {pos, nrm, tan, bin, uv0}, {ppos, puv0, pnoise, ptan, pbin},
         {p0, E(8, kDeclShort4, kUsageTexCoord, 0), E(16, kDeclColor, kUsageColor, 0),
          E(20, kDeclColor, kUsageColor, 1), kDeclEnd},
         &PackVertex<3>, 6},
        {"TSUV2", 1, 64, 24, {pos, nrm, tan, bin, uv0, uv1}, {ppos, puv0, puv1, ptan, pbin},
         {p0, E(8, kDeclShort4, kUsageTexCoord, 0), E(16, kDeclColor, kUsageColor, 0),
          E(20, kDeclColor, kUsageColor, 1), kDeclEnd},
         &PackVertex<4>, 6},
        {"TSUV2S", 3, 64, 32, {pos, nrm, tan, bin, uv0, uv1}, {ppos, puv0, puv1, pnoise, ptan, pbin, ppad},
         {p0, E(8, kDeclShort4, kUsageTexCoord, 0), E(16, kDeclShort2, kUsageTexCoord, 1),
          E(20, kDeclColor, kUsageColor, 0), E(24, kDeclColor, kUsageColor, 1), kDeclEnd},
         &PackVertex<5>, 6},
        {"TSUV3S", 3, 72, 32, {pos, nrm, tan, bin, uv0, uv1, uv2}, {ppos, puv0, puv1, puv2, pnoise, ptan, pbin},
         {p0, E(8, kDeclShort4, kUsageTexCoord, 0), E(16, kDeclShort4, kUsageTexCoord, 1),
          E(24, kDeclColor, kUsageColor, 0), E(28, kDeclColor, kUsageColor, 1), kDeclEnd},
         &PackVertex<6>, 6},
        {"SKINNUVS", 2, 40, 28, {pos, bw, bi, nrm, uv0}, {ppos, puv0, pnoise, pnrm, pbi, pbw},
         {p0, E(8, kDeclShort4, kUsageTexCoord, 0), E(16, kDeclColor, kUsageColor, 0),
          E(20, kDeclColor, kUsageBlendIndices, 0), E(24, kDeclColor, kUsageBlendWeight, 0), kDeclEnd},
         &PackVertex<7>, -1},
        {"SKINNUV2", 0, 48, 28, {pos, bw, bi, nrm, uv0, uv1}, {ppos, puv0, puv1, pnrm, pbi, pbw},
         {p0, E(8, kDeclShort4, kUsageTexCoord, 0), E(16, kDeclColor, kUsageColor, 0),
          E(20, kDeclColor, kUsageBlendIndices, 0), E(24, kDeclColor, kUsageBlendWeight, 0), kDeclEnd},
         &PackVertex<8>, -1},
        {"SKINTSUVS", 2, 64, 32, {pos, bw, bi, nrm, tan, bin, uv0}, {ppos, puv0, pnoise, ptan, pbin, pbi, pbw},
         {p0, E(8, kDeclShort4, kUsageTexCoord, 0), E(16, kDeclColor, kUsageColor, 0),
          E(20, kDeclColor, kUsageColor, 1), E(24, kDeclColor, kUsageBlendIndices, 0),
          E(28, kDeclColor, kUsageBlendWeight, 0), kDeclEnd},
         &PackVertex<9>, -1},
        {"SKINTSUV2", 0, 72, 32, {pos, bw, bi, nrm, tan, bin, uv0, uv1}, {ppos, puv0, puv1, ptan, pbin, pbi, pbw},
         {p0, E(8, kDeclShort4, kUsageTexCoord, 0), E(16, kDeclColor, kUsageColor, 0),
          E(20, kDeclColor, kUsageColor, 1), E(24, kDeclColor, kUsageBlendIndices, 0),
          E(28, kDeclColor, kUsageBlendWeight, 0), kDeclEnd},
         &PackVertex<10>, -1},
    };
}

// Built on the first call and never changed afterwards, so references into it stay valid while the
// program runs.
const std::vector<Row>& Table()
{
    static const std::vector<Row> s_Table = MakeTable();
    return s_Table;
}

// Per-format results of GrannyVF_Init(), indexed by row. A null layout means none was made or its
// creation failed.
struct VFDeclarations {
    gfx::Ref<gfx::Layout> m_Layouts[GrannyVF::kCount];
    bool m_bCompressed[GrannyVF::kCount] = {};
};

VFDeclarations& Decls()
{
    static VFDeclarations s;
    return s;
}

bool ValidRow(int nRow) { return nRow >= 0 && nRow < GrannyVF::kCount; }

// Member order counts, as do type and width; names are compared without regard to case.
bool SameLayout(const GrannyVertexType& a, const GrannyVertexType& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].m_Type != b[i].m_Type || a[i].m_nWidth != b[i].m_nWidth ||
            strcasecmp(a[i].m_Name.c_str(), b[i].m_Name.c_str()) != 0)
            return false;
    }
    return true;
}

} // namespace

// May be called again: layouts that exist are kept and missing ones are tried anew. A layout made
// under another instancing method is kept too, so GrannyVF::Done() has to run before a new method
// takes effect.
void GrannyVF_Init()
{
    VFDeclarations& d = Decls();
    const std::vector<Row>& table = Table();
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    const int nMethod = g_InstancingMethod.m_nValue;
    for (int i = 0; i < GrannyVF::kCount; ++i) {
        const Row& row = table[size_t(i)];
        const gfx::VertexElement* p0 = nullptr;
        // The end marker is told apart by its stream number 0xFF, so it can't be taken for the
        // position.
        for (const gfx::VertexElement& e : row.m_Elements)
            if (e.m_nUsage == gfx::kUsagePosition && e.m_nStream != 0xFF)
                p0 = &e;
        // Set before the skip below, so the flag is right even with no device or with instancing
        // method 2, which makes no layouts.
        d.m_bCompressed[i] = p0 && p0->m_nType == gfx::kDeclShort4;
        if (nMethod == 2 || !pDevice || d.m_Layouts[i])
            continue;
        std::vector<gfx::VertexElement> elements = row.m_Elements;
        // The extra element reads two shorts from a second stream, and must go in before the end
        // marker because the marker closes the list.
        if (nMethod == 1)
            elements.insert(elements.end() - 1, gfx::VertexElement{1, 0, gfx::kDeclShort2, 0, gfx::kUsageTexCoord, 7});
        // A failure costs just this format: its layout stays null, the error is logged and the
        // loop goes on.
        if (gfx::Failed(pDevice->CreateLayout(elements.data(), d.m_Layouts[i]))) {
            d.m_Layouts[i] = nullptr;
            ZUB_LOG_ERROR(g_dcGrVF,
                          "GrannyVF_Init(): unable to create a vertex declaration for vertex format %d ('%s')!", i,
                          row.m_szName);
        }
    }
}

namespace GrannyVF {

// Every declaration goes, whatever the instancing method is now: one made
// under another method would otherwise outlive the device.
void Done()
{
    // The compressed-position flags are left as they are; a later GrannyVF_Init() can create the
    // layouts again.
    for (gfx::Ref<gfx::Layout>& p : Decls().m_Layouts)
        p = nullptr;
}

int GetCount() { return kCount; }

const char* GetName(int nRow) { return ValidRow(nRow) ? Table()[size_t(nRow)].m_szName : ""; }

uint32_t GetFlags(int nRow) { return ValidRow(nRow) ? Table()[size_t(nRow)].m_nFlags : 0; }

int FindByName(const char* szName)
{
    if (!szName)
        return -1;
    for (int i = 0; i < kCount; ++i)
        if (strcasecmp(Table()[size_t(i)].m_szName, szName) == 0)
            return i;
    return -1;
}

bool MatchesFloatLayout(int nRow, const GrannyVertexType& type)
{
    return ValidRow(nRow) && SameLayout(Table()[size_t(nRow)].m_Float, type);
}

// The first row that fits wins, so table order matters. NUV and NUVS share one float layout: a
// mesh with it gets NUV when nRequired is 1, but NUVS when it is 3. Returns -1 when no row has
// both the layout and all the required bits.
int FindForMesh(const GrannyMesh16& mesh, uint32_t nRequired)
{
    for (int i = 0; i < kCount; ++i) {
        const Row& row = Table()[size_t(i)];
        if ((row.m_nFlags & nRequired) == nRequired && SameLayout(row.m_Float, mesh.m_VertexType))
            return i;
    }
    return -1;
}

// A reference has to point at something, so an invalid row gives the layout of row 0; callers that
// need to detect a bad row must check it themselves.
const GrannyVertexType& GetFloatLayout(int nRow) { return Table()[size_t(ValidRow(nRow) ? nRow : 0)].m_Float; }

const GrannyVertexType& GetPackedLayout(int nRow) { return Table()[size_t(ValidRow(nRow) ? nRow : 0)].m_Packed; }

// Copies the elements without the end marker and without the instancing stream, and returns their
// number. pOut needs room for up to 6 elements, the count of the SKINTSUV formats.
int GetDeclaration(int nRow, gfx::VertexElement* pOut)
{
    if (!ValidRow(nRow))
        return 0;
    const std::vector<gfx::VertexElement>& e = Table()[size_t(nRow)].m_Elements;
    const int n = int(e.size()) - 1;
    std::memcpy(pOut, e.data(), sizeof(gfx::VertexElement) * size_t(n));
    return n;
}

// The pointer is borrowed from the shared state, so a caller must not count on it after Done().
gfx::Layout* GetVertexDeclaration(int nRow) { return ValidRow(nRow) ? Decls().m_Layouts[nRow].Get() : nullptr; }

int32_t GetSourceStride(int nRow) { return ValidRow(nRow) ? Table()[size_t(nRow)].m_nSourceStride : 0; }

int32_t GetPackedStride(int nRow) { return ValidRow(nRow) ? Table()[size_t(nRow)].m_nPackedStride : 0; }

int32_t GetInstanceIndexOffset(int nRow) { return ValidRow(nRow) ? Table()[size_t(nRow)].m_nInstanceOffset : -1; }

bool IsPositionCompressed(int nRow) { return ValidRow(nRow) && Decls().m_bCompressed[nRow]; }

// Relies on the position being the first three floats of the vertex. An empty mesh, a stride too
// short for a position or too little vertex data gives a box of zeros.
void ComputeBounds(const GrannyMesh16& mesh, float min[3], float max[3])
{
    for (int k = 0; k < 3; ++k)
        min[k] = max[k] = 0.0f;
    const size_t nStride = GrannyVertexStride(mesh.m_VertexType);
    if (nStride < 12 || mesh.m_nVertexCount == 0 || mesh.m_Vertices.size() < nStride * mesh.m_nVertexCount)
        return;
    for (uint32_t i = 0; i < mesh.m_nVertexCount; ++i) {
        float p[3];
        Load3(mesh.m_Vertices.data() + nStride * i, p);
        for (int k = 0; k < 3; ++k) {
            // The first vertex seeds both limits, so the zeros set above don't widen a box that
            // lies away from the origin.
            if (i == 0 || p[k] < min[k])
                min[k] = p[k];
            if (i == 0 || p[k] > max[k])
                max[k] = p[k];
        }
    }
}

// Finds one scale for all three axes, taken from the widest one, so that packing keeps
// proportions. For a cube from 0 to 9 the centre is 4.5, the half extent 4.5 rounds out to 5, and
// the scale is 32767 / 5 = 6553.4. A corner at 9 then packs to 29490, and unpacks to about
// 8.99995.
void ComputeQuantization(const float min[3], const float max[3], GrannyQuantization& out)
{
    float c[3], hi = 0.0f, lo = 0.0f;
    for (int k = 0; k < 3; ++k) {
        c[k] = (min[k] + max[k]) * 0.5f;
        const float h = max[k] - c[k], l = min[k] - c[k];
        if (k == 0 || h > hi)
            hi = h;
        if (k == 0 || l < lo)
            lo = l;
    }
    float w = (std::ceil(hi) - std::floor(lo)) * 0.5f;
    // A point (or a box that is not finite) has no scale of its own: a unit
    // cube keeps the arithmetic finite and packs the centre to 0.
    if (!(w > 0.0f) || !std::isfinite(w))
        w = 1.0f;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(c[k]))
            c[k] = 0.0f;
    const float s = 32767.0f / w;
    // The factor is 1 / 32767, so d undoes s.
    const float d = w * 3.0518509e-05f;
    for (int k = 0; k < 3; ++k) {
        out.m_Scale[k] = s;
        out.m_Offset[k] = -s * c[k];
    }
    // Holds d on the diagonal and the centre in the last four floats: position = packed x d +
    // centre. The vector below carries the same centre and scale in four floats.
    const float m[16] = {d, 0, 0, 0, 0, d, 0, 0, 0, 0, d, 0, c[0], c[1], c[2], 1};
    std::memcpy(out.m_Dequant, m, sizeof(m));
    out.m_DequantVector[0] = c[0];
    out.m_DequantVector[1] = c[1];
    out.m_DequantVector[2] = c[2];
    out.m_DequantVector[3] = d;
}

// Writes nCopies runs of the whole mesh one after another, so pDest must hold nCount x nCopies
// packed vertices: 100 NUV vertices in 3 copies take 4800 bytes. An invalid row or a count of 0
// writes nothing.
void ConvertVertices(int nRow, uint8_t* pDest, const uint8_t* pSource, int32_t nCount, const float scale[3],
                     const float offset[3], uint8_t nCopies, int32_t nWind)
{
    if (!ValidRow(nRow) || nCount <= 0)
        return;
    const Row& row = Table()[size_t(nRow)];
    const PackFn pfn = row.m_pfnPack;
    for (uint32_t k = 0; k < nCopies; ++k) {
        // Each copy reads the source from its start again while pDest keeps advancing; in rigid
        // formats the copies differ just in the instance index k.
        const uint8_t* s = pSource;
        for (int32_t i = 0; i < nCount; ++i) {
            pfn(pDest, s, scale, offset, uint16_t(k), nWind);
            pDest += row.m_nPackedStride;
            s += row.m_nSourceStride;
        }
    }
}

void ComputeNoise(float x, float y, float a, int16_t out[2]) { ComputeWindOffset(x, y, a, out); }

// Hands out the shared table itself, not a copy.
const std::array<float, 1024>& GetNoiseTable() { return g_WindTable; }

} // namespace GrannyVF
} // namespace ZAD
