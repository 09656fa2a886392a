// Debug overlays in the frame: the delayed debug shapes and the code
// renderables drawn after the opaque objects of the main scene pass; the
// value graphs, the cursor and the frame counter drawn after the interface
// layer; the delayed renderer's lists swapped at the end of every frame.
#pragma once

namespace gfx {
class Device;
}

namespace ZAD {

// Engine start (after the interface) and stop.
void InitDebugOverlays(gfx::Device* pDevice);
void ShutdownDebugOverlays();

} // namespace ZAD
