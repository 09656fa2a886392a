/*
 * Draws classes from several directions into one atlas and later tells the classes where their
 * pictures are. A request only sets a flag; GenerateBillboardsIfRequested then runs two generators
 * one after the other, for colours and for normals. A generator's constructor sets up the target
 * and the device state, OnClass draws one class into the next free slot, and the destructor puts
 * the state back and writes the files, so these are complete only once the generator is gone.
 * CIndexIniter reads the index back and hands the listed classes their numbers.
 */
#include "ZAD/frame/reBillboardGen.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "Platform/Gfx/Img/gfxImage.h"
#include "Platform/Gfx/gfxFormat.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reScreenshot.h"
#include "ZAD/frame/reScriptTable.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZUB/fs/fsFileSystem.h"


namespace ZAD {

const char* const kBillboardEffect = "shaders/ZAD/genbb.fx";
const char* const kBillboardWriteFolder = "AppData/textures";
const char* const kBillboardAtlasName = "billboards.tga";
const char* const kBillboardNormalAtlasName = "billboards.norm.tga";
const char* const kBillboardIndexName = "billboards.ini";
const char* const kBillboardIndexSection = "BillboardMap";
const char* const kBillboardDataFolder = "textures";

namespace {

std::atomic<bool> s_bRequested{false};

void LoadGeneratorEffect(ZUB::RCPtr<Shader>& out, const ShaderDefines& record)
{
    // Without a cache a failed compile leaves this null, so callers must cope with having no
    // shader.
    out = nullptr;
    if (IShaderCache* pCache = GetShaderCache()) {
        pCache->GetShader(out, kBillboardEffect, record, true);
        return;
    }
    // Tools and tests without a cache compile it on their own.
    ZUB::RCPtr<Shader> p(new Shader());
    if (p->CompileFromSource(kBillboardEffect, 0x601, record))
        out = p;
}

// The view matrix of one direction: the sphere centre c to the origin,
// turned by a about z and scaled by t (row vectors).
gfx::Mat4 ViewMatrix(float a, float t, const gfx::Vec3& c)
{
    const float ca = std::cos(a), sa = std::sin(a);
    gfx::Mat4 m;
    m.m[0][0] = ca * t, m.m[0][1] = sa * t;
    m.m[1][0] = -sa * t, m.m[1][1] = ca * t;
    m.m[2][2] = t;
    // The last row moves c to the origin after turning and scaling. With a = 0, t = 0.4 and c =
    // (3, 0, 1) it is (-1.2, 0, -0.4): c itself lands on 0, and (5.5, 0, 1), 2.5 away from it,
    // lands on x = 1.
    m.m[3][0] = -t * (ca * c.x - sa * c.y);
    m.m[3][1] = -t * (sa * c.x + ca * c.y);
    m.m[3][2] = -t * c.z;
    m.m[3][3] = 1.0f;
    return m;
}

// An orthographic view along +y with z up, x mirrored, depth 0.5 y + 0.5.
gfx::Mat4 ProjectionMatrix()
{
    gfx::Mat4 m;
    // After ViewMatrix the bounding sphere spans -1 to 1 on each axis, so it just fills the
    // viewport; y = -1 gives depth 0 and y = 1 gives depth 1, which keeps the whole sphere inside
    // the depth range.
    m.m[0][0] = -1.0f;
    m.m[1][2] = 0.5f;
    m.m[2][1] = 1.0f;
    m.m[3][2] = 0.5f;
    m.m[3][3] = 1.0f;
    return m;
}

// The defines of a mesh shader that the generator's effect shares: the
// diffuse texture, the ".gr2" vertex format and the bones per vertex.
constexpr uint32_t kSharedMaterialBits = 0x1u;
// Bits 7 to 11 and 12 to 14, together 0x7F80.
constexpr uint32_t kSharedGeometryBits = 31u << 7 | 0x7000u;

void SetOpShader(IRenderOp* pOp, Shader* pShader)
{
    bool bResolved = false;
    for (const OpShaderParam& param : pOp->m_Params)
        for (ParamHandle h : param.m_hShader)
            bResolved = bResolved || h != 0;
    // Nothing to do only when the shader is in place and no handle has been resolved; otherwise
    // the handles are resolved anew below.
    if (pOp->m_pShaders[0] == pShader && !bResolved)
        return;
    for (int p = 0; p < kRenderPasses; ++p) {
        pOp->m_pShaders[p] = pShader;
        pOp->m_pInstanced[p] = nullptr;
    }
    BumpShaderGeneration();
    // Handles belong to the shader they were looked up in, so those of all passes are dropped with
    // it. Only pass 0 is resolved again, the pass the generator's queue is set to.
    for (OpShaderParam& param : pOp->m_Params)
        for (int p = 0; p < kRenderPasses; ++p)
            param.m_hShader[p] = param.m_hInstanced[p] = 0;
    pOp->ResolvePassParams(0);
}

void SetEffectFloat(Shader* pShader, const char* szName, float f)
{
    if (!pShader || !pShader->GetEffect())
        return;
    // A parameter that the effect does not have is skipped.
    if (ParamHandle h = pShader->GetFloatParam(szName))
        pShader->GetEffect()->SetFloat(h, f);
}

void AppendBytes(void* pContext, void* pData, int nSize)
{
    // The TGA writer delivers a file in several pieces, in order, so each is added at the end.
    auto* pOut = static_cast<std::vector<uint8_t>*>(pContext);
    pOut->insert(pOut->end(), static_cast<uint8_t*>(pData), static_cast<uint8_t*>(pData) + nSize);
}

} // namespace

void GetBillboardCell(int nSlot, int nView, int& nX, int& nY)
{
    // Slots run along a row, each as wide as all its views. Slot kBillboardSlotsPerRow with view 0
    // therefore starts the second row, at x = 0 and y = kBillboardCellSize.
    nX = ((nSlot % kBillboardSlotsPerRow) * kBillboardViews + nView) * kBillboardCellSize;
    nY = (nSlot / kBillboardSlotsPerRow) * kBillboardCellSize;
}

void SetOpsShader(IRenderObj* pObject, Shader* pShader)
{
    if (!pObject)
        return;
    for (uint32_t i = 0, n = pObject->GetRenderOpCount(); i < n; ++i)
        if (IRenderOp* pOp = pObject->GetRenderOp(i))
            SetOpShader(pOp, pShader);
}

Shader* CBillboardGenerator::GetVariant(const Shader* pOwn)
{
    // An operation without a shader of its own has no bits to add and gets the base effect.
    if (!m_pShader || !pOwn)
        return m_pShader.Get();
    ShaderDefines record = m_pShader->GetDefines();
    record.m_nA |= pOwn->GetDefines().m_nA & kSharedMaterialBits;
    record.m_nB |= pOwn->GetDefines().m_nB & kSharedGeometryBits;
    if (record == m_pShader->GetDefines())
        return m_pShader.Get();
    for (const auto& variant : m_Variants)
        if (variant.first == record)
            return variant.second.Get();
    ZUB::RCPtr<Shader> p;
    LoadGeneratorEffect(p, record);
    // A null result is stored as well, so an effect that failed to load is not tried again for
    // each later operation. The list also holds the reference that keeps the returned raw pointer
    // alive.
    m_Variants.emplace_back(record, p);
    return p.Get();
}

CBillboardGenerator::CBillboardGenerator(const char* szTexturePath, const char* szIndexPath, bool bNormalPass)
    : m_bNormalPass(bNormalPass), m_TexturePath(szTexturePath ? szTexturePath : ""),
      m_IndexPath(szIndexPath ? szIndexPath : "")
{
    ShaderDefines record;
    ParseShaderKey(kBillboardEffect, record);
    LoadGeneratorEffect(m_pShader, record);
    // Whole textures, not their streamed low levels; the switch goes back to
    // what it was when the generator ends.
    m_bStreaming = TextureManager::IsStreaming();
    TextureManager::EnableDTM(false);
    RenderDevice::SetAnisotropy(16);
    // With an empty index path m_pIndex stays null and OnClass records nothing; the normal pass
    // runs this way.
    if (!m_IndexPath.empty())
        ZUB::CreateIni(m_pIndex);
    m_pQueue = new RenderQueue(0);
    m_pQueue->SetPassIndex(0);
    RenderTargetDesc desc;
    desc.m_nWidth = desc.m_nHeight = kBillboardAtlasSize;
    desc.m_nColorKind = 0;
    desc.m_nDepthMode = 2;
    desc.m_ColorFormat = gfx::Format::A8R8G8B8;
    desc.m_DepthFormat = gfx::Format::D16;
    desc.m_Name = ZUB::InternedStr("billboards");
    m_nTarget = RenderDevice::CreateRenderTarget(desc);
    // The frame opens before the target is bound: a backend binds its
    // default frame buffer when a frame begins.
    RenderDevice::BeginScene();
    // Remembered for the destructor, which binds this target again.
    m_nPreviousTarget = RenderDevice::GetCurrentRenderTarget();
    if (m_nTarget >= 0 && m_nTarget != m_nPreviousTarget)
        RenderDevice::SetRenderTarget(m_nTarget);
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    if (pDevice) {
        m_SavedViewport = pDevice->GetViewport();
        // Transparent where no object is drawn: the billboards are cut out
        // along the alpha channel.
        pDevice->Clear(gfx::Clear::Target | gfx::Clear::ZBuffer, 0u, 1.0f, 0);
        // Without blending, the colour and alpha that the effect puts out land in the atlas
        // unmixed.
        pDevice->SetState(gfx::RS::AlphaBlendEnable, 0);
    }
    if (RenderState* pState = GetCurrentRenderState()) {
        m_SavedView = pState->GetMatrix(kMatView);
        m_SavedProjection = pState->GetMatrix(kMatProjection);
        // The projection is the same for all pictures and set once; DrawClass sets the view matrix
        // for each one. The light is fixed too, with the sun pointing straight down, so that all
        // classes are pictured alike.
        pState->SetMatrix(kMatProjection, ProjectionMatrix());
        pState->SetColor(kVecSunColor, 0xFFFFFFFFu);
        pState->SetVector(kVecSkyColor, gfx::Vec4{0.5f, 0.5f, 0.5f, 1.0f});
        pState->SetVector(kVecSunDirWorld, gfx::Vec4{0.0f, 0.0f, -1.0f, 1.0f});
    }
}

// A slot is used up only when DrawClass succeeds, so the slots have no gaps. The colour and normal
// passes must meet the same classes in the same order with the same outcome, because only the
// colour pass writes an index and its slots have to fit both atlases.
void CBillboardGenerator::OnClass(const ZUB::InternedStr* pClass)
{
    if (!pClass)
        return;
    const ZOK::ObjectClass* pRecord = ZOK::FindClass(*pClass);
    if (!pRecord || !(pRecord->m_nClassFlags & ZOK::cfHasBillboard))
        return;
    if (m_nNextCell >= kBillboardSlots) {
        ZUB_LOG_INFO(g_dcZAD, "Class %s not billboarded: no more room left in the billboard atlas", pClass->c_str());
        return;
    }
    int nState = -1;
    if (!DrawClass(pClass->c_str(), nState))
        return;
    // The entry packs the pictured state together with the slot, so it must be written before the
    // slot number moves on.
    if (m_pIndex)
        m_pIndex->SetInt(kBillboardIndexSection, pClass->c_str(), MakeBillboardIndex(nState, m_nNextCell));
    ++m_nNextCell;
}

bool CBillboardGenerator::DrawClass(const char* szClass, int& nState)
{
    ZOK::Entity* pEntity = ZOK::GetClassEntity(ZUB::InternedStr(szClass));
    if (!pEntity)
        return false;
    nState = -1;
    // Takes the first state without an animation file. The walk starts at -1 and ends when -1
    // comes back or a state has no record.
    for (int n = pEntity->GetNextState(-1); n != -1; n = pEntity->GetNextState(n)) {
        const ZOK::Entity::State* pRecord = pEntity->GetState(n, false);
        if (!pRecord)
            break;
        if (pRecord->m_AnimFile.empty()) {
            nState = n;
            break;
        }
    }
    if (nState < 0) {
        ZUB_LOG_INFO(g_dcZAD, "Class %s has no static mesh state and can not not have billboard", szClass);
        return false;
    }
    ZUB::Point centre;
    int nRadius = 0;
    pEntity->GetStateBSphere(nState, centre, nRadius);
    StateRenderData* pData = GetStateRenderData(*pEntity, nState, true);
    if (!pData || pData->m_Lods.empty() || !pData->m_Lods[0].m_pMesh) {
        ZUB_LOG_INFO(g_dcZAD, "Class %s is missing render data in it's default state.", szClass);
        return false;
    }
    // A point-sized state still gets a picture (of its unit sphere).
    const float t = 100.0f / float(std::max(nRadius, 1));
    // Centre and radius come in hundredths of mesh units: a centre x of 300 becomes 3.0, and a
    // radius of 250 gives t = 0.4, which scales the 2.5 unit sphere to radius 1. A centre without
    // a height counts as z = 0.
    const gfx::Vec3 c{float(centre.x) * 0.01f, float(centre.y) * 0.01f,
                      float(centre.z == ZUB::kNoZ ? 0 : centre.z) * 0.01f};
    const StateRenderData::LodRow& row = pData->m_Lods[0];
    // Only the first level of detail is pictured. When no render object can be made, the class
    // still takes its slot, and the cells stay transparent.
    IRenderObj* pObject = row.m_pMesh->CreateRenderObj();
    if (!pObject)
        return true;
    pObject->SetMesh(row.m_pMesh);
    // Static, so the address stays valid however long the parameter refers to it.
    static const gfx::Vec4 s_White{1.0f, 1.0f, 1.0f, 1.0f};
    pObject->AddOpsParam("ColorModifier", 1, &s_White);
    Material* pMaterial = row.m_Materials.empty() ? nullptr : row.m_Materials[0].m_pMaterial.Get();
    if (pMaterial)
        pObject->SetMaterial(pMaterial);
    // Each operation gets the generator's effect built for its own vertex
    // format, bones and diffuse texture.
    std::vector<Shader*> used;
    for (uint32_t i = 0, n = pObject->GetRenderOpCount(); i < n; ++i)
        if (IRenderOp* pOp = pObject->GetRenderOp(i)) {
            // The operation's own shader has to be read before SetOpShader replaces it, as it
            // decides the variant.
            Shader* pShader = GetVariant(pOp->m_pShaders[0]);
            SetOpShader(pOp, pShader);
            if (pShader && std::find(used.begin(), used.end(), pShader) == used.end())
                used.push_back(pShader);
        }
    pObject->m_Transform = Frame();
    // The object stays unturned at the origin; centring, turning and scaling are all left to the
    // view matrix.
    pObject->m_Transform.SetPosition(gfx::Vec3{0.0f, 0.0f, 0.0f});
    pObject->m_World = gfx::Mat4::Identity();
    pObject->AddToQueue(m_pQueue);
    // Variants are shared between classes and keep the values of the last one, so these are set
    // anew for each class. TangentSpace is 1 only when the first material has a normal texture.
    for (Shader* pShader : used) {
        SetEffectFloat(pShader, "TangentSpace", pMaterial && pMaterial->GetTexture(kMtNormal) >= 0 ? 1.0f : 0.0f);
        SetEffectFloat(pShader, "Granny", pObject->GetTypeId() == kRoGrannyRenderObj ? 1.0f : 0.0f);
        SetEffectFloat(pShader, "GenerateNMap", m_bNormalPass ? 1.0f : 0.0f);
    }
    m_pQueue->Prepare();
    RenderState* pState = GetCurrentRenderState();
    // The queue is filled and prepared once and drawn once per view. Each view turns by a further
    // 0.7854 radians, or 45 degrees: view 2 uses 1.5708, a quarter turn.
    for (int b = 0; b < kBillboardViews && m_nTarget >= 0; ++b) {
        int nX = 0, nY = 0;
        GetBillboardCell(m_nNextCell, b, nX, nY);
        gfx::Viewport vp;
        vp.m_nX = uint32_t(nX), vp.m_nY = uint32_t(nY);
        vp.m_nWidth = vp.m_nHeight = kBillboardCellSize;
        vp.m_fMinZ = 0.0f, vp.m_fMaxZ = 1.0f;
        // Confines the picture to its own cell, as the projection fills whatever viewport is set.
        RenderDevice::SetViewport(vp);
        if (pState)
            pState->SetMatrix(kMatView, ViewMatrix(float(b) * 0.7854f, t, c));
        m_pQueue->DrawOpaque();
    }
    // Emptied before the object is deleted, so the queue keeps nothing of it for the next class.
    m_pQueue->Clear();
    delete pObject;
    return true;
}

CBillboardGenerator::~CBillboardGenerator()
{
    // The order matters: the scene ends before the target is resolved, and the atlas is read only
    // after that.
    RenderDevice::EndScene();
    if (gfx::Device* pDevice = RenderDevice::GetGfxDevice()) {
        pDevice->SetState(gfx::RS::SeparateAlphaBlendEnable, 0);
        pDevice->SetState(gfx::RS::AlphaBlendEnable, 0);
    }
    if (m_nTarget >= 0)
        RenderDevice::ResolveRenderTarget(m_nTarget);
    // Target 0 is bound when no valid one was bound before.
    RenderDevice::SetRenderTarget(m_nPreviousTarget >= 0 ? m_nPreviousTarget : 0);
    RenderDevice::SetViewport(m_SavedViewport);
    if (RenderState* pState = GetCurrentRenderState()) {
        pState->SetMatrix(kMatView, m_SavedView);
        pState->SetMatrix(kMatProjection, m_SavedProjection);
    }
    if (!ZUB::FS::Exists(kBillboardWriteFolder))
        ZUB::FS::CreateFolder(kBillboardWriteFolder);
    // Reads the target's texture, so it has to come before ReleaseRenderTarget and after the
    // folder exists.
    SaveAtlas();
    if (m_pIndex && !m_IndexPath.empty() && !m_pIndex->SaveFile(m_IndexPath.c_str()))
        ZUB_LOG_ERROR(g_dcZAD, "the billboard index %s could not be written", m_IndexPath.c_str());
    if (m_nTarget >= 0)
        RenderDevice::ReleaseRenderTarget(m_nTarget);
    delete m_pQueue;
    // Back to the game's own setting: turning streaming on for a game that
    // runs without it would leave its textures with neither slots nor
    // fallbacks, shown as the error texture.
    TextureManager::EnableDTM(m_bStreaming);
    m_pIndex = nullptr;
    m_Variants.clear();
    m_pShader = nullptr;
}

// The atlas as a 32-bit TGA (the alpha channel cuts the billboards out).
void CBillboardGenerator::SaveAtlas()
{
    gfx::Texture* pTexture = RenderDevice::GetRenderTargetTexture(m_nTarget);
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    if (!pTexture || !pDevice || m_TexturePath.empty())
        return;
    gfx::SurfaceDesc desc;
    std::vector<uint8_t> bytes;
    gfx::img::Pixels px;
    // Each step needs the one before: the description gives format and size, the read gives the
    // bytes, and the decoder uses both.
    if (gfx::Failed(pTexture->GetLevelDesc(0, desc)) ||
        gfx::Failed(gfx::img::ReadLevelBytes(*pDevice, pTexture, 0, bytes)) ||
        !gfx::img::DecodeLevel(desc.m_Format, bytes.data(), gfx::RowPitch(desc.m_Format, desc.m_nWidth),
                               desc.m_nWidth, desc.m_nHeight, px)) {
        ZUB_LOG_ERROR(g_dcZAD, "the billboard atlas could not be read back");
        return;
    }
    // Decoded pixels are B, G, R, A; the writer takes R, G, B, A.
    std::vector<uint8_t> rgba(px.m_Bytes.size());
    // Swaps the first and third byte of each pixel: 10, 20, 30, 255 becomes 30, 20, 10, 255.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        rgba[i] = px.m_Bytes[i + 2];
        rgba[i + 1] = px.m_Bytes[i + 1];
        rgba[i + 2] = px.m_Bytes[i];
        rgba[i + 3] = px.m_Bytes[i + 3];
    }
    std::vector<uint8_t> file;
    // The file is built in memory first, so a failed encoding writes nothing to disk.
    // WriteEngineFile returns null on success, so a non-null result leads to the log line.
    if (!stbi_write_tga_to_func(AppendBytes, &file, int(px.m_nWidth), int(px.m_nHeight), 4, rgba.data()) ||
        WriteEngineFile(m_TexturePath.c_str(), file.data(), uint32_t(file.size())))
        ZUB_LOG_ERROR(g_dcZAD, "the billboard atlas %s could not be written", m_TexturePath.c_str());
}

CIndexIniter::CIndexIniter()
{
    // A generated index takes precedence over the one in the data folder, which is tried when the
    // first is absent or does not load. m_Folder names the folder the loaded index came from.
    const std::string written = std::string(kBillboardWriteFolder) + "/" + kBillboardIndexName;
    if (ZUB::FS::Exists(written.c_str()))
        ZUB::LoadIni(m_pIndex, written.c_str());
    if (m_pIndex) {
        m_Folder = kBillboardWriteFolder;
        return;
    }
    ZUB::LoadIni(m_pIndex, (std::string(kBillboardDataFolder) + "/" + kBillboardIndexName).c_str());
    if (m_pIndex)
        m_Folder = kBillboardDataFolder;
}

void CIndexIniter::OnClass(const ZUB::InternedStr* pClass)
{
    if (!pClass || !m_pIndex)
        return;
    const ZOK::ObjectClass* pRecord = ZOK::FindClass(*pClass);
    if (!pRecord || !(pRecord->m_nClassFlags & ZOK::cfHasBillboard) || !pRecord->m_pEntity)
        return;
    // A class that the index does not list keeps the billboard index it has.
    if (m_pIndex->HasKey(kBillboardIndexSection, pClass->c_str()))
        pRecord->m_pEntity->SetBillboardIndex(m_pIndex->GetInt(kBillboardIndexSection, pClass->c_str()));
}

void RequestBillboardGeneration() { s_bRequested = true; }

bool IsBillboardGenerationRequested() { return s_bRequested.load(); }

void GenerateBillboardsIfRequested()
{
    // Reads and clears the flag in one step, so a request made while this runs is kept for the
    // next call.
    if (!s_bRequested.exchange(false))
        return;
    // The threshold is held at 0 while both atlases are drawn and put back at the end, with Touch
    // called after each change.
    const float fThreshold = g_SceneThreshold.m_fValue;
    if (fThreshold != 0.0f) {
        g_SceneThreshold.m_fValue = 0.0f;
        g_SceneThreshold.Touch();
    }
    {
        // Held across both passes, so that no other holder of the lock can change the classes
        // between them and shift the slots.
        Platform::CSLock lock(ZOK::g_LuaLock);
        const std::string folder = std::string(kBillboardWriteFolder) + "/";
        {
            // The inner scope ends this generator before the next one starts. Its destructor puts
            // back the target, the matrices and the streaming switch, which the next constructor
            // saves as the state to return to; with both alive, the second would save the first
            // one's settings.
            CBillboardGenerator colour((folder + kBillboardAtlasName).c_str(), (folder + kBillboardIndexName).c_str(),
                                       false);
            ZOK::StaticEnumClasses(&colour);
            // Logged before the destructor runs, so it counts the slots drawn and does not tell
            // whether the files were written.
            ZUB_LOG_INFO(g_dcZAD, "billboards generated: %d classes", colour.GetNextSlot());
        }
        CBillboardGenerator normals((folder + kBillboardNormalAtlasName).c_str(), "", true);
        ZOK::StaticEnumClasses(&normals);
    }
    if (g_SceneThreshold.m_fValue != fThreshold) {
        g_SceneThreshold.m_fValue = fThreshold;
        g_SceneThreshold.Touch();
    }
}

namespace {

int l_GenerateBillboards(lua_State*)
{
    // Only sets the flag: the calling script gets no result and does not wait for the drawing.
    RequestBillboardGeneration();
    return 0;
}

const luaL_Reg s_aBillboardFunctions[] = {
    {"GenerateBillboards", l_GenerateBillboards},
    {nullptr, nullptr},
};

} // namespace

void RegisterBillboardLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, "game", s_aBillboardFunctions); }

} // namespace ZAD
