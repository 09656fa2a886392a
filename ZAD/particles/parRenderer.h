// The particle renderer: it turns the particles of every visible system
// into textured quads and draws them through the render queues.
//
// A ParRenderObj shows one particle-system instance; it has one operation
// per draw group and pass (0 camera-facing billboards, 1 quads oriented by
// the facing behaviours). Views queue the object (AddToQueue records it in
// the renderer's frame list); Prepare then builds every queued object once,
// however many views queued it, and submits it to each of their queues.
//
// Vertices are 16 bytes: positions quantised to 16 bits inside the
// operation's padded box, the colour, byte texture coordinates and, for
// billboards, corner codes and a rotation byte that the effect spreads in
// view space ("shaders/ZAD/ParticleFC.fx"; oriented quads use
// "shaders/ZAD/ParticleFN.fx"). Geometry is rebuilt only when a visible
// system stepped: all ranges go back, the vertex parity flips and every
// visible object is built into the other of two vertex stacks, so the
// queues of the frame still drawing keep valid data. zad.MaxParticles
// (read once) sizes the stacks; 0 switches drawing off. Systems are thinned
// to that budget before building.
//
// A box of zero size (one particle of size 0) would quantise as 0/0; the
// half extents and the largest size have small positive minimums.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ZAD/device/reDynVBStack.h"
#include "ZAD/particles/parRenderObj.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZUB/core/crStats.h"

namespace ZAD {

struct ParVertex {
    int16_t x, y, z, w;
    uint32_t color;
    uint8_t u, v, b, c;
};
static_assert(sizeof(ParVertex) == 16);

class ParRenderObj;

class ParRenderOp final : public IRenderOp {
public:
    // The extent of an operation's particles: positions, largest size, count.
    struct Bounds {
        float lo[3] = {1e30f, 1e30f, 1e30f};
        float hi[3] = {-1e30f, -1e30f, -1e30f};
        float maxSize = 0.0f;
        uint32_t count = 0;
    };

    void Init(ParRenderObj* pOwner, Particles::IRenderObj* pInst, int32_t nGroup, int32_t nPass);
    // Writes the op's vertices for this frame; false when it has none. The
    // bounds, when given, were gathered by the caller for this operation.
    bool Build(Particles::IRenderObj* pInst, const Particles::Mat4& m, const std::vector<int32_t>* pOrder,
               const Bounds* pBounds = nullptr);
    // Sort depth and the next object matrix; the soft variant is chosen
    // again when the scene depth came or went.
    void Update(float fDepth, const Particles::Mat4& m);
    // The soft variant is drawn when the scene depth reaches the particles
    // and zad.SoftParticles, zad.EnablePostprocess and the softness allow.
    bool WantsSoft() const;
    void SelectShader();
    void Commit();
    void ReleaseRange();
    // The draw matrix D: dequantisation, and the object matrix for local
    // particles.
    gfx::Mat4 DrawMatrix() const;

    void BindShaderConstants(Shader* pShader, int nPass) override;
    void GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex, uint32_t& nIndexCount,
                       gfx::Primitive& kind) override;
    void GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame) override;
    gfx::Layout* GetVertexDeclaration(int nPass, int nInstanced) override;
    void GetSortKey(uint64_t& nKey) override { nKey = m_nSortKey; }
    uint32_t GetInstanceCopyCount() override { return 1; }
    void AddQueueRef() override;
    void ReleaseQueueRef() override;
    bool NeedsBlending() override { return true; }

    struct Box {
        float centre[3] = {0, 0, 0};
        float half[3] = {0, 0, 0};
        Particles::Mat4 object;
        float maxSize = 0.0f;
    };

    ParRenderObj* m_pOwner = nullptr;
    // The range the last build wrote, and the committed one the draws use
    // (it holds the buffer, not the room: the stack owns that).
    VertexBuffer m_Range{"ParRenderOp"};
    VertexBuffer m_DrawRange{"ParRenderOp"};
    uint32_t m_nDrawCount = 0;
    int32_t m_nGroup = 0, m_nPass = 0;
    std::vector<int32_t> m_Textures; // per behaviour, -1 outside the group
    int32_t m_nFirstTexture = -1, m_nNormalMap = -1;
    uint32_t m_nSrcBlend = gfx::kBlendSrcAlpha, m_nDestBlend = gfx::kBlendInvSrcAlpha;
    bool m_bFogBlack = false;
    float m_fDepthBias = 0.0f;
    bool m_bSoft = false;
    float m_fSoftness = 0.25f;
    bool m_bWorldSpace = false;
    bool m_bFixedAxis = false;
    Particles::Vec3 m_FixedAxis;
    uint32_t m_nDepthWrite = 0, m_nAlphaRef = 10;
    Particles::EmitterRenderSettings m_Settings;
    int32_t m_nVariant = 0;
    Box m_Next, m_Current;
    float m_BoxMin[3] = {0, 0, 0}, m_BoxMax[3] = {0, 0, 0};
    uint32_t m_nCount = 0;
    float m_fSortDepth[2] = {0, 0};
    // Values bound by name each draw.
    float m_fMaxSize = 1.0f;
    gfx::Vec4 m_DiffuseRemap{0, 0, 1, 1};
    gfx::Vec4 m_NormalRemap{0, 0, 1, 1};
    gfx::Vec4 m_FogColor{0, 0, 0, 0};
    gfx::Vec4 m_FogCoef{0, 0, 0, 0};
    // Soft particles: the projection's depth terms (m22, m32, undoing the
    // scene depth into view distance) and 1 / target size.
    gfx::Vec4 m_SceneDepth{0, 0, 0, 0};
    gfx::Mat4 m_WorldView, m_Projection, m_Wvp;
};

class ParRenderObj final : public IRenderObj {
public:
    // Takes the instance; it is released with the object.
    explicit ParRenderObj(Particles::IRenderObj* pInstance);
    ~ParRenderObj() override;

    Particles::IRenderObj* GetInstance() const { return m_pInstance; }
    void CreateOps();
    void Build();
    void Submit(IRenderQueue* pQueue);
    void ReleaseBuffers();
    // Hands the instance back (to the manager's release list, or deletes
    // it without a manager); the object then shows nothing.
    void DetachInstance();
    bool IsBuilt() const { return m_bBuilt; }
    bool NeedsRebuild() const;
    // The object's frame as a particle matrix.
    Particles::Mat4 ObjectMatrix() const;

    void SetMesh(const ZUB::RCPtr<IMesh>&) override {}
    void SetMaterial(Material*) override {}
    // Records the object in the renderer's frame list; true. False, and
    // nothing recorded, while zad.RenderParticles is 0 or the system is
    // dead (liveness 0).
    bool AddToQueue(IRenderQueue* pQueue) override;
    // The built local box in world units, scaled by
    // zad.ParticleBoundsModifier; true.
    bool GetBoundingBox(ZUB::Point& min, ZUB::Point& max) override;
    bool GetOptionalFlag() override { return true; }
    int HasOptionFlagA() override { return 0; }
    int HasOptionFlagB() override { return 0; }
    const float* GetBoundingSphere() override { return m_Sphere; }
    const float* GetLocalBox() override { return m_Box; }
    uint32_t GetRenderOpCount() override { return static_cast<uint32_t>(m_Ops.size()); }
    IRenderOp* GetRenderOp(uint32_t n) override { return n < m_Ops.size() ? m_Ops[n].get() : nullptr; }
    float GetDrawOpacity() override { return m_fOpacity; }
    bool IsAlphaBlended() override { return true; }
    int32_t GetTypeId() override { return kRoParticles; }

    Particles::IRenderObj* m_pInstance;
    int32_t m_nStamp = 0, m_nPrevStamp = 0;
    float m_Sphere[4] = {0, 0, 0, 0};
    float m_Box[6] = {0, 0, 0, 0, 0, 0};
    std::vector<std::unique_ptr<ParRenderOp>> m_Ops;
    // Operations replaced by a rebuild of the system, and the commit count
    // then.
    std::vector<std::unique_ptr<ParRenderOp>> m_Retired;
    uint32_t m_nRetiredAt = 0;
    bool m_bNeedsSorting = false;
    int32_t m_nListIndex = -1;
    bool m_bBuilt = false;
};

// The particle renderer reports its statistics line in the statistics list
// (order key 900).
class ParRenderer : public ZUB::StatsSender {
public:
    static constexpr int kVariants = 32;
    static constexpr int32_t kStatsOrderKey = 900;

    // Reads zad.MaxParticles, makes the shared buffers and the variants,
    // and installs the draw-group sharing test.
    explicit ParRenderer(gfx::Device* pDevice);
    ~ParRenderer() override;
    static ParRenderer* Get();

    int32_t GetCapacity() const { return m_N; }
    // Advances the particle manager when the particle clock moved.
    void Update(int32_t nNow);
    // The camera systems are sorted, faced and placed in depth by while
    // they are built and submitted (the view being collected); until set,
    // that of the current render state.
    void SetView(const gfx::Mat4& view);
    gfx::Mat4 GetView() const;
    // Builds what needs it and submits every queued object to its queue.
    // The caller holds the particle frame lock.
    void Prepare();
    // Commits the built boxes and empties the frame list.
    void EndFrame();
    // "ParSys( sim: %d, vis: %d )  Particles( sim: %d, vis: %d )\n"; 0
    // with a frame count of 0.
    int GetStats(int nFrames, char* szBuffer, size_t nSize);
    int GetStats(float, void*, int nFrameCount, char* szBuffer, int nBufferSize) override
    {
        return nBufferSize > 0 ? GetStats(nFrameCount, szBuffer, size_t(nBufferSize)) : 0;
    }

    void Queue(ParRenderObj* pObj, IRenderQueue* pQueue);
    void AddObject(ParRenderObj* pObj);
    void RemoveObject(ParRenderObj* pObj);
    Shader* GetVariant(int i) const { return m_Shaders[i].Get(); }
    gfx::Layout* GetLayout() const { return m_pLayout.Get(); }
    IndexBuffer* GetIndices() { return &m_Indices; }
    IDynVbStack* ActiveStack() const { return m_pStacks[m_nParity].get(); }
    ParVertex* ActiveCopy() { return m_Copies[m_nParity].data(); }
    std::vector<std::pair<float, int32_t>>& SortBuffer() { return m_Sort; }
    // Objects built by the last Prepare, and submissions made.
    int GetBuildCount() const { return m_nBuilds; }
    int GetSubmitCount() const { return m_nSubmits; }
    // Vertex uploads made or queued since the renderer was made.
    int GetUploadCount() const { return m_nUploads; }
    // EndFrame calls since the renderer was made.
    uint32_t GetCommitCount() const { return m_nCommits.load(); }
    // Whether the scene's depth reaches the particles in this frame (as the
    // view's depth map; set by the scene pass that provides it).
    void SetSceneDepthAvailable(bool b) { m_bSceneDepth.store(b); }
    bool IsSceneDepthAvailable() const { return m_bSceneDepth.load(); }
    void CountVisible(int32_t nParticles)
    {
        ++m_nVisibleSystems;
        m_nVisibleParticles += nParticles;
    }

    static bool CanShareDraw(Particles::Behavior* a, Particles::Behavior* b);

private:
    void CreateBuffers();
    void CreateShaders();
    void Upload();

    gfx::Device* m_pDevice;
    int32_t m_N = 0;
    gfx::Ref<gfx::Layout> m_pLayout;
    std::unique_ptr<IDynVbStack> m_pStacks[2];
    std::vector<ParVertex> m_Copies[2];
    std::vector<std::pair<float, int32_t>> m_Sort;
    IndexBuffer m_Indices;
    gfx::Ref<gfx::IndexBuf> m_pIndexBuf;
    ZUB::RCPtr<Shader> m_Shaders[kVariants];
    std::vector<std::pair<ParRenderObj*, IRenderQueue*>> m_Frame;
    std::vector<ParRenderObj*> m_Objects;
    int m_nParity = 0;
    int32_t m_nLastClock = -1;
    gfx::Mat4 m_View;
    bool m_bHasView = false;
    int m_nBuilds = 0, m_nSubmits = 0, m_nUploads = 0;
    std::atomic<bool> m_bSceneDepth{false};
    std::atomic<uint32_t> m_nCommits{0};
    // A vertex upload waits in the deferred list (built off the device
    // thread, not yet committed).
    std::atomic<bool> m_bUploadQueued{false};
    int64_t m_nVisibleSystems = 0, m_nVisibleParticles = 0;
};

// Vertex quantisation into 16 bits: (c - centre) x 32767 / half, rounded
// to the nearest integer; half has a small positive minimum.
struct ParticleQuantiser {
    float centre[3];
    float scale[3];
    ParticleQuantiser(const float* pCentre, const float* pHalf);
    int16_t operator()(int axis, float c) const
    {
        float q = (c - centre[axis]) * scale[axis];
        q = q < -32767.0f ? -32767.0f : (q > 32767.0f ? 32767.0f : q);
        return static_cast<int16_t>(q >= 0.0f ? q + 0.5f : q - 0.5f);
    }
};
int16_t QuantiseParticleCoord(float c, float centre, float half);

// The rotation (row-vector form) that turns a view-space direction onto its
// projection on the view's x-y plane, so that billboards of a fixed axis
// stand along it; identity when the direction looks along the view.
gfx::Mat4 FixedAxisRotation(const Particles::Vec3& axisInView);

} // namespace ZAD
