// The dynamic texture manager: streams DDS textures into a fixed pool of
// square GPU textures ("slots") of power-of-two sizes, giving each texture
// the mip level its on-screen priority deserves within a share of the
// video memory.
//
// Renderers report priorities every frame (TextureManager's
// SetTexturePriority / SetMaterialPriority); once a frame Update picks the
// candidates, assigns slots per size class (reusing loaded or cached data
// before reading again), starts asynchronous DDS level reads into the slot
// textures and takes finished reads over. A texture without a slot of its
// own shows its fallback atlas image. All memory is taken up front by
// AllocateSlots in a few size classes, so streaming never creates or frees
// textures during play.
//
// The texture manager owns one instance (made through the factory, which
// the program installs with InstallDynamicTextureManager; without it a
// stand-in streams nothing). Every operation runs under the texture lock;
// the high-priority object set has its own lock, taken inside it. The
// manager is a device-loss restorer of kind 2 and statistics sender 1100.
// Its script table is "DTM" (RegisterDtmLua).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZUB/core/crStats.h"
#include "extern/lua/lua.hpp"

namespace ZAD {

class CTextureLowLevel;
class CAsyncDDSReader;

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

struct MaterialTextures;

// Process-wide streaming settings.
extern float g_fDtmPriorityBoost; // 1.7
extern bool g_bDtmAccurate;       // on
extern bool g_bDtmClampError;     // off; stored only
extern bool g_bDtmReallocRequest; // set by the slot variables and DTM.Reset

// The materials of a high-priority object's current state and detail level
// (the entity renderer answers; unset, objects raise nothing).
using DtmObjectMaterials = void (*)(DtmObject pObject, std::vector<const MaterialTextures*>& out);
void SetDtmObjectMaterials(DtmObjectMaterials pfn);

// The slot sizes in use: DTM.min_size and DTM.max_size cut to powers of two
// in 4..4096, the smaller never above the larger.
void GetDtmSlotSizes(int& nMin, int& nMax);
// The size a texture of width w gets at priority p (see the .cpp).
int DtmWantedSize(int nWidth, float fPriority);
// The DXT1 and DXT5 slot counts of a size class with n wanted and shares
// p1 and p3 (a zero sum counts as 50/50).
void DtmSplitCount(int n, int p1, int p3, int& nDxt1, int& nDxt5);

class CDynamicTextureManager : public IDynamicTextureManager, public DeviceLostRestorer, public ZUB::StatsSender {
public:
    static constexpr int32_t kStatsOrderKey = 1100;
    enum SlotState : int32_t { kIdle = 0, kLoading = 1, kLoaded = 2 };

    struct Slot {
        int32_t m_nState = kIdle;
        int32_t m_nSize = 0;
        gfx::Format m_Format = gfx::Format::Unknown;
        int32_t m_nHandle = -1;
        float m_fPriority = 0.0f;
        gfx::Ref<gfx::Texture> m_pTexture;
        int32_t m_nRequest = -1;
        CAsyncDDSReader* m_pReader = nullptr; // the reader of m_nRequest
        uint32_t m_nReloadTime = 0;
        uint32_t m_nIdleFrame = 0;
    };

    explicit CDynamicTextureManager(CTextureLowLevel* pLoader);
    ~CDynamicTextureManager() override;

    // IDynamicTextureManager
    void AllocateSlots(gfx::Device* pDevice) override;
    void Flush() override;
    void OnLostDevice() override { OnDeviceLost(); }
    void OnResetDevice() override { OnDeviceReset(2); }
    gfx::Texture* GetTexture(int32_t nHandle) override;
    const float* GetUVRect(int32_t nHandle) override;
    void Uncache(int32_t nHandle) override;
    void SetPriority(int32_t nHandle, float fPriority) override;
    void Update() override;
    void ResetPriorities() override;
    void AddObject(DtmObject pObject) override;
    void RemoveObject(DtmObject pObject) override;

    // DeviceLostRestorer
    void OnDeviceLost() override;
    bool OnDeviceReset(uint32_t nKindBit) override;

    // StatsSender: reports nothing.
    int GetStats(float, void*, int, char*, int) override { return 0; }

    int GetBoostedMinSize() const;
    uint64_t GetAllocatedBytes() const { return m_nAllocatedBytes; }
    const std::vector<Slot>& Slots() const { return m_Slots; }
    const std::map<int32_t, std::vector<int32_t>>& SizeClasses() const { return m_SizeClasses; }
    int32_t CurrentSlot(int32_t nHandle) const { return At(m_CurrentSlot, nHandle); }
    int32_t LoadingSlot(int32_t nHandle) const { return At(m_LoadingSlot, nHandle); }
    float Priority(int32_t nHandle) const;
    uint32_t FrameCount() const { return m_nFrame; }
    bool HasObject(DtmObject pObject);

    // Settings of the script table.
    bool m_bDebugTextures = false;
    bool m_bStatsRecord = false;
    bool m_bForceFallbacks = false;
    bool m_bForceErrorTexture = false;
    int32_t m_nDebugMode = 0;
    float m_fDecay = 0.95f;
    int32_t m_nReloadDelay = 1000;

private:
    static int32_t At(const std::vector<int32_t>& v, int32_t nHandle)
    {
        return nHandle >= 0 && size_t(nHandle) < v.size() ? v[size_t(nHandle)] : -1;
    }
    void SetAt(std::vector<int32_t>& v, int32_t nHandle, int32_t nValue);
    bool CreateSlot(int32_t nSize, gfx::Format format);
    gfx::Ref<gfx::Texture> CreateSlotTexture(int32_t nSize, gfx::Format format);
    void ResetSlot(int32_t nSlot);
    void FreeSlot(int32_t nSlot);
    void LoadSlot(int32_t nSlot, int32_t nHandle, uint32_t nNow);
    void PollSlot(int32_t nSlot);
    void CancelRead(Slot& slot);
    int32_t RecordWidth(int32_t nHandle);
    gfx::Format RecordFormat(int32_t nHandle);
    void AssignSlots(std::vector<std::pair<int32_t, float>>& candidates, uint32_t nNow);

    CTextureLowLevel* m_pLoader;
    gfx::Device* m_pDevice = nullptr;
    std::map<int32_t, std::vector<int32_t>> m_SizeClasses;
    std::vector<float> m_Priorities;
    std::vector<int32_t> m_CurrentSlot;
    std::vector<int32_t> m_LoadingSlot;
    std::vector<Slot> m_Slots;
    std::list<int32_t> m_Uncache;
    std::mutex m_ObjectLock;
    std::set<DtmObject> m_Objects;
    uint32_t m_nFrame = 0;
    int32_t m_nErrorHandle = -1;
    int32_t m_nWhiteHandle = -1;
    uint32_t m_nVideoMB = 0;
    bool m_bVideoKnown = false;
    uint64_t m_nAllocatedBytes = 0;
};

// Installs the dynamic texture manager as the texture manager's streaming
// manager (before TextureManager::Create).
void InstallDynamicTextureManager();
// Makes the slots again when a slot variable or DTM.Reset asked for it (the
// main loop, before the frame).
void HonourDtmReallocRequest(gfx::Device* pDevice);
// The manager of the texture manager, when it is the real one.
CDynamicTextureManager* GetDynamicTextureManager();
// Registers the script table "DTM".
void RegisterDtmLua(lua_State* L);

} // namespace ZAD
