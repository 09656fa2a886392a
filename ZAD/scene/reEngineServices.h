// What the drawing subsystems need of the render engine, without the
// engine: the running engine's frame services (IEngineServices), the frame
// number, the session clocks and buffer creation with logging.
//
// The engine (ZAD/frame/reEngine.h) implements IEngineServices; the
// drawing folders below it reach the running engine through
// GetEngineServices and never include reEngine.h.
//
// Threads: as each function says; GetEngineServices itself may be called
// from any thread (the pointer changes only at start-up and shutdown).
#pragma once

#include <cstdint>

#include "Platform/Gfx/gfxTypes.h"

namespace ZAD {

class IndexBuffer;
class RenderState;
class RenderView;
class VertexBuffer;
struct RenderFrame;
struct ViewCollection;

class IEngineServices {
public:
    virtual ~IEngineServices() = default;
    // The render-state block; null before the engine is initialised.
    virtual RenderState* GetRenderState() const = 0;
    // Whether frames are built on the game-update thread while the device
    // thread draws the previous one.
    virtual bool IsThreaded() const = 0;
    // Device thread: both frames' views cleared and the deferred lists
    // emptied; what was built for them is not drawn.
    virtual void ClearFrames() = 0;
    // Builder: the view being collected (its view is null between
    // collections).
    virtual ViewCollection& GetViewCollection() = 0;
    // Builder: the frame being built; null outside a build.
    virtual RenderFrame* GetBuildFrame() = 0;
    // Device thread: the frame and the view being drawn; null outside.
    virtual RenderFrame* GetRenderFrame() = 0;
    virtual RenderView* GetRenderingView() = 0;
};

// The running engine; null while none exists.
IEngineServices* GetEngineServices();

// The presented-frame count.
uint32_t GetFrameNumber();

// The clocks the cameras and the scene follow (milliseconds): the session's
// game and real time. A test may set them; SetCameraClocks(false, ...)
// goes back to the session's.
void GetCameraClocks(int32_t& nGameTime, int32_t& nRealTime);
void SetCameraClocks(bool bOverride, int32_t nGameTime, int32_t nRealTime);

// Layer buffers with logging. The source file and line name the caller in
// the log lines. A failure logs, raises the device's resource-failure flag
// (frames skip until it is cleared) and returns false.
bool CreateVertexBuffer(gfx::Pool pool, VertexBuffer& buffer, uint32_t nCount, uint32_t nStride, uint32_t nUsage,
                        const char* szFile, int nLine);
bool CreateIndexBuffer(gfx::Pool pool, IndexBuffer& buffer, uint32_t nCount, uint32_t nUsage, const char* szFile,
                       int nLine);
// "WRITEONLY", "DYNAMIC", "DYNAMIC+WRITEONLY" or "".
const char* UsageName(uint32_t nUsage);
// "DEFAULT", "MANAGED", "SYSTEMMEM" or "UNKNOWN POOL".
const char* PoolName(gfx::Pool pool);

} // namespace ZAD
