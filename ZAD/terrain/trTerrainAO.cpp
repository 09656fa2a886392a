/*
 * Computes a grey occlusion picture for the whole terrain, stores it as a DDS file and keeps the
 * loaded result in one texture. Save works on the CPU: halved heights give horizon sums, Compose
 * merges them with the object image, BuildMipChain and EncodeDds make the file bytes, and Load
 * reads the written file back. Init must run first, because Load and Save use the device it stores
 * and Load copies into the texture CreateTextures makes. The shared state at the top decides what
 * GetTexture hands out and what a device reset loads again.
 */
#include "ZAD/terrain/trTerrainAO.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/terrain/trHorizonAngles.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

namespace TerrainAO {

namespace {

const char* const kAOError = "Terrain AO";

// Plain pointer without a reference of its own: Init sets it and Release clears it, so the device
// must stay alive between the two.
gfx::Device* s_pDevice = nullptr;
gfx::Ref<gfx::Texture> s_pTexture;
gfx::Ref<gfx::Texture> s_pDefault;
// True whenever s_pTexture holds no usable picture; Load clears it only after the copy into the
// texture has succeeded.
bool s_bMissing = true;
// Folder of the last successful Load. A failed Load leaves it alone, so a device reset goes back
// to the last file that worked.
std::string s_LastFolder;

bool ForcedOff() { return g_ForceTerrainAmbientOcclusionOff.m_nValue != 0; }

// Folder + "/ao.dds" normalised, under the path rule.
ZUB::ErrorCategory FilePath(const char* szFolder, std::string& path)
{
    path = szFolder ? szFolder : "";
    // "maps/a" and "maps/a/" both give "maps/a/ao.dds"; an empty folder gets no separator, since a
    // leading one would change the path's meaning.
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    path += "ao.dds";
    if (ZUB::ErrorCategory e = ZUB::CheckEnginePath(std::string_view(path)))
        return e;
    // NormalizePath works on the raw buffer and may shorten the text without the string knowing,
    // so the length is then taken again from the terminator.
    ZUB::FS::NormalizePath(path.data());
    path.resize(std::strlen(path.c_str()));
    return nullptr;
}

// Makes only what does not exist yet, so Init and the reset hook can both call it at any time.
// Without a device, or with AO forced off, there is nothing to make and that counts as success.
// Only a failure of the large texture returns false.
bool CreateTextures()
{
    if (!s_pDevice || ForcedOff())
        return true;
    if (!s_pDefault) {
        // One white texel: no occlusion where no file was loaded.
        if (s_pDevice->CreateTexture(1, 1, 1, 0, gfx::Format::X8R8G8B8, gfx::Pool::Managed, s_pDefault) ==
            gfx::Result::Ok) {
            gfx::LockedRect lr;
            if (s_pDefault->Lock(0, lr, nullptr, 0) == gfx::Result::Ok && lr.m_pBits) {
                *static_cast<uint32_t*>(lr.m_pBits) = 0xFFFFFFFFu;
                s_pDefault->Unlock(0);
            }
        }
    }
    if (s_pTexture)
        return true;
    if (s_pDevice->CreateTexture(kSize, kSize, kLevels, 0, gfx::Format::DXT1, gfx::Pool::Default, s_pTexture) !=
        gfx::Result::Ok) {
        s_pTexture = nullptr;
        ZUB_LOG_ERROR(g_dcZAD, "Terrain: creation of Ambient Occlusion DEFAULT texture FAILED!");
        return false;
    }
    return true;
}

// The Default texture goes with the device and comes back with the last
// file loaded.
class AORestorer final : public DeviceLostRestorer {
public:
    AORestorer() : DeviceLostRestorer(2) {}
    void OnDeviceLost() override
    {
        // The large texture is in the Default pool and has to go before the reset; s_pDefault is
        // in the Managed pool and is kept, so GetTexture still has a white texture to give.
        s_pTexture = nullptr;
        s_bMissing = true;
    }
    bool OnDeviceReset(uint32_t) override
    {
        // Has to come before the reload, because Load copies into s_pTexture and fails without it.
        if (!CreateTextures())
            return false;
        if (!s_LastFolder.empty()) {
            // Load assigns s_LastFolder while its argument is still in use, so it gets a copy and
            // not a pointer into the string being written.
            const std::string folder = s_LastFolder;
            if (Load(folder.c_str()))
                ZUB_LOG_ERROR(g_dcZAD, "TerrainAO: reloading %s failed: %s", folder.c_str(), ZUB::GetLastErrorText());
        }
        // A failed reload is only logged and does not fail the reset; the white default stays
        // bound until a later Load succeeds.
        return true;
    }
};
std::unique_ptr<AORestorer> s_pRestorer;

ZUB::ErrorCategory ReadWhole(const std::string& path, std::vector<uint8_t>& out)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::ErrorCategory e = ZUB::FS::Open(pFile, path.c_str(), ZUB::FS::ofRead | ZUB::FS::ofShareRead))
        return e;
    out.resize(pFile->GetSize());
    // An empty file is no error here and leaves out empty; turning it down is left to the caller's
    // format check.
    return out.empty() ? nullptr : pFile->Read(0, out.data(), uint32_t(out.size()));
}

} // namespace

bool Init(gfx::Device* pDevice)
{
    // A second call, as for a new terrain owner, replaces the device pointer but keeps the
    // restorer and the textures already made.
    s_pDevice = pDevice;
    if (!s_pRestorer)
        s_pRestorer = std::make_unique<AORestorer>();
    return CreateTextures();
}

void Release()
{
    // The restorer goes first, so the object whose hooks recreate the texture is gone before the
    // state it works on is cleared.
    s_pRestorer.reset();
    s_pTexture = nullptr;
    s_pDefault = nullptr;
    s_pDevice = nullptr;
    s_bMissing = true;
    s_LastFolder.clear();
}

bool IsMissing() { return s_bMissing; }

gfx::Texture* GetTexture()
{
    if (ForcedOff())
        return nullptr;
    if (s_pTexture && !s_bMissing)
        return s_pTexture.Get();
    return s_pDefault.Get();
}

ZUB::ErrorCategory Load(const char* szFolder)
{
    if (ForcedOff())
        return nullptr;
    // Set before anything can fail: after an error GetTexture gives the white default, even if an
    // earlier file had been loaded.
    s_bMissing = true;
    std::string path;
    if (ZUB::ErrorCategory e = FilePath(szFolder, path))
        return e;
    std::vector<uint8_t> bytes;
    if (ZUB::ErrorCategory e = ReadWhole(path, bytes))
        return e;
    if (!s_pDevice || !s_pTexture)
        return ZUB::SetError(kAOError, "no AO texture to load %s into", path.c_str());
    gfx::img::ImageInfo info;
    // The copy below needs source and target to agree in size, format and level count, so these
    // are checked against what CreateTextures made. Twelve levels are the full chain, 2048 = 2^11
    // down to 1.
    if (gfx::Failed(gfx::img::ProbeImage(bytes.data(), bytes.size(), info)) || info.m_nWidth != kSize ||
        info.m_nHeight != kSize || info.m_nLevels != kLevels || info.m_Format != gfx::Format::DXT1 ||
        info.m_FileFormat != gfx::img::FileFormat::Dds)
        return ZUB::SetError(kAOError, "%s is no 2048 x 2048 DXT1 file with 12 levels", path.c_str());
    gfx::img::LoadOptions options;
    // The Default texture is not written directly; the file is decoded into system memory and
    // UpdateTexture copies all levels across.
    options.m_Pool = gfx::Pool::SystemMem;
    gfx::Ref<gfx::Texture> pSystem;
    if (gfx::Failed(gfx::img::LoadTexture(*s_pDevice, bytes.data(), bytes.size(), options, pSystem)))
        return ZUB::SetError(kAOError, "%s could not be read", path.c_str());
    if (gfx::Failed(s_pDevice->UpdateTexture(pSystem.Get(), s_pTexture.Get())))
        return ZUB::SetError(kAOError, "%s could not be copied into the AO texture", path.c_str());
    // Reached only after the copy, so the flag and the remembered folder always describe the
    // texels in s_pTexture.
    s_bMissing = false;
    s_LastFolder = szFolder ? szFolder : "";
    return nullptr;
}

// Computation -------------------------------------------------------------------------------

std::vector<uint16_t> HalveHeights(const uint16_t* h, int w, int nH, int& ow, int& oh)
{
    // An odd last column or row is dropped: a width of 5 gives 2. Zero sizes give an empty result.
    ow = w / 2;
    oh = nH / 2;
    std::vector<uint16_t> out(size_t(std::max(ow, 0)) * size_t(std::max(oh, 0)));
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            // Index of the top left sample of the 2 x 2 block, in the original width. With w = 6
            // and x = y = 1 it is 14, and the block is 14, 15, 20 and 21. The sum is taken in 32
            // bits because four samples can reach 262140.
            const size_t i = size_t(y) * 2 * size_t(w) + size_t(x) * 2;
            out[size_t(y) * size_t(ow) + size_t(x)] =
                uint16_t((uint32_t(h[i]) + h[i + 1] + h[i + size_t(w)] + h[i + size_t(w) + 1]) / 4);
        }
    return out;
}

namespace {

// The 5-sample mean along one line, from a copy so every mean reads the
// line's original samples.
void BlurLine(uint16_t* p, int n, ptrdiff_t nStride, std::vector<uint32_t>& copy)
{
    // The buffer belongs to the caller and is reused for each line, which saves an allocation per
    // row and column.
    copy.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        copy[size_t(i)] = p[i * nStride];
    for (int i = 0; i < n; ++i) {
        // With n = 10, i = 0 reads samples 0 .. 2 and i = 9 reads 7 .. 9. Dividing by the real
        // count keeps the ends from being pulled towards zero.
        const int a = std::max(0, i - 2), b = std::min(n - 1, i + 2);
        uint32_t nSum = 0;
        for (int j = a; j <= b; ++j)
            nSum += copy[size_t(j)];
        p[i * nStride] = uint16_t(nSum / uint32_t(b - a + 1));
    }
}

// Output j: the mean of source samples floor(j w / 2048) ..
// floor((j + 1) w / 2048) inclusive, in 16.16 steps of w x 32, clipped.
void ResampleLine(const uint16_t* p, int n, ptrdiff_t nStride, uint16_t* pOut, ptrdiff_t nOutStride)
{
    // n / 2048 in 16.16 fixed point, as 65536 / 2048 = 32. For n = 1024 the step is 0.5, so output
    // 3 runs from floor(1.5) = 1 to floor(2.0) = 2 and averages samples 1 and 2.
    const uint32_t nStep = uint32_t(n) * 32;
    for (int j = 0; j < kSize; ++j) {
        const int a = std::min(n - 1, int((uint64_t(j) * nStep) >> 16));
        // For the last output (j + 1) * nStep is n * 65536, which shifts down to exactly n; the
        // clip brings it back to the last sample. The 64-bit product keeps large n from
        // overflowing.
        const int b = std::min(n - 1, int((uint64_t(j + 1) * nStep) >> 16));
        uint32_t nSum = 0;
        for (int i = a; i <= b; ++i)
            nSum += p[i * nStride];
        pOut[j * nOutStride] = uint16_t(nSum / uint32_t(b - a + 1));
    }
}

} // namespace

void BlurRowsColumns(std::vector<uint16_t>& g, int w, int h)
{
    // The column pass reads what the row pass wrote, so together they average a 5 x 5 window with
    // 10 reads per sample instead of 25.
    std::vector<uint32_t> copy;
    for (int y = 0; y < h; ++y)
        BlurLine(g.data() + size_t(y) * size_t(w), w, 1, copy);
    for (int x = 0; x < w; ++x)
        BlurLine(g.data() + x, h, w, copy);
}

std::vector<uint16_t> ResampleTo2048(const std::vector<uint16_t>& g, int w, int h)
{
    // Intermediate picture, already 2048 wide but still h rows high; the column pass therefore
    // steps by kSize, not by w.
    std::vector<uint16_t> rows(size_t(kSize) * size_t(std::max(h, 0)));
    for (int y = 0; y < h; ++y)
        ResampleLine(g.data() + size_t(y) * size_t(w), w, 1, rows.data() + size_t(y) * kSize, 1);
    std::vector<uint16_t> out(size_t(kSize) * kSize);
    for (int x = 0; x < kSize; ++x)
        ResampleLine(rows.data() + x, h, kSize, out.data() + x, kSize);
    return out;
}

uint8_t ComposeTexel(int s, int o)
{
    // A contrast of 0 or below: any occlusion at all counts as full.
    const int nContrast = g_MapAOContrast.m_nValue;
    // Worked through with a contrast of 1000, zad.MapMinAO of 55, s = 500 and o = 50: nScaled is
    // 127, a is 127 * 200 / 255 = 99, the larger of 99 and 50 stays 99, and the grey is 156 * 156
    // / 255 = 95.
    const int nScaled = nContrast > 0 ? int(std::min<int64_t>(int64_t(s) * 255 / nContrast, 255)) : (s > 0 ? 255 : 0);
    int a = nScaled * std::max(255 - g_MapMinAO.m_nValue, 0) / 255;
    // The larger value is taken instead of the sum, so ground shaded by both sources is not
    // darkened twice. The upper clip also catches a negative minimum, which would scale past 255.
    a = std::min(std::max(a, o), 255);
    return uint8_t((255 - a) * (255 - a) / 255);
}

std::vector<uint8_t> Compose(std::vector<uint16_t>& grid, int w, int h, const std::vector<uint8_t>& objects)
{
    // Blurs the caller's grid in place, so the grid no longer holds the raw sums afterwards.
    BlurRowsColumns(grid, w, h);
    const std::vector<uint16_t> s = ResampleTo2048(grid, w, h);
    std::vector<uint8_t> out(size_t(kSize) * kSize * 4);
    for (size_t i = 0; i < s.size(); ++i) {
        // Texels beyond the end of objects count as free of object occlusion, so an empty vector
        // is allowed.
        const uint8_t v = ComposeTexel(s[i], i < objects.size() ? objects[i] : 0);
        out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = v;
        out[i * 4 + 3] = 0;
    }
    return out;
}

void ComputeObjectAO(std::vector<uint8_t>& image, const ZUB::Box& box, const std::vector<Occluder>& list,
                     const ZOK::Terrain& terrain)
{
    // Only sizes the image. Texels already there take part in the maximum below, so a fresh
    // picture needs a zeroed vector, as Save passes.
    image.resize(size_t(kSize) * kSize);
    const double fTexelX = double(box.max.x - box.min.x) / kSize, fTexelY = double(box.max.y - box.min.y) / kSize;
    if (fTexelX <= 0.0 || fTexelY <= 0.0)
        return;
    const int nMin = std::clamp(g_ObjMinAO.m_nValue, 0, 255);
    const uint16_t* pHeights = terrain.GetVisibleHeights();
    const int nSamplesX = terrain.GetWidth(), nSamplesY = terrain.GetHeight();
    for (const Occluder& o : list) {
        const double cx = (o.x - box.min.x) / fTexelX, cy = (o.y - box.min.y) / fTexelY;
        const double r = o.nRadius / fTexelX;
        // At least 1, because it is the divisor of the fade and a radius below one texel would
        // give 0.
        const int rt = std::max(1, int(r));
        const int x0 = std::max(0, int(std::floor(cx - r))), x1 = std::min(kSize - 1, int(std::ceil(cx + r)));
        const int y0 = std::max(0, int(std::floor(cy - r))), y1 = std::min(kSize - 1, int(std::ceil(cy + r)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - cx, dy = y - cy;
                // The height sample nearest the texel's world point.
                const int wx = std::clamp(int(box.min.x + x * fTexelX) + 100, 0, (nSamplesX - 1) * 200) / 200;
                // Adding 100 before dividing by 200 rounds to the nearest sample: 250 units give
                // 350 / 200 = 1, 310 give 410 / 200 = 2. The clamp keeps the index within 0 ..
                // nSamplesY - 1.
                const int wy = std::clamp(int(box.min.y + y * fTexelY) + 100, 0, (nSamplesY - 1) * 200) / 200;
                const int nGround = pHeights ? pHeights[size_t(wy) * size_t(nSamplesX) + size_t(wx)] : 0;
                const double dz = (o.z - nGround) / fTexelX;
                const int d = int(std::sqrt(dx * dx + dy * dy + dz * dz));
                // With nMin = 55 and rt = 10, a distance of 5 gives 5 * 200 / 10 + 55 = 155 and so
                // a darkening of 100; from distance 10 on z is 255 and nothing is added.
                const int z = std::min(255, d * (255 - nMin) / rt + nMin);
                uint8_t& t = image[size_t(y) * kSize + size_t(x)];
                t = std::max<uint8_t>(t, uint8_t(255 - z));
            }
    }
}

// Copies plain numbers out of the objects, so the computation can run later without touching the
// map.
std::vector<Occluder> CollectOccluders(ZOK::IMap* pMap, const ZUB::Box& box)
{
    std::vector<Occluder> out;
    if (!pMap)
        return out;
    ZOK::IMap::ObjectVector objects;
    pMap->CollectBox(box, objects, 8, 0xFFFFFFFFu);
    for (ZOK::GameObject* p : objects) {
        if (!p || (p->GetClassFlags() & ZOK::cfNoAmbientOcclusion))
            continue;
        ZUB::Point centre;
        int32_t nRadius = 0;
        p->GetBSphere(centre, nRadius);
        const ZUB::Point pos = p->GetVisualPos(p->GetTime());
        out.push_back(Occluder{centre.x, centre.y, pos.z, nRadius});
    }
    return out;
}

std::vector<std::vector<uint8_t>> BuildMipChain(const std::vector<uint8_t>& image)
{
    std::vector<std::vector<uint8_t>> levels;
    levels.push_back(image);
    // Eleven rounds, 1024 down to 1, which with the copied first level makes the kLevels levels
    // that Load insists on.
    for (int nSide = kSize / 2; nSide >= 1; nSide /= 2) {
        // Points into levels and is not used after the push_back at the end of the round, which
        // may move the elements.
        const std::vector<uint8_t>& up = levels.back();
        const int nUp = nSide * 2;
        std::vector<uint8_t> l(size_t(nSide) * nSide * 4, 0);
        for (int y = 0; y < nSide; ++y)
            for (int x = 0; x < nSide; ++x) {
                auto at = [&](int i, int j) { return uint32_t(up[(size_t(2 * y + j) * nUp + size_t(2 * x + i)) * 4]); };
                const uint8_t v = uint8_t((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) / 4);
                uint8_t* t = &l[(size_t(y) * nSide + size_t(x)) * 4];
                t[0] = t[1] = t[2] = v;
            }
        levels.push_back(std::move(l));
    }
    return levels;
}

ZUB::ErrorCategory EncodeDds(gfx::Device& device, const std::vector<std::vector<uint8_t>>& levels,
                             std::vector<uint8_t>& out)
{
    gfx::Ref<gfx::Texture> pB;
    if (device.CreateTexture(kSize, kSize, uint32_t(levels.size()), 0, gfx::Format::DXT1, gfx::Pool::SystemMem, pB) !=
        gfx::Result::Ok)
        return ZUB::SetError(kAOError, "Terrain: failed to create off-screen texture for ambient occlusion!");
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < levels.size(); ++i) {
        const int nSide = kSize >> i;
        // squish reads R, G, B, A; the fourth byte is unused (X8), so opaque.
        rgba.resize(levels[i].size());
        for (size_t k = 0; k < rgba.size(); k += 4) {
            rgba[k] = levels[i][k + 2];
            rgba[k + 1] = levels[i][k + 1];
            rgba[k + 2] = levels[i][k];
            rgba[k + 3] = 255;
        }
        gfx::LockedRect lr;
        if (pB->Lock(uint32_t(i), lr, nullptr, 0) != gfx::Result::Ok || !lr.m_pBits)
            return ZUB::SetError(kAOError, "TerrainAO: can not lock mip %d of the offscreen AO texture!", int(i));
        // DXT1 stores 4 x 4 texels in 8 bytes, and the sides 2 and 1 still need one whole block:
        // (1 + 3) / 4 = 1. The top level has 512 x 512 blocks.
        const int nBlocks = std::max(1, (nSide + 3) / 4);
        std::vector<uint8_t> blocks(size_t(nBlocks) * nBlocks * 8);
        squish::CompressImage(rgba.data(), nSide, nSide, blocks.data(), squish::kDxt1 | squish::kColourRangeFit);
        // Copied one block row at a time, since the locked level's pitch may be larger than the
        // packed row.
        for (int r = 0; r < nBlocks; ++r)
            std::memcpy(static_cast<uint8_t*>(lr.m_pBits) + size_t(r) * size_t(lr.m_nPitch),
                        blocks.data() + size_t(r) * nBlocks * 8, size_t(nBlocks) * 8);
        pB->Unlock(uint32_t(i));
    }
    if (gfx::Failed(gfx::img::SaveDds(device, pB.Get(), out)))
        return ZUB::SetError(kAOError, "TerrainAO: failed to save DDS file!");
    return nullptr;
}

ZUB::ErrorCategory Save(const ZOK::Terrain& terrain, ZOK::IMap* pMap, const char* szFolder)
{
    return Save(terrain, CollectOccluders(pMap, terrain.GetBounds()), szFolder);
}

ZUB::ErrorCategory Save(const ZOK::Terrain& terrain, const std::vector<Occluder>& occluders, const char* szFolder)
{
    if (ForcedOff()) {
        ZUB_LOG_ERROR(g_dcZAD, "You should not save terrain data with forced terrain AO off!");
        return nullptr;
    }
    std::string path;
    // Path and device are checked before the long computation, so a bad folder fails at once.
    if (ZUB::ErrorCategory e = FilePath(szFolder, path))
        return e;
    if (!s_pDevice)
        return ZUB::SetError(kAOError, "Terrain: failed to create off-screen texture for ambient occlusion!");
    const uint32_t nStart = ZUB::GetTickCount();
    int w = 0, h = 0;
    std::vector<uint16_t> half = HalveHeights(terrain.GetVisibleHeights(), terrain.GetWidth(), terrain.GetHeight(), w, h);
    std::vector<uint16_t> occlusion(half.size());
    // Holds bare pointers into half and occlusion; neither vector may be resized or freed until
    // ComputeHorizonAngleSums returns.
    HorizonAngleJob job;
    job.m_pHeights = half.data();
    job.m_pSums = occlusion.data();
    job.m_nWidth = w;
    job.m_nHeight = h;
    job.m_fSpacing = 2.0f;
    job.m_fHeightScale = 0.001f;
    job.m_nScanDistance = 70;
    ComputeHorizonAngleSums(job);
    // Assigning a new vector really frees the memory, which clear() would not, before the large
    // 2048 x 2048 buffers are made.
    half = std::vector<uint16_t>();
    const ZUB::Box box = terrain.GetBounds();
    std::vector<uint8_t> objects(size_t(kSize) * kSize, 0);
    const uint32_t nObjectStart = ZUB::GetTickCount();
    ComputeObjectAO(objects, box, occluders, terrain);
    ZUB_LOG_INFO(g_dcZAD, "Billboard AO took %d ms for %d objects.\n", int(ZUB::GetTickCount() - nObjectStart),
                 int(occluders.size()));
    const std::vector<uint8_t> image = Compose(occlusion, w, h, objects);
    ZUB_LOG_INFO(g_dcZAD, "AO computed in %d ms!\n", int(ZUB::GetTickCount() - nStart));
    std::vector<uint8_t> bytes;
    if (ZUB::ErrorCategory e = EncodeDds(*s_pDevice, BuildMipChain(image), bytes)) {
        ZUB_LOG_ERROR(g_dcZAD, "%s", ZUB::GetLastErrorText());
        return e;
    }
    // Opened for truncation only now that the whole file is in memory, so a failed encode leaves
    // an existing ao.dds untouched.
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::ErrorCategory e = ZUB::FS::Open(pFile, path.c_str(), ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate))
        return e;
    if (ZUB::ErrorCategory e = pFile->SetSize(uint32_t(bytes.size())))
        return e;
    if (ZUB::ErrorCategory e = pFile->Write(0, bytes.data(), uint32_t(bytes.size())))
        return e;
    // Lets go of the writing handle before Load opens the same path for reading. An error from
    // Load is returned as Save's own, although the file is written by then.
    pFile = nullptr;
    return Load(szFolder);
}

} // namespace TerrainAO

} // namespace ZAD
