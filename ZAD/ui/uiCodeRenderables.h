// Code renderables: game objects drawn by code instead of an entity's
// meshes. A script class deriving from one of eight base classes ("Sphere",
// "Circle", "Text", "TerrainRect", "Mesh", "Orientation", "AreaCylinder",
// "ProgressBar") gets a renderable of that kind from CreateForObject; the
// render object owns it.
//
// Every live renderable is in one list. Each main-loop pass (game lock)
// UpdateAll lets each read its object's script members and decide its
// visibility (the map's efVisible flag of the object, and of its parent);
// each frame RenderAll draws the visible ones: debug shapes (uiDebugDraw.h),
// axes through the delayed renderer, or screen-aligned textured quads with
// "shaders/ZAD/billboard.fx" for texts and progress bars.
//
// Mesh renderables draw a script's point list ("__points", raised by
// "__points_update") with per-point colours ("__colors"); terrain
// rectangles draw four points as an outline following the terrain.
//
// Renderer units are world units x 0.01.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxMath.h"
#include "Platform/Gfx/gfxResources.h"
#include "ZUB/core/crPoint.h"

namespace ZOK {
class GameObject;
}

namespace ZAD {

class IFontFace;
class RenderView;

class ICodeRenderable {
public:
    ICodeRenderable();
    virtual ~ICodeRenderable();
    ICodeRenderable(const ICodeRenderable&) = delete;
    ICodeRenderable& operator=(const ICodeRenderable&) = delete;

    virtual void SetObject(ZOK::GameObject* pObject) { m_pObject = pObject; }
    virtual void Update() = 0;
    virtual void Render() = 0;

    // The kind for the object's class, attached to it; null for a class
    // deriving from none of the eight bases.
    static ICodeRenderable* CreateForObject(ZOK::GameObject* pObject);
    // Engine start: empties the list, keeps the quad effect.
    static void InitModule();
    static void ShutdownModule();
    // Every renderable's Update (game lock), and the visible ones' Render
    // with the view being drawn (device thread).
    static void UpdateAll();
    static void RenderAll(RenderView* pView);
    static size_t Count();

    ZOK::GameObject* m_pObject = nullptr;
    bool m_bVisible = false;

protected:
    // True when the object is there and not waiting for destruction.
    bool HasLiveObject() const;
    // The map's efVisible of the object (and of its parent when it has
    // one).
    bool ComputeVisible() const;
    // The object's visual position in renderer units.
    gfx::Vec3 Position() const;
};

class SphereCR : public ICodeRenderable {
public:
    void Update() override;
    void Render() override;
    gfx::Vec3 m_Centre;
    float m_fRadius = 0.0f;
    uint32_t m_nColor = 0;
};

class CircleCR : public SphereCR {
public:
    void Render() override;
};

class AreaCylinderCR : public SphereCR {
public:
    void Update() override;
    void Render() override;
    gfx::Mat4 m_Rotation = gfx::Mat4::Identity();
};

class OrientationCR : public ICodeRenderable {
public:
    void Update() override;
    void Render() override;
    float m_fLength = 2.0f;
    bool m_bDepthTest = false;
};

class TextCR : public ICodeRenderable {
public:
    void Update() override;
    void Render() override;
    // Rebuilds the text texture when the text or the font changed.
    void PrepareTexture();

    gfx::Ref<gfx::Texture> m_pTexture;
    IFontFace* m_pFace = nullptr;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    std::string m_Text;
    std::string m_Font;
    uint32_t m_nColor1 = 0;
    uint32_t m_nColor2 = 0;
    bool m_bDepthTest = false;
    bool m_bFontChanged = false;
    bool m_bTextChanged = false;
};

class ProgressBarCR : public ICodeRenderable {
public:
    void Update() override;
    void Render() override;

    std::string m_BackTexture;
    std::string m_ProgressTexture;
    bool m_bDepthTest = false;
    int32_t m_nProgress = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    uint32_t m_nColor1 = 0xFFFFFFFFu;
    uint32_t m_nColor2 = 0xFFFFFFFFu;
    ZUB::Point m_Offset{0, 0};
};

class MeshCR : public ICodeRenderable {
public:
    void Update() override;
    void Render() override;

    std::vector<ZUB::Point> m_Points;
    std::vector<gfx::Vec3> m_Vertices;
    std::vector<uint32_t> m_Colors;
    int32_t m_nKind = 0;
    bool m_bDepthTest = false;
    bool m_bConvert = true;
};

class TerrainRectCR : public MeshCR {
public:
    TerrainRectCR() { m_bConvert = false; }
    void Update() override;
    void Render() override;
};

// The progress bar's fade for a squared camera distance D and
// zad.CRTextDistance d: 1 up to d, 0 at 2d; negative beyond 2d (not drawn).
float ProgressBarFade(float fDistanceSq, float fTextDistance);
// The lines of a text ("\n" splits; an empty line is " ").
std::vector<std::string> SplitTextLines(const std::string& text);
// Draws the edges of a quad as line strips following the terrain, in one
// colour (points in world units).
void DrawTerrainQuad(const ZUB::Point p[4], uint32_t nColor);

} // namespace ZAD
