// What the texture manager needs of the dynamic texture manager, which
// streams DDS textures mip level by mip level into a pool of slots. Until
// that manager exists, a stand-in serves: it streams nothing, so streamed
// records show the error texture (streaming is off by default,
// "zad.UseDtm" 0). The real manager installs itself with
// SetDynamicTextureFactory before the texture manager is created.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Gfx/gfxDevice.h"

namespace ZAD {

class CTextureLowLevel;

// A game object whose textures stay at full streaming priority.
using DtmObject = const void*;

class IDynamicTextureManager {
public:
    virtual ~IDynamicTextureManager() = default;
    // Makes the slots on the device (SetDevice with streaming on).
    virtual void AllocateSlots(gfx::Device* pDevice) = 0;
    // Cancels the reads in flight and clears the slot table.
    virtual void Flush() = 0;
    // Releases the slot textures (device lost) / makes them again (reset).
    virtual void OnLostDevice() = 0;
    virtual void OnResetDevice() = 0;
    // The texture and rectangle that stand for a streamed record now.
    virtual gfx::Texture* GetTexture(int32_t nHandle) = 0;
    virtual const float* GetUVRect(int32_t nHandle) = 0;
    // Queues the record's slot to be dropped.
    virtual void Uncache(int32_t nHandle) = 0;
    // Raises the record's priority for this frame to at least fPriority.
    virtual void SetPriority(int32_t nHandle, float fPriority) = 0;
    virtual void Update() = 0;
    virtual void ResetPriorities() = 0;
    // The object set has its own lock, taken after the texture lock.
    virtual void AddObject(DtmObject pObject) = 0;
    virtual void RemoveObject(DtmObject pObject) = 0;
};

using DynamicTextureFactory = std::unique_ptr<IDynamicTextureManager> (*)(CTextureLowLevel* pLoader);
// Null restores the stand-in.
void SetDynamicTextureFactory(DynamicTextureFactory pfnFactory);
std::unique_ptr<IDynamicTextureManager> CreateDynamicTextureManager(CTextureLowLevel* pLoader);

} // namespace ZAD
