// Code renderables (design notes in uiCodeRenderables.h).
#include "ZAD/ui/uiCodeRenderables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/ui/uiDebugDraw.h"
#include "ZAD/ui/uiDelayedRenderer.h"
#include "ZAD/ui/uiFontFace.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"

namespace ZAD {

namespace {

constexpr const char* kQuadEffect = "shaders/ZAD/billboard.fx";
// MemberRadius compares against this value and turns it into a radius of 0 instead of scaling it
// to a huge negative number.
constexpr int32_t kNotANumber = int32_t(0x80000001u);

// A function-local static is built on first use, so a renderable constructed during static
// initialisation can already register itself. The list holds plain pointers and does not own the
// objects.
std::vector<ICodeRenderable*>& List()
{
    static std::vector<ICodeRenderable*> s_List;
    return s_List;
}

// The quad effect and its constants.
class CRShaderData final : public IShaderData {
public:
    // Looks the constants up by name and keeps their handles. Until this has run the handles are
    // 0, and DrawQuad skips the position and color constants whose handle is 0.
    void Apply(Shader& shader) override
    {
        m_hImage = shader.GetTextureParam("image");
        m_hPosition = shader.GetVectorParam("position");
        m_hColor = shader.GetVectorParam("color");
    }
    bool IsOwnedByShader() const override { return true; }
    ParamHandle m_hImage = 0;
    ParamHandle m_hPosition = 0;
    ParamHandle m_hColor = 0;
};

// Loaded by InitModule and released by ShutdownModule. While it is null, BeginQuads fails, so
// texts and progress bars draw nothing, while the kinds that use DebugDraw directly are
// unaffected.
ZUB::RCPtr<Shader> s_pQuadShader;
// Borrowed from the caller of RenderAll and set only while that call runs. When it is null,
// Projection and CameraPosition fall back to the current render state.
RenderView* s_pView = nullptr;

// Unpacks a colour with alpha in the top byte, then red, green and blue, into 0..1 floats. For
// example 0x80FF0000 becomes (1, 0, 0, 0.502). fAlphaScale multiplies the alpha alone, which is
// how progress bars fade without changing hue.
gfx::Vec4 ColorVector(uint32_t c, float fAlphaScale = 1.0f)
{
    return gfx::Vec4(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                     float(c >> 24) / 255.0f * fAlphaScale);
}

int32_t MemberInt(ZOK::GameObject* p, const char* szName) { return p->GetLuaMemberInt(szName); }
uint32_t MemberColor(ZOK::GameObject* p, const char* szName) { return uint32_t(p->GetLuaMemberInt(szName)); }
// Radii are stored in hundredths of a render unit, so a member value of 250 gives 2.5.
float MemberRadius(ZOK::GameObject* p, const char* szName)
{
    const int32_t n = MemberInt(p, szName);
    return n == kNotANumber ? 0.0f : float(n) * 0.01f;
}

ZOK::Terrain* CurrentTerrain()
{
    ZOK::Realm* pRealm = ZOK::GameObject::GetRealm();
    return pRealm ? pRealm->GetTerrain() : nullptr;
}

// One quad of the module's effect: two triangles of offsets around the
// projected position, in clip space.
struct QuadDraw {
    Shader* m_pShader = nullptr;
    CRShaderData* m_pData = nullptr;
};

// On true the shader and its pass are open and the caller must finish with EndQuads. On false
// nothing was started and EndQuads must not be called, since q.m_pShader is still null.
bool BeginQuads(QuadDraw& q)
{
    if (!s_pQuadShader || !s_pQuadShader->GetEffect())
        return false;
    q.m_pShader = s_pQuadShader.Get();
    // The shader data is attached once, on the first draw, and reused afterwards. The cast below
    // relies on this module being the only one that attaches data to this shader.
    if (!q.m_pShader->GetShaderData())
        q.m_pShader->SetShaderData(new CRShaderData());
    q.m_pData = static_cast<CRShaderData*>(q.m_pShader->GetShaderData());
    q.m_pShader->BeginShader();
    if (q.m_pShader->GetPassCount() >= 1)
        q.m_pShader->BeginPass(0);
    return true;
}

void EndQuads(QuadDraw& q)
{
    if (q.m_pShader->GetPassCount() >= 1)
        q.m_pShader->EndPass();
    q.m_pShader->EndShader();
}

// position is the projected anchor, and x0..y1 are offsets from it in clip space, with y1 the
// upper edge. u1 is the texture coordinate at the right edge: 1 shows the whole image, and a
// smaller value shows only its left part. Call it between BeginQuads and EndQuads.
void DrawQuad(QuadDraw& q, gfx::Texture* pTexture, const gfx::Vec4& position, const gfx::Vec4& color, float x0,
              float y0, float x1, float y1, float u1)
{
    gfx::fx::Effect* pFX = q.m_pShader->GetEffect();
    q.m_pShader->SetTexture(pTexture, q.m_pData->m_hImage);
    if (q.m_pData->m_hPosition)
        pFX->SetVector(q.m_pData->m_hPosition, position);
    if (q.m_pData->m_hColor)
        pFX->SetVector(q.m_pData->m_hColor, color);
    // The constants change while the pass is already open, so they have to be committed before the
    // vertices are drawn.
    q.m_pShader->CommitChanges();
    DebugDraw::Begin(kDDTex, 1, 3);
    DebugDraw::SetUV(0, 0);
    DebugDraw::Vertex(x0, y1, 0);
    DebugDraw::SetUV(0, 1);
    DebugDraw::Vertex(x0, y0, 0);
    DebugDraw::SetUV(u1, 0);
    DebugDraw::Vertex(x1, y1, 0);
    DebugDraw::Vertex(x1, y1, 0);
    DebugDraw::SetUV(0, 1);
    DebugDraw::Vertex(x0, y0, 0);
    DebugDraw::SetUV(u1, 1);
    DebugDraw::Vertex(x1, y0, 0);
    DebugDraw::End();
    // Between the two quads the pass starts again.
    if (q.m_pShader->GetPassCount() >= 1) {
        // The pass is left open again on return, so another DrawQuad can follow and the EndPass in
        // EndQuads always has a matching BeginPass.
        q.m_pShader->EndPass();
        q.m_pShader->BeginPass(0);
    }
}

// The view-projection of the view being drawn and the target's size.
bool Projection(gfx::Mat4& vp, float& fW, float& fH)
{
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    // The view handed to RenderAll wins over the global state, so the matrix belongs to the same
    // view as the eye that CameraPosition returns.
    RenderState* pState = s_pView ? &s_pView->m_State : GetCurrentRenderState();
    if (!pDevice || !pState)
        return false;
    vp = pState->GetMatrix(kMatViewProjection);
    // Callers divide by these sizes, so an empty viewport is reported as 1 instead of 0.
    fW = float(std::max<uint32_t>(pDevice->GetViewport().m_nWidth, 1));
    fH = float(std::max<uint32_t>(pDevice->GetViewport().m_nHeight, 1));
    return true;
}

gfx::Vec3 CameraPosition()
{
    if (s_pView)
        return s_pView->m_Eye;
    RenderState* pState = GetCurrentRenderState();
    if (!pState)
        return gfx::Vec3();
    // Multiplies the negated translation by the transposed rotation, which equals the inverse only
    // if the view matrix has no scale. With an identity rotation and a translation of (0, 0, 5)
    // the eye is at (0, 0, -5).
    const gfx::Mat4& v = pState->GetMatrix(kMatView);
    // The eye is the inverse view's translation.
    const gfx::Vec3 t(v.m[3][0], v.m[3][1], v.m[3][2]);
    return gfx::Vec3(-(t.x * v.m[0][0] + t.y * v.m[0][1] + t.z * v.m[0][2]),
                     -(t.x * v.m[1][0] + t.y * v.m[1][1] + t.z * v.m[1][2]),
                     -(t.x * v.m[2][0] + t.y * v.m[2][1] + t.z * v.m[2][2]));
}

// Left squared to save the root, so callers must compare it with a squared limit.
float DistanceSq(const gfx::Vec3& a, const gfx::Vec3& b)
{
    const gfx::Vec3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

} // namespace

// Base and module --------------------------------------------------------------------

ICodeRenderable::ICodeRenderable() { List().push_back(this); }

ICodeRenderable::~ICodeRenderable()
{
    auto& list = List();
    // The last entry moves into the freed slot, which avoids shifting the rest but changes the
    // update and draw order. An object that is no longer listed, for instance after InitModule
    // emptied the list, is simply skipped.
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) {
        *it = list.back();
        list.pop_back();
    }
}

// Returns null for a null object, a class that matches no kind, or a failed allocation. The base
// constructor registers the new renderable, so UpdateAll and RenderAll reach it without further
// setup.
ICodeRenderable* ICodeRenderable::CreateForObject(ZOK::GameObject* pObject)
{
    if (!pObject)
        return nullptr;
    const ZUB::InternedStr cls = pObject->GetClassName();
    auto is = [&](const char* szBase) { return ZOK::StaticIsKindOf(cls, ZUB::InternedStr(szBase)); };
    // The tests run in sequence and a later match replaces an earlier one, so the order decides
    // for classes that are several kinds at once: something that is both Sphere and AreaCylinder
    // ends as 7. Keep a more specific kind below the kind it extends.
    int nKind = 0;
    if (is("Sphere"))
        nKind = 1;
    if (is("Circle"))
        nKind = 2;
    if (is("Text"))
        nKind = 3;
    // Here the specific kind comes first, so Mesh must stay in the else branch. Otherwise a class
    // that is both TerrainRect and Mesh would be overwritten with 5.
    if (is("TerrainRect"))
        nKind = 4;
    else if (is("Mesh"))
        nKind = 5;
    if (is("Orientation"))
        nKind = 6;
    if (is("AreaCylinder"))
        nKind = 7;
    if (is("ProgressBar"))
        nKind = 8;
    ICodeRenderable* p = nullptr;
    switch (nKind) {
    case 1: p = new (std::nothrow) SphereCR(); break;
    case 2: p = new (std::nothrow) CircleCR(); break;
    case 3: p = new (std::nothrow) TextCR(); break;
    case 4: p = new (std::nothrow) TerrainRectCR(); break;
    case 5: p = new (std::nothrow) MeshCR(); break;
    case 6: p = new (std::nothrow) OrientationCR(); break;
    case 7: p = new (std::nothrow) AreaCylinderCR(); break;
    case 8: p = new (std::nothrow) ProgressBarCR(); break;
    default: return nullptr;
    }
    if (p)
        p->SetObject(pObject);
    return p;
}

void ICodeRenderable::InitModule()
{
    // Only the pointers are dropped; the renderables themselves are not deleted. The 256 below is
    // reserved space, not a limit.
    List().clear();
    List().reserve(256);
    s_pQuadShader = nullptr;
    if (IShaderCache* pCache = GetShaderCache())
        pCache->GetShaderByName(s_pQuadShader, kQuadEffect);
}

void ICodeRenderable::ShutdownModule()
{
    s_pQuadShader = nullptr;
    s_pView = nullptr;
}

// Neither this loop nor the one in RenderAll tolerates a change of the list: creating or
// destroying a renderable from inside Update or Render would invalidate the iteration.
void ICodeRenderable::UpdateAll()
{
    for (ICodeRenderable* p : List())
        p->Update();
}

// Visibility is whatever the last Update stored, so UpdateAll has to run first for a change to
// show. A null pView is accepted and makes the helpers use the current render state.
void ICodeRenderable::RenderAll(RenderView* pView)
{
    s_pView = pView;
    for (ICodeRenderable* p : List())
        if (p->m_bVisible)
            p->Render();
    s_pView = nullptr;
}

size_t ICodeRenderable::Count() { return List().size(); }

// An object waiting for garbage collection counts as gone even though the pointer is still set, so
// the Update methods stop reading its members.
bool ICodeRenderable::HasLiveObject() const
{
    return m_pObject && !(m_pObject->GetFlags() & ZOK::gofWaitingGC);
}

// The object must be marked visible in the map's mask, and its direct parent, if it has one, must
// carry the visible flag too. Ancestors further up are not consulted.
bool ICodeRenderable::ComputeVisible() const
{
    ZOK::CMap* pMap = ZOK::GameObject::GetMap();
    if (!pMap || !m_pObject || !(pMap->GetObjectMask(m_pObject) & ZOK::efVisible))
        return false;
    const ZOK::GameObject* pParent = m_pObject->GetParent();
    return !pParent || (pParent->GetEnumFlags() & ZOK::efVisible);
}

// Converts the visual position at the object's own time to render units, so (1250, 300) without a
// z becomes (12.5, 3, 0). m_pObject must not be null; callers check it first.
gfx::Vec3 ICodeRenderable::Position() const
{
    const ZUB::Point p = m_pObject->GetVisualPos(m_pObject->GetTime());
    return gfx::Vec3(float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasZ() ? float(p.z) * 0.01f : 0.0f);
}

// Kinds -------------------------------------------------------------------------------

void SphereCR::Update()
{
    if (!HasLiveObject())
        return;
    m_nColor = MemberColor(m_pObject, "color");
    m_fRadius = MemberRadius(m_pObject, "radius");
    // The centre is cached here and drawn as it stands, whereas the orientation, text and progress
    // bar kinds ask for the position again when they render.
    m_Centre = Position();
    m_bVisible = ComputeVisible();
}

void SphereCR::Render()
{
    if (m_pObject)
        DebugDraw::Sphere(m_Centre.x, m_Centre.y, m_Centre.z, m_fRadius, m_nColor, 0);
}

void CircleCR::Render()
{
    if (m_pObject)
        DebugDraw::Circle(m_Centre.x, m_Centre.y, m_Centre.z, m_fRadius, m_nColor);
}

void AreaCylinderCR::Update()
{
    // Tested again although SphereCR::Update does the same, because that call returns nothing and
    // the axis and angle below would still be read from a dying object.
    if (!HasLiveObject())
        return;
    SphereCR::Update();
    const ZUB::Point axis = m_pObject->GetAxis();
    const float fAngle = float(m_pObject->GetAngleDeg()) * 3.14159265f / 180.0f;
    // The axis is fixed point with 4096 standing for 1.0, so (0, 0, 4096) is the unit Z axis.
    m_Rotation = gfx::RotationAxis(
        gfx::Vec3(float(axis.x) / 4096.0f, float(axis.y) / 4096.0f, float(axis.z) / 4096.0f), fAngle);
}

void AreaCylinderCR::Render()
{
    if (m_pObject)
        DebugDraw::Cylinder(m_Centre.x, m_Centre.y, m_Centre.z, m_fRadius, 20.0f, m_nColor, &m_Rotation);
}

void OrientationCR::Update()
{
    if (!HasLiveObject())
        return;
    m_fLength = MemberRadius(m_pObject, "radius");
    m_bDepthTest = m_pObject->GetLuaMemberBool("ztest");
    m_bVisible = ComputeVisible();
}

void OrientationCR::Render()
{
    if (!m_pObject)
        return;
    const gfx::Vec3 p = Position();
    const float fAngle = float(m_pObject->GetAngleDeg()) * 3.14159265f / 180.0f;
    // Only the rotation about Z is applied, and the position goes into the last row, where these
    // matrices keep their translation.
    gfx::Mat4 m = gfx::RotationZ(fAngle);
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    GetDelayedRenderer()->AddAxes(m, m_fLength, m_bDepthTest);
}

void TextCR::Update()
{
    if (!HasLiveObject())
        return;
    const char* szText = m_pObject->GetLuaMemberString("text");
    const char* szFont = m_pObject->GetLuaMemberString("font");
    const std::string text = szText ? szText : "";
    const std::string font = szFont ? szFont : "Tahoma, 10";
    // A missing face also raises the flag, so a font that could not be created is requested again
    // on the next render after an update.
    if (font != m_Font || !m_pFace) {
        m_Font = font;
        m_bFontChanged = true;
    }
    // Only text and font changes lead to a new texture. The two colours are shader constants and
    // can change on every update at no such cost.
    if (text != m_Text) {
        m_Text = text;
        m_bTextChanged = true;
    }
    m_nColor1 = MemberColor(m_pObject, "color1");
    m_nColor2 = MemberColor(m_pObject, "color2");
    m_bDepthTest = m_pObject->GetLuaMemberBool("ztest");
    m_bVisible = ComputeVisible();
}

// Rebuilds the texture only when text or font changed. It is called from Render, so a text that is
// not visible does not build one. On failure the width stays 0 or the texture null, and Render
// then draws nothing until the next change.
void TextCR::PrepareTexture()
{
    if (m_bFontChanged) {
        m_pFace = GetOrCreateFontFace(m_Font.c_str());
        // The same text has other dimensions in another font, so a new face forces a rebuild.
        m_bTextChanged = true;
        m_bFontChanged = false;
    }
    if (!m_bTextChanged || !m_pFace)
        return;
    m_bTextChanged = false;
    const std::vector<std::string> lines = SplitTextLines(m_Text);
    std::vector<ZUB::Box> boxes;
    int nWidth = 0, nHeight = 0;
    for (const std::string& line : lines) {
        ZUB::Box box;
        m_pFace->MeasureText(box, line.c_str(), nullptr);
        const int w = box.max.x - box.min.x, h = box.max.y - box.min.y;
        // One unmeasurable line abandons the whole text. The old texture may survive, but the zero
        // width keeps Render from using it.
        if (w <= 0 || h <= 0) {
            m_nWidth = m_nHeight = 0;
            return;
        }
        boxes.push_back(box);
        // The texture is as wide as the widest line and as tall as all lines together.
        nWidth = std::max(nWidth, w);
        nHeight += h;
    }
    m_pTexture = nullptr;
    m_nWidth = m_nHeight = 0;
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    if (!pDevice || nWidth > 4096 || nHeight > 4096 ||
        pDevice->CreateTexture(uint32_t(nWidth), uint32_t(nHeight), 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed,
                               m_pTexture) != gfx::Result::Ok) {
        m_pTexture = nullptr;
        return;
    }
    gfx::LockedRect r;
    if (m_pTexture->Lock(0, r, nullptr, 0) != gfx::Result::Ok) {
        m_pTexture = nullptr;
        return;
    }
    // Cleared row by row because the pitch may be larger than the width times 4 bytes. The
    // clearing leaves the area around shorter lines fully transparent.
    for (int y = 0; y < nHeight; ++y)
        std::memset(static_cast<uint8_t*>(r.m_pBits) + size_t(y) * size_t(r.m_nPitch), 0, size_t(nWidth) * 4);
    int y = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int w = boxes[i].max.x - boxes[i].min.x, h = boxes[i].max.y - boxes[i].min.y;
        // Centres each line: with a widest line of 100 pixels, a line of 60 starts at x = 20. The
        // room passed to RenderText shrinks by the same amount.
        const int x = (nWidth - w) / 2;
        auto* pFirst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.m_pBits) + size_t(y) * size_t(r.m_nPitch)) + x;
        m_pFace->RenderText(lines[i].c_str(), pFirst, r.m_nPitch, h, nWidth - x);
        y += h;
    }
    m_pTexture->Unlock(0);
    m_nWidth = uint32_t(nWidth);
    m_nHeight = uint32_t(nHeight);
}

void TextCR::Render()
{
    if (!m_pObject)
        return;
    PrepareTexture();
    if (m_Text.empty() || !m_pTexture || m_nWidth == 0)
        return;
    const gfx::Vec3 pos = Position();
    const float d = float(g_CRTextDistance.m_nValue);
    if (DistanceSq(CameraPosition(), pos) > d * d)
        return;
    gfx::Mat4 vp;
    float fW = 0, fH = 0;
    QuadDraw q;
    // Projection must be tested first: if it failed after BeginQuads had succeeded, the return
    // would leave the shader open.
    if (!Projection(vp, fW, fH) || !BeginQuads(q))
        return;
    const gfx::Vec3 s = gfx::TransformCoord(pos, vp);
    gfx::Device& dev = *RenderDevice::GetGfxDevice();
    // Saved and put back after drawing, so the text's own depth setting does not leak into later
    // draws.
    const uint32_t nDepth = dev.GetState(gfx::RS::ZEnable);
    dev.SetState(gfx::RS::ZEnable, m_bDepthTest ? 1 : 0);
    // Clip space is 2 units wide, so these half extents give one texel per pixel: 200 texels on an
    // 800 pixel target give w = 0.25, a quad 0.5 wide, which is 200 pixels.
    const float w = float(m_nWidth) / fW, h = float(m_nHeight) / fH;
    // The shadow in the second colour goes first, shifted by 2/size, which is one pixel right and
    // one down. The text in the first colour is then drawn over it.
    DrawQuad(q, m_pTexture.Get(), gfx::Vec4(s.x + 2.0f / fW, s.y - 2.0f / fH, s.z, 1), ColorVector(m_nColor2), -w, -h,
             w, h, 1.0f);
    DrawQuad(q, m_pTexture.Get(), gfx::Vec4(s.x, s.y, s.z, 1), ColorVector(m_nColor1), -w, -h, w, h, 1.0f);
    dev.SetState(gfx::RS::ZEnable, nDepth);
    EndQuads(q);
}

void ProgressBarCR::Update()
{
    if (!HasLiveObject())
        return;
    m_bDepthTest = m_pObject->GetLuaMemberBool("ztest");
    m_nProgress = MemberInt(m_pObject, "progress");
    const char* szBack = m_pObject->GetLuaMemberString("back_texture");
    const char* szFill = m_pObject->GetLuaMemberString("progress_texture");
    m_BackTexture = szBack ? szBack : "";
    m_ProgressTexture = szFill ? szFill : "";
    m_nWidth = MemberInt(m_pObject, "width");
    m_nHeight = MemberInt(m_pObject, "height");
    m_nColor1 = MemberColor(m_pObject, "color1");
    m_nColor2 = MemberColor(m_pObject, "color2");
    const ZUB::Point offset = m_pObject->GetLuaMemberPoint("offset");
    // An x of INT32_MIN marks a point without a value, and the bar then sits on the object's
    // position.
    m_Offset = offset.x == INT32_MIN ? ZUB::Point(0, 0) : offset;
    m_bVisible = ComputeVisible();
}

// Returns full opacity up to distance d, a falloff to 0 at 2d, and -1 beyond that, which tells
// Render to skip the bar. The falloff is linear in the squared distance: with d = 10 and a
// distance of 15 it is (400 - 225) / 300, about 0.58.
float ProgressBarFade(float fDistanceSq, float d)
{
    const float f2 = 4.0f * d * d;
    if (fDistanceSq > f2)
        return -1.0f;
    const float fRange = f2 - d * d;
    // Reached with d = 0 only when the camera is exactly at the position; the return avoids
    // dividing by zero.
    if (fRange <= 0.0f)
        return 1.0f;
    return std::clamp((f2 - fDistanceSq) / fRange, 0.0f, 1.0f);
}

void ProgressBarCR::Render()
{
    if (!m_pObject || !TextureManager::Exists())
        return;
    const gfx::Vec3 pos = Position();
    const float fFade = ProgressBarFade(DistanceSq(CameraPosition(), pos), float(g_CRTextDistance.m_nValue));
    if (fFade < 0.0f)
        return;
    gfx::Texture* pBack = TextureManager::GetD3DTexture(TextureManager::LoadTexture(0, m_BackTexture.c_str()));
    gfx::Texture* pFill = TextureManager::GetD3DTexture(TextureManager::LoadTexture(0, m_ProgressTexture.c_str()));
    // Both images are required; if either is not available the bar is left out entirely.
    if (!pBack || !pFill)
        return;
    gfx::Mat4 vp;
    float fW = 0, fH = 0;
    QuadDraw q;
    if (!Projection(vp, fW, fH) || !BeginQuads(q))
        return;
    const gfx::Vec3 s = gfx::TransformCoord(pos, vp);
    gfx::Device& dev = *RenderDevice::GetGfxDevice();
    const uint32_t nDepth = dev.GetState(gfx::RS::ZEnable);
    dev.SetState(gfx::RS::ZEnable, m_bDepthTest ? 1 : 0);
    const float cx = float(m_Offset.x) / fW, cy = float(m_Offset.y) / fH;
    const float w = float(m_nWidth) / fW, h = float(m_nHeight) / fH;
    const gfx::Vec4 at(s.x, s.y, s.z, 1);
    DrawQuad(q, pBack, at, ColorVector(m_nColor2, fFade), cx - w, cy - h, cx + w, cy + h, 1.0f);
    // The fill keeps the left edge and grows to the right. With cx = 0, w = 0.2 and a progress of
    // 25 it ends at -0.1, a quarter of the bar, and u1 = 0.25 cuts the image at the same share
    // instead of squeezing it.
    const float fRight = cx - w + 2.0f * w * float(m_nProgress) / 100.0f;
    DrawQuad(q, pFill, at, ColorVector(m_nColor1, fFade), cx - w, cy - h, fRight, cy + h, float(m_nProgress) / 100.0f);
    dev.SetState(gfx::RS::ZEnable, nDepth);
    EndQuads(q);
}

void MeshCR::Update()
{
    // Unlike the other kinds, a mesh drops its data once the object is gone, so Render has no
    // vertices left and TerrainRectCR hides itself.
    if (!m_pObject || (m_pObject->GetFlags() & ZOK::gofWaitingGC)) {
        m_Points.clear();
        m_Vertices.clear();
        m_Colors.clear();
        return;
    }
    // The point list is copied only when the script side raised this flag. Clearing it afterwards
    // keeps the copy from being repeated on every update.
    if (m_pObject->GetLuaMemberBool("__points_update")) {
        m_pObject->GetLuaMemberPointList("__points", m_Points);
        // Points outside the map are pulled to its border; x and y are still in world units here,
        // before the conversion below.
        if (ZOK::Terrain* pTerrain = CurrentTerrain())
            for (ZUB::Point& p : m_Points) {
                p.x = std::clamp(p.x, 0, pTerrain->GetWorldWidth());
                p.y = std::clamp(p.y, 0, pTerrain->GetWorldHeight());
            }
        m_pObject->SetLuaMemberFalse("__points_update");
        if (m_bConvert) {
            m_Vertices.clear();
            for (const ZUB::Point& p : m_Points)
                m_Vertices.emplace_back(float(p.x) * 0.01f, float(p.y) * 0.01f,
                                        p.HasZ() ? float(p.z) * 0.01f : 0.0f);
        }
    }
    if (m_pObject->GetLuaMemberBool("__colors_update")) {
        std::vector<int> colors;
        m_pObject->GetLuaMemberIntList("__colors", colors);
        m_Colors.assign(colors.begin(), colors.end());
        m_pObject->SetLuaMemberFalse("__colors_update");
    }
    // Placed after the list update so that an empty list also falls back to the single "color"
    // member.
    if (m_Colors.empty())
        m_Colors.push_back(MemberColor(m_pObject, "color"));
    m_nKind = MemberInt(m_pObject, "prim_type");
    m_bDepthTest = m_pObject->GetLuaMemberBool("ztest");
    ZOK::CMap* pMap = ZOK::GameObject::GetMap();
    // Only the object's own mask counts here; the parent is not consulted as it is in
    // ComputeVisible.
    m_bVisible = pMap && (pMap->GetObjectMask(m_pObject) & ZOK::efVisible);
}

void MeshCR::Render()
{
    if (!m_pObject)
        return;
    DebugDraw::ResetState();
    DebugDraw::SetDepthTest(m_bDepthTest);
    DebugDraw::SetAlphaBlend(true);
    DebugDraw::Begin(kDDColor, 0, m_nKind);
    for (size_t i = 0; i < m_Vertices.size(); ++i) {
        // A vertex without its own entry takes the first colour: with 3 colours and 8 vertices,
        // vertices 3 to 7 use entry 0. White is used when there are none at all.
        DebugDraw::SetColor(m_Colors.size() > i ? m_Colors[i] : m_Colors.empty() ? 0xFFFFFFFFu : m_Colors[0]);
        DebugDraw::Vertex(m_Vertices[i].x, m_Vertices[i].y, m_Vertices[i].z);
    }
    DebugDraw::End();
}

void TerrainRectCR::Update()
{
    MeshCR::Update();
    // Runs after the base update so that it overrides the visibility set there. A rectangle needs
    // exactly four corners, and neither of these two sides may have zero length.
    if (m_Points.size() != 4 || m_Points[0] == m_Points[1] || m_Points[2] == m_Points[3])
        m_bVisible = false;
}

void TerrainRectCR::Render()
{
    if (!m_pObject || m_Points.size() != 4)
        return;
    // The corners are rotated by one place. The outline is closed, so the same four edges are
    // drawn, starting with the one from point 3 to point 0.
    const ZUB::Point quad[4] = {m_Points[3], m_Points[0], m_Points[1], m_Points[2]};
    DrawTerrainQuad(quad, m_Colors.empty() ? 0xFFFFFFFFu : m_Colors[0]);
}

// Splits at newlines and always returns at least one line. Empty lines become a single space,
// because PrepareTexture gives up on the whole text if a line measures zero: "a\n\nb" gives "a", "
// " and "b".
std::vector<std::string> SplitTextLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t nStart = 0;
    for (;;) {
        const size_t n = text.find('\n', nStart);
        std::string line = text.substr(nStart, n == std::string::npos ? std::string::npos : n - nStart);
        lines.push_back(line.empty() ? " " : line);
        if (n == std::string::npos)
            break;
        nStart = n + 1;
    }
    return lines;
}

void DrawTerrainQuad(const ZUB::Point p[4], uint32_t nColor)
{
    ZOK::Terrain* pTerrain = CurrentTerrain();
    DebugDraw::ResetState();
    DebugDraw::SetDepthTest(true);
    // Edges p0-p1, p1-p2, p2-p3, p3-p0, sampled every 100 world units (and
    // at most 256 steps) a little above the ground.
    for (int e = 0; e < 4; ++e) {
        const ZUB::Point& a = p[e];
        const ZUB::Point& b = p[(e + 1) % 4];
        const double fLength = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        // The cast truncates, so a length of 950 gives 9 steps and anything under 200 gives 1. At
        // 40000 the cap applies and each step spans about 156 units.
        const int nSteps = std::clamp(int(fLength / 100.0), 1, 256);
        DebugDraw::Begin(kDDColor, 0, 2);
        DebugDraw::SetColor(nColor);
        // Both ends are included, so neighbouring edges meet exactly at the corners.
        for (int i = 0; i <= nSteps; ++i) {
            const double t = double(i) / nSteps;
            const ZUB::Point q(int32_t(a.x + (b.x - a.x) * t), int32_t(a.y + (b.y - a.y) * t));
            const int z = pTerrain ? pTerrain->GetHeightAt(q) : 0;
            // The 10 world units of lift, 0.1 after scaling, keep the depth test from hiding the
            // line in the ground it follows. Without a terrain the line lies at a height of 0.1.
            DebugDraw::Vertex(float(q.x) * 0.01f, float(q.y) * 0.01f, float(z + 10) * 0.01f);
        }
        DebugDraw::End();
    }
}

} // namespace ZAD
