// The strategy camera: looks from an eye point down at a look-at point on
// the ground. The player pans it with the keys, the screen edges, a drag
// (Space and the left button, in the editor) or the pads' left sticks,
// turns it with the mouse look (Alt or the middle button) or the right
// sticks, raises and lowers it within a height band with the wheel and
// Page Up / Page Down (or zooms, in zooming mode). It follows the ground
// with inertia, keeps the look-at point inside the map and the eye 3 m
// clear of the terrain, and carries out scripted moves while locked.
//
// Positions are float metres (z up); angles radians. A view whose eye is
// straight above its look-at point has no horizontal direction: the
// operations that divide by the horizontal eye-to-look-at length keep the
// camera's state instead of producing NaNs.
#pragma once

#include <cstdint>

#include "ZAD/camera/reFrameController.h"
#include "ZUB/core/crTerminal.h"

namespace ZAD {

class RtsCam : public FrameController, public ZUB::Terminal::Target {
public:
    // The defaults; keys from the scripts; registered with the terminal.
    RtsCam();
    ~RtsCam() override;
    // frame null, unlocked, everything else zero until Persist reads it;
    // not registered with the terminal until then.
    static RtsCam* CreateForLoad();

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kTagRtsCam; }
    void SyncFromCamera() override;
    void ResetInput() override {}
    void Update(float fElapsed) override;

    int OnKeyboard(const ZUB::Terminal::KbEvent& event) override;
    int OnMouse(const ZUB::Terminal::Event& event) override;

    // The camera keys from game.MiscKeys (arrows for names not given; 0 for
    // names the terminal does not know).
    void ReloadKeys();
    // Scripted placement of game points (1/100 m; precise: 1/100000 m) over
    // fSeconds; at once when 0. Unlocked, the look-at point is first pulled
    // inside the map border and the eye moved with it.
    void SetCamera(const ZUB::Point& eye, const ZUB::Point& lookAt, float fSeconds, bool bPrecise);
    bool IsMoving() const { return m_fMoveTimeLeft > 0.0f; }
    void SetMouseLook(bool bOn);
    // Metres.
    float GetBorder() const;
    gfx::Vec3 GetRotateCenter() const;
    void Rotate(float fAngle);
    void SetLookatDist(float fDist);
    void SetYawRestore(bool bOn);

    // The process-wide wheel accumulator (tests).
    static int32_t GetWheelAccumulator();

    gfx::Vec3 m_Eye;
    gfx::Vec3 m_LookAt;
    float m_fLookAtDist = 40.0f;
    float m_fHeight = 0.0f;
    float m_fMaxHeight = 75.0f;
    float m_fMinHeight = 20.0f;
    float m_fHeightInertia = 4.0f;
    float m_fPendingHeight = 0.0f;
    float m_fMoveSpeedNormal = 40.0f;
    float m_fMoveSpeedFast = 160.0f;
    float m_fDragSpeed = 25.0f;
    float m_fRotateSpeed = 3.0f;
    float m_fLowRotationRadius = 10.0f;
    float m_fHighRotationRadius = 20.0f;
    float m_fZoom = 1.0f;
    bool m_bYawRestore = true;
    bool m_bInvertX = false;
    bool m_bInvertY = false;
    bool m_bMouseLook = false;
    float m_fMinZoom = 0.7f;
    float m_fMaxZoom = 1.5f;
    float m_fFixedZoom = 1.0f;
    int32_t m_nKeyForward = 38;
    int32_t m_nKeyBack = 40;
    int32_t m_nKeyLeft = 37;
    int32_t m_nKeyRight = 39;
    int32_t m_LookCentre[2] = {-1, -1};
    int32_t m_CursorRestore[2] = {-1, -1};
    int32_t m_nUpDownSpeed = 5;
    gfx::Vec3 m_MoveEye;
    gfx::Vec3 m_MoveLookAt;
    float m_fMoveTimeLeft = 0.0f;

private:
    struct LoadTag {};
    explicit RtsCam(LoadTag);
    void UpdateUnlocked(float fElapsed);
    bool m_bRegistered = false;
};

// When the game's active controller is the strategy camera: its eye (p) and
// look-at point (q) in metres, from which the drag selection takes its
// turn; false otherwise.
bool ActiveRtsCameraPoints(float& px, float& py, float& qx, float& qy);

} // namespace ZAD
