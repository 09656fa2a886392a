/*
 * Moves a camera frame directly from mouse and keyboard, in two styles. FlyingCam turns by the
 * cursor's distance from the view centre, recentres it on each active update, and moves with the
 * held keys. MaxCam zooms, pans and orbits around the editor's selection: its terminal handlers
 * collect wheel steps and the hidden or shown state of the cursor, and Update applies the steps
 * and reads the drag. SyncFromCamera should run before the first Update on a frame, since it takes
 * the starting angles or cursor position from which later changes are measured.
 */
#include "ZAD/camera/reCameraFly.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Platform/ptVirtualKeys.h"
#include "ZAD/config/reConfigVars.h"
#include "ZOK/app/appGame.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/lua/luaVars.h"

namespace ZAD {


namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Shared by every max camera: wheel steps not yet applied and the held
// middle button and Alt key, as the events reported them.
int32_t s_nMaxWheel = 0;
bool s_bMiddleHeld = false;
bool s_bAltHeld = false;

// The centre reads as zero in normalised coordinates (pixel 400 of a view 800 wide), so the next
// reading is the movement made since this call.
void CentreCursor(CameraInput& input)
{
    int nWidth = 0, nHeight = 0;
    input.GetViewSize(nWidth, nHeight);
    input.SetCursor(nWidth / 2, nHeight / 2);
}

// The orbit centre's distance ahead of the camera without a selection, and
// the framing distance of Z (metres); the one camera setting without a
// prefix.
ZOK::LuaFloat s_CameraMAXCenterDist("CameraMAXCenterDist", 30.0f);

float CenterDist() { return s_CameraMAXCenterDist.m_fValue; }

// v turned by fAngle about the unit axis k.
gfx::Vec3 RotateAbout(const gfx::Vec3& v, const gfx::Vec3& k, float fAngle)
{
    // Rodrigues' rotation formula, which holds only for a k of unit length. Turning (1, 0, 0) by
    // 90 degrees about (0, 0, 1) gives (0, 1, 0), and the part of v along k is unchanged.
    const float c = std::cos(fAngle), s = std::sin(fAngle);
    return v * c + gfx::Cross(k, v) * s + k * (gfx::Dot(k, v) * (1.0f - c));
}

// Zero matches neither sign, so two zeros give false.
bool SameSign(float a, float b) { return (a > 0.0f && b > 0.0f) || (a < 0.0f && b < 0.0f); }

} // namespace

// Flying ------------------------------------------------------------------------

ZUB::ErrorCategory FlyingCam::Persist(ZUB::IPersistStream* pStream)
{
    // Yaw and pitch are not stored here; SyncFromCamera works them out again from the frame's
    // forward row.
    if (ZUB::ErrorCategory err = FrameController::Persist(pStream))
        return err;
    if (ZUB::ErrorCategory err = pStream->PersistFloat(m_fFastSpeed))
        return err;
    return pStream->PersistFloat(m_fSpeed);
}

void FlyingCam::SyncFromCamera()
{
    const gfx::Vec3 f = FrameForward(*m_pFrame);
    // Yaw 0 looks along -y and a quarter turn along +x. Pitch is negated, so looking down is
    // positive, which agrees with the matrix built in Update.
    m_fYaw = std::atan2(f.x, -f.y);
    m_fPitch = -std::atan2(f.z, std::sqrt(f.x * f.x + f.y * f.y));
    CameraInput& input = GetCameraInput();
    // Without this, the first Update would take the cursor's old place as a turn and the view
    // would jump.
    CentreCursor(input);
    input.ShowCursor(false);
}

void FlyingCam::ResetInput() { GetCameraInput().ShowCursor(true); }

void FlyingCam::Update(float fElapsed)
{
    if (!m_pFrame)
        return;
    if (!m_pFrame->IsPlaced())
        SetFramePosition(*m_pFrame, {0.0f, 0.0f, 0.0f});
    CameraInput& input = GetCameraInput();
    // Returning before the cursor is touched leaves it free while the camera is locked or another
    // window is active.
    if (fElapsed == 0.0f || m_bLocked || !input.IsWindowActive())
        return;
    float dx = 0.0f, dy = 0.0f;
    input.GetCursorNormalized(dx, dy);
    CentreCursor(input);
    // The offset is used as radians: a cursor at the right edge (dx = 1) turns the view about 57
    // degrees. It is a distance already covered, not a speed, so it is not multiplied by the
    // elapsed time. The clamp stops pitch at straight up and straight down.
    m_fPitch = std::clamp(m_fPitch + dy, -kPi / 2.0f, kPi / 2.0f);
    m_fYaw += dx;
    if (m_fYaw > kPi)
        m_fYaw -= 2.0f * kPi;
    else if (m_fYaw < -kPi)
        m_fYaw += 2.0f * kPi;
    // RotationX(pitch + pi/2) x RotationZ(yaw), row vectors.
    const float c = std::cos(m_fPitch + kPi / 2.0f), s = std::sin(m_fPitch + kPi / 2.0f);
    // At yaw 0 and pitch 0, c is 0 and s is 1, giving right (1, 0, 0), up (0, 0, 1) and forward
    // (0, -1, 0), the direction SyncFromCamera reads as zero.
    const float cy = std::cos(m_fYaw), sy = std::sin(m_fYaw);
    const float aRows[9] = {cy, sy, 0.0f, -c * sy, c * cy, s, s * sy, -s * cy, c};
    std::copy(aRows, aRows + 9, m_pFrame->m_Rotation);

    // Tested after the rotation is written: while a script takes the keyboard, or Shift is held,
    // the mouse still turns the view and only the movement stops.
    if (input.HasScriptKeyboardFocus())
        return;
    const float v = input.IsKeyDown(Platform::kVkControl) ? m_fFastSpeed : m_fSpeed;
    if (input.IsKeyDown(Platform::kVkShift))
        return;
    const float fStep = v * fElapsed;
    const gfx::Vec3 R = FrameRight(*m_pFrame), U = FrameUp(*m_pFrame), F = FrameForward(*m_pFrame);
    gfx::Vec3 p = FramePosition(*m_pFrame);
    // A second key of 0 means there is none. The numbers are Windows virtual-key codes: 37 to 40
    // are the left, up, right and down arrows, 32 is space. Opposite keys cancel out, and each
    // held direction adds a full step.
    auto held = [&](int a, int b) { return input.IsKeyDown(a) || (b && input.IsKeyDown(b)); };
    if (held('A', 37))
        p = p - R * fStep;
    if (held('D', 39))
        p = p + R * fStep;
    if (held('W', 38))
        p = p + F * fStep;
    if (held('S', 40))
        p = p - F * fStep;
    if (held(32, 0))
        p = p + U * fStep;
    if (held('Q', 0))
        p = p - U * fStep;
    SetFramePosition(*m_pFrame, p);
}

// Max ---------------------------------------------------------------------------

MaxCam::MaxCam()
{
    ZUB::Terminal::AddTarget(this);
    m_bRegistered = true;
}

MaxCam* MaxCam::CreateForLoad() { return new MaxCam(LoadTag{}); }

MaxCam::~MaxCam()
{
    if (m_bRegistered)
        ZUB::Terminal::RemoveTarget(this);
}

ZUB::ErrorCategory MaxCam::Persist(ZUB::IPersistStream* pStream)
{
    if (ZUB::ErrorCategory err = FrameController::Persist(pStream))
        return err;
    // A camera from CreateForLoad joins the terminal only here, once its base data has been read
    // without error. The flag prevents a second registration and tells the destructor whether
    // there is one to remove.
    if (!pStream->IsWriting() && !m_bRegistered) {
        ZUB::Terminal::AddTarget(this);
        m_bRegistered = true;
    }
    return nullptr;
}

// Makes the present cursor position the reference, so movement made before the camera took over is
// not counted as a drag.
void MaxCam::SyncFromCamera() { GetCameraInput().GetCursorNormalized(m_fPrevMouseX, m_fPrevMouseY); }

gfx::Vec3 MaxCam::GetOrbitCentre(ZOK::GameObject** ppFirst) const
{
    // Cleared first, so a null afterwards tells the caller that nothing is selected and the result
    // is the point ahead of the camera.
    if (ppFirst)
        *ppFirst = nullptr;
    EDIT::Editor* pEditor = EDIT::Editor::s_pEditor;
    ZOK::ObjList* pSelection = pEditor ? pEditor->GetSelection() : nullptr;
    if (pSelection) {
        // The average of where the selected objects are seen now, each at
        // its own clock.
        double sum[3] = {0.0, 0.0, 0.0};
        int nCount = 0;
        for (ZOK::GameObject* p : *pSelection) {
            const ZUB::Point v = p->GetVisualPos(p->GetTime());
            sum[0] += v.x;
            sum[1] += v.y;
            sum[2] += v.z;
            if (ppFirst && !nCount)
                *ppFirst = p;
            ++nCount;
        }
        // Factor 0.01 turns game units into metres: objects at x 1000 and 3000 average 2000, which
        // is 20 metres. An empty selection falls through to the point ahead.
        if (nCount)
            return gfx::Vec3(static_cast<float>(sum[0] / nCount * 0.01), static_cast<float>(sum[1] / nCount * 0.01),
                             static_cast<float>(sum[2] / nCount * 0.01));
    }
    return FramePosition(*m_pFrame) + FrameForward(*m_pFrame) * CenterDist();
}

float MaxCam::GetDistanceFactor(const gfx::Vec3& centre, ZOK::GameObject* pFirst) const
{
    if (!pFirst)
        return 1.0f;
    // Near a small selection the camera slows down, down to a 25th.
    float e = 15.0f;
    if (ZOK::IRenderObj* pRender = pFirst->GetRenderObj()) {
        ZUB::Vec3F sphereCentre;
        float fRadius = 0.0f;
        pRender->GetBoundingSphere(sphereCentre, fRadius);
        e = std::max(15.0f, 2.0f * fRadius);
    }
    const gfx::Vec3 p = FramePosition(*m_pFrame);
    // Horizontal distance only; height above the selection does not change the speed.
    const float d = std::hypot(p.x - centre.x, p.y - centre.y);
    // With a radius of 10, e is 20; at a distance of 10 the ratio 0.5 gives a factor of 0.25.
    // Beyond e it stays 1.
    const float c = std::clamp(d / e, 0.2f, 1.0f);
    return c * c;
}

int MaxCam::OnMouse(const ZUB::Terminal::Event& event)
{
    switch (event.m_nKind) {
    case ZUB::Terminal::kMouseWheel:
        // Steps add up between frames, and they wait while Update returns early. The returned 0
        // keeps the event from being passed on.
        s_nMaxWheel += event.m_nValue * g_InvertMouseWheel.m_nValue;
        return 0;
    case ZUB::Terminal::kMouseMButtonDown:
        s_bMiddleHeld = true;
        if (s_bAltHeld)
            GetCameraInput().ShowCursor(false);
        return 0;
    case ZUB::Terminal::kMouseMButtonUp:
        s_bMiddleHeld = false;
        GetCameraInput().ShowCursor(true);
        return 0;
    default:
        return 1;
    }
}

int MaxCam::OnKeyboard(const ZUB::Terminal::KbEvent& event)
{
    if (event.m_nVirtualKey == Platform::kVkAlt) {
        s_bAltHeld = event.m_nKind == ZUB::Terminal::kKbKeyDown;
        // Matches the test on the middle button, so the cursor hides for an orbit whichever of the
        // two is pressed first. Alt itself is still passed on.
        GetCameraInput().ShowCursor(!(s_bAltHeld && s_bMiddleHeld));
        return 1;
    }
    // Z (without Ctrl) frames the editor's selection: the camera steps back
    // from its centre along the view. Without a selection the key is passed
    // on.
    if (event.m_nVirtualKey == Platform::kVkZ && event.m_nKind == ZUB::Terminal::kKbKeyUp && m_pFrame &&
        !GetCameraInput().IsKeyDown(Platform::kVkControl)) {
        ZOK::GameObject* pFirst = nullptr;
        const gfx::Vec3 centre = GetOrbitCentre(&pFirst);
        if (pFirst) {
            // The rotation is untouched, so the centre ends up straight ahead at CenterDist.
            SetFramePosition(*m_pFrame, centre - FrameForward(*m_pFrame) * CenterDist());
            return 0;
        }
    }
    return 1;
}

void MaxCam::Update(float fElapsed)
{
    CameraInput& input = GetCameraInput();
    if (!m_pFrame || fElapsed == 0.0f || m_bLocked || !input.IsWindowActive())
        return;
    if (!m_pFrame->IsPlaced())
        SetFramePosition(*m_pFrame, {0.0f, 0.0f, 0.0f});
    const bool bCtrl = input.IsKeyDown(Platform::kVkControl);
    ZOK::GameObject* pFirst = nullptr;
    const gfx::Vec3 centre = GetOrbitCentre(&pFirst);
    const float c = GetDistanceFactor(centre, pFirst);
    // A sum of 100 moves 3 metres along the view, or 15 with Ctrl, times the distance factor.
    // Clearing the sum keeps the same steps from being applied again next frame.
    if (s_nMaxWheel != 0) {
        float s = s_nMaxWheel * 0.03f;
        if (bCtrl)
            s *= 5.0f;
        SetFramePosition(*m_pFrame, FramePosition(*m_pFrame) + FrameForward(*m_pFrame) * (s * c));
        s_nMaxWheel = 0;
    }
    float nx = 0.0f, ny = 0.0f;
    input.GetCursorNormalized(nx, ny);
    const float dx = nx - m_fPrevMouseX, dy = ny - m_fPrevMouseY;
    const float fPrevX = m_fPrevMouseX, fPrevY = m_fPrevMouseY;
    // Stored even with no button held, so that a drag starts from where the button went down and
    // not from an older position.
    m_fPrevMouseX = nx;
    m_fPrevMouseY = ny;
    if ((dx == 0.0f && dy == 0.0f) || !input.IsButtonDown(2))
        return;
    const bool bAlt = input.IsKeyDown(Platform::kVkAlt);
    if (!bAlt) {
        // The camera moves against the cursor, so the scene seems to follow it: dx = 0.1 at factor
        // 1 shifts the camera 3.2 metres to the left, 16 with Ctrl.
        const float k = 32.0f * c * (bCtrl ? 5.0f : 1.0f);
        SetFramePosition(*m_pFrame, FramePosition(*m_pFrame) + FrameUp(*m_pFrame) * (k * dy) -
                                        FrameRight(*m_pFrame) * (k * dx));
        return;
    }
    int nWidth = 0, nHeight = 0;
    input.GetViewSize(nWidth, nHeight);
    // An orbit puts the cursor back where it was and restores the stored position to match, so a
    // drag is not stopped by the edge of the view. Restoring only one of them would show up as a
    // false movement next frame.
    input.SetCursor(static_cast<int>((fPrevX + 1.0f) * nWidth * 0.5f), static_cast<int>((fPrevY + 1.0f) * nHeight * 0.5f));
    m_fPrevMouseX = fPrevX;
    m_fPrevMouseY = fPrevY;
    gfx::Vec3 f = FrameForward(*m_pFrame);
    gfx::Vec3 p = FramePosition(*m_pFrame);
    if (dx != 0.0f) {
        // View direction and position turn by the same angle about the vertical through the
        // centre, which keeps the centre at the same place in the picture. A dx of 0.1 turns 0.2
        // radians, about 11 degrees.
        const float a = 2.0f * dx, ca = std::cos(a), sa = std::sin(a);
        f = {f.x * ca - f.y * sa, f.x * sa + f.y * ca, f.z};
        const float ox = p.x - centre.x, oy = p.y - centre.y;
        p.x = centre.x + ox * ca - oy * sa;
        p.y = centre.y + ox * sa + oy * ca;
    }
    if (dy != 0.0f) {
        const gfx::Vec3 axis = gfx::Normalize(FrameRight(*m_pFrame));
        const gfx::Vec3 f2 = RotateAbout(f, axis, 1.5f * dy);
        // Refuses a tilt that would pass over the vertical or come too near it: the horizontal
        // part must keep its signs, and the slope must stay below about 72 degrees. A refused tilt
        // leaves the horizontal turn in effect.
        if (SameSign(f2.x, f.x) && SameSign(f2.y, f.y) && f2.x * f2.x + f2.y * f2.y > 0.1f * f2.z * f2.z) {
            f = f2;
            // Turning the arm from camera to centre by the same angle keeps its length, so
            // orbiting does not change the distance.
            p = centre - RotateAbout(centre - p, axis, 1.5f * dy);
        }
    }
    // The point 10 metres ahead only supplies a direction. The slope limit above keeps tilts from
    // bringing that direction in line with the up vector, where no right axis could be found.
    SetFrameLookAt(*m_pFrame, p + f * 10.0f, p, {0.0f, 0.0f, 1.0f});
}

} // namespace ZAD
