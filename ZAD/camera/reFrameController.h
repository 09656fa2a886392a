// ZAD/camera: steering the game's camera and looking through it - the
// frame controllers (strategy, flying, orbit and third-person cameras),
// the scripts' camera tables and picking (screen to terrain and objects).
// It uses ZAD/scene, the resources and, for the picking's debug marks, the
// debug drawing of ZAD/ui. Start here, then rePick.h.
//
// Frame controllers: the objects that steer the game's camera.
//
// The camera is the game's frame (ZOK::CameraFrame: rotation rows right, up,
// forward in floats 0-8, the eye position in 9-11, the scale in 12, all in
// metres; a NaN x position means no view yet). Exactly one controller is
// active; the game binds it to the frame, runs its Update once per frame
// and then copies the frame into the game's camera record, from which the
// renderer takes its camera. Every controller is persistent: the active one
// is written into the saved camera state ("camera.bin") and comes back from
// it.
//
// What the controllers read of the outside goes through two small
// interfaces a test can replace: CameraInput (the terminal's key, button
// and cursor state, the window's active flag, the scripts' keyboard focus
// and the editor flag) and CameraGround (the realm's terrain and ground
// heights, also what terrain picking samples).
//
// Units: game coordinates are integers of 1/100 metre; metres become game
// units with x 100 + 0.1, truncated toward zero.
#pragma once

#include <cstdint>

#include "Platform/Gfx/gfxMath.h"
#include "ZUB/core/crPersist.h"
#include "ZUB/core/crPoint.h"

namespace ZOK {
struct CameraFrame;
}
namespace ZUB {
class IXInput;
}

namespace ZAD {

struct CameraRecord;

constexpr uint32_t kTagFrameController = ZUB::MakePersistTag("fctl");
constexpr uint32_t kTagFlyingCam = ZUB::MakePersistTag("cfly");
constexpr uint32_t kTagMaxCam = ZUB::MakePersistTag("cmax");
constexpr uint32_t kTagRtsCam = ZUB::MakePersistTag("crts");
constexpr uint32_t kTagThirdPersonCam = ZUB::MakePersistTag("c3rd");

// Metres to game units: x 100 + 0.1, truncated.
inline int32_t MetresToGame(float f) { return static_cast<int32_t>(f * 100.0f + 0.1f); }

// The rows and the position of the 13-float frame.
gfx::Vec3 FrameRight(const ZOK::CameraFrame& frame);
gfx::Vec3 FrameUp(const ZOK::CameraFrame& frame);
gfx::Vec3 FrameForward(const ZOK::CameraFrame& frame);
gfx::Vec3 FramePosition(const ZOK::CameraFrame& frame);
void SetFramePosition(ZOK::CameraFrame& frame, const gfx::Vec3& p);
// Looks from eye towards target (Frame::LookAt); the scale is kept. A
// forward row parallel to up keeps the previous right row, so a view
// straight down stays finite.
void SetFrameLookAt(ZOK::CameraFrame& frame, const gfx::Vec3& target, const gfx::Vec3& eye, const gfx::Vec3& up);

class FrameController : public ZUB::IPersistent {
public:
    // The locked flag; reading leaves the controller unbound.
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kTagFrameController; }
    ~FrameController() override = default;
    // Takes the controller's state over from a frame that shows a view.
    virtual void SyncFromCamera() = 0;
    // Releases the input the controller holds (it loses its frame).
    virtual void ResetInput() = 0;
    // One step of fElapsed seconds; nothing while unbound.
    virtual void Update(float fElapsed) = 0;
    bool IsLocked() const { return m_bLocked; }
    void Lock() { m_bLocked = true; }
    void Unlock() { m_bLocked = false; }

    // Binds to a frame or unbinds (null): an unbinding of a bound
    // controller resets its input; a frame with a view (x not NaN) is
    // synced from, one without gets the controller's state at the next
    // Update.
    void SetFrame(ZOK::CameraFrame* pFrame);
    ZOK::CameraFrame* GetFrame() const { return m_pFrame; }

protected:
    ZOK::CameraFrame* m_pFrame = nullptr;
    bool m_bLocked = false;
};

// The game's active controller -----------------------------------------------

FrameController* GetFrameController();
// Makes a controller active over the frame: the old one is reset and
// unbound; when the new one is another object the old one is destroyed and
// its locked state carries over (unlocked when there was none); then the
// active one is bound to the frame. The same object again is only rebound.
void SetFrameController(FrameController* pController, ZOK::CameraFrame& frame);
// The game's camera frame (without a game, one kept here).
ZOK::CameraFrame& GetGameCameraFrame();
// SetFrameController over the game's camera frame.
void SetGameFrameController(FrameController* pController);
// Destroys the active controller (shutdown, tests).
void ClearFrameController();

// The game's camera record: the renderer's camera, filled from the frame
// once per frame.
CameraRecord& GetGameCameraRecord();
// The record takes the lens (fields of view, aspect, near and far) of the
// camera the frame draws with, so that picking and the screen conversions
// see what is drawn.
void SetGameCameraLens(const CameraRecord& lens);

// The per-frame camera step: the active controller's Update with fElapsed,
// then the frame copied into the camera record and its matrices updated.
void RunCameraStep(ZOK::CameraFrame& frame, float fElapsed);
// The elapsed time of the frame: the session's override time step x 0.001
// when it is set, else the real time since the previous camera step.
float GetCameraStepElapsed();

// Installs the world's hooks (saved camera state, per-frame step).
void InstallFrameControllers();

// Input ------------------------------------------------------------------

// What the controllers read of the window and the user; the default reads
// the terminal.
class CameraInput {
public:
    virtual ~CameraInput() = default;
    virtual bool IsWindowActive();
    // Windows virtual-key codes.
    virtual bool IsKeyDown(int nVirtualKey);
    // 0 left, 1 right, 2 middle.
    virtual bool IsButtonDown(int nButton);
    // -1 to 1 across the view, y growing downwards.
    virtual void GetCursorNormalized(float& fX, float& fY);
    // Client pixels.
    virtual void GetCursor(int& nX, int& nY);
    virtual void SetCursor(int nX, int nY);
    virtual void ShowCursor(bool bShow);
    // The view's width and height in pixels: the window's client area, or
    // the back buffer's when no window is open.
    virtual void GetViewSize(int& nWidth, int& nHeight);
    // terminal.desktop.keyboard_focus is set.
    virtual bool HasScriptKeyboardFocus();
    virtual bool IsEditorActive();
    // The pad manager, or null.
    virtual ZUB::IXInput* GetPads();
};

CameraInput& GetCameraInput();
// Replaces the input (not owned); null goes back to the terminal's.
void SetCameraInput(CameraInput* pInput);

// Ground -----------------------------------------------------------------

// The heights the cameras follow and picking samples, in game units; the
// default reads the current realm's terrain.
class CameraGround {
public:
    virtual ~CameraGround() = default;
    virtual bool HasTerrain();
    virtual int GetWorldWidth();
    virtual int GetWorldHeight();
    // The terrain's visible heights (200-unit grid).
    virtual int GetTerrainHeightAt(const ZUB::Point& p);
    // The larger of the walkable height and the water.
    virtual int GetGroundAt(const ZUB::Point& p);
    // The first crossing of the ray (game units) below the ground heights,
    // within the world rectangle; false when it meets nothing.
    virtual bool IntersectRay(const ZUB::Vec3F& origin, const ZUB::Vec3F& direction, ZUB::Point& hit);
};

CameraGround& GetCameraGround();
// Replaces the ground (not owned); null goes back to the realm's.
void SetCameraGround(CameraGround* pGround);

} // namespace ZAD
