// Fixtures of the render-object and render-queue tests: a render device
// (recording or OpenGL), a quad effect with an instanced twin, shared quad
// geometry, and a mesh-like render object that is its own operation.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace queuetest {

// Plain: offset and colour from named parameters. Instanced (MAX_INST):
// offset and colour from the instance stream (TEXCOORD1, TEXCOORD2).
inline const char* const kQuadEffect =
    "param vec4 Offset = {0, 0, 0, 0};\n"
    "param vec4 Color = {1, 1, 1, 1};\n"
    "#ifdef MAX_INST\n"
    "param int InstancesSupported = 32;\n"
    "glsl vertex VS (in vec4 pos : POSITION0, in vec4 i0 : TEXCOORD1, in vec4 i1 : TEXCOORD2) {\n"
    "  out vec4 vC; void main() { gl_Position = vec4(pos.xy + i0.xy, 0.5, 1.0); vC = i1; } }\n"
    "#else\n"
    "glsl vertex VS (in vec4 pos : POSITION0) {\n"
    "  out vec4 vC; void main() { gl_Position = vec4(pos.xy + Offset.xy, 0.5, 1.0); vC = Color; } }\n"
    "#endif\n"
    "glsl fragment PS (out vec4 c : COLOR0) { in vec4 vC; void main() { c = vC; } }\n"
    "technique T { pass P { VertexProgram = VS; FragmentProgram = PS; ZEnable = false; CullMode = None;\n"
    "  SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }\n";

// One quad (x in [-1, -0.5], y in [0.5, 1]: the top-left 16 x 16 pixels of
// a 64 x 64 target) in buffers of its own, stored four times over.
struct QuadGeometry {
    // The buffers and layouts belong to this struct. Render objects only point to it, so it has to
    // outlive them.
    ZAD::VertexBuffer m_Vertices{"quad"};
    ZAD::IndexBuffer m_Indices;
    gfx::Ref<gfx::Layout> m_pLayout;
    gfx::Ref<gfx::Layout> m_pInstancedLayout;
    gfx::Ref<gfx::Layout> m_pIndexLayout; // instancing method 1: a 4-byte instance number

    // Fills the buffers and makes the three layouts. It returns false at the first thing the
    // device refuses, and what was made before that stays held by the members.
    bool Create(gfx::Device& d)
    {
        // Four copies of the quad, as a mesh made for instancing method 0
        // holds them; a single draw uses the first.
        float v[16][3];
        // Six indices for each of the four copies.
        uint16_t idx[24];
        const float quad[4][3] = {{-1.0f, 1.0f, 0.0f}, {-0.5f, 1.0f, 0.0f}, {-1.0f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}};
        // Two triangles that share the edge between corners 1 and 2.
        const uint16_t tri[6] = {0, 1, 2, 2, 1, 3};
        // Each copy has its own four vertices, so its indices move up by 4 a copy: copy 2 gets 8,
        // 9, 10, 10, 9, 11.
        for (int c = 0; c < 4; ++c) {
            std::memcpy(v[4 * c], quad, sizeof(quad));
            for (int i = 0; i < 6; ++i)
                idx[6 * c + i] = uint16_t(tri[i] + 4 * c);
        }
        gfx::Ref<gfx::VertexBuf> vb;
        gfx::Ref<gfx::IndexBuf> ib;
        // The device takes sizes in bytes: 16 x 12 = 192 for the vertices and 24 x 2 = 48 for the
        // indices.
        if (d.CreateVertexBuf(sizeof(v), gfx::Usage::WriteOnly, 0, gfx::Pool::Managed, vb) != gfx::Result::Ok ||
            d.CreateIndexBuf(sizeof(idx), gfx::Usage::WriteOnly, gfx::Pool::Managed, ib) != gfx::Result::Ok)
            return false;
        // The wrappers count in elements instead: 16 vertices with a stride of 12 bytes, and 24
        // indices.
        m_Vertices.Init(vb.Get(), 0, 16, 12);
        m_Indices.Init(ib.Get(), 0, 24);
        // The arrays are tightly packed in the same layout as the buffers, so one copy fills each
        // locked range.
        std::memcpy(m_Vertices.Lock(0, 16, 0), v, sizeof(v));
        m_Vertices.Unlock();
        std::memcpy(m_Indices.Lock(0, 24, 0), idx, sizeof(idx));
        m_Indices.Unlock();
        const gfx::VertexElement plain[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kUsagePosition, 0}, gfx::kDeclEnd};
        // Stream 1 carries two vectors of 16 bytes, at offsets 0 and 16. They have to agree with
        // i0 and i1 in the effect and with the order in which WriteInstanceData stores them.
        const gfx::VertexElement inst[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kUsagePosition, 0},
                                           {1, 0, gfx::kDeclFloat4, 0, gfx::kUsageTexCoord, 1},
                                           {1, 16, gfx::kDeclFloat4, 0, gfx::kUsageTexCoord, 2},
                                           gfx::kDeclEnd};
        // Here stream 1 holds only four bytes for each entry, read as TEXCOORD1.
        const gfx::VertexElement index[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kUsagePosition, 0},
                                            {1, 0, gfx::kDeclUByte4, 0, gfx::kUsageTexCoord, 1},
                                            gfx::kDeclEnd};
        return d.CreateLayout(plain, m_pLayout) == gfx::Result::Ok &&
               d.CreateLayout(inst, m_pInstancedLayout) == gfx::Result::Ok &&
               d.CreateLayout(index, m_pIndexLayout) == gfx::Result::Ok;
    }
};

// A mesh-like render object: the object is its own single operation.
class QuadObj : public ZAD::IRenderObj, public ZAD::IRenderOp {
public:
    // Gives every pass the same pair of shaders; pInstanced may be null for an object that has no
    // instanced twin. The geometry is borrowed and has to live as long as the object.
    QuadObj(QuadGeometry* pGeometry, ZAD::Shader* pShader, ZAD::Shader* pInstanced, bool bBlend = false)
        : m_pGeometry(pGeometry), m_bBlend(bBlend)
    {
        for (int p = 0; p < ZAD::kRenderPasses; ++p) {
            m_pShaders[p] = pShader;
            m_pInstanced[p] = pInstanced;
        }
        // The parameters keep the addresses of these members, so a copied object would go on
        // reading the colours of the one it was copied from.
        AddParam("Offset", 1, &m_Offset);
        AddParam("Color", 1, &m_Color);
        // Resolving matches parameters against shaders, so both must be in place by now.
        for (int p = 0; p < ZAD::kRenderPasses; ++p)
            ResolvePassParams(p);
        ComputeSortKey(&pGeometry->m_Vertices, &pGeometry->m_Indices, 0, 0);
        // The square of the radius 1 held in m_Local; the two have to change together.
        m_fSquaredRadius = 1.0f;
    }
    ~QuadObj() override
    {
        // The counter is optional: only tests that watch for destruction set it.
        if (m_pDestroyed)
            ++*m_pDestroyed;
    }

    // IRenderObj
    void SetMesh(const ZUB::RCPtr<ZAD::IMesh>&) override {}
    // This override hides the operation's version with three arguments, so that one has to be
    // named in full. The object passes itself as the owner of the operation.
    void SetMaterial(ZAD::Material* pMaterial) override { IRenderOp::SetMaterial(pMaterial, this, pMaterial); }
    // Files the object in the queue without testing visibility, so a test decides by its own calls
    // what is drawn.
    bool AddToQueue(ZAD::IRenderQueue* pQueue) override
    {
        pQueue->Add(this, false);
        return true;
    }
    bool GetOptionalFlag() override { return false; }
    int HasOptionFlagA() override { return 1; }
    int HasOptionFlagB() override { return 1; }
    const float* GetBoundingSphere() override { return m_Local; }
    const float* GetLocalBox() override { return m_Box; }
    uint32_t GetRenderOpCount() override { return 1; }
    // The index is ignored, as the object is the only operation it has.
    ZAD::IRenderOp* GetRenderOp(uint32_t) override { return this; }
    float GetDrawOpacity() override { return m_fOpacity; }
    bool IsAlphaBlended() override { return m_bBlend; }
    int32_t GetTypeId() override { return ZAD::kRoStaticMesh; }

    // IRenderOp
    void BindShaderConstants(ZAD::Shader* pShader, int nPass) override { BindObjectParams(pShader, nPass, m_World); }
    // Collects the current parameter values in a local array and hands them to the shader together
    // with the world matrix, as one more instance. The array has room for kMaxOpParams entries,
    // and n says how many are filled.
    void BindInstanceParams(ZAD::Shader* pShader, int nPass) override
    {
        ZAD::NamedShaderParam params[ZAD::kMaxOpParams];
        const int n = GetNamedParams(params, true);
        pShader->AddInstance(m_World, params, n, nPass);
    }
    // Writes the offset as vector 0 and the colour as vector 1. The whole range is cleared first,
    // so with four vectors the last two are zero and not left over from an earlier instance. There
    // must be room for at least one vector, since the offset is written in any case.
    void WriteInstanceData(float* pDestination, int nVectors) override
    {
        std::memset(pDestination, 0, size_t(nVectors) * 16);
        std::memcpy(pDestination, &m_Offset, 16);
        if (nVectors > 1)
            std::memcpy(pDestination + 4, &m_Color, 16);
    }
    // Describes one quad: the first 4 vertices and 6 indices, though the buffers hold four copies.
    void GetDrawParams(uint32_t& nVertices, ZAD::IndexBuffer*& pIndices, uint32_t& nStart, uint32_t& nCount,
                       gfx::Primitive& kind) override
    {
        nVertices = 4;
        pIndices = &m_pGeometry->m_Indices;
        nStart = 0;
        nCount = 6;
        kind = gfx::Primitive::TriangleList;
    }
    void GetBuffers(ZAD::VertexBuffer*& pVertices, uint32_t& nFrame) override
    {
        pVertices = &m_pGeometry->m_Vertices;
        nFrame = 0;
    }
    // Picks the layout by how the instance data arrives. A plain draw and method 0, which repeats
    // the geometry itself, need only the position; method 1 adds the instance number and the
    // remaining case the two instance vectors.
    gfx::Layout* GetVertexDeclaration(int, int nInstanced) override
    {
        if (!nInstanced || m_nMethod == 0)
            return m_pGeometry->m_pLayout.Get();
        return m_nMethod == 1 ? m_pGeometry->m_pIndexLayout.Get() : m_pGeometry->m_pInstancedLayout.Get();
    }
    void GetSortKey(uint64_t& nKey) override { nKey = m_nSortKey; }
    uint32_t GetInstanceCopyCount() override { return m_nCopies; }
    // The count does not own the object: reaching zero deletes nothing. While it is above zero, a
    // world matrix update off the device thread waits for the drain.
    void AddQueueRef() override { ++m_nQueued; }
    void ReleaseQueueRef() override { --m_nQueued; }
    bool NeedsBlending() override { return m_bBlend; }

    QuadGeometry* m_pGeometry;
    bool m_bBlend;
    gfx::Vec4 m_Offset{0.0f, 0.0f, 0.0f, 0.0f};
    gfx::Vec4 m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    // Centre and radius in the object's own space.
    float m_Local[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The smallest corner first, then the largest.
    float m_Box[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    // Must outlive the object, whose destructor writes through it.
    int* m_pDestroyed = nullptr;
    // QuadGeometry stores four copies, so 4 is the most it can serve.
    uint32_t m_nCopies = 1; // geometry copies (instancing method 0)
    int m_nMethod = 2;      // the instancing method its instanced layout is made for
};

// Options back at their defaults.
inline void ResetQueueOptions()
{
    zadtest::ResetOptions();
    ZAD::g_MinRopsToInstance.m_nValue = 3;
    ZAD::g_MaxRopVertsToInstance.m_nValue = 1024;
    ZAD::g_ZPassRenderOps.m_nValue = 0;
    ZAD::g_ZPassThreshold.m_fValue = 0.5f;
    ZAD::g_SceneThreshold.m_fValue = 0.0f;
    ZAD::g_ReflectionThreshold.m_fValue = 0.0f;
    // Writing the field does not run the option's change handler, so it is called by hand once the
    // value is set.
    ZAD::OnMaxInstanceCapChanged(&ZAD::g_MaxInstanceCap);
}

// Sets the cap the way a change of the option would, handler included.
inline void SetInstanceCap(int n)
{
    ZAD::g_MaxInstanceCap.m_nValue = n;
    ZAD::OnMaxInstanceCapChanged(&ZAD::g_MaxInstanceCap);
}

// A render device of the kind given, the quad effect compiled twice (plain
// and instanced) and the quad geometry.
class QueueFixture : public testing::Test {
protected:
    // Returns false if there is no device of that kind or the geometry can't be made. The order
    // matters: the effect file has to be in the mounted folder, and the shader module has to know
    // the device, before anything is compiled.
    bool Start(gfx::BackendKind kind, int w = 64, int h = 64)
    {
        ResetQueueOptions();
        m_pDevice = zadtest::MakeDevice(kind, w, h);
        if (!m_pDevice)
            return false;
        zadtest::MountRoot(m_Tmp.Path() + "/");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the compiler opens it.
        std::ofstream(m_Tmp.Path() + "/quad.fx") << kQuadEffect;
        ZAD::Shader::InitModule(&Gfx());
        m_pShader = new ZAD::Shader();
        m_pInstanced = new ZAD::Shader();
        ZAD::ShaderDefines inst;
        inst.m_nB = 0x1F000000u; // MAX_INST 32: four instance vectors
        // The source is compiled twice: without defines the #else branch supplies the vertex
        // program, with MAX_INST the one that reads the instance stream.
        EXPECT_TRUE(m_pShader->CompileFromSource("quad.fx", 0, ZAD::ShaderDefines()));
        EXPECT_TRUE(m_pInstanced->CompileFromSource("quad.fx", 1, inst));
        // WriteInstanceData is therefore asked for four vectors, of which it fills two.
        EXPECT_EQ(m_pInstanced->GetInstanceVectorCount(), 4);
        return m_Geometry.Create(Gfx());
    }
    // Takes things down in the reverse order of their use: objects before the shaders and geometry
    // they point to, and everything made by the device before the device itself.
    void TearDown() override
    {
        m_Objects.clear();
        m_pShader = nullptr;
        m_pInstanced = nullptr;
        ZAD::Shader::InitModule(nullptr);
        ZUB::FS::Shutdown();
        // The geometry is a member, so it would normally outlive the device. It is destroyed here
        // by hand to release its buffers in time, and built again empty so that the fixture's own
        // destructor finds a valid object.
        m_Geometry.~QuadGeometry();
        new (&m_Geometry) QuadGeometry();
        m_pDevice.reset();
        ResetQueueOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    // Dereferences the current device, so it may be called only after Start has made one.
    static gfx::Device& Gfx() { return *ZAD::RenderDevice::GetGfxDevice(); }

    // The fixture owns the object and the pointer is good until TearDown. The vector holds
    // pointers, so adding more objects does not move the earlier ones.
    QuadObj* Make(bool bInstanced, bool bBlend = false)
    {
        m_Objects.push_back(std::make_unique<QuadObj>(&m_Geometry, m_pShader.Get(),
                                                      bInstanced ? m_pInstanced.Get() : nullptr, bBlend));
        return m_Objects.back().get();
    }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    ZUB::RCPtr<ZAD::Shader> m_pShader;
    ZUB::RCPtr<ZAD::Shader> m_pInstanced;
    QuadGeometry m_Geometry;
    std::vector<std::unique_ptr<QuadObj>> m_Objects;
};

// Draws the render object g once through a queue of the scene pass onto the
// cleared black back buffer, every pass of op (an operation of inner, the
// object g wraps or g itself) taking pShader, and reads the picture back;
// the operation's shaders are cleared again afterwards.
inline std::vector<uint32_t> DrawOnce(ZAD::IRenderObj& g, ZAD::IRenderObj& inner, ZAD::IRenderOp& op,
                                      ZAD::Shader* pShader)
{
    for (int p = 0; p < ZAD::kRenderPasses; ++p)
        op.m_pShaders[p] = pShader;
    // The shaders have just changed, so the parameters are matched to them again before drawing.
    inner.ResolveAllPassParams();
    g.UpdateBounds();
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    // The object has to be in the queue before Prepare, which comes ahead of the draw.
    EXPECT_TRUE(g.AddToQueue(&q));
    ZAD::RenderDevice::SetClearColor(0xFF000000u);
    ZAD::RenderDevice::BeginScene();
    ZAD::RenderDevice::SetRenderTarget(0);
    ZAD::RenderDevice::Clear(1);
    q.Prepare();
    q.DrawOpaque();
    ZAD::RenderDevice::EndScene();
    // Emptied while the operation is still complete; the queue must not keep it once its shaders
    // are gone or the caller destroys it.
    q.Clear();
    for (int p = 0; p < ZAD::kRenderPasses; ++p)
        op.m_pShaders[p] = nullptr;
    // Read after the scene has ended, when the queued draws have been submitted.
    return gfxtest::ReadPixels(*ZAD::RenderDevice::GetGfxDevice());
}

} // namespace queuetest
