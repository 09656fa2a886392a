// Debug drawing (design notes in uiDebugDraw.h).
#include "ZAD/ui/uiDebugDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/device/crLog.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/shaders/reShaderKey.h"

namespace ZAD {

namespace {

// Batches without option bit 1 draw with variants of this one effect, which differ only in the
// defines made from their flags.
constexpr const char* kEffect = "shaders/ZAD/gr.fx";
constexpr float kDegree = 3.14159265358979f / 180.0f;

// The effect parameters the module sets, looked up when the data is
// attached and after every reload.
class GrShaderData final : public IShaderData {
public:
    // A handle of 0 means the variant lacks that parameter; Draw tests the four integer handles
    // before using them.
    void Apply(Shader& shader) override
    {
        m_hDiffuseMap = shader.GetTextureParam("DiffuseMap");
        m_hZFunc = shader.GetIntParam("ZFunc");
        m_hZWrite = shader.GetIntParam("ZWriteEnable");
        m_hAlphaBlend = shader.GetIntParam("AlphaBlendEnable");
        m_hCullMode = shader.GetIntParam("CullMode");
    }
    // Draw creates the data with new, hands it to the shader and keeps no pointer to it after the
    // batch.
    bool IsOwnedByShader() const override { return true; }

    ParamHandle m_hDiffuseMap = 0;
    ParamHandle m_hZFunc = 0;
    ParamHandle m_hZWrite = 0;
    ParamHandle m_hAlphaBlend = 0;
    ParamHandle m_hCullMode = 0;
};

// The one state behind all DebugDraw functions. Begin resets the vertex attributes and the count;
// world matrix, texture, depth, blend, cull and source settings last from batch to batch until a
// setter or ResetState changes them.
struct State {
    gfx::Device* m_pDevice = nullptr;

    // The vertex buffer in memory, kept and reused between batches; it only grows until Shutdown
    // frees it.
    uint32_t* m_pWords = nullptr;
    int32_t m_nCapacity = 0; // words

    int32_t m_nFormat = 0;
    int32_t m_nKind = 0;
    int32_t m_nOptions = 0;
    int32_t m_nStride = 3; // words
    int32_t m_nCount = 0;
    bool m_bOpen = false;

    // Current attributes, copied into a vertex at the moment it is added; changing them later
    // leaves earlier vertices alone.
    float m_Normal[3] = {1.0f, 0.0f, 0.0f};
    float m_fPointSize = 1.0f;
    uint32_t m_nColor = 0xFFFFFFFFu;
    float m_UV[2] = {0.0f, 0.0f};

    gfx::Mat4 m_World = gfx::Mat4::Identity();
    gfx::Ref<gfx::Texture> m_pTexture;
    bool m_bDepthTest = false;
    bool m_bDepthWrite = false;
    bool m_bAlphaBlend = true;
    int32_t m_nCull = 1;
    int32_t m_nColorSource = 3;
    int32_t m_nAlphaSource = 3;

    gfx::Ref<gfx::StateSnapshot> m_pSaved;
    // One layout per format value, created at its first draw; Begin clamps the format to 0..31 so
    // that it can index this array.
    gfx::Ref<gfx::Layout> m_Layouts[32];
    // Room for the position, the four optional fields and the end mark.
    gfx::VertexElement m_Elements[6] = {};
    // Keyed by the value of ShaderFlags. A null result is kept as well, so a variant that could
    // not be had is not asked for again before Shutdown.
    std::unordered_map<int32_t, ZUB::RCPtr<Shader>> m_Shaders;
    ZUB::RCPtr<Shader> m_pShader;
};

State& S()
{
    static State s;
    return s;
}

// The six defines and the twelve flag bits in bit order.
const char* const kDefines[12] = {"|NORMAL",    "|PSIZE",   "|DIFFUSE",    "|TEX0",     "|CLR_DIFF",    "|CLR_TEX",
                                  "|ALPHA_DIFF", "|ALPHA_TEX", "|PPSPACE", "|CAMERASPACE", "|CLR_OUTLINE", "|CLR_DEPTHTEX"};

// Counts 32-bit words: a normal takes 3, a point size 1, a packed colour 1 and a texture
// coordinate 2, so a vertex has between 3 and 10. Vertex and BuildElements must agree with these
// sizes.
int32_t StrideWords(int32_t nFormat)
{
    int32_t n = (nFormat & kDDNormal) ? 6 : 3;
    if (nFormat & kDDPointSize)
        n += 1;
    if (nFormat & kDDColor)
        n += 1;
    if (nFormat & kDDTex)
        n += 2;
    return n;
}

// The elements must follow the order in which Vertex writes the fields. With colour and texture
// coordinates the colour sits at byte 12 and the coordinates at 16, 24 bytes in all, matching
// StrideWords' 6 words.
void BuildElements(State& s)
{
    uint16_t nOffset = 0;
    int i = 0;
    auto add = [&](uint8_t nType, uint8_t nUsage, uint16_t nBytes) {
        s.m_Elements[i++] = gfx::VertexElement{0, nOffset, nType, 0, nUsage, 0};
        nOffset = uint16_t(nOffset + nBytes);
    };
    add(gfx::kDeclFloat3, gfx::kUsagePosition, 12);
    if (s.m_nFormat & kDDNormal)
        add(gfx::kDeclFloat3, gfx::kUsageNormal, 12);
    if (s.m_nFormat & kDDPointSize)
        add(gfx::kDeclFloat1, gfx::kUsagePSize, 4);
    if (s.m_nFormat & kDDColor)
        add(gfx::kDeclColor, gfx::kUsageColor, 4);
    if (s.m_nFormat & kDDTex)
        add(gfx::kDeclFloat2, gfx::kUsageTexCoord, 8);
    s.m_Elements[i] = gfx::kDeclEnd;
}

void SelectShader(State& s)
{
    // This comes before the option test because Draw needs the elements for its layout even when
    // no effect is used.
    BuildElements(s);
    if (s.m_nOptions & 1)
        return;
    // The sources are read here, during Begin, so SetColorSource and SetAlphaSource must be called
    // before it to affect the batch. Depth, blend and cull are read only when End draws.
    const int32_t nFlags = DebugDraw::ShaderFlags(s.m_nFormat, s.m_nColorSource, s.m_nAlphaSource, s.m_nOptions);
    auto it = s.m_Shaders.find(nFlags);
    if (it != s.m_Shaders.end()) {
        s.m_pShader = it->second;
        return;
    }
    char szDefines[512];
    DebugDraw::BuildDefines(nFlags, szDefines, sizeof(szDefines));
    ShaderDefines defines;
    ParseShaderKey(szDefines, defines);
    ZUB::RCPtr<Shader> pShader;
    if (IShaderCache* pCache = GetShaderCache())
        pCache->GetShader(pShader, kEffect, defines, true);
    s.m_pShader = pShader;
    s.m_Shaders[nFlags] = pShader;
}

// Turns a vertex count into a primitive count, and vertices that complete no primitive are not
// drawn: 7 vertices of kind 3 give 2 triangles. Short strips and fans can give 0 or less, which
// Draw rejects.
bool MapKind(int32_t nKind, int32_t n, gfx::Primitive& prim, int32_t& nPrims)
{
    switch (nKind) {
    case 1: prim = gfx::Primitive::LineList; nPrims = n / 2; return true;
    case 2: prim = gfx::Primitive::LineStrip; nPrims = n - 1; return true;
    case 3: prim = gfx::Primitive::TriangleList; nPrims = n / 3; return true;
    case 4: prim = gfx::Primitive::TriangleStrip; nPrims = n - 2; return true;
    case 5: prim = gfx::Primitive::TriangleFan; nPrims = n - 2; return true;
    case 6: prim = gfx::Primitive::PointList; nPrims = n; return true;
    default: return false;
    }
}

void Draw(State& s)
{
    gfx::Primitive prim;
    int32_t nPrims = 0;
    if (!s.m_pDevice || s.m_nCount <= 0 || !MapKind(s.m_nKind, s.m_nCount, prim, nPrims) || nPrims <= 0)
        return;
    const uint32_t nStrideBytes = uint32_t(StrideWords(s.m_nFormat)) * 4u;
    gfx::Ref<gfx::Layout>& layout = s.m_Layouts[s.m_nFormat];
    // The layout is built from the elements Begin prepared for this same format. If it cannot be
    // made, the batch is not drawn, but End still restores the device state.
    if (!layout && s.m_pDevice->CreateLayout(s.m_Elements, layout) != gfx::Result::Ok) {
        layout = nullptr;
        return;
    }
    s.m_pDevice->SetLayout(layout.Get());
    const bool bShader = !(s.m_nOptions & 1);
    Shader* pShader = bShader ? s.m_pShader.Get() : nullptr;
    GrShaderData* pData = nullptr;
    if (pShader) {
        // The data is attached at the variant's first draw. The cast below relies on shaders from
        // this cache holding no other kind of data.
        if (!pShader->GetShaderData())
            pShader->SetShaderData(new GrShaderData());
        pData = static_cast<GrShaderData*>(pShader->GetShaderData());
        pShader->BeginShader();
        pShader->SetSceneParams();
        pShader->SetObjectParams(s.m_World, nullptr, nullptr, 0, 0, 0);
        pShader->SetTexture(s.m_pTexture.Get(), pData->m_hDiffuseMap);
        if (gfx::fx::Effect* pFX = pShader->GetEffect()) {
            if (pData->m_hZFunc)
                pFX->SetInt(pData->m_hZFunc, s.m_bDepthTest ? 4 : 8);
            if (pData->m_hZWrite)
                pFX->SetInt(pData->m_hZWrite, s.m_bDepthWrite ? 1 : 0);
            if (pData->m_hAlphaBlend)
                pFX->SetInt(pData->m_hAlphaBlend, s.m_bAlphaBlend ? 1 : 0);
            if (pData->m_hCullMode)
                pFX->SetInt(pData->m_hCullMode, s.m_nCull);
        }
        // An effect takes committed changes only inside a pass (outside one
        // the commit is an invalid call, logged every batch): the pass
        // begins first and uploads the values set above; the commit then
        // confirms them. Without a pass there is nothing to commit into.
        if (pShader->GetPassCount() >= 1) {
            pShader->BeginPass(0);
            pShader->CommitChanges();
        }
    }
    s.m_pDevice->DrawFromMemory(prim, uint32_t(nPrims), s.m_pWords, nStrideBytes);
    if (pShader) {
        if (pShader->GetPassCount() >= 1)
            pShader->EndPass();
        pShader->EndShader();
        // Clears the texture parameter so that it does not go on naming this batch's texture.
        pShader->SetTexture(nullptr, pData->m_hDiffuseMap);
    }
}

void Put(float x, float y, float z) { DebugDraw::Vertex(x, y, z); }
void Put(const gfx::Vec3& v) { DebugDraw::Vertex(v.x, v.y, v.z); }

// Adds 24 vertices for a line list. Each edge joins two corners whose numbers differ in one bit:
// the first four edges run along x, the next four along y, the last four along z.
void BoxEdges(const gfx::Vec3 c[8])
{
    // Corners by bits: 1 x max, 2 y max, 4 z max.
    static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                      {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges) {
        Put(c[e[0]]);
        Put(c[e[1]]);
    }
}

} // namespace

namespace DebugDraw {

// Only the device and the world matrix are set; other settings keep the values they had.
void Init(gfx::Device* pDevice)
{
    State& s = S();
    s.m_pDevice = pDevice;
    s.m_World = gfx::Mat4::Identity();
}

void Shutdown()
{
    State& s = S();
    // A batch still open is dropped: it is neither drawn nor is its snapshot applied.
    if (s.m_bOpen) {
        s.m_bOpen = false;
        s.m_pSaved = nullptr;
    }
    std::free(s.m_pWords);
    s.m_pWords = nullptr;
    s.m_nCapacity = 0;
    for (auto& p : s.m_Layouts)
        p = nullptr;
    s.m_Shaders.clear();
    s.m_pShader = nullptr;
    s.m_pTexture = nullptr;
    s.m_pDevice = nullptr;
}

// Opens a batch: attributes go back to their defaults, so colour and texture coordinates must be
// set after this call. Calling it on an open batch discards the vertices gathered so far without
// drawing them.
void Begin(int32_t nFormat, int32_t nOptions, int32_t nKind)
{
    State& s = S();
    s.m_nOptions = nOptions;
    s.m_nKind = nKind;
    s.m_bOpen = true;
    s.m_nFormat = std::clamp(nFormat, 0, 31);
    s.m_Normal[0] = 1.0f;
    s.m_Normal[1] = s.m_Normal[2] = 0.0f;
    s.m_fPointSize = 1.0f;
    s.m_nColor = 0xFFFFFFFFu;
    s.m_UV[0] = s.m_UV[1] = 0.0f;
    // The stride and the shader both depend on the clamped format, and the first allocation
    // depends on the stride.
    s.m_nStride = StrideWords(s.m_nFormat);
    SelectShader(s);
    if (!s.m_pWords) {
        // Room for 32 vertices of the first format used. The capacity is in words, so a later
        // batch with another stride can use the same buffer.
        s.m_nCapacity = 32 * s.m_nStride;
        s.m_pWords = static_cast<uint32_t*>(std::malloc(size_t(s.m_nCapacity) * 4));
        if (!s.m_pWords)
            s.m_nCapacity = 0;
    }
    s.m_nCount = 0;
    s.m_pSaved = nullptr;
    // Taken here and applied in End, so device state changed between the two calls is undone as
    // well. If the capture fails, End restores nothing.
    if (s.m_pDevice && s.m_pDevice->CaptureState(s.m_pSaved) != gfx::Result::Ok)
        s.m_pSaved = nullptr;
}

void Vertex(float x, float y, float z)
{
    State& s = S();
    if (!s.m_pWords)
        return;
    // Position with colour has 4 words, so the first buffer holds 128; vertex 33 needs 132 and the
    // capacity doubles to 256.
    const int64_t nNeed = int64_t(s.m_nCount + 1) * s.m_nStride;
    if (nNeed > s.m_nCapacity) {
        // The lower limit of 1 keeps the doubling from staying at 0 for ever.
        int64_t nNew = std::max<int64_t>(s.m_nCapacity, 1);
        while (nNew < nNeed)
            nNew *= 2;
        auto* p = static_cast<uint32_t*>(std::malloc(size_t(nNew) * 4));
        // Without memory the vertex is left out and the old buffer stays valid; it is freed only
        // after its contents have been copied.
        if (!p)
            return;
        std::memcpy(p, s.m_pWords, size_t(s.m_nCount) * size_t(s.m_nStride) * 4);
        std::free(s.m_pWords);
        s.m_pWords = p;
        s.m_nCapacity = int32_t(nNew);
    }
    uint32_t* w = s.m_pWords + size_t(s.m_nCount) * size_t(s.m_nStride);
    // Copies the float's bits into a word; colours are stored as integers in the same buffer.
    auto putf = [&w](float f) { std::memcpy(w++, &f, 4); };
    putf(x);
    putf(y);
    putf(z);
    if (s.m_nFormat & kDDNormal) {
        putf(s.m_Normal[0]);
        putf(s.m_Normal[1]);
        putf(s.m_Normal[2]);
    }
    if (s.m_nFormat & kDDPointSize)
        putf(s.m_fPointSize);
    if (s.m_nFormat & kDDColor)
        *w++ = s.m_nColor;
    if (s.m_nFormat & kDDTex) {
        putf(s.m_UV[0]);
        putf(s.m_UV[1]);
    }
    ++s.m_nCount;
}

// Without an open batch this does nothing, so a second End is harmless. The vertices and their
// count stay readable through GetVertexWords and GetVertexCount until the next Begin.
void End()
{
    State& s = S();
    if (!s.m_bOpen)
        return;
    s.m_bOpen = false;
    if (!s.m_pWords)
        return;
    Draw(s);
    if (s.m_pSaved) {
        s.m_pSaved->Apply();
        s.m_pSaved = nullptr;
    }
}

int32_t GetVertexCount() { return S().m_nCount; }

// Ignored unless the format of the latest Begin has a colour; it applies to the vertices added
// afterwards.
void SetColor(uint32_t nColor)
{
    State& s = S();
    if (s.m_pWords && (s.m_nFormat & kDDColor))
        s.m_nColor = nColor;
}

// Like SetColor, this needs a format that has the field, here texture coordinates.
void SetUV(float u, float v)
{
    State& s = S();
    if (s.m_pWords && (s.m_nFormat & kDDTex)) {
        s.m_UV[0] = u;
        s.m_UV[1] = v;
    }
}

// Call it before Begin, which picks the shader from the two sources. These are not the start-up
// values: sources start at 3 and blending starts on. The texture is left as it is.
void ResetState()
{
    State& s = S();
    s.m_nColorSource = 2;
    s.m_nAlphaSource = 2;
    s.m_World = gfx::Mat4::Identity();
    s.m_bAlphaBlend = false;
    s.m_bDepthWrite = false;
    s.m_bDepthTest = false;
    s.m_nCull = 1;
}

void SetWorldMatrix(const gfx::Mat4& m) { S().m_World = m; }
void SetTexture(gfx::Texture* pTexture) { S().m_pTexture = pTexture; }
void SetDepthTest(bool bOn) { S().m_bDepthTest = bOn; }
void SetDepthWrite(bool bOn) { S().m_bDepthWrite = bOn; }
void SetAlphaBlend(bool bOn) { S().m_bAlphaBlend = bOn; }
// ResetState brings back the default mode; there is no other setter for it.
void SetCullCCW() { S().m_nCull = 3; }
void SetColorSource(int32_t n) { S().m_nColorSource = n; }
void SetAlphaSource(int32_t n) { S().m_nAlphaSource = n; }
bool GetDepthTest() { return S().m_bDepthTest; }
bool GetDepthWrite() { return S().m_bDepthWrite; }

// Bit n here selects kDefines[n]. A format with only a colour, both sources 2 and no options gives
// 0x4 + 0x10 + 0x40 = 0x54, which becomes "|DIFFUSE|CLR_DIFF|ALPHA_DIFF". A source of 3 sets no
// bit.
int32_t ShaderFlags(int32_t nFormat, int32_t nColorSource, int32_t nAlphaSource, int32_t nOptions)
{
    int32_t n = 0;
    if (nFormat & kDDNormal)
        n |= 0x1;
    if (nFormat & kDDPointSize)
        n |= 0x2;
    if (nFormat & kDDColor)
        n |= 0x4;
    if (nFormat & kDDTex)
        n |= 0x8;
    if (nColorSource == 2)
        n |= 0x10;
    if (nColorSource == 1)
        n |= 0x20;
    if (nAlphaSource == 2)
        n |= 0x40;
    if (nAlphaSource == 1)
        n |= 0x80;
    // Option 4 wins over option 2: options 6 set 0x100 only.
    if (nOptions & 4)
        n |= 0x100;
    else if (nOptions & 2)
        n |= 0x200;
    if (nColorSource == 4)
        n |= 0x400;
    if (nColorSource == 5)
        n |= 0x800;
    return n;
}

// Output is always terminated when nSize is above 0, and a define goes in whole or not at all.
// Flags 0x5 with a size of 10 give "|NORMAL", since 7 + 8 characters no longer fit. All twelve
// together take 109 characters.
void BuildDefines(int32_t nFlags, char* szOut, int nSize)
{
    if (nSize <= 0)
        return;
    int nLength = 0;
    szOut[0] = 0;
    for (int i = 0; i < 12; ++i) {
        if (!(nFlags & (1 << i)))
            continue;
        const int n = int(std::strlen(kDefines[i]));
        if (nLength + n >= nSize)
            break;
        std::memcpy(szOut + nLength, kDefines[i], size_t(n) + 1);
        nLength += n;
    }
}

int32_t GetStrideWords() { return S().m_nStride; }
int32_t GetCapacityWords() { return S().m_nCapacity; }
const uint32_t* GetVertexWords() { return S().m_pWords; }
Shader* GetCurrentShader() { return S().m_pShader.Get(); }
bool IsOpen() { return S().m_bOpen; }
int32_t GetColorSource() { return S().m_nColorSource; }
int32_t GetAlphaSource() { return S().m_nAlphaSource; }
bool GetAlphaBlend() { return S().m_bAlphaBlend; }
int32_t GetCullMode() { return S().m_nCull; }

// Shapes ------------------------------------------------------------------------------

void Sphere(float x, float y, float z, float r, uint32_t nColor, int nFlags)
{
    // This runs even with kShapeInBatch, so it replaces the caller's world matrix and render
    // settings for the whole open batch.
    ResetState();
    SetDepthTest(true);
    SetDepthWrite(true);
    // In a batch the caller must have begun a line list whose format has a colour. With
    // kShapeLeaveOpen the caller must also call End; the two flags together put many shapes into
    // one draw.
    if (!(nFlags & kShapeInBatch))
        Begin(kDDColor, 0, 1);
    SetColor(nColor);
    // Six bands of 15 degrees run from the equator to the pole, each handled for both hemispheres
    // at once by mirroring z.
    for (int i = 0; i < 6; ++i) {
        const float lo = 15.0f * kDegree * float(i);
        const float hi = 15.0f * kDegree * float(i + 1);
        gfx::Vec3 prevHiN, prevHiS;
        // Nine steps of 45 degrees make eight sectors; the last step returns to the first meridian
        // and closes the ring.
        for (int j = 0; j < 9; ++j) {
            const float lon = 45.0f * kDegree * float(j);
            const float c = std::cos(lon), sn = std::sin(lon);
            const gfx::Vec3 hiN(x + r * std::cos(hi) * c, y + r * std::cos(hi) * sn, z + r * std::sin(hi));
            const gfx::Vec3 loN(x + r * std::cos(lo) * c, y + r * std::cos(lo) * sn, z + r * std::sin(lo));
            const gfx::Vec3 hiS(hiN.x, hiN.y, z - r * std::sin(hi));
            const gfx::Vec3 loS(loN.x, loN.y, z - r * std::sin(lo));
            // The first step only provides the starting points. Every later one adds four lines:
            // the upper ring and the meridian, north and south, which makes 6 x 8 x 4 = 192 lines
            // in all.
            if (j >= 1) {
                Put(prevHiN);
                Put(hiN);
                Put(prevHiS);
                Put(hiS);
                Put(hiN);
                Put(loN);
                Put(hiS);
                Put(loS);
            }
            prevHiN = hiN;
            prevHiS = hiS;
        }
    }
    if (!(nFlags & kShapeLeaveOpen))
        End();
}

void Circle(float x, float y, float z, float r, uint32_t nColor)
{
    ResetState();
    SetDepthTest(true);
    SetDepthWrite(true);
    Begin(kDDColor, 0, 2);
    SetColor(nColor);
    Put(x + r, y, z);
    for (int i = 1; i <= 11; ++i) {
        const float a = 30.0f * kDegree * float(i);
        Put(x + r * std::cos(a), y + r * std::sin(a), z);
    }
    // The first point is repeated exactly instead of being computed at 360 degrees, so rounding
    // leaves no gap. The strip has 13 points and 12 segments.
    Put(x + r, y, z);
    End();
}

void Cylinder(float x, float y, float z, float r, float h, uint32_t nColor, const gfx::Mat4* pMatrix)
{
    // Unlike Sphere and Circle, the cylinder leaves depth test and depth write off.
    ResetState();
    Begin(kDDColor, 0, 1);
    SetColor(nColor);
    const gfx::Vec3 c(x, y, z);
    gfx::Vec3 prevP, prevQ;
    for (int i = 0; i <= 10; ++i) {
        const float a = 36.0f * kDegree * float(i);
        gfx::Vec3 p(r * std::cos(a), r * std::sin(a), h);
        gfx::Vec3 q(p.x, p.y, 0.0f);
        // The matrix is applied before the centre is added, so a rotation turns the cylinder about
        // the centre of its base and not about the world origin.
        if (pMatrix) {
            p = gfx::TransformCoord(p, *pMatrix);
            q = gfx::TransformCoord(q, *pMatrix);
        }
        p = p + c;
        q = q + c;
        // Step 10 is at 360 degrees and only closes the two rings; its upright line was already
        // drawn at step 0.
        if (i < 10) {
            Put(p);
            Put(q);
        }
        if (i >= 1) {
            Put(prevP);
            Put(p);
            Put(prevQ);
            Put(q);
        }
        prevP = p;
        prevQ = q;
    }
    End();
}

// Does not call ResetState, so it draws with the caller's world matrix, depth and source settings.
void Box(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t nColor, int nFlags)
{
    if (!(nFlags & kShapeInBatch))
        Begin(kDDColor, 0, 1);
    SetColor(nColor);
    gfx::Vec3 c[8];
    // The bits of i choose the far side on each axis: i = 5 gives (x1, y0, z1).
    for (int i = 0; i < 8; ++i)
        c[i] = gfx::Vec3((i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0);
    BoxEdges(c);
    if (!(nFlags & kShapeLeaveOpen))
        End();
}

// a and b are opposite corners in the space of m; all eight corners are transformed one by one, so
// the box turns with the matrix.
void OrientedBox(const gfx::Mat4& m, const gfx::Vec3& a, const gfx::Vec3& b, uint32_t nColor, int nFlags)
{
    if (!(nFlags & kShapeInBatch))
        Begin(kDDColor, 0, 1);
    SetColor(nColor);
    gfx::Vec3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = gfx::TransformCoord(gfx::Vec3((i & 1) ? b.x : a.x, (i & 2) ? b.y : a.y, (i & 4) ? b.z : a.z), m);
    BoxEdges(c);
    if (!(nFlags & kShapeLeaveOpen))
        End();
}

void Axes(const gfx::Mat4& m, float fLength, int nFlags)
{
    if (!(nFlags & kShapeInBatch))
        Begin(kDDColor, 0, 1);
    // Rows 0 to 2 of the matrix hold the axis directions and row 3 the origin.
    const gfx::Vec3 o(m.m[3][0], m.m[3][1], m.m[3][2]);
    static const uint32_t kColors[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int k = 0; k < 3; ++k) {
        SetColor(kColors[k]);
        Put(o);
        Put(o + gfx::Vec3(m.m[k][0], m.m[k][1], m.m[k][2]) * fLength);
    }
    if (!(nFlags & kShapeLeaveOpen))
        End();
}

// s is half a line's length: 0.5 gives three lines of 1 unit crossing at the point.
void Cross(float x, float y, float z, float s, uint32_t nColor, int nFlags)
{
    if (!(nFlags & kShapeInBatch))
        Begin(kDDColor, 0, 1);
    SetColor(nColor);
    Put(x - s, y, z);
    Put(x + s, y, z);
    Put(x, y - s, z);
    Put(x, y + s, z);
    Put(x, y, z - s);
    Put(x, y, z + s);
    if (!(nFlags & kShapeLeaveOpen))
        End();
}

void PointMarker(const ZUB::Point& p)
{
    // The point is in world units and becomes renderer units: (150, 200, 0) is drawn at (1.5, 2,
    // 0). The radius is already in renderer units and equals 15 world units.
    Sphere(float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f, 0.15f, 0xFFFFFFFFu, 0);
}

} // namespace DebugDraw

// Geometry helpers ------------------------------------------------------------------

int32_t ClipPolygonByPlane(const gfx::Vec3* p, int32_t n, const float plane[4], gfx::Vec3* pOut)
{
    if (n < 2)
        return 0;
    auto dist = [&](const gfx::Vec3& v) { return plane[0] * v.x + plane[1] * v.y + plane[2] * v.z + plane[3]; };
    // Starting with the last point makes the closing edge the first one handled.
    gfx::Vec3 prev = p[n - 1];
    float dPrev = dist(prev);
    bool bPrevFar = std::fabs(dPrev) > 0.01f;
    int32_t nOut = 0;
    for (int32_t i = 0; i < n; ++i) {
        const gfx::Vec3& cur = p[i];
        const float d = dist(cur);
        const bool bFar = std::fabs(d) > 0.01f;
        // A crossing is added only when both ends lie clearly on opposite sides. Points within the
        // tolerance are kept themselves, and a cut beside them would nearly duplicate them. With d
        // = -1 and dPrev = 3 the factor is -1 / -4 = 0.25, a quarter of the way back to prev,
        // where the distance is 0.
        if (bFar && bPrevFar && ((d > 0.0f) != (dPrev > 0.0f)))
            pOut[nOut++] = cur + (prev - cur) * (d / (d - dPrev));
        if (d > -0.01f)
            pOut[nOut++] = cur;
        prev = cur;
        dPrev = d;
        bPrevFar = bFar;
    }
    return nOut;
}

void ConvertMatrix44To34(const gfx::Mat4& m, float out[12])
{
    // Writes the first three columns as rows, which puts the translation in out[3], out[7] and
    // out[11]. The fourth column is dropped, so m should be affine.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i)
            out[k * 4 + i] = m.m[i][k];
}

// Gives m followed by the rotation that makes the transformed direction horizontal, and the
// inverse of that rotation alone. The transformed direction needs a horizontal part, because w is
// its projection on the ground plane.
void LevelDirection(const gfx::Vec3& direction, const gfx::Mat4& m, gfx::Mat4& mr, gfx::Mat4& rinv)
{
    const gfx::Vec3 v = gfx::Normalize(gfx::TransformNormal(direction, m));
    const gfx::Vec3 w = gfx::Normalize(gfx::Vec3(v.x, v.y, 0.0f));
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN,
    // hence the clamp. For v = (0.6, 0, 0.8), w is (1, 0, 0) and the angle is acos(0.6), about 53
    // degrees.
    const float fAngle = std::acos(std::clamp(gfx::Dot(w, v), -1.0f, 1.0f));
    // The order v, w gives the axis about which the positive angle carries v onto w; rinv uses the
    // same axis with the negative angle.
    const gfx::Vec3 axis = gfx::Cross(v, w);
    const gfx::Mat4 r = gfx::RotationAxis(axis, fAngle);
    rinv = gfx::RotationAxis(axis, -fAngle);
    mr = gfx::Multiply(m, r);
}

} // namespace ZAD
