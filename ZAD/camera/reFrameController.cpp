/*
 * Keeps the one active camera controller and drives it. In each frame step the engine's hook
 * measures the elapsed time, lets the controller move the shared camera frame, copies that frame
 * into the render record and, for two kinds of camera, refreshes the point under the cursor.
 * Switching controllers goes through SetFrameController, which owns the active object and carries
 * the lock over to its successor. Controllers reach window, input and terrain through CameraInput
 * and CameraGround, whose instances can be replaced.
 */
#include "ZAD/camera/reFrameController.h"

#include <climits>
#include <cmath>

#include "ZAD/camera/reCamera3p.h"
#include "ZAD/camera/reCameraFly.h"
#include "ZAD/camera/reCameraRTS.h"
#include "ZAD/camera/rePick.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/world/geCameraHooks.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crTerminal.h"
#include "ZUB/core/xInput.h"

namespace ZAD {

// Frame rows --------------------------------------------------------------------

namespace {
// The nine rotation values lie row after row, so row 2 is elements 6 to 8. Rows 0, 1 and 2 are
// right, up and forward.
gfx::Vec3 Row(const ZOK::CameraFrame& frame, int n)
{
    return {frame.m_Rotation[n * 3], frame.m_Rotation[n * 3 + 1], frame.m_Rotation[n * 3 + 2]};
}
void SetRow(ZOK::CameraFrame& frame, int n, const gfx::Vec3& v)
{
    frame.m_Rotation[n * 3] = v.x;
    frame.m_Rotation[n * 3 + 1] = v.y;
    frame.m_Rotation[n * 3 + 2] = v.z;
}
} // namespace

gfx::Vec3 FrameRight(const ZOK::CameraFrame& frame) { return Row(frame, 0); }
gfx::Vec3 FrameUp(const ZOK::CameraFrame& frame) { return Row(frame, 1); }
gfx::Vec3 FrameForward(const ZOK::CameraFrame& frame) { return Row(frame, 2); }
gfx::Vec3 FramePosition(const ZOK::CameraFrame& frame)
{
    return {frame.m_Position[0], frame.m_Position[1], frame.m_Position[2]};
}

void SetFramePosition(ZOK::CameraFrame& frame, const gfx::Vec3& p)
{
    frame.m_Position[0] = p.x;
    frame.m_Position[1] = p.y;
    frame.m_Position[2] = p.z;
}

// Builds the rows from forward outward: right is up x forward, and the final up is forward x
// right. Looking along +y with up +z gives right (-1, 0, 0) and up (0, 0, 1). When target and eye
// coincide there is no direction to derive, so the eye moves and the rotation stays.
void SetFrameLookAt(ZOK::CameraFrame& frame, const gfx::Vec3& target, const gfx::Vec3& eye, const gfx::Vec3& up)
{
    const gfx::Vec3 d = target - eye;
    if (gfx::Length(d) == 0.0f) {
        SetFramePosition(frame, eye);
        return;
    }
    const gfx::Vec3 forward = gfx::Normalize(d);
    gfx::Vec3 right = gfx::Cross(up, forward);
    // Forward along up: the cross product vanishes; the previous right row
    // (or x when it is no use) keeps the frame finite.
    if (gfx::Length(right) < 1e-6f) {
        right = Row(frame, 0);
        // Written as a negated comparison so that a row holding NaN is rejected too. A row nearly
        // parallel to forward is no use either, since almost nothing of it would remain after the
        // next step.
        if (!(gfx::Length(right) > 1e-6f) || std::fabs(gfx::Dot(right, forward)) > 0.999f)
            right = {1.0f, 0.0f, 0.0f};
        // Takes away the part of right that lies along forward, leaving it perpendicular; its
        // length is put right below.
        right = right - forward * gfx::Dot(right, forward);
    }
    right = gfx::Normalize(right);
    SetRow(frame, 2, forward);
    SetRow(frame, 0, right);
    // Needs no normalizing, as forward and right are already unit vectors at a right angle.
    SetRow(frame, 1, gfx::Cross(forward, right));
    SetFramePosition(frame, eye);
}

// The base ----------------------------------------------------------------------

ZUB::ErrorCategory FrameController::Persist(ZUB::IPersistStream* pStream)
{
    if (ZUB::ErrorCategory err = pStream->PersistBool(m_bLocked))
        return err;
    // A frame pointer means nothing in a loaded object; SetFrameController attaches the frame once
    // the controller becomes active.
    if (!pStream->IsWriting())
        m_pFrame = nullptr;
    return nullptr;
}

// The frame is borrowed, never deleted here. Detaching calls ResetInput while the old pointer is
// still set; attaching calls SyncFromCamera after the new one is in place, and skips it for a
// frame that has no placement yet.
void FrameController::SetFrame(ZOK::CameraFrame* pFrame)
{
    if (m_pFrame && !pFrame)
        ResetInput();
    m_pFrame = pFrame;
    if (m_pFrame && m_pFrame->IsPlaced())
        SyncFromCamera();
}

// The active controller ------------------------------------------------------

namespace {

// Owning pointer: SetFrameController and ClearFrameController delete the object, so callers of
// GetFrameController must not.
FrameController* s_pActive = nullptr;

// Created and initialised at first use, which spares it any dependence on the order of static
// initialisation. It is not deleted, so it is still there while other statics are destroyed.
CameraRecord& Record()
{
    static CameraRecord* s_pRecord = [] {
        auto* p = new CameraRecord();
        p->Init();
        return p;
    }();
    return *s_pRecord;
}

// Gives each class's CreateForLoad the plain function type the factory takes. FlyingCam has its
// own function below, which uses the ordinary constructor.
template <class T>
ZUB::IPersistent* Create()
{
    return T::CreateForLoad();
}

ZUB::IPersistent* CreateFlying() { return new FlyingCam(); }

// The constructor runs during static initialisation, so the factory knows the four tags before a
// saved camera is loaded. A further camera kind that is to be saved needs its tag registered as
// well.
struct ClassRegistration {
    ClassRegistration()
    {
        ZUB::IPersistFactory* pFactory = ZUB::CPersistFactory::Get();
        pFactory->Register(kTagFlyingCam, CreateFlying);
        pFactory->Register(kTagMaxCam, Create<MaxCam>);
        pFactory->Register(kTagRtsCam, Create<RtsCam>);
        pFactory->Register(kTagThirdPersonCam, Create<ThirdPersonCam>);
    }
};
const ClassRegistration s_FrameControllerRegistration;

ZUB::IPersistent* HookGetActive() { return s_pActive; }

// Takes over pObject in either case: a controller becomes the active one, and anything else is
// deleted here because no one else would hold it.
void HookActivateLoaded(ZUB::IPersistent* pObject)
{
    auto* pController = dynamic_cast<FrameController*>(pObject);
    if (!pController) {
        delete pObject;
        return;
    }
    SetGameFrameController(pController);
}

void HookFrameStep(ZOK::CameraFrame& frame) { RunCameraStep(frame, GetCameraStepElapsed()); }

void HookSetLocked(bool bLocked)
{
    if (!s_pActive)
        return;
    if (bLocked)
        s_pActive->Lock();
    else
        s_pActive->Unlock();
}

} // namespace

FrameController* GetFrameController() { return s_pActive; }

void SetFrameController(FrameController* pController, ZOK::CameraFrame& frame)
{
    // Detach first, so the outgoing controller can reset its input while it still exists. This
    // also happens when the same controller is passed again, which makes such a call a detach and
    // reattach.
    if (s_pActive && s_pActive->GetFrame())
        s_pActive->SetFrame(nullptr);
    if (pController != s_pActive) {
        // Read before the delete. A camera locked by a script thus stays locked when the kind
        // changes; with no previous controller the new one starts unlocked.
        const bool bLocked = s_pActive && s_pActive->IsLocked();
        delete s_pActive;
        s_pActive = pController;
        if (s_pActive) {
            if (bLocked)
                s_pActive->Lock();
            else
                s_pActive->Unlock();
        }
    }
    // Attached last, when the lock state is settled. With a null pController nothing is attached
    // and no camera is active.
    if (s_pActive)
        s_pActive->SetFrame(&frame);
}

ZOK::CameraFrame& GetGameCameraFrame()
{
    // Without a game (tools, tests) the controllers steer a frame of their own.
    static ZOK::CameraFrame s_Frame;
    // Chosen anew on each call, so a reference taken while there is no game goes on pointing at
    // the separate frame after one starts.
    return ZOK::g_pGame ? ZOK::g_pGame->m_Frame : s_Frame;
}

void SetGameFrameController(FrameController* pController) { SetFrameController(pController, GetGameCameraFrame()); }

void ClearFrameController()
{
    delete s_pActive;
    s_pActive = nullptr;
}

CameraRecord& GetGameCameraRecord() { return Record(); }

// Copies the lens values alone; the record's position and rotation stay as the last step left
// them. Update follows once all five are in.
void SetGameCameraLens(const CameraRecord& lens)
{
    CameraRecord& record = Record();
    record.m_fFovX = lens.m_fFovX;
    record.m_fFovY = lens.m_fFovY;
    record.m_fAspect = lens.m_fAspect;
    record.m_fNear = lens.m_fNear;
    record.m_fFar = lens.m_fFar;
    record.Update();
}

void RunCameraStep(ZOK::CameraFrame& frame, float fElapsed)
{
    // The controller moves first, so the record below receives this step's view and not the
    // previous one.
    if (s_pActive)
        s_pActive->Update(fElapsed);
    CameraRecord& record = Record();
    for (int i = 0; i < 3; ++i)
        record.m_Frame.m_Rows[i] = Row(frame, i);
    record.m_Frame.m_Pos = FramePosition(frame);
    record.m_Frame.m_fScale = frame.m_fScale;
    // Has to precede the cursor update, which is given the record to work with.
    record.Update();
    // The point under the cursor follows the strategy and orbit cameras.
    if (s_pActive && (s_pActive->GetClassTag() == kTagRtsCam || s_pActive->GetClassTag() == kTagMaxCam)) {
        UpdateTerrainCursor(frame, GetPickContext(), record);
        // The object under the cursor is marked for the debug overlay (not
        // while the window is inactive and the cursor point unknown).
        if (g_RenderTerrainCursor.m_nValue != 0 && GetPickContext().m_CursorPoint.z != INT_MAX)
            RefreshCursorObjectMark();
        else
            ClearCursorObjectMark();
    }
}

float GetCameraStepElapsed()
{
    // The real time since the previous step (0 at the first), kept also
    // while an override step is set.
    static uint32_t s_nLastTick = 0;
    const uint32_t nNow = ZUB::GetTickCount();
    // Unsigned subtraction survives the tick counter wrapping: from 4294967290 to 10 is 16 ms, or
    // 0.016 s. A stored tick of 0 means there was no earlier step.
    const float fReal = s_nLastTick ? static_cast<float>(nNow - s_nLastTick) * 0.001f : 0.0f;
    s_nLastTick = nNow;
    if (::g_pGameSession) {
        // An override of 0 means none is set; 40 gives a step of 0.04 s whatever the real time
        // was. Each call moves the stored tick, so call this once per step.
        if (const int nStep = ::g_pGameSession->GetOverrideTimeStep())
            return nStep * 0.001f;
    }
    return fReal;
}

void InstallFrameControllers()
{
    ZOK::CameraControllerHooks hooks;
    hooks.pfnGetActive = HookGetActive;
    hooks.pfnActivateLoaded = HookActivateLoaded;
    hooks.pfnFrameStep = HookFrameStep;
    hooks.pfnSetLocked = HookSetLocked;
    ZOK::SetCameraControllerHooks(hooks);
}

// Input --------------------------------------------------------------------------

namespace T = ZUB::Terminal;

bool CameraInput::IsWindowActive() { return T::IsActive(); }
bool CameraInput::IsKeyDown(int nVirtualKey) { return T::IsKeyDown(nVirtualKey); }

// 0 is left and 1 is right; any other number reads the middle button.
bool CameraInput::IsButtonDown(int nButton)
{
    return nButton == 0 ? T::IsLButtonDown() : nButton == 1 ? T::IsRButtonDown() : T::IsMButtonDown();
}

void CameraInput::GetCursorNormalized(float& fX, float& fY) { T::GetMousePosNormalized(fX, fY); }
void CameraInput::GetCursor(int& nX, int& nY) { T::GetMousePos(nX, nY); }
void CameraInput::SetCursor(int nX, int nY) { T::SetMousePos(nX, nY); }

void CameraInput::ShowCursor(bool bShow)
{
    if (bShow)
        T::ShowCursor();
    else
        T::HideCursor();
}

void CameraInput::GetViewSize(int& nWidth, int& nHeight)
{
    // The picture's size: the window's while one is open, else (headless)
    // the back buffer's, which the frame is drawn into all the same.
    if (T::GetWindowHandle()) {
        nWidth = T::GetViewWidth();
        nHeight = T::GetViewHeight();
        return;
    }
    RenderDevice::GetRenderTargetSize(0, nWidth, nHeight);
}

bool CameraInput::HasScriptKeyboardFocus()
{
    // Tests each level in turn, so a missing terminal or desktop yields 0 instead of an error on
    // indexing nil.
    return ZOK::LuaEvalInt(0, "return (terminal and terminal.desktop and terminal.desktop.keyboard_focus) and 1 or 0") != 0;
}

bool CameraInput::IsEditorActive() { return ZOK::g_bEditorActive; }
ZUB::IXInput* CameraInput::GetPads() { return ZOK::g_pXInput.Get(); }

namespace {
CameraInput s_TerminalInput;
CameraInput* s_pInput = &s_TerminalInput;
CameraGround s_RealmGround;
CameraGround* s_pGround = &s_RealmGround;

// Looked up at each call, since session and realm can come and go. Null at any link means no
// terrain, and the ground functions then answer 0 or false.
ZOK::Terrain* CurrentTerrain()
{
    ZOK::Realm* pRealm = ::g_pGameSession ? ::g_pGameSession->GetRealm() : nullptr;
    return pRealm ? pRealm->GetTerrain() : nullptr;
}
} // namespace

CameraInput& GetCameraInput() { return *s_pInput; }
// Null restores the terminal's input. The pointer is borrowed, so a replacement must outlive its
// use here; SetCameraGround follows the same rule.
void SetCameraInput(CameraInput* pInput) { s_pInput = pInput ? pInput : &s_TerminalInput; }

// Ground ---------------------------------------------------------------------

bool CameraGround::HasTerrain() { return CurrentTerrain() != nullptr; }

int CameraGround::GetWorldWidth()
{
    ZOK::Terrain* p = CurrentTerrain();
    return p ? p->GetWorldWidth() : 0;
}

int CameraGround::GetWorldHeight()
{
    ZOK::Terrain* p = CurrentTerrain();
    return p ? p->GetWorldHeight() : 0;
}

int CameraGround::GetTerrainHeightAt(const ZUB::Point& p)
{
    ZOK::Terrain* pTerrain = CurrentTerrain();
    return pTerrain ? pTerrain->GetHeightAt(p) : 0;
}

int CameraGround::GetGroundAt(const ZUB::Point& p)
{
    ZOK::Terrain* pTerrain = CurrentTerrain();
    if (!pTerrain)
        return 0;
    // The higher of walkable surface and water: 1200 and 1500 give 1500, so over deep water the
    // camera's ground is the water's surface.
    return std::max<int>(ZOK::WalkableSurfaces::GetHeightAt(p), pTerrain->GetWaterHeightAt(p));
}

bool CameraGround::IntersectRay(const ZUB::Vec3F& origin, const ZUB::Vec3F& direction, ZUB::Point& hit)
{
    if (!HasTerrain())
        return false;
    // Marches against GetGroundAt, so the ray can stop on water or a walkable surface and not just
    // on bare terrain. World sizes below zero are raised to 0.
    return ZOK::Terrain::MarchRay(origin, direction, std::max(0, GetWorldWidth()), std::max(0, GetWorldHeight()),
                                  [this](const ZUB::Point& p) { return GetGroundAt(p); }, hit);
}

CameraGround& GetCameraGround() { return *s_pGround; }
void SetCameraGround(CameraGround* pGround) { s_pGround = pGround ? pGround : &s_RealmGround; }

} // namespace ZAD
