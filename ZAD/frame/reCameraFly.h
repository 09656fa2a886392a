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
// its view direction (5 times as far with Ctrl). This build has no editor
// selection, so the orbit centre is always the point ahead and Z (framing
// the selection) passes the key on.
#pragma once

#include "ZAD/frame/reFrameController.h"
#include "ZUB/core/crTerminal.h"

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

    // The point the camera orbits about, in metres.
    gfx::Vec3 GetOrbitCentre() const;

    float m_fPrevMouseX = 0.0f;
    float m_fPrevMouseY = 0.0f;

private:
    struct LoadTag {};
    explicit MaxCam(LoadTag) {}
    bool m_bRegistered = false;
};

} // namespace ZAD
