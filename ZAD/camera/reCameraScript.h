// The scripts' camera tables: "camera" (whatever controller is active),
// "cameraRTS", "cameraFly", "camera3p" and "cameraMax" (one kind each), and
// the camera and terrain-cursor functions of the globals and the "game"
// table (GetCameraLH, CameraPosLastRenderedFrame, GetTerrainCursor).
//
// Points are game units (1/100 m; z INT_MAX without height); the Precise
// forms take 1/100000 m (camera3p: 1/1000 m). Angles come back as whole
// degrees, zoom values as thousandths. A kind's setters do nothing and its
// getters return defaults while another kind is active. Argument errors
// are reported on the console; the script keeps running.
#pragma once

struct lua_State;

namespace ZAD {

void RegisterCameraLua(lua_State* L);
// Files RegisterCameraLua with the script host's registration steps.
void InstallCameraScripts();

} // namespace ZAD
