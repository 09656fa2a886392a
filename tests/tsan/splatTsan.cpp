// The splat module's bit sets, key map and queue under ThreadSanitizer: an
// editing thread rebuilds patches while another streams index lists around
// a moving camera and the device thread assigns them and asks what to
// draw. Every one of those touches the same per-key state; without the
// queue lock in BuildPatch the run reports a data race.
//
// The module is compiled here with -fsanitize=thread; the engine terrain,
// configuration variables, render device and buffers it links against are
// small stand-ins below (no device: buffers are never made, so assignment
// only updates the key map, which is what the races are about).
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/terrain/trTerrainSplat.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geTerrainTextures.h"

// Stand-ins -------------------------------------------------------------------------------
namespace ZOK {
LuaVar::LuaVar(const char* szName, LuaVarCallback pfn) : m_szName(szName), m_pfnCallback(pfn) {}
LuaVar::~LuaVar() = default;
bool LuaInt::Set(lua_State*, int) { return false; }
void LuaInt::Push(lua_State*) {}
bool LuaFloat::Set(lua_State*, int) { return false; }
void LuaFloat::Push(lua_State*) {}
int GetTerrainTypeCount() { return 0; }
const TerrainTexture& GetTerrainTexture(int)
{
    static TerrainTexture s;
    return s;
}
Terrain::Terrain() = default;
Terrain::~Terrain() = default;
bool Terrain::Allocate(int w, int h)
{
    m_Width = w;
    m_Height = h;
    m_CellsX = w - 1;
    m_CellsY = h - 1;
    m_Types.assign(size_t(m_CellsX) * size_t(m_CellsY), 0);
    return true;
}
} // namespace ZOK

namespace ZAD {
ZUB::DebugCategory g_dcZAD(5, "ZAD");
ZOK::LuaFloat g_BakedBlendEnd("zad.BakedBlendEnd", 250.0f);
ZOK::LuaInt g_ReportDefaultPool("zad.ReportDefaultPool", 0);
ZOK::LuaInt g_EvictManagedAtCreate("zad.EvictManagedAtCreate", 0);
gfx::Device* RenderDevice::GetGfxDevice() { return nullptr; }
void RenderDevice::EvictManagedResources() {}
void RenderDevice::SetResourceFailure() {}
void RenderDevice::AddLostCallback(DeviceCallback) {}
void RenderDevice::AddResetCallback(ResetCallback) {}
// The pool's restorer: this program has no device list to join.
DeviceLostRestorer::DeviceLostRestorer(uint32_t nKind) : m_nKind(nKind) {}
DeviceLostRestorer::~DeviceLostRestorer() = default;
IndexBuffer::IndexBuffer() = default;
IndexBuffer::~IndexBuffer() = default;
void IndexBuffer::Init(gfx::IndexBuf* pBuffer, int nStart, uint32_t nCount)
{
    m_pBuffer = pBuffer;
    m_nStart = nStart;
    m_nCount = nCount;
}
} // namespace ZAD

namespace gfx {
int32_t Resource::Release() { return m_nRefs.fetch_sub(1) - 1; }
Resource::~Resource() = default;
Result Texture::Lock(uint32_t, LockedRect&, const Rect*, uint32_t, uint32_t) { return Result::InvalidCall; }
Result Texture::Unlock(uint32_t, uint32_t) { return Result::InvalidCall; }
Result Buffer::Lock(uint32_t, uint32_t, void**, uint32_t) { return Result::InvalidCall; }
Result Buffer::Unlock() { return Result::InvalidCall; }
Result Device::CreateTexture(uint32_t, uint32_t, uint32_t, uint32_t, Format, Pool, Ref<Texture>&)
{
    return Result::InvalidCall;
}
Result Device::CreateIndexBuf(uint32_t, uint32_t, Pool, Ref<IndexBuf>&) { return Result::InvalidCall; }
} // namespace gfx

// The run ------------------------------------------------------------------------------------
int main()
{
    namespace TS = ZAD::TerrainSplat;
    ZOK::Terrain terrain;
    terrain.Allocate(129, 129); // 8 x 8 patches
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            terrain.GetTypes()[y * 128 + x] = uint8_t((x / 5 + y / 7) % 3);
    TS::Init(terrain, 3, 0);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            TS::BuildPatch(c, r, false);
    std::atomic<bool> bStop{false};
    std::thread editor([&] {
        for (int i = 0; i < 2000; ++i)
            TS::BuildPatch(i % 8, (i / 8) % 8, false);
    });
    std::thread streamer([&] {
        for (int i = 0; !bStop; ++i)
            TS::StreamAround(float(i % 256), float((i * 7) % 256));
    });
    int nPresent = 0;
    for (int i = 0; i < 2000; ++i) {
        TS::BuildPending();
        for (int t = 0; t < 3; ++t)
            nPresent += TS::IsTypePresent(i % 8, (i / 8) % 8, t) + TS::HasSplatIB(i % 8, (i / 8) % 8, t);
    }
    editor.join();
    bStop = true;
    streamer.join();
    TS::Destroy();
    std::printf("splat tsan: done (%d)\n", nPresent);
    return 0;
}
