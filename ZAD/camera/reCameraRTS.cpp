/*
 * Moves the strategy camera by turning keys, cursor, wheel and pads into an eye point and a
 * look-at point, from which Update places the camera frame. Terminal events only toggle the mouse
 * look and collect wheel steps; UpdateUnlocked polls the rest and applies it in a fixed order:
 * turning and panning, height or zoom, map border, ground following, then terrain clearance of the
 * drawn eye. m_fHeight is the vertical distance between the two points, and UpdateUnlocked derives
 * the look-at height from it. A locked camera skips that polling and interpolates towards the
 * target left by SetCamera.
 */
#include "ZAD/camera/reCameraRTS.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Platform/ptSync.h"
#include "Platform/ptVirtualKeys.h"
#include "ZAD/config/reConfigVars.h"
#include "ZOK/app/appConsole.h"
#include "ZOK/app/appGame.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZUB/core/xInput.h"

namespace ZAD {

namespace {

// Shared by every strategy camera: the wheel steps not yet applied, the
// cursor of the last unlocked update and the pads that steer the view.
int32_t s_nWheel = 0;
float s_PrevMouse[2] = {0.0f, 0.0f};
float s_fPadCountdown = 0.0f;
// Negative means not yet read from the scripts; the first update with pads reads it, once for the
// process.
float s_fPadInterval = -1.0f;
std::vector<bool> s_ViewPads;

constexpr uint16_t kPadLeftThumb = 0x0040;

// The "const and" guard makes the chunk return nil instead of raising an error while the global
// table does not exist.
int ConstInt(const char* szName, int nDefault)
{
    return ZOK::LuaEvalInt(nDefault, "return const and const.%s", szName);
}

float ConstFloat(const char* szName, float fDefault)
{
    return ZOK::LuaEvalFloat(fDefault, "return const and const.%s", szName);
}

float HorizontalLength(const gfx::Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Signed square of a stick axis over its range.
float StickCurve(int nAxis)
{
    // Squaring gives fine control near the centre: half deflection, 16384, yields 0.25 and -16384
    // yields -0.25. Callers pass the sum of several pads, so two full sticks reach about 4, not 1.
    const float v = nAxis / 32768.0f;
    return nAxis < 0 ? -v * v : v * v;
}

// Calls a function of the scripts' XInput table in protected mode; an error
// goes to the console log. Returns whether the single result is true.
bool CallXInput(const char* szFunction, int nArgument, bool bWithArgument)
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return false;
    Platform::CSLock lock(ZOK::g_LuaLock);
    const int nTop = lua_gettop(L);
    lua_getglobal(L, "XInput");
    bool bResult = false;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, szFunction);
        if (lua_isfunction(L, -1)) {
            if (bWithArgument)
                lua_pushinteger(L, nArgument);
            // Declared before the watch, so the characters it is given outlive it.
            const std::string callback = std::string("XInput.") + szFunction;
            ZOK::ScriptCallWatch watch(L, callback.c_str());
            if (lua_pcall(L, bWithArgument ? 1 : 0, 1, 0) != 0) {
                const char* sz = lua_tostring(L, -1);
                ZOK::ConsoleLogInfo(sz ? sz : "XInput error");
            } else {
                // Lua truth, not a strict boolean: only nil and false count as false, so a
                // returned 0 is true.
                bResult = !lua_isnil(L, -1) && !(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
            }
        }
    }
    // Drops whatever the taken path left behind (table, non-function field, result or error
    // message), so the stack is balanced on each path.
    lua_settop(L, nTop);
    return bResult;
}

} // namespace

RtsCam::RtsCam()
{
    ReloadKeys();
    ZUB::Terminal::AddTarget(this);
    m_bRegistered = true;
}

// The in-class member defaults stand until Persist overwrites them.
RtsCam::RtsCam(LoadTag) {}

RtsCam* RtsCam::CreateForLoad() { return new RtsCam(LoadTag{}); }

// An object from CreateForLoad that was never loaded is not in the terminal's list, hence the
// flag.
RtsCam::~RtsCam()
{
    if (m_bRegistered)
        ZUB::Terminal::RemoveTarget(this);
}

int32_t RtsCam::GetWheelAccumulator() { return s_nWheel; }

// One code path both reads and writes, so the order of the lists below is the stream format:
// moving, adding or removing an entry breaks saved data. The first error stops it, leaving the
// fields already read changed and a loading camera unregistered; null means success.
ZUB::ErrorCategory RtsCam::Persist(ZUB::IPersistStream* pStream)
{
    if (ZUB::ErrorCategory err = FrameController::Persist(pStream))
        return err;
    float* aFloats1[] = {&m_Eye.x,
                         &m_Eye.y,
                         &m_Eye.z,
                         &m_LookAt.x,
                         &m_LookAt.y,
                         &m_LookAt.z,
                         &m_fLookAtDist,
                         &m_fHeight,
                         &m_fMaxHeight,
                         &m_fMinHeight,
                         &m_fHeightInertia,
                         &m_fPendingHeight,
                         &m_fMoveSpeedNormal,
                         &m_fMoveSpeedFast,
                         &m_fDragSpeed,
                         &m_fRotateSpeed,
                         &m_fLowRotationRadius,
                         &m_fHighRotationRadius};
    for (float* p : aFloats1)
        if (ZUB::ErrorCategory err = pStream->PersistFloat(*p))
            return err;
    bool* aBools[] = {&m_bYawRestore, &m_bInvertX, &m_bInvertY, &m_bMouseLook};
    for (bool* p : aBools)
        if (ZUB::ErrorCategory err = pStream->PersistBool(*p))
            return err;
    int32_t* aInts[] = {&m_LookCentre[0], &m_LookCentre[1], &m_CursorRestore[0], &m_CursorRestore[1],
                        &m_nUpDownSpeed};
    for (int32_t* p : aInts)
        if (ZUB::ErrorCategory err = pStream->PersistInt32(*p))
            return err;
    float* aFloats2[] = {&m_MoveEye.x,    &m_MoveEye.y,     &m_MoveEye.z, &m_MoveLookAt.x,
                         &m_MoveLookAt.y, &m_MoveLookAt.z,  &m_fMoveTimeLeft, &m_fZoom,
                         &m_fMinZoom,     &m_fMaxZoom,      &m_fFixedZoom};
    for (float* p : aFloats2)
        if (ZUB::ErrorCategory err = pStream->PersistFloat(*p))
            return err;
    // The key codes are not in the stream, so a loaded camera takes them from the scripts before
    // it can receive events.
    if (!pStream->IsWriting()) {
        ReloadKeys();
        if (!m_bRegistered) {
            ZUB::Terminal::AddTarget(this);
            m_bRegistered = true;
        }
    }
    return nullptr;
}

void RtsCam::ReloadKeys()
{
    static const char* const aNames[4] = {"CameraForward", "CameraBack", "CameraLeft", "CameraRight"};
    // Virtual key codes of the up, down, left and right arrows; the three arrays are parallel and
    // must keep the same order.
    static const int32_t aDefaults[4] = {38, 40, 37, 39};
    int32_t* aKeys[4] = {&m_nKeyForward, &m_nKeyBack, &m_nKeyLeft, &m_nKeyRight};
    for (int i = 0; i < 4; ++i) {
        const std::string name = ZOK::LuaEvalString(
            "", "return game and game.MiscKeys and game.MiscKeys.%s and game.MiscKeys.%s.key", aNames[i], aNames[i]);
        *aKeys[i] = name.empty() ? aDefaults[i] : ZUB::Terminal::GetKeyCode(name.c_str());
    }
}

// Returns 0 for the events it uses and 1 for all others, including everything while a script
// control has the keyboard focus.
int RtsCam::OnKeyboard(const ZUB::Terminal::KbEvent& event)
{
    Platform::CSLock lock(ZOK::g_LuaLock);
    CameraInput& input = GetCameraInput();
    if (input.HasScriptKeyboardFocus())
        return 1;
    const bool bEditor = input.IsEditorActive();
    if (event.m_nVirtualKey == Platform::kVkAlt && !bEditor &&
        (event.m_nKind == ZUB::Terminal::kKbKeyDown || event.m_nKind == ZUB::Terminal::kKbKeyUp)) {
        SetMouseLook(event.m_nKind == ZUB::Terminal::kKbKeyDown);
        return 0;
    }
    if (event.m_nVirtualKey == Platform::kVkPageUp && !bEditor) {
        // Integer division truncates towards zero, so Page Up and Page Down stay symmetric: a
        // speed of 5 gives +2 here and -2 below.
        s_nWheel += m_nUpDownSpeed / 2;
        return 0;
    }
    if (event.m_nVirtualKey == Platform::kVkPageDown && !bEditor) {
        s_nWheel += m_nUpDownSpeed / -2;
        return 0;
    }
    return 1;
}

int RtsCam::OnMouse(const ZUB::Terminal::Event& event)
{
    if (event.m_nKind != ZUB::Terminal::kMouseWheel)
        return 1;
    Platform::CSLock lock(ZOK::g_LuaLock);
    // Multiplying before dividing by 120, the standard wheel notch, keeps partial notches: with
    // speed 5 and an invert value of 1, a full notch adds 5 and a delta of 30 adds 150 / 120 = 1,
    // where dividing first would give 0. An invert value of -1 reverses the direction.
    s_nWheel += m_nUpDownSpeed * event.m_nValue * g_InvertMouseWheel.m_nValue / 120;
    return 0;
}

void RtsCam::SetCamera(const ZUB::Point& eye, const ZUB::Point& lookAt, float fSeconds, bool bPrecise)
{
    const float k = bPrecise ? 0.00001f : 0.01f;
    gfx::Vec3 e(eye.x * k, eye.y * k, eye.z * k);
    gfx::Vec3 l(lookAt.x * k, lookAt.y * k, lookAt.z * k);
    CameraGround& ground = GetCameraGround();
    if (!m_bLocked && ground.HasTerrain()) {
        const float b = GetBorder();
        const float fMaxX = ground.GetWorldWidth() * 0.01f - b, fMaxY = ground.GetWorldHeight() * 0.01f - b;
        // Eye and look-at point shift by the same amount, so the view angle survives. On a 1000 m
        // wide map with a 150 m border, a look-at x of 900 becomes 850 and the eye moves by -50
        // too.
        const float dx = std::clamp(l.x, b, std::max(b, fMaxX)) - l.x;
        const float dy = std::clamp(l.y, b, std::max(b, fMaxY)) - l.y;
        l.x += dx;
        l.y += dy;
        e.x += dx;
        e.y += dy;
    }
    m_MoveEye = e;
    m_MoveLookAt = l;
    // Only the locked branch of Update advances a timed move, so it needs m_bLocked set to
    // progress; with 0 seconds the points are taken over right here.
    m_fMoveTimeLeft = fSeconds;
    if (fSeconds == 0.0f) {
        m_Eye = m_MoveEye;
        m_LookAt = m_MoveLookAt;
        m_fHeight = m_Eye.z - m_LookAt.z;
    }
}

void RtsCam::SetMouseLook(bool bOn)
{
    // UpdateUnlocked calls this on every update while the middle button is down; without this
    // return the saved cursor would be overwritten by the view centre.
    if (bOn == m_bMouseLook)
        return;
    CameraInput& input = GetCameraInput();
    if (bOn) {
        input.GetCursor(m_CursorRestore[0], m_CursorRestore[1]);
        float fX = 0.0f, fY = 0.0f;
        input.GetCursorNormalized(fX, fY);
        // Cursor positions beyond 0.99 pan the camera, so a cursor saved near an edge is pulled in
        // to 0.985; otherwise leaving the mouse look would start a pan. In a view 1000 wide, the
        // right edge is stored as 1.985 * 1000 * 0.5 = 992.
        if (std::fabs(fX) > 0.985f || std::fabs(fY) > 0.985f) {
            int nWidth = 0, nHeight = 0;
            input.GetViewSize(nWidth, nHeight);
            m_CursorRestore[0] = static_cast<int32_t>((std::clamp(fX, -0.985f, 0.985f) + 1.0f) * nWidth * 0.5f);
            m_CursorRestore[1] = static_cast<int32_t>((std::clamp(fY, -0.985f, 0.985f) + 1.0f) * nHeight * 0.5f);
        }
        input.ShowCursor(false);
        int nWidth = 0, nHeight = 0;
        input.GetViewSize(nWidth, nHeight);
        input.SetCursor(nWidth / 2, nHeight / 2);
        // Read back after placing it, so later updates return the cursor to the position it really
        // took.
        input.GetCursor(m_LookCentre[0], m_LookCentre[1]);
        m_bMouseLook = true;
    } else {
        input.SetCursor(m_CursorRestore[0], m_CursorRestore[1]);
        input.ShowCursor(true);
        m_bMouseLook = false;
    }
}

float RtsCam::GetBorder() const
{
    CameraGround& ground = GetCameraGround();
    float b = GetCameraInput().IsEditorActive() ? static_cast<float>(ConstInt("EditorCameraBorder", 10))
                                                : static_cast<float>(ConstInt("GameCameraBorder", 150));
    // The factor turns 1/100 m into metres and takes a quarter, so the border never eats more than
    // half of the shorter side. A map 40000 by 80000 units limits the 150 m default to 100 m.
    if (ground.HasTerrain())
        b = std::min(b, 0.0025f * std::min(ground.GetWorldWidth(), ground.GetWorldHeight()));
    return b;
}

// The centre lies ahead of the eye on the line to the look-at point, at a horizontal radius
// interpolated from the current height. With the defaults, a height of 47.5 m is halfway between
// 20 and 75 and gives 15 m. Equal height limits use the low radius, which avoids a division by
// zero.
gfx::Vec3 RtsCam::GetRotateCenter() const
{
    float r = m_fLowRotationRadius;
    if (m_fMaxHeight != m_fMinHeight)
        r = m_fLowRotationRadius + (m_Eye.z - m_LookAt.z - m_fMinHeight) *
                                       (m_fHighRotationRadius - m_fLowRotationRadius) / (m_fMaxHeight - m_fMinHeight);
    const gfx::Vec3 d = m_LookAt - m_Eye;
    const float fLen = HorizontalLength(d);
    // Straight above the look-at point there is no horizontal direction:
    // the camera turns about the eye.
    if (fLen == 0.0f)
        return m_Eye;
    return m_Eye + gfx::Vec3(d.x, d.y, d.z) * (r / fLen);
}

// Both points turn about the same centre, so their heights and mutual distance stay as they were.
// A positive angle turns +y towards +x: at a quarter turn the offset (0, 1) becomes (1, 0).
void RtsCam::Rotate(float fAngle)
{
    if (fAngle == 0.0f)
        return;
    const gfx::Vec3 c = GetRotateCenter();
    const float s = std::sin(fAngle), k = std::cos(fAngle);
    for (gfx::Vec3* p : {&m_Eye, &m_LookAt}) {
        const float x = p->x - c.x, y = p->y - c.y;
        p->x = c.x + x * k + y * s;
        p->y = c.y + y * k - x * s;
    }
}

// Scales the whole offset, height included, so the pitch stays and only the horizontal length
// becomes fDist: an offset of (30, 40, 50) with fDist 25 is halved to (15, 20, 25).
void RtsCam::SetLookatDist(float fDist)
{
    const gfx::Vec3 d = m_Eye - m_LookAt;
    const float fLen = HorizontalLength(d);
    // No horizontal direction to scale along: only the distance is kept.
    if (fLen != 0.0f) {
        const float f = fDist / fLen;
        m_Eye.x = m_LookAt.x + d.x * f;
        m_Eye.y = m_LookAt.y + d.y * f;
        m_Eye.z = m_LookAt.z + d.z * f;
    }
    m_fLookAtDist = fDist;
}

// Turning it on snaps the eye to the -y side of the look-at point at once; afterwards the flag
// makes UpdateUnlocked swing the eye back there.
void RtsCam::SetYawRestore(bool bOn)
{
    m_bYawRestore = bOn;
    if (bOn) {
        m_Eye.x = m_LookAt.x;
        m_Eye.y = m_LookAt.y - m_fLookAtDist;
    }
}

// Needs m_pFrame set. Only the position and heading of the frame are taken over: the look-at point
// is put m_fLookAtDist ahead at the ground height under the eye, so the pitch then follows from
// height and distance, not from the frame.
void RtsCam::SyncFromCamera()
{
    ZOK::CameraFrame& frame = *m_pFrame;
    if (!frame.IsPlaced())
        SetFramePosition(frame, {0.0f, 0.0f, 0.0f});
    m_Eye = FramePosition(frame);
    m_LookAt.z = 0.0f;
    CameraGround& ground = GetCameraGround();
    if (ground.HasTerrain())
        m_LookAt.z = ground.GetGroundAt(ZUB::Point(MetresToGame(m_Eye.x), MetresToGame(m_Eye.y))) / 100.0f;
    m_fHeight = m_Eye.z - m_LookAt.z;
    const gfx::Vec3 f = FrameForward(frame);
    const float fLen = HorizontalLength(f);
    if (fLen != 0.0f) {
        m_LookAt.x = m_Eye.x + f.x / fLen * m_fLookAtDist;
        m_LookAt.y = m_Eye.y + f.y / fLen * m_fLookAtDist;
    } else {
        // A frame looking straight down: the look-at point goes along the
        // frame's up row, which then points forward on the ground.
        const gfx::Vec3 u = FrameUp(frame);
        const float fUp = HorizontalLength(u);
        m_LookAt.x = m_Eye.x + (fUp != 0.0f ? u.x / fUp * m_fLookAtDist : 0.0f);
        m_LookAt.y = m_Eye.y + (fUp != 0.0f ? u.y / fUp * m_fLookAtDist : m_fLookAtDist);
    }
}

void RtsCam::Update(float fElapsed)
{
    if (!m_pFrame)
        return;
    if (!m_pFrame->IsPlaced())
        SetFramePosition(*m_pFrame, {0.0f, 0.0f, 0.0f});
    if (m_bLocked) {
        if (m_fMoveTimeLeft != 0.0f) {
            // Covers the share t / time left of the remaining way: with 2 s left and 0.5 s
            // elapsed, a quarter. On the last step the share is exactly 1, so the move ends on its
            // target with the time at exactly 0.
            const float t = std::min(fElapsed, m_fMoveTimeLeft);
            m_Eye = m_Eye + (m_MoveEye - m_Eye) * (t / m_fMoveTimeLeft);
            m_LookAt = m_LookAt + (m_MoveLookAt - m_LookAt) * (t / m_fMoveTimeLeft);
            m_fMoveTimeLeft -= t;
        }
        m_fHeight = m_Eye.z - m_LookAt.z;
        SetFrameLookAt(*m_pFrame, m_LookAt, m_LookAt + (m_Eye - m_LookAt) * (m_fZoom * m_fFixedZoom),
                       {0.0f, 0.0f, 1.0f});
        return;
    }
    // Tested after the locked branch, so scripted moves run on while the window is inactive and
    // only player input stops.
    if (!GetCameraInput().IsWindowActive())
        return;
    UpdateUnlocked(fElapsed);
}

void RtsCam::UpdateUnlocked(float fElapsed)
{
    CameraInput& input = GetCameraInput();
    CameraGround& ground = GetCameraGround();
    ZUB::IXInput* pPads = input.GetPads();
    const bool bEditor = input.IsEditorActive();
    // In the editor the movement keys are off, but Alt and Ctrl are still read.
    const bool bKeys = !input.HasScriptKeyboardFocus() && !bEditor;
    bool bAlt = input.IsKeyDown(Platform::kVkAlt);
    bool bCtrl = input.IsKeyDown(Platform::kVkControl);
    auto held = [&](int nKey) { return bKeys && nKey != 0 && input.IsKeyDown(nKey); };
    const bool bForward = held(m_nKeyForward), bBack = held(m_nKeyBack), bLeft = held(m_nKeyLeft),
               bRight = held(m_nKeyRight);

    // Button or stick press stands in for Alt and Ctrl: forcing both flags keeps the checks below
    // from ending the mouse look at once, in the editor too, and makes height changes skip the
    // inertia.
    if (input.IsButtonDown(2) || (pPads && pPads->GetPadCount() > 0 && pPads->IsButtonPressed(0, kPadLeftThumb))) {
        SetMouseLook(true);
        bCtrl = true;
        bAlt = true;
    }
    if (bEditor)
        bAlt = bAlt && bCtrl;
    // Ends the look when the middle button or pad stick is let go, and also when an Alt release
    // never reached OnKeyboard.
    if (m_bMouseLook && !bAlt)
        SetMouseLook(false);

    // Must be read before the mouse look recentres the cursor, since the distance from the centre
    // is the mouse movement. y grows down the screen.
    float mx = 0.0f, my = 0.0f;
    input.GetCursorNormalized(mx, my);

    int32_t lx = 0, ly = 0, rx = 0, ry = 0;
    bool bPadChanged = false;
    if (pPads) {
        const int n = pPads->GetPadCount();
        s_fPadCountdown -= fElapsed;
        // Asking the scripts about each pad is limited to this interval. The countdown starts at
        // 0, so the first update with pads fills the list.
        if (s_fPadCountdown <= 0.0f) {
            if (s_fPadInterval < 0.0f)
                s_fPadInterval = ConstFloat("CameraControllerStateUpdateTime", 500.0f);
            s_fPadCountdown = s_fPadInterval;
            if (static_cast<int>(s_ViewPads.size()) < n)
                s_ViewPads.resize(n);
            for (int i = 0; i < n; ++i)
                s_ViewPads[i] = pPads->IsConnected(i) && CallXInput("IsViewController", i, true);
        }
        // The list grows only at a refresh, so pads that appeared since then are left out until
        // the next one.
        for (int i = 0; i < n && i < static_cast<int>(s_ViewPads.size()); ++i) {
            if (!s_ViewPads[i])
                continue;
            const ZUB::Point l = pPads->GetLeftStick(i), r = pPads->GetRightStick(i);
            lx += l.x;
            ly += l.y;
            rx += r.x;
            ry += r.y;
        }
        // With the defaults one fully deflected stick turns by about 3 * 1 * 100 * -0.0001 = -0.03
        // rad in an update. The threshold below ignores stick noise, which would otherwise also
        // report a view change.
        const float a = m_fRotateSpeed * StickCurve(rx) * ConstFloat("CameraRTSPrecisionRotate", 100.0f) * -0.0001f;
        if (std::fabs(a) > 0.0001f) {
            Rotate(a);
            bPadChanged = true;
        }
    }

    if (input.IsKeyDown(Platform::kVkSpace) && input.IsButtonDown(0) && bEditor) {
        const gfx::Vec3 d = m_LookAt - m_Eye;
        const float fLen = HorizontalLength(d);
        if (fLen != 0.0f) {
            // Dividing by the length makes the drag independent of the look-at distance: with the
            // default speed, moving the cursor down by 0.1 shifts both points 2.5 m along the view
            // heading.
            const float k = m_fDragSpeed / fLen;
            const float dmx = mx - s_PrevMouse[0], dmy = my - s_PrevMouse[1];
            const float px = k * (dmy * d.x + dmx * d.y), py = k * (dmy * d.y - dmx * d.x);
            m_Eye.x += px;
            m_Eye.y += py;
            m_LookAt.x += px;
            m_LookAt.y += py;
        }
    } else if (m_bMouseLook) {
        // Recentring each update lets the mouse turn the camera without ever hitting a screen
        // edge. The centre is then read back in normalised form, and its difference from the
        // earlier reading is the movement. The movement keys raise, lower and turn here instead of
        // panning; left and right turn at 3 * 3 = 9 rad/s by default.
        input.SetCursor(m_LookCentre[0], m_LookCentre[1]);
        float cx = 0.0f, cy = 0.0f;
        input.GetCursorNormalized(cx, cy);
        float h = (cy - my) * m_fMoveSpeedNormal;
        if (bForward)
            h += m_fMoveSpeedNormal * fElapsed * 3.0f;
        if (bBack)
            h -= m_fMoveSpeedNormal * fElapsed * 3.0f;
        m_fPendingHeight += m_bInvertY ? -h : h;
        float a = (cx - mx) * m_fRotateSpeed;
        if (bLeft)
            a += m_fRotateSpeed * fElapsed * 3.0f;
        if (bRight)
            a -= m_fRotateSpeed * fElapsed * 3.0f;
        Rotate(m_bInvertX ? -a : a);
        input.ShowCursor(false);
    } else {
        if (m_bYawRestore && m_Eye.x != m_LookAt.x) {
            const float dx = m_Eye.x - m_LookAt.x, dy = m_Eye.y - m_LookAt.y;
            const float r = std::sqrt(dx * dx + dy * dy);
            // The angle is measured from the -y side of the look-at point, so 0 is the restored
            // position. It shrinks by at most 12 rad/s with the defaults and the max / min stops
            // it at 0 instead of overshooting: 0.785 rad becomes 0.545 after 0.02 s.
            float a = std::atan2(dx, -dy);
            const float fStep = m_fRotateSpeed * fElapsed * 4.0f;
            a = a > 0.0f ? std::max(0.0f, a - fStep) : std::min(0.0f, a + fStep);
            m_Eye.x = m_LookAt.x + r * std::sin(a);
            m_Eye.y = m_LookAt.y - r * std::cos(a);
            // Reaching the end puts the eye exactly behind the look-at point.
            if (a == 0.0f)
                m_Eye.x = m_LookAt.x;
        }
        const float fSpeed = (bAlt && bCtrl && bEditor) ? m_fMoveSpeedFast * 2.0f
                             : bCtrl                    ? m_fMoveSpeedFast
                                                        : m_fMoveSpeedNormal;
        // Panning speeds up with height and zoom so the ground passes at a similar pace on screen.
        // At the minimum height and zoom 1 the factor is 1, giving 40 m/s by default; at 75 m it
        // is 115 / 60, about 77 m/s. m_fMinHeight must not be 0.
        const float fStep = (2.0f * m_fMinHeight + m_fHeight) * fElapsed / (3.0f * m_fMinHeight) * (m_fZoom + 1.0f) *
                            fSpeed * 0.5f;
        auto flat = [](gfx::Vec3 v) {
            const float fLen = HorizontalLength(v);
            return fLen != 0.0f ? gfx::Vec3(v.x / fLen, v.y / fLen, 0.0f) : gfx::Vec3();
        };
        // The up row serves as the forward direction because it still has a horizontal part when
        // the camera looks straight down, where the view direction has none.
        const gfx::Vec3 R = flat(FrameRight(*m_pFrame)), U = flat(FrameUp(*m_pFrame));
        gfx::Vec3 P;
        // Edges and keys share one chain, so opposite inputs do not cancel: left wins over right,
        // and below, forward wins over back.
        if (mx < -0.99f || bLeft)
            P = P - R * fStep;
        else if (mx > 0.99f || bRight)
            P = P + R * fStep;
        if (my < -0.99f || bForward)
            P = P + U * fStep;
        else if (my > 0.99f || bBack)
            P = P - U * fStep;
        if (pPads) {
            // Scaled so that one full stick at the default precision of 100 pans about as fast as
            // a key. This is linear, unlike the squared curve used for turning and height.
            const float q = fStep / 32768.0f * ConstFloat("CameraRTSPrecisionMove", 100.0f) * 0.01f;
            const gfx::Vec3 Q = (R * static_cast<float>(lx) + U * static_cast<float>(ly)) * q;
            if (Q.x * Q.x + Q.y * Q.y > 9.999999e-9f) {
                P = P + Q;
                bPadChanged = true;
            }
        }
        m_Eye.x += P.x;
        m_Eye.y += P.y;
        m_LookAt.x += P.x;
        m_LookAt.y += P.y;
    }
    s_PrevMouse[0] = mx;
    s_PrevMouse[1] = my;

    const bool bZooming = ConstInt("CameraRTSZoomingMode", 0) != 0;
    if (bZooming) {
        const float w = s_nWheel * 0.001f;
        // For positive w the factor equals 1 / (1 - w), the reciprocal of the factor for -w, so
        // equal steps in and out cancel: 0.005 and then -0.005 return to the same zoom, apart from
        // rounding and the limits.
        m_fZoom *= w < 0.0f ? 1.0f + w : w / (1.0f - w) + 1.0f;
    } else {
        m_fPendingHeight += s_nWheel * 0.03f;
    }
    if (pPads) {
        const float g = m_nUpDownSpeed * StickCurve(ry) * ConstFloat("CameraRTSPrecisionHeight", 100.0f) * 0.01f;
        if (std::fabs(g) > 0.0001f) {
            bPadChanged = true;
            if (bZooming)
                m_fZoom *= g * 0.001f + 1.0f;
            else
                m_fPendingHeight += g;
        }
    }
    if (bZooming)
        m_fZoom = std::clamp(m_fZoom, m_fMinZoom, std::max(m_fMinZoom, m_fMaxZoom));
    // Cleared only here, so steps collected while the camera is locked or the window inactive are
    // applied by the next unlocked update.
    s_nWheel = 0;
    // Limits the pending change so that the final height stays in its band: at 60 m with limits 20
    // and 75 it may be -40 to 15. Excess wheel input is dropped rather than stored.
    m_fPendingHeight = std::clamp(m_fPendingHeight, m_fMinHeight - m_fHeight,
                                  std::max(m_fMinHeight - m_fHeight, m_fMaxHeight - m_fHeight));
    // Eases towards the target height: with inertia 4 and 0.05 s, a fifth of the pending change is
    // applied. The cap of 1 prevents overshooting on long updates; Ctrl or Alt applies everything
    // at once.
    const float c = (bCtrl || bAlt) ? m_fPendingHeight : m_fPendingHeight * std::min(m_fHeightInertia * fElapsed, 1.0f);
    m_fPendingHeight -= c;
    m_Eye.z += c;
    m_LookAt.z += c;
    m_fHeight += c;

    const bool bTerrain = ground.HasTerrain();
    if (bTerrain) {
        // Repeats the border rule of SetCamera, since panning and turning above may have carried
        // the look-at point out.
        const float b = GetBorder();
        const float fMaxX = ground.GetWorldWidth() / 100.0f - b, fMaxY = ground.GetWorldHeight() / 100.0f - b;
        const float dx = std::clamp(m_LookAt.x, b, std::max(b, fMaxX)) - m_LookAt.x;
        const float dy = std::clamp(m_LookAt.y, b, std::max(b, fMaxY)) - m_LookAt.y;
        m_Eye.x += dx;
        m_Eye.y += dy;
        m_LookAt.x += dx;
        m_LookAt.y += dy;
    }

    const float fGround =
        bTerrain ? ground.GetGroundAt(ZUB::Point(MetresToGame(m_Eye.x), MetresToGame(m_Eye.y))) / 100.0f : m_Eye.z;
    float a = m_Eye.z - fGround;
    // Over terrain the eye's clearance may lag m_fHeight by 10 m below to 20 m above, but never
    // drops under 0.5 m, and the rest is eased away. With a height of 50 and ground risen to 30 m
    // below the eye, it is lifted to 40, then at a share of 0.2 to 42.
    a = std::clamp(a, std::max(m_fHeight - 10.0f, 0.5f), std::max(std::max(m_fHeight - 10.0f, 0.5f), m_fHeight + 20.0f));
    m_Eye.z = fGround + a + (m_fHeight - a) * std::min(m_fHeightInertia * fElapsed, 1.0f);
    // Keeps the vertical offset equal to m_fHeight, so the pitch does not change as the ground
    // rises and falls.
    m_LookAt.z = m_Eye.z - m_fHeight;

    // With the view parallel to the up vector the frame would have no defined heading, so the
    // look-at point is nudged by 3 mm.
    if (m_LookAt.x == m_Eye.x && m_LookAt.y == m_Eye.y)
        m_LookAt.y += 0.003f;

    // Zoom, clipping and clearance act on this copy only. Writing them back to m_Eye would apply
    // the zoom again on each update.
    gfx::Vec3 E = m_LookAt + (m_Eye - m_LookAt) * (m_fZoom * m_fFixedZoom);
    if (ConstInt("CameraRTSZoomClip", 0) != 0)
        E.z = std::clamp(E.z, m_LookAt.z + m_fMinHeight, std::max(m_LookAt.z + m_fMinHeight, m_LookAt.z + m_fMaxHeight));

    if (bTerrain) {
        const int nW = ground.GetWorldWidth(), nH = ground.GetWorldHeight();
        static const float aOffsets[4][2] = {{-4.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 4.0f}, {0.0f, -4.0f}};
        // Highest ground at four points 4 m around the drawn eye, clamped to the map. Starting
        // from the first sample instead of 0 keeps negative heights right. A maximum of 1250 is
        // 12.5 m, so the eye is held at 15.5 m or higher.
        int nMax = 0;
        for (int i = 0; i < 4; ++i) {
            const int x = std::clamp(MetresToGame(E.x + aOffsets[i][0]), 0, std::max(0, nW - 1));
            const int y = std::clamp(MetresToGame(E.y + aOffsets[i][1]), 0, std::max(0, nH - 1));
            const int h = ground.GetTerrainHeightAt(ZUB::Point(x, y));
            nMax = i == 0 ? h : std::max(nMax, h);
        }
        E.z = std::max(E.z, nMax / 100.0f + 3.0f);
    }

    SetFrameLookAt(*m_pFrame, m_LookAt, E, {0.0f, 0.0f, 1.0f});
    // The scripts are told only about changes made with a pad, not about those made with mouse or
    // keyboard.
    if (bPadChanged)
        CallXInput("ViewChanged", 0, false);
}

bool ActiveRtsCameraPoints(float& px, float& py, float& qx, float& qy)
{
    // A null controller or one of another type fails the cast, and the four outputs are then left
    // untouched. The eye given is m_Eye, without zoom or terrain clearance.
    const auto* pCam = dynamic_cast<const RtsCam*>(GetFrameController());
    if (!pCam)
        return false;
    px = pCam->m_Eye.x;
    py = pCam->m_Eye.y;
    qx = pCam->m_LookAt.x;
    qy = pCam->m_LookAt.y;
    return true;
}

} // namespace ZAD
