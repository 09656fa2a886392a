// Shared between the front end's files: the registry link between a
// device and its resources, and helpers naming backend images.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Gfx/gfxBackendInternal.h"
#include "Platform/Gfx/gfxDevice.h"

namespace gfx {

// Lives as long as the device or any of its resources: a resource reaches
// its device through it, and the device's destructor cuts it.
struct DeviceLink {
    std::mutex m_Mutex;
    Device* m_pDevice = nullptr;
    std::thread::id m_DeviceThread;
    Resource* m_pHead = nullptr;
    // Backend objects released off the device thread, destroyed by the next
    // SyncUploads.
    std::vector<BkObject*> m_Graveyard;
    // Recording backend switches (fixed when the device is made).
    bool m_bPadPitch = false;
    bool m_bGarbage = false;

    void Link(Resource* p);
    void Unlink(Resource* p);
    // The last reference went: out of the registry, its backend object
    // destroyed (now on the device thread, else later).
    void Retire(Resource* p);
    // The device when called on its thread while it lives, else null.
    Device* OnDeviceThread() const
    {
        return std::this_thread::get_id() == m_DeviceThread ? m_pDevice : nullptr;
    }
    // Reports misuse and consults the fault plan from any thread.
    void Misuse(const std::string& text);
    Result LockFault(ResourceKind kind);
    // Hands a resource changed off the device thread to the next
    // SyncUploads.
    void QueueUpload(Resource* p);
};

std::string FormatText(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

// The backend image behind a surface (a texture's level or its own).
ImageRef ImageOf(Surface* p);
ImageRef ImageOfLevel(Texture* p, uint32_t nLevel, uint32_t nFace);
Rect FullRect(uint32_t nWidth, uint32_t nHeight);
// The rectangle is inside the size (and, for block formats, on block
// boundaries or at the level's edge).
bool ValidRect(const Rect& r, uint32_t nWidth, uint32_t nHeight, Format format);
// Byte offset of a rectangle's first pixel (or block) in memory of the
// pitch.
size_t RectOffset(Format format, const Rect& r, uint32_t nPitch);

} // namespace gfx
