// The sky: a textured cylinder band around the eye with a cap above and
// below, drawn behind the scene with "shaders/ZAD/Skybox.fx".
//
// A sky is chosen by name: "<name>.tga" is the side texture that wraps once
// round the band (a texture eight times as wide as high keeps its aspect),
// "<name>.top.tga", when it exists, covers the upper cap; the lower cap
// takes the side texture. The band is a quarter ring of radius 20 about the
// z axis from -10 to +30 degrees of elevation, drawn four times turned by a
// quarter each; the caps are squares just inside the ring's top and bottom.
// The effect ignores the view's translation, so the sky stays about the eye.
//
// Changing the sky cross-fades: the new sky (the target) is drawn over the
// shown one (current) at an opacity ramped over the fade time towards the
// requested opacity; a fade that ends at 255 makes the target current, one
// that ends at 0 drops it, any other leaves the target drawn at that
// opacity. A change during a fade is queued (pending): the running fade is
// first finished, upwards when the target is over half way, downwards
// otherwise, in the share of the new fade time that the remaining distance
// takes, and the pending sky then fades in over the rest. A fade running is
// a flag of its own (game time 0 is a valid start); a fade with nothing
// left to do finishes at once.
//
// Sky sprites are textured bands on the cylinder whose rectangle and
// colour move from a start to an end state between two game times.
// Rectangle x values are azimuths in 1/4096 of a turn (0 along +x, counter-
// clockwise), y values elevations in 1/512 of the band (0 = -10 degrees,
// 512 = +30 degrees). A sprite whose start and end times are equal stays in
// its start state.
//
// Depth: with zad.SkyboxZRange 1 the sky is drawn after the opaque objects
// with the viewport's depth range pinned to the far plane, so it fills only
// what nothing else covered; with 0 it is drawn first, without depth. The
// device's per-target hook is told when the depth range is pinned and when
// the saved viewport is back. In a reflection view the frame draws the sky
// with the water's clip plane off: the sky is about the eye, not at a
// place the plane could cut.
//
// Threads: drawing runs on the device thread (the kFrameSlotSky pass); sky
// changes come from the build thread (the scene parameters) and sprite
// changes from the script thread. One lock, taken after the texture loads a
// change needs, guards the sky state and the sprite list; the device thread
// holds it while it draws, so no texture a change releases is in use.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crRefCounted.h"

struct lua_State;

namespace ZAD {

class RenderView;
class Shader;

class ISky {
public:
    virtual ~ISky() = default;
    // Selects a sky by name with a fade time (ms) and a target opacity
    // (0..255); the base only stores the name.
    virtual bool Load(const char* szName, int nFadeMs, int nOpacity);
    // Draws the sky for the view (its view and projection matrices).
    virtual void Render(RenderView& view, const void* pSkyParams) = 0;
    const std::string& GetName() const { return m_Name; }

protected:
    std::string m_Name;
};

// A pair of texture handles: side and top (-1 none).
struct SkyTextures {
    int32_t m_nSide = -1;
    int32_t m_nTop = -1;
    bool IsSet() const { return m_nSide != -1 || m_nTop != -1; }
    bool operator==(const SkyTextures&) const = default;
};

struct SkySprite {
    int32_t m_nTexture = -1;
    ZUB::Box m_Start;
    ZUB::Box m_End;
    uint32_t m_nColorA = 0xFFFFFFFFu;
    uint32_t m_nColorB = 0xFFFFFFFFu;
    int32_t m_nStartTime = 0;
    int32_t m_nEndTime = 0;
    int32_t m_nBlend = 0;
    int32_t m_nId = 0;
};

// a + (b - a) x t / d per coordinate in integers; d <= 0 gives a; a z
// without height stays without height.
ZUB::Point LerpPoint(const ZUB::Point& a, const ZUB::Point& b, int32_t t, int32_t d);

// What a sprite shows at a time: its rectangle's corners and the colour
// fraction (0 at the start, 1 at the end).
struct SpriteState {
    ZUB::Point m_Min;
    ZUB::Point m_Max;
    float m_fColor = 0.0f;
};
SpriteState EvaluateSprite(const SkySprite& sprite, int32_t nNow);

class SkyCylinder final : public ISky, public DeviceLostRestorer {
public:
    // Ring elevations (radians) and radius.
    static constexpr float kLow = -10.0f * 3.14159265f / 180.0f;
    static constexpr float kHigh = 30.0f * 3.14159265f / 180.0f;
    static constexpr float kRadius = 20.0f;
    static constexpr int kRingVertices = 22;
    static constexpr int kRingIndices = 60;
    static constexpr uint32_t kVertexBytes = 20;

    SkyCylinder();
    ~SkyCylinder() override;

    // Device thread: the effect, the declaration and the ring buffers.
    void CreateGeometry();
    void ReleaseGeometry();

    bool Load(const char* szName, int nFadeMs, int nOpacity) override;
    // Load at a given game time.
    bool LoadAt(const char* szName, int nFadeMs, int nOpacity, int32_t nNow);
    void Render(RenderView& view, const void* pSkyParams) override;
    // Render at a given game time.
    void RenderAt(RenderView& view, int32_t nNow);

    // Sprites (any thread).
    int32_t AddSprite(const char* szTexture, const ZUB::Box& start, const ZUB::Box& end, uint32_t nColorA,
                      uint32_t nColorB, int32_t nStartTime, int32_t nEndTime, int32_t nBlend);
    void RemoveSprite(int32_t nId);
    void ClearSprites();
    bool FindSprite(int32_t nId, SkySprite& out) const;
    std::vector<SkySprite> GetSprites() const;

    // The sprite band of corners (x1, y1), (x2, y2) into the sprite buffer;
    // the number of triangles (0 for x2 <= x1 or without a buffer).
    int BuildSpriteGeometry(const ZUB::Point& c1, const ZUB::Point& c2);

    // Ends a fade whose time is over (drawing step 2); any thread.
    void UpdateFade(int32_t nNow);
    // The target's opacity now.
    int32_t TargetOpacity(int32_t nNow) const;

    // State, for tests and diagnostics.
    struct State {
        SkyTextures m_Current;
        SkyTextures m_Target;
        SkyTextures m_Pending;
        bool m_bFading = false;
        int32_t m_nFadeStart = 0;
        int32_t m_nFadeEnd = 0;
        int32_t m_nPendingTime = 0;
        int32_t m_nFromOpacity = 0;
        int32_t m_nToOpacity = 0;
        int32_t m_nPendingOpacity = 0;
    };
    State GetState() const;
    // The ring as built: 22 vertices (x, y, z, u, v) and 60 indices.
    static void BuildRing(float vertices[kRingVertices][5], uint16_t indices[kRingIndices]);

    void OnDeviceLost() override;
    bool OnDeviceReset(uint32_t nKindBit) override;

private:
    struct DrawState;
    void StartPendingFade(int32_t nNow);
    void UpdateFadeLocked(int32_t nNow);
    int32_t TargetOpacityLocked(int32_t nNow) const;
    void ReleaseUnused(const SkyTextures& t);
    bool IsInUse(int32_t nHandle) const;
    bool EnsureSpriteBuffer(uint32_t nVertices);
    bool BeginSky(RenderView& view, DrawState& d);
    void EndSky(DrawState& d, int32_t nNow);
    void DrawCaps(DrawState& d, const SkyTextures& t, int32_t nOpacity);
    void DrawSide(DrawState& d, int32_t nSide, int32_t nOpacity);
    void DrawRing(DrawState& d, const gfx::Mat4& view);
    void DrawSprites(DrawState& d, int32_t nNow);
    void SetOpacity(int32_t nOpacity);

    mutable std::mutex m_Lock;
    State m_State;
    gfx::Mat4 m_View;
    gfx::Mat4 m_Projection;
    gfx::Mat4 m_Turn;
    gfx::Mat4 m_FirstTurn;
    gfx::Device* m_pDevice = nullptr;
    gfx::Viewport m_SavedViewport;

    ZUB::RCPtr<Shader> m_pShader;
    gfx::Ref<gfx::Layout> m_pLayout;
    VertexBuffer m_RingVertices{"sky ring"};
    IndexBuffer m_RingIndices;
    VertexBuffer m_SpriteVertices{"sky sprites"};
    uint32_t m_nSpriteCapacity = 0;
    std::vector<SkySprite> m_Sprites;
    int32_t m_nNextSpriteId = 1;
};

// The engine's one sky (engine start and shutdown, device thread).
void CreateSky();
void DestroySky();
SkyCylinder* GetSky();
// The frame pass at kFrameSlotSky.
IFramePass& GetSkyPass();
// A sky change from the scene parameters (any thread).
void LoadSky(const char* szName, int nFadeMs, int nOpacity);

// The sprite functions of the scripts; without a sky they do nothing and
// AddSkySprite gives -1.
int32_t AddSkySprite(const char* szTexture, const ZUB::Box& start, const ZUB::Box& end, uint32_t nColorA,
                     uint32_t nColorB, int32_t nStartTime, int32_t nEndTime, int32_t nBlend);
void RemoveSkySprite(int32_t nId);
void ClearSkySprites();
// Registers AddSkySprite, RemoveSkySprite and ClearSkySprites.
void RegisterSkyLua(lua_State* L);

// Tests: the game time drawing and loading read (false: the session's).
void OverrideSkyTime(bool bOn, int32_t nTime);

} // namespace ZAD
