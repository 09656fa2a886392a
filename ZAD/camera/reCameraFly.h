// Cameras for free inspection of the world, mostly from the map editor.
//
// FlyingCam: the mouse turns it (yaw and pitch; the cursor is held at the
// view's centre and hidden while it has a view) and W/A/S/D, the arrows,
// Space and Q fly it along its own axes; Ctrl flies fast, Shift stops the
// keys.
//
// MaxCam: an orbit camera as modelling tools have it. With the middle
// button held it pans; with Alt and the middle button it orbits about a
// point ahead of it (CameraMAXCenterDist metres); the wheel moves it along
// its view direction (5 times as far with Ctrl). The orbit centre is the
// average position of the editor's selection, else the point ahead; near a
// small selection panning and the wheel slow down. Z frames the selection.
#pragma once

#include "ZAD/camera/reFrameController.h"
#include "ZUB/core/crTerminal.h"

namespace ZOK {
class GameObject;
}

namespace ZAD {

class FlyingCam : public FrameController {
public:
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kTagFlyingCam; }
    void SyncFromCamera() override;
    void ResetInput() override;
    void Update(float fElapsed) override;

    float m_fPitch = 0.0f;
    float m_fYaw = 0.0f;
    float m_fFastSpeed = 150.0f;
    float m_fSpeed = 80.0f;
};

class MaxCam : public FrameController, public ZUB::Terminal::Target {
public:
    MaxCam();
    ~MaxCam() override;
    // Not registered with the terminal until Persist has read it.
    static MaxCam* CreateForLoad();

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kTagMaxCam; }
    void SyncFromCamera() override;
    void ResetInput() override {}
    void Update(float fElapsed) override;

    int OnKeyboard(const ZUB::Terminal::KbEvent& event) override;
    int OnMouse(const ZUB::Terminal::Event& event) override;

    // The point the camera orbits about, in metres: the average visual
    // position of the editor's selection (the first selected object in
    // *ppFirst), else CameraMAXCenterDist ahead (*ppFirst null).
    gfx::Vec3 GetOrbitCentre(ZOK::GameObject** ppFirst = nullptr) const;
    // The factor of pan and wheel steps: 1 without a selection, else
    // (clamp(d / e, 0.2, 1))^2 with d the horizontal distance to the centre
    // and e the larger of 15 m and twice the first object's drawn radius
    // (15 m without a render object).
    float GetDistanceFactor(const gfx::Vec3& centre, ZOK::GameObject* pFirst) const;

    float m_fPrevMouseX = 0.0f;
    float m_fPrevMouseY = 0.0f;

private:
    struct LoadTag {};
    explicit MaxCam(LoadTag) {}
    bool m_bRegistered = false;
};

} // namespace ZAD
