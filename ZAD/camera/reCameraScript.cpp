/*
 * Binds Lua functions to the camera controllers. A binding reads its arguments, fetches the one
 * active controller and casts it to the kind its table serves; when the cast fails, the call ends
 * with a default or no result. The Activate functions hand a new controller to
 * SetGameFrameController, which owns it from then on and deletes the one before. Vectors in metres
 * and float factors are turned into the scripts' integers here, and back. InstallCameraScripts
 * files the steps through which the script host calls RegisterCameraLua to fill the tables.
 */
#include "ZAD/camera/reCameraScript.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "ZAD/camera/reCamera3p.h"
#include "ZAD/camera/reCameraFly.h"
#include "ZAD/camera/reCameraRTS.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/camera/rePick.h"
#include "ZAD/scene/reSceneParams.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/app/appGame.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"

namespace ZAD {

namespace {

using ZOK::GetArgs;
using ZOK::GetArgsWithOptional;

constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;

// True means the arguments did not fit and the message has been reported; the binding must then
// return 0 before it touches the values it asked for.
bool Failed(lua_State* L, const ZOK::LuaArgs& args)
{
    if (!args.error)
        return false;
    ZOK::LuaReportError(L, args.error);
    return true;
}

// The point getters' answer when there is no camera to read. Scripts have to test z for INT_MAX,
// since x and y of 0 could also be a real place.
int PushNoHeight(lua_State* L) { return ZOK::PushPoint(L, ZUB::Point(0, 0, INT_MAX)); }

int PushMetres(lua_State* L, const gfx::Vec3& v)
{
    return ZOK::PushPoint(L, ZUB::Point(MetresToGame(v.x), MetresToGame(v.y), MetresToGame(v.z)));
}

// Null both when no controller is active and when the active one is of another kind, because
// dynamic_cast passes null through. Each binding asks again instead of keeping the pointer, as a
// switch of camera deletes the object behind it.
template <class T>
T* Active()
{
    return dynamic_cast<T*>(GetFrameController());
}

// Whole degrees brought into [0, 360].
int WrapDegrees(float fDegrees)
{
    // The cast cuts toward zero: -0.5 becomes 0 and -90.7 becomes -90.
    int d = static_cast<int>(fDegrees);
    // Whole turns are added to negative values. For -90, d / 360 is 0, so one turn gives 270; for
    // -450 it is -1, so two turns give 270 again. Exactly -360 ends at 360, which is why the range
    // includes its upper end. Positive values pass unreduced, which is enough for the atan2
    // results passed in, as these stay within 180.
    if (d < 0)
        d += (1 - d / 360) * 360;
    return d;
}

// camera ---------------------------------------------------------------------

int l_GetPos(lua_State* L)
{
    FrameController* p = GetFrameController();
    // A controller that is not attached to a frame has no position to give either, so both
    // pointers are tested.
    if (!p || !p->GetFrame())
        return PushNoHeight(L);
    return PushMetres(L, FramePosition(*p->GetFrame()));
}

int l_Lock(lua_State*)
{
    if (FrameController* p = GetFrameController())
        p->Lock();
    return 0;
}

int l_Unlock(lua_State*)
{
    if (FrameController* p = GetFrameController())
        p->Unlock();
    return 0;
}

int l_IsLocked(lua_State* L)
{
    FrameController* p = GetFrameController();
    return ZOK::PushBool(L, p && p->IsLocked());
}

// Falls back to the game's own frame when no controller is attached, so yaw, pitch and direction
// still have an answer where GetPos gives the point without height.
gfx::Vec3 ActiveForward()
{
    FrameController* p = GetFrameController();
    return FrameForward(p && p->GetFrame() ? *p->GetFrame() : GetGameCameraFrame());
}

// Measured from +x toward +y: looking along +x gives 0, along +y 90, and along -y -90, which wraps
// to 270.
int l_GetYaw(lua_State* L)
{
    const gfx::Vec3 f = ActiveForward();
    return ZOK::PushNumber(L, WrapDegrees(std::atan2(f.y, f.x) * kDegrees));
}

int l_GetPitch(lua_State* L)
{
    const gfx::Vec3 f = ActiveForward();
    return ZOK::PushNumber(L, WrapDegrees(std::atan2(-f.z, std::sqrt(f.x * f.x + f.y * f.y)) * kDegrees));
}

// Scales the forward row to a length of 1024 so that integers keep its direction: (0, 0.6, -0.8)
// becomes (0, 614, -819). A forward row of zero length gives (0, 0, 0) instead of a division by
// zero.
int l_GetDirection(lua_State* L)
{
    const gfx::Vec3 f = ActiveForward();
    const float fLen = gfx::Length(f);
    const float k = fLen != 0.0f ? 1024.0f / fLen : 0.0f;
    return ZOK::PushPoint(L, ZUB::Point(static_cast<int>(f.x * k), static_cast<int>(f.y * k), static_cast<int>(f.z * k)));
}

// The record holds the angle in radians; the result is cut, not rounded, to whole degrees.
int l_GetFovX(lua_State* L) { return ZOK::PushNumber(L, static_cast<int>(GetGameCameraRecord().m_fFovX * kDegrees)); }
int l_GetFovY(lua_State* L) { return ZOK::PushNumber(L, static_cast<int>(GetGameCameraRecord().m_fFovY * kDegrees)); }

// GetEye and GetPos are one function under two names. The null pair ends the list, as luaL_Reg
// arrays have no length of their own.
const luaL_Reg s_aCamera[] = {
    {"GetPos", l_GetPos},   {"GetEye", l_GetPos},       {"Lock", l_Lock},           {"Unlock", l_Unlock},
    {"IsLocked", l_IsLocked}, {"GetYaw", l_GetYaw},     {"GetPitch", l_GetPitch},   {"GetDirection", l_GetDirection},
    {"GetFovX", l_GetFovX}, {"GetFovY", l_GetFovY},     {nullptr, nullptr},
};

// cameraRTS ------------------------------------------------------------------

bool FieldFloat(lua_State* L, int nTable, const char* szName, float& out)
{
    // Accepts a number or a string that starts with one; sscanf stops at the first character that
    // does not fit, so "35m" reads as 35. A missing field or any other type leaves out as it was
    // and returns false.
    lua_getfield(L, nTable, szName);
    bool bOk = false;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        out = static_cast<float>(lua_tonumber(L, -1));
        bOk = true;
    } else if (lua_type(L, -1) == LUA_TSTRING) {
        bOk = std::sscanf(lua_tostring(L, -1), "%f", &out) == 1;
    }
    // Removes the value lua_getfield pushed, so the stack is level again however the field turned
    // out.
    lua_pop(L, 1);
    return bOk;
}

bool FieldNumber(lua_State* L, int nTable, const char* szName, float& out)
{
    lua_getfield(L, nTable, szName);
    // Tests the type itself because lua_tonumber would also convert a numeric string. Fields read
    // through here must be real numbers; "5" counts as absent.
    const bool bOk = lua_type(L, -1) == LUA_TNUMBER;
    if (bOk)
        out = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return bOk;
}

// The properties of the table at nTable onto the active strategy camera.
void ApplyProperties(lua_State* L, int nTable)
{
    // Works on the active camera, so a new RtsCam has to be made active before its properties are
    // applied.
    RtsCam* p = Active<RtsCam>();
    if (!p)
        return;
    float a = 0.0f, b = 0.0f;
    // Paired values are taken together or not at all: a table with MinHeight but no MaxHeight
    // changes neither. That keeps a new lower bound from being combined with an old upper one. The
    // same holds for the other pairs below, while single fields apply on their own.
    if (FieldFloat(L, nTable, "MinHeight", a) && FieldFloat(L, nTable, "MaxHeight", b)) {
        p->m_fMinHeight = a;
        p->m_fMaxHeight = b;
    }
    if (FieldNumber(L, nTable, "InvertX", a) && FieldNumber(L, nTable, "InvertY", b)) {
        p->m_bInvertX = a != 0.0f;
        p->m_bInvertY = b != 0.0f;
    }
    if (FieldNumber(L, nTable, "HeightInertia", a))
        p->m_fHeightInertia = a;
    if (FieldNumber(L, nTable, "MoveSpeedNormal", a) && FieldNumber(L, nTable, "MoveSpeedFast", b)) {
        p->m_fMoveSpeedNormal = a;
        p->m_fMoveSpeedFast = b;
    }
    if (FieldNumber(L, nTable, "RotateSpeed", a))
        p->m_fRotateSpeed = a;
    // Goes through the setter instead of writing m_fLookAtDist, as CameraYawRestore does below
    // with its own setter.
    if (FieldNumber(L, nTable, "LookatDist", a))
        p->SetLookatDist(a);
    if (FieldNumber(L, nTable, "LowRotationRadius", a) && FieldNumber(L, nTable, "HighRotationRadius", b)) {
        p->m_fLowRotationRadius = a;
        p->m_fHighRotationRadius = b;
    }
    if (FieldNumber(L, nTable, "CameraYawRestore", a))
        p->SetYawRestore(a != 0.0f);
    if (FieldNumber(L, nTable, "UpDownSpeed", a))
        p->m_nUpDownSpeed = static_cast<int32_t>(a);
    // The table gives thousandths: a MinZoom of 800 is stored as the factor 0.8.
    if (FieldNumber(L, nTable, "MinZoom", a) && FieldNumber(L, nTable, "MaxZoom", b)) {
        p->m_fMinZoom = a / 1000.0f;
        p->m_fMaxZoom = b / 1000.0f;
    }
    // The camera is already active, so this deletes nothing. It detaches and reattaches the frame,
    // which runs ResetInput and then, if the frame is placed, SyncFromCamera with the new
    // properties in force.
    SetGameFrameController(p);
}

int l_RtsSetProperties(lua_State* L)
{
    // The count must be exactly one; a surplus argument is refused as well, and no property is
    // applied.
    if (lua_gettop(L) != 1) {
        ZOK::LuaReportError(L, "Invalid number of arguments for function 'CameraRTS.SetProperties'");
        return 0;
    }
    if (!lua_istable(L, 1)) {
        ZOK::LuaReportError(L, "'CameraRTS.SetProperties' - table expected as parameter");
        return 0;
    }
    ApplyProperties(L, 1);
    return 0;
}

int l_RtsActivate(lua_State* L)
{
    auto* pCam = new RtsCam();
    FrameController* pActive = GetFrameController();
    // A second Activate keeps the running strategy camera with its zoom and properties. The spare
    // object was never made active, so it is still owned here and has to be deleted here.
    if (pActive && pActive->GetClassTag() == kTagRtsCam) {
        delete pCam;
        return 0;
    }
    // Must come before the properties, because ApplyProperties looks up the active camera and
    // would otherwise find the previous kind and do nothing.
    SetGameFrameController(pCam);
    const int nTop = lua_gettop(L);
    const bool bEditor = GetCameraInput().IsEditorActive();
    // The defaults come from editor.Camera in the editor and from zad.RTSCamera in the game. If
    // either level is not a table, the camera keeps the values it was constructed with.
    lua_getglobal(L, bEditor ? "editor" : "zad");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, bEditor ? "Camera" : "RTSCamera");
        if (lua_istable(L, -1))
            ApplyProperties(L, lua_gettop(L));
    }
    // Drops whatever the lookups above pushed, one value or two, without having to know how far
    // they got.
    lua_settop(L, nTop);
    return 0;
}

int l_RtsIsActive(lua_State* L) { return ZOK::PushBool(L, Active<RtsCam>() != nullptr); }

int l_RtsSetYawRestore(lua_State* L)
{
    bool b = false;
    if (Failed(L, GetArgs(L, b)))
        return 0;
    if (RtsCam* p = Active<RtsCam>())
        p->SetYawRestore(b);
    return 0;
}

int l_RtsGetYawRestore(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    return ZOK::PushBool(L, p && p->m_bYawRestore);
}

int l_RtsIsMoving(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    return ZOK::PushBool(L, p && p->IsMoving());
}

// Both forms share this body; bPrecise is passed on to the camera with the points unconverted. The
// time is optional, stays 0 when left out, and is given in milliseconds: 1500 becomes 1.5 seconds.
int RtsSetCamera(lua_State* L, bool bPrecise)
{
    ZUB::Point* pEye = nullptr;
    ZUB::Point* pLookAt = nullptr;
    int nTime = 0;
    if (Failed(L, GetArgsWithOptional(L, std::tie(pEye, pLookAt), std::tie(nTime))))
        return 0;
    if (RtsCam* p = Active<RtsCam>())
        p->SetCamera(*pEye, *pLookAt, nTime * 0.001f, bPrecise);
    return 0;
}

int l_RtsSetCamera(lua_State* L) { return RtsSetCamera(L, false); }
int l_RtsSetCameraPrecise(lua_State* L) { return RtsSetCamera(L, true); }

int l_RtsGetPosLookAt(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    if (!p) {
        PushNoHeight(L);
        // Two results: the 1 counts the point pushed just before, and the second push adds its own
        // count.
        return 1 + PushNoHeight(L);
    }
    PushMetres(L, p->m_Eye);
    return 1 + PushMetres(L, p->m_LookAt);
}

int l_RtsGetFramePosLookAt(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    if (!p) {
        PushNoHeight(L);
        return 1 + PushNoHeight(L);
    }
    // The eye is taken from the attached frame here, where GetPosLookAt reports the controller's
    // m_Eye. The look-at point is the controller's own in both.
    PushMetres(L, p->GetFrame() ? FramePosition(*p->GetFrame()) : p->m_Eye);
    return 1 + PushMetres(L, p->m_LookAt);
}

int l_RtsGetLookAt(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    return p ? PushMetres(L, p->m_LookAt) : PushNoHeight(L);
}

int l_RtsGetRotateCenter(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    return p ? PushMetres(L, p->GetRotateCenter()) : PushNoHeight(L);
}

int l_RtsGetRotationRadius(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    // With another kind active the script receives no values at all, so both results read as nil,
    // unlike the getters that push a default number.
    if (!p)
        return 0;
    ZOK::PushNumber(L, static_cast<int>(p->m_fLowRotationRadius));
    return 1 + ZOK::PushNumber(L, static_cast<int>(p->m_fHighRotationRadius));
}

int l_RtsInvertMouse(lua_State* L)
{
    bool bX = false, bY = false;
    if (Failed(L, GetArgs(L, bX, bY)))
        return 0;
    if (RtsCam* p = Active<RtsCam>()) {
        p->m_bInvertX = bX;
        p->m_bInvertY = bY;
    }
    return 0;
}

int l_RtsGetHeightInterval(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    // The heights are kept in metres and returned in hundredths: 35 reads as 3500. A result of -1
    // for both tells the script that no strategy camera is active.
    ZOK::PushNumber(L, p ? static_cast<int>(p->m_fMinHeight * 100.0f) : -1);
    return 1 + ZOK::PushNumber(L, p ? static_cast<int>(p->m_fMaxHeight * 100.0f) : -1);
}

int l_RtsGetHeight(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    // Each height is converted before subtracting, so the result equals the difference of the z
    // values that GetPosLookAt returns.
    return ZOK::PushNumber(L, p ? MetresToGame(p->m_Eye.z) - MetresToGame(p->m_LookAt.z) : 0);
}

int l_RtsGetLookatDist(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    return ZOK::PushNumber(L, p ? static_cast<int>(p->m_fLookAtDist) : 0);
}

int l_RtsGetYaw(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    if (!p)
        return ZOK::PushNumber(L, 0);
    // The arguments are dx, dy, so this yaw runs from +y toward +x: looking along +y gives 0,
    // along +x 90 and along -x -90. It is not wrapped, and its zero differs from the yaw in the
    // "camera" table, so the two must not be mixed.
    const float dx = static_cast<float>(MetresToGame(p->m_LookAt.x) - MetresToGame(p->m_Eye.x));
    const float dy = static_cast<float>(MetresToGame(p->m_LookAt.y) - MetresToGame(p->m_Eye.y));
    return ZOK::PushNumber(L, static_cast<int>(std::atan2(dx, dy) * 57.295826f));
}

int l_RtsReloadKeys(lua_State*)
{
    if (RtsCam* p = Active<RtsCam>())
        p->ReloadKeys();
    return 0;
}

int l_RtsSetZoomLimits(lua_State* L)
{
    int nMin = 0, nMax = 0;
    if (Failed(L, GetArgs(L, nMin, nMax)))
        return 0;
    if (RtsCam* p = Active<RtsCam>()) {
        p->m_fMinZoom = nMin * 0.001f;
        p->m_fMaxZoom = nMax * 0.001f;
    }
    return 0;
}

int l_RtsGetZoomLimits(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    // The default of 1000 stands for a factor of 1, as it does in the other zoom getters.
    ZOK::PushNumber(L, p ? static_cast<int>(p->m_fMinZoom * 1000.0f) : 1000);
    return 1 + ZOK::PushNumber(L, p ? static_cast<int>(p->m_fMaxZoom * 1000.0f) : 1000);
}

// Thousandths to a factor and back, rounded so that a value set reads
// back the same.
int Thousandths(float f) { return static_cast<int>(std::lround(f * 1000.0f)); }

int l_RtsGetZoom(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    // A factor held as 0.7999999 is read as 800; a plain cast would make it 799.
    return ZOK::PushNumber(L, p ? Thousandths(p->m_fZoom) : 1000);
}

int l_RtsSetZoom(lua_State* L)
{
    int n = 0;
    if (Failed(L, GetArgs(L, n)))
        return 0;
    if (RtsCam* p = Active<RtsCam>())
        p->m_fZoom = n * 0.001f;
    return 0;
}

int l_RtsSetFixedZoom(lua_State* L)
{
    int n = 0;
    if (Failed(L, GetArgs(L, n)))
        return 0;
    if (RtsCam* p = Active<RtsCam>())
        p->m_fFixedZoom = n * 0.001f;
    return 0;
}

int l_RtsGetFixedZoom(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    return ZOK::PushNumber(L, p ? Thousandths(p->m_fFixedZoom) : 1000);
}

int l_RtsGetBorder(lua_State* L)
{
    RtsCam* p = Active<RtsCam>();
    return ZOK::PushNumber(L, p ? static_cast<int>(p->GetBorder() * 100.0f) : 1);
}

// GetPos is the function of the "camera" table, so it answers for whichever controller is active,
// while the other getters here need an RtsCam.
const luaL_Reg s_aCameraRts[] = {
    {"Activate", l_RtsActivate},
    {"IsActive", l_RtsIsActive},
    {"SetProperties", l_RtsSetProperties},
    {"SetYawRestore", l_RtsSetYawRestore},
    {"GetYawRestore", l_RtsGetYawRestore},
    {"IsMoving", l_RtsIsMoving},
    {"SetCamera", l_RtsSetCamera},
    {"SetCameraPrecise", l_RtsSetCameraPrecise},
    {"GetPosLookAt", l_RtsGetPosLookAt},
    {"GetFramePosLookAt", l_RtsGetFramePosLookAt},
    {"GetPos", l_GetPos},
    {"GetLookAt", l_RtsGetLookAt},
    {"GetRotateCenter", l_RtsGetRotateCenter},
    {"GetRotationRadius", l_RtsGetRotationRadius},
    {"InvertMouse", l_RtsInvertMouse},
    {"GetHeightInterval", l_RtsGetHeightInterval},
    {"GetHeight", l_RtsGetHeight},
    {"GetLookatDist", l_RtsGetLookatDist},
    {"GetYaw", l_RtsGetYaw},
    {"ReloadKeys", l_RtsReloadKeys},
    {"SetZoomLimits", l_RtsSetZoomLimits},
    {"GetZoomLimits", l_RtsGetZoomLimits},
    {"GetZoom", l_RtsGetZoom},
    {"SetZoom", l_RtsSetZoom},
    {"SetFixedZoom", l_RtsSetFixedZoom},
    {"GetFixedZoom", l_RtsGetFixedZoom},
    {"GetBorder", l_RtsGetBorder},
    {nullptr, nullptr},
};

// cameraFly and cameraMax ----------------------------------------------------------

int l_FlyActivate(lua_State*)
{
    // Makes a new camera on each call, even when one of this kind is already active; the old one
    // is deleted with its state.
    auto* p = new FlyingCam();
    SetGameFrameController(p);
    // A negative configured speed is replaced by 1. For the scroll speed below, zero is replaced
    // as well.
    p->m_fFastSpeed = g_FlyCameraSpeed.m_fValue < 0.0f ? 1.0f : g_FlyCameraSpeed.m_fValue;
    p->m_fSpeed = g_FlyCameraScrollSpeed.m_fValue <= 0.0f ? 1.0f : g_FlyCameraScrollSpeed.m_fValue;
    return 0;
}

int l_FlyIsActive(lua_State* L) { return ZOK::PushBool(L, Active<FlyingCam>() != nullptr); }

// Reads eye, look-at [, time]; false after reporting an argument error.
bool ReadEyeLookAt(lua_State* L, gfx::Vec3& eye, gfx::Vec3& lookAt, float k)
{
    // The factor k turns the script's units into metres: 250 times 0.01 is 2.5 m, as is 250000
    // times 0.00001. The time is read and dropped, so scripts can pass the same arguments as to
    // cameraRTS.SetCamera.
    ZUB::Point* pEye = nullptr;
    ZUB::Point* pLookAt = nullptr;
    int nTime = 0;
    if (Failed(L, GetArgsWithOptional(L, std::tie(pEye, pLookAt), std::tie(nTime))))
        return false;
    eye = {pEye->x * k, pEye->y * k, pEye->z * k};
    lookAt = {pLookAt->x * k, pLookAt->y * k, pLookAt->z * k};
    return true;
}

int l_FlySetCamera(lua_State* L)
{
    gfx::Vec3 eye, lookAt;
    if (!ReadEyeLookAt(L, eye, lookAt, 0.01f))
        return 0;
    FlyingCam* p = Active<FlyingCam>();
    if (!p || !p->GetFrame())
        return 0;
    // The frame is turned first and the angles are then read back from it. When eye and look-at
    // coincide, SetFrameLookAt keeps the old direction, and reading the frame still gives angles
    // that match it.
    SetFrameLookAt(*p->GetFrame(), lookAt, eye, {0.0f, 0.0f, 1.0f});
    const gfx::Vec3 f = FrameForward(*p->GetFrame());
    // In radians, with 0 along -y and a quarter turn along +x; the pitch below is negative when
    // looking up. These are the camera's own conventions and differ from the angles returned to
    // scripts.
    p->m_fYaw = std::atan2(f.x, -f.y);
    p->m_fPitch = -std::atan2(f.z, std::sqrt(f.x * f.x + f.y * f.y));
    return 0;
}

const luaL_Reg s_aCameraFly[] = {
    {"Activate", l_FlyActivate},
    {"IsActive", l_FlyIsActive},
    {"SetCamera", l_FlySetCamera},
    {nullptr, nullptr},
};

int l_MaxActivate(lua_State*)
{
    SetGameFrameController(new MaxCam());
    return 0;
}

int l_MaxIsActive(lua_State* L) { return ZOK::PushBool(L, Active<MaxCam>() != nullptr); }

int MaxSetCamera(lua_State* L, float k)
{
    gfx::Vec3 eye, lookAt;
    if (!ReadEyeLookAt(L, eye, lookAt, k))
        return 0;
    MaxCam* p = Active<MaxCam>();
    // Unlike the flying camera, nothing but the frame is written here.
    if (p && p->GetFrame())
        SetFrameLookAt(*p->GetFrame(), lookAt, eye, {0.0f, 0.0f, 1.0f});
    return 0;
}

int l_MaxSetCamera(lua_State* L) { return MaxSetCamera(L, 0.01f); }
int l_MaxSetCameraPrecise(lua_State* L) { return MaxSetCamera(L, 0.00001f); }

int l_MaxGetPosLookAt(lua_State* L)
{
    MaxCam* p = Active<MaxCam>();
    if (!p || !p->GetFrame()) {
        PushNoHeight(L);
        return 1 + PushNoHeight(L);
    }
    const ZOK::CameraFrame& frame = *p->GetFrame();
    PushMetres(L, FramePosition(frame));
    // The look-at point is worked out as five forward lengths ahead: from an eye at (0, 0, 10)
    // with forward (0, 0.6, -0.8) it is (0, 3, 6). It is therefore not the point last given to
    // SetCamera, merely one on the same line of sight.
    return 1 + PushMetres(L, FramePosition(frame) + FrameForward(frame) * 5.0f);
}

const luaL_Reg s_aCameraMax[] = {
    {"Activate", l_MaxActivate},
    {"IsActive", l_MaxIsActive},
    {"SetCamera", l_MaxSetCamera},
    {"SetCameraPrecise", l_MaxSetCameraPrecise},
    {"GetPosLookAt", l_MaxGetPosLookAt},
    {nullptr, nullptr},
};

// camera3p ------------------------------------------------------------------------

int l_3pActivate(lua_State*)
{
    ZUB::Point eye, lookAt;
    FrameController* pActive = GetFrameController();
    // The view is read before the switch below, which deletes pActive. An unplaced frame holds no
    // usable view and takes the other branch.
    if (pActive && pActive->GetFrame() && pActive->GetFrame()->IsPlaced()) {
        const gfx::Vec3 p = FramePosition(*pActive->GetFrame());
        // One forward length ahead, about 100 units after scaling, which leaves enough integer
        // digits to keep the direction.
        const gfx::Vec3 q = p + FrameForward(*pActive->GetFrame());
        eye = ZUB::Point(static_cast<int>(p.x * 100.0f), static_cast<int>(p.y * 100.0f), static_cast<int>(p.z * 100.0f));
        lookAt = ZUB::Point(static_cast<int>(q.x * 100.0f), static_cast<int>(q.y * 100.0f), static_cast<int>(q.z * 100.0f));
    } else {
        // With no view to take over, the eye stands on the ground 2000 units to the -x side of the
        // world's centre and looks at a point 2000 above it. Without terrain the sizes and the
        // ground height are 0, giving (-2000, 0, 0) and (0, 0, 2000).
        CameraGround& ground = GetCameraGround();
        const int cx = ground.GetWorldWidth() / 2, cy = ground.GetWorldHeight() / 2;
        const int g = ground.HasTerrain() ? ground.GetTerrainHeightAt(ZUB::Point(cx, cy)) : 0;
        eye = ZUB::Point(cx - 2000, cy, g);
        lookAt = ZUB::Point(cx, cy, g + 2000);
    }
    auto* p = new ThirdPersonCam();
    SetGameFrameController(p);
    // Set after the switch, so these values replace whatever the camera took from the frame on
    // being attached. The duration is 0 for both.
    p->SetEye(eye, 0);
    p->SetLookAt(lookAt, 0);
    return 0;
}

int l_3pIsActive(lua_State* L) { return ZOK::PushBool(L, Active<ThirdPersonCam>() != nullptr); }

// The setter is a template argument because a luaL_Reg entry needs a plain function without
// captured data; each setter gets an instance of its own. The point is passed in the script's
// units, so precise and normal forms differ just in the setter named. The duration is required
// here.
template <void (ThirdPersonCam::*pfnSet)(const ZUB::Point&, int32_t)>
int l_3pSetPoint(lua_State* L)
{
    ZUB::Point* pPoint = nullptr;
    int nDuration = 0;
    if (Failed(L, GetArgs(L, pPoint, nDuration)))
        return 0;
    if (ThirdPersonCam* p = Active<ThirdPersonCam>())
        (p->*pfnSet)(*pPoint, nDuration);
    return 0;
}

template <void (ThirdPersonCam::*pfnSet)(float, int32_t)>
int l_3pSetAngle(lua_State* L)
{
    int nDegrees = 0, nDuration = 0;
    if (Failed(L, GetArgs(L, nDegrees, nDuration)))
        return 0;
    if (ThirdPersonCam* p = Active<ThirdPersonCam>())
        (p->*pfnSet)(static_cast<float>(nDegrees), nDuration);
    return 0;
}

// Pushes nothing while another kind is active, so the script sees nil and not a made-up point.
template <ZUB::Point (ThirdPersonCam::*pfnGet)() const>
int l_3pGetPoint(lua_State* L)
{
    ThirdPersonCam* p = Active<ThirdPersonCam>();
    return p ? ZOK::PushPoint(L, (p->*pfnGet)()) : 0;
}

// With bRound the angle goes to the nearest whole degree, 89.6 to 90 and -0.6 to -1; without it
// the fraction is cut, giving 89 and 0. The table uses rounding for yaw and pitch and cutting for
// the two rolls.
template <float (ThirdPersonCam::*pfnGet)() const, bool bRound>
int l_3pGetAngle(lua_State* L)
{
    ThirdPersonCam* p = Active<ThirdPersonCam>();
    if (!p)
        return 0;
    const float f = (p->*pfnGet)();
    return ZOK::PushNumber(L, bRound ? static_cast<int>(std::floor(f + 0.5f)) : static_cast<int>(f));
}

const luaL_Reg s_aCamera3p[] = {
    {"Activate", l_3pActivate},
    {"IsActive", l_3pIsActive},
    {"SetLookAt", l_3pSetPoint<&ThirdPersonCam::SetLookAt>},
    {"SetLookAtPrecise", l_3pSetPoint<&ThirdPersonCam::SetLookAtPrecise>},
    {"GetLookAt", l_3pGetPoint<&ThirdPersonCam::GetLookAt>},
    {"SetEye", l_3pSetPoint<&ThirdPersonCam::SetEye>},
    {"SetEyePrecise", l_3pSetPoint<&ThirdPersonCam::SetEyePrecise>},
    {"GetEye", l_3pGetPoint<&ThirdPersonCam::GetEye>},
    {"SetRoll", l_3pSetAngle<&ThirdPersonCam::SetRoll>},
    {"GetRoll", l_3pGetAngle<&ThirdPersonCam::GetRoll, false>},
    {"GetYaw", l_3pGetAngle<&ThirdPersonCam::GetYaw, true>},
    {"GetPitch", l_3pGetAngle<&ThirdPersonCam::GetPitch, true>},
    {"SetLookAtOffset", l_3pSetPoint<&ThirdPersonCam::SetLookAtOffset>},
    {"GetLookAtOffset", l_3pGetPoint<&ThirdPersonCam::GetLookAtOffset>},
    {"SetEyeOffset", l_3pSetPoint<&ThirdPersonCam::SetEyeOffset>},
    {"GetEyeOffset", l_3pGetPoint<&ThirdPersonCam::GetEyeOffset>},
    {"SetRollOffset", l_3pSetAngle<&ThirdPersonCam::SetRollOffset>},
    {"GetRollOffset", l_3pGetAngle<&ThirdPersonCam::GetRollOffset, false>},
    {nullptr, nullptr},
};

// Globals and "game" -----------------------------------------------------------------

int l_GetCameraLH(lua_State* L)
{
    int nAngle = 0, nDistance = 0;
    if (Failed(L, GetArgs(L, nAngle, nDistance)))
        return 0;
    // At angle 0 the distance is returned unchanged with height 0, without going through the
    // tables of sines.
    if (nAngle == 0) {
        ZOK::PushNumber(L, nDistance);
        return 1 + ZOK::PushNumber(L, 0);
    }
    // Splits a distance into a horizontal part and a height. Sine and cosine are scaled by 4096: a
    // sine of 2048 turns a distance of 1000 into a height of 500. They are held in 64 bits because
    // a distance of 1000000 times 4096 no longer fits an int.
    const int64_t c = ZUB::CosDeg(nAngle), s = ZUB::SinDeg(nAngle);
    ZOK::PushNumber(L, static_cast<int>(nDistance * c / 4096));
    return 1 + ZOK::PushNumber(L, static_cast<int>(nDistance * s / 4096));
}

// Reads the record, not the live frame, so it gives the position copied by the latest
// RunCameraStep even if a script has moved the camera since.
int l_CameraPosLastRenderedFrame(lua_State* L) { return PushMetres(L, GetGameCameraRecord().m_Frame.m_Pos); }

int l_GetTerrainCursor(lua_State* L) { return ZOK::PushPoint(L, GetPickContext().m_CursorPoint); }

int l_GameToScreen(lua_State* L)
{
    ZUB::Point* p = nullptr;
    if (Failed(L, GetArgs(L, p)))
        return 0;
    int nX = 0, nY = 0;
    // Failure is returned as false, not as a point, so scripts must test the result before using
    // its coordinates.
    if (!GameToScreen(*p, nX, nY))
        return ZOK::PushBool(L, false);
    return ZOK::PushPoint(L, ZUB::Point(nX, nY, INT_MAX));
}

int l_ScreenToGame(lua_State* L)
{
    ZUB::Point* p = nullptr;
    if (Failed(L, GetArgs(L, p)))
        return 0;
    return ZOK::PushPoint(L, ScreenToGame(p->x, p->y));
}

// Projects through the eye and target given by the script instead of the game's camera, with the
// same false or point result as GameToScreen.
int l_GameToCamera(lua_State* L)
{
    ZUB::Point* p = nullptr;
    ZUB::Point* pEye = nullptr;
    ZUB::Point* pTarget = nullptr;
    if (Failed(L, GetArgs(L, p, pEye, pTarget)))
        return 0;
    int nX = 0, nY = 0;
    if (!GameToCamera(*p, *pEye, *pTarget, nX, nY))
        return ZOK::PushBool(L, false);
    return ZOK::PushPoint(L, ZUB::Point(nX, nY, INT_MAX));
}

const luaL_Reg s_aCameraScriptGlobals[] = {
    {"GameToScreen", l_GameToScreen},
    {"ScreenToGame", l_ScreenToGame},
    {"GameToCamera", l_GameToCamera},
    {"GetCameraLH", l_GetCameraLH},
    {"CameraPosLastRenderedFrame", l_CameraPosLastRenderedFrame},
    {nullptr, nullptr},
};

const luaL_Reg s_aCameraScriptGame[] = {
    {"GetTerrainCursor", l_GetTerrainCursor},
    {nullptr, nullptr},
};

} // namespace

// The null name puts that list among the globals instead of in a table.
void RegisterCameraLua(lua_State* L)
{
    ZOK::RegisterLuaFunctions(L, "camera", s_aCamera);
    ZOK::RegisterLuaFunctions(L, "cameraRTS", s_aCameraRts);
    ZOK::RegisterLuaFunctions(L, "cameraFly", s_aCameraFly);
    ZOK::RegisterLuaFunctions(L, "camera3p", s_aCamera3p);
    ZOK::RegisterLuaFunctions(L, "cameraMax", s_aCameraMax);
    ZOK::RegisterLuaFunctions(L, nullptr, s_aCameraScriptGlobals);
    ZOK::RegisterLuaFunctions(L, "game", s_aCameraScriptGame);
}

// Installs the controller hooks at once, but merely files the two Lua registrations, which the
// script host runs in its own time.
void InstallCameraScripts()
{
    InstallFrameControllers();
    ZOK::AddRegistrationStep("camera tables", ZOK::RegistrationStep<RegisterCameraLua>);
    ZOK::AddRegistrationStep("camera tables", ZOK::RegistrationStep<RegisterSceneParamsLua>);
}

} // namespace ZAD
