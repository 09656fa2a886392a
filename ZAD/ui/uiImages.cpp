// Interface images: the registry by name, the texture page and its layout,
// images with textures of their own, frame images and their centre
// rectangles.
//
// An image is registered on first use (its file read and measured) and its
// bytes kept until its pixels are on the page or in its own texture. The
// page's image area is filled by a guillotine packer, smallest images
// first. New images are placed incrementally after those already placed;
// when one does not fit, the whole area is laid out again with only the
// images the commands still use, reusing the pixels already on the page.
// Images larger than the decoding stage (half the image area's width, half
// the page's height), or left over when the page is full, get a texture
// of their own.
//
// Files are decoded by the render layer's image code (stb_image, and DDS
// with DXT blocks decoded by libsquish).
#include <stb/stb_image.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>

#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/device/crLog.h"
#include "ZAD/textures/txDDSReader.h"
#include "ZAD/ui/uiUILInternal.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD::UIL {

namespace {

std::string Lower(const char* sz)
{
    std::string s = sz ? sz : "";
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Image indices past nFirst in increasing area order (equal areas keep
// their order).
std::vector<int> ByArea(int nFirst)
{
    std::vector<int> order(S().m_Images.size() - size_t(nFirst));
    std::iota(order.begin(), order.end(), nFirst);
    std::stable_sort(order.begin(), order.end(),
                     [](int a, int b) { return S().m_Images[size_t(a)].m_nArea < S().m_Images[size_t(b)].m_nArea; });
    return order;
}

// The file's pixels as A8R8G8B8 in a system-memory texture of one level.
gfx::Ref<gfx::Texture> Decode(const std::vector<uint8_t>& data, gfx::Pool pool)
{
    gfx::Ref<gfx::Texture> tex;
    gfx::Device* d = Device();
    if (!d)
        return tex;
    gfx::img::LoadOptions o;
    o.m_nLevels = 1;
    o.m_Format = gfx::Format::A8R8G8B8;
    o.m_Pool = pool;
    if (gfx::img::LoadTexture(*d, data.data(), data.size(), o, tex) != gfx::Result::Ok)
        tex = nullptr;
    return tex;
}

// Copies w x h pixels of the source texture (or of the saved page rows)
// into the page copy at (x, y) and marks that rectangle dirty.
void CopyIntoPage(const uint8_t* pSrc, size_t nSrcPitch, int x, int y, int w, int h)
{
    State& s = S();
    if (w <= 0 || h <= 0 || !s.m_pPageCopy)
        return;
    gfx::Rect r;
    r.m_nLeft = x;
    r.m_nTop = y;
    r.m_nRight = std::min(x + w, s.m_nPageWidth);
    r.m_nBottom = std::min(y + h, s.m_nPageHeight);
    if (r.m_nRight <= r.m_nLeft || r.m_nBottom <= r.m_nTop)
        return;
    gfx::LockedRect lr;
    if (s.m_pPageCopy->Lock(0, lr, &r, 0) != gfx::Result::Ok)
        return;
    for (int row = 0; row < r.Height(); ++row)
        std::memcpy(static_cast<uint8_t*>(lr.m_pBits) + size_t(row) * size_t(lr.m_nPitch),
                    pSrc + size_t(row) * nSrcPitch, size_t(r.Width()) * 4);
    s.m_pPageCopy->Unlock(0);
    s.m_pPageCopy->MarkDirty(&r);
    s.m_bPageDirty = true;
}

} // namespace

// Files ---------------------------------------------------------------------------

bool ReadImageFile(const char* szPath, std::vector<uint8_t>& out)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    out.clear();
    if (ZUB::FS::Open(pBlock, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead) || !pBlock)
        return false;
    out.resize(size_t(pBlock->GetSize()));
    if (!out.empty() && pBlock->Read(0, out.data(), uint32_t(out.size()))) {
        out.clear();
        return false;
    }
    return true;
}

namespace {

// Whether the header's size can be in the file (gfxImage.h); a refusal is
// logged with the file and the reason.
bool ClaimFits(const char* szName, const uint8_t* pData, size_t nSize)
{
    gfx::img::ImageInfo info;
    const char* szWhy = gfx::img::CheckImageFile(pData, nSize, info);
    if (szWhy)
        ZUB_LOG_ERROR(g_dcZAD, "Interface image %s: %s\n", szName ? szName : "", szWhy);
    return !szWhy;
}

} // namespace

bool ImageInfoFromBytes(const char* szName, const uint8_t* pData, size_t nSize, int* pnWidth, int* pnHeight)
{
    int w = 0, h = 0, n = 0;
    if (pData && nSize > 0 && nSize < size_t(INT32_MAX) && stbi_info_from_memory(pData, int(nSize), &w, &h, &n)) {
        if (w <= 0 || h <= 0 || w > int(kDdsMaxSide) || h > int(kDdsMaxSide)) {
            ZUB_LOG_ERROR(g_dcZAD, "Interface image %s: size %d x %d is out of range\n", szName ? szName : "", w, h);
            return false;
        }
        if (!ClaimFits(szName, pData, nSize))
            return false;
        *pnWidth = w;
        *pnHeight = h;
        return true;
    }
    if (!pData || nSize < kDdsHeadBytes)
        return false;
    DDSDesc desc;
    if (!ParseDDSHeader(pData, desc))
        return false;
    // The header's sides are taken as signed, as stored: 0, negative or
    // beyond the largest texture is refused.
    const int32_t nW = static_cast<int32_t>(desc.m_nWidth), nH = static_cast<int32_t>(desc.m_nHeight);
    if (nW <= 0 || nH <= 0 || nW > int32_t(kDdsMaxSide) || nH > int32_t(kDdsMaxSide)) {
        ZUB_LOG_ERROR(g_dcZAD, "Interface image %s: DDS size %d x %d is out of range\n", szName ? szName : "", nW,
                      nH);
        return false;
    }
    if (!ClaimFits(szName, pData, nSize))
        return false;
    *pnWidth = nW;
    *pnHeight = nH;
    return true;
}

bool ReadImageInfo(const char* szName, int* pnWidth, int* pnHeight, std::vector<uint8_t>* pData)
{
    if (!szName || !ZUB::FS::Exists(szName))
        return false;
    std::vector<uint8_t> data;
    if (!ReadImageFile(szName, data))
        return false;
    if (!ImageInfoFromBytes(szName, data.data(), data.size(), pnWidth, pnHeight))
        return false;
    if (pData)
        *pData = std::move(data);
    return true;
}

// Registry --------------------------------------------------------------------------

int FindOrAddImage(const std::string& lowerName)
{
    Platform::CSLock lock(InterfaceLock());
    State& s = S();
    auto it = s.m_ImageMap.find(lowerName);
    if (it != s.m_ImageMap.end())
        return it->second;
    ImageRecord r;
    if (!ReadImageInfo(lowerName.c_str(), &r.m_nWidth, &r.m_nHeight, &r.m_Data))
        return -1;
    r.m_Name = lowerName;
    r.m_bHasData = true;
    r.m_nArea = r.m_nWidth * r.m_nHeight;
    s.m_Images.push_back(std::move(r));
    const int n = int(s.m_Images.size()) - 1;
    s.m_ImageMap[lowerName] = n;
    return n;
}

int GetImageID(const char* szName) { return szName ? FindOrAddImage(Lower(szName)) : -1; }

bool HasImage(const char* szName)
{
    Platform::CSLock lock(InterfaceLock());
    return S().m_ImageMap.count(Lower(szName)) != 0;
}

ZUB::Box MeasureImage(const char* szName)
{
    Platform::CSLock lock(InterfaceLock());
    const int n = GetImageID(szName);
    if (n < 0)
        return ZUB::Box(ZUB::Point(0, 0), ZUB::Point(0, 0));
    const ImageRecord& r = S().m_Images[size_t(n)];
    return ZUB::Box(ZUB::Point(0, 0), ZUB::Point(r.m_nWidth, r.m_nHeight));
}

bool RefetchImage(const char* szName, const char* szFile)
{
    Platform::CSLock lock(InterfaceLock());
    State& s = S();
    const std::string name = Lower(szName), file = Lower(szFile);
    auto it = s.m_ImageMap.find(name);
    if (it == s.m_ImageMap.end())
        return false;
    const int n = it->second;
    ImageRecord& r = s.m_Images[size_t(n)];
    int w = 0, h = 0;
    std::vector<uint8_t> data;
    if (!ReadImageInfo(file.c_str(), &w, &h, &data)) {
        w = h = 0;
        data.clear();
    }
    r.m_Name = file;
    r.m_nWidth = w;
    r.m_nHeight = h;
    r.m_nArea = w * h;
    r.m_Data = std::move(data);
    r.m_bHasData = !r.m_Data.empty();
    s.m_ImageMap.erase(it);
    s.m_ImageMap[file] = n;
    s.m_nPlaced = 0;
    s.m_bChanged = true;
    return true;
}

void DropImages()
{
    State& s = S();
    s.m_Images.clear();
    s.m_ImageMap.clear();
    s.m_nPlaced = 0;
}

// Placement ------------------------------------------------------------------------

bool PlaceImage(int nImage, bool bForce)
{
    State& s = S();
    ImageRecord& r = s.m_Images[size_t(nImage)];
    const int sw = StageWidth(), sh = StageHeight();
    const bool bFitsStage = r.m_nWidth <= sw && r.m_nHeight <= sh;
    if (bFitsStage && s.m_pImagePacker) {
        const int32_t nSlot = s.m_pImagePacker->Allocate(r.m_nWidth, r.m_nHeight, nImage);
        if (nSlot >= 0) {
            r.m_nSlot = nSlot;
            return true;
        }
    }
    if (!bForce && bFitsStage)
        return false;
    if (!r.m_bHasData) {
        if (!ReadImageFile(r.m_Name.c_str(), r.m_Data))
            return false;
        r.m_bHasData = true;
    }
    gfx::Ref<gfx::Texture> tex = Decode(r.m_Data, gfx::Pool::Managed);
    if (!tex)
        return false;
    r.m_pOwnTexture = tex;
    r.m_Data.clear();
    r.m_Data.shrink_to_fit();
    r.m_bHasData = false;
    r.m_nSlot = -1;
    return true;
}

void PlaceImages(bool* pbRemade)
{
    State& s = S();
    *pbRemade = false;
    gfx::Device* d = Device();
    if (!s.m_bChanged || !d || !s.m_pImagePacker)
        return;
    const int nImages = int(s.m_Images.size());
    const int nPlacedBefore = s.m_nPlaced;
    bool bIncremental = false;
    if (s.m_pGpuPage && nPlacedBefore > 0) {
        bIncremental = true;
        for (int i : ByArea(nPlacedBefore))
            if (!PlaceImage(i, false)) {
                bIncremental = false;
                break;
            }
    }
    std::vector<ZUB::Box> oldSlots;
    int nCount = int(s.m_Images.size());
    if (!bIncremental) {
        // a. Keep only the images a command uses, renumbered in order.
        std::vector<int> renumber(size_t(nImages), -1);
        for (const Command& c : s.m_Commands)
            if (c.m_nKind == kCmdImage && c.m_nIndex >= 0 && c.m_nIndex < nImages)
                renumber[size_t(c.m_nIndex)] = 0;
        std::vector<ImageRecord> kept;
        std::vector<ZUB::Box> keptOld;
        for (int i = 0; i < nImages; ++i) {
            ImageRecord& r = s.m_Images[size_t(i)];
            if (renumber[size_t(i)] < 0)
                continue;
            renumber[size_t(i)] = int(kept.size());
            // b. Where its pixels are now, when images had been placed.
            keptOld.push_back(nPlacedBefore > 0 && r.m_nSlot >= 0 && i < nPlacedBefore
                                  ? s.m_pImagePacker->GetSlotRect(r.m_nSlot)
                                  : ZUB::Box(ZUB::Point(0, 0), ZUB::Point(-1, -1)));
            kept.push_back(std::move(r));
        }
        for (Command& c : s.m_Commands)
            if (c.m_nKind == kCmdImage && c.m_nIndex >= 0 && c.m_nIndex < nImages)
                c.m_nIndex = renumber[size_t(c.m_nIndex)];
        s.m_Images = std::move(kept);
        oldSlots = std::move(keptOld);
        s.m_ImageMap.clear();
        for (size_t i = 0; i < s.m_Images.size(); ++i)
            s.m_ImageMap[s.m_Images[i].m_Name] = int(i);
        s.m_pImagePacker->Reset();
        // c. Smallest first, every one placed (own textures for the rest).
        nCount = int(s.m_Images.size());
        for (int i : ByArea(0)) {
            ImageRecord& r = s.m_Images[size_t(i)];
            r.m_nSlot = -1;
            r.m_pOwnTexture = nullptr;
            PlaceImage(i, true);
        }
    }
    // 3. The GPU page.
    const bool bHadPage = s.m_pGpuPage != nullptr;
    if (!s.m_pGpuPage) {
        const gfx::Result res = d->CreateTexture(uint32_t(s.m_nPageWidth), uint32_t(s.m_nPageHeight), 1,
                                                 gfx::Usage::RenderTarget, gfx::Format::A8R8G8B8, gfx::Pool::Default,
                                                 s.m_pGpuPage);
        if (res != gfx::Result::Ok) {
            s.m_pGpuPage = nullptr;
            LogDXError(res, "Unable to create a texture for image placement!");
            return;
        }
    }
    std::vector<uint8_t> aside;
    const size_t nPitch = size_t(s.m_nPageWidth) * 4;
    if (!(bHadPage && (bIncremental || nPlacedBefore == 0)) && s.m_pPageCopy) {
        // 4. The page copy is made again: old pixels aside, then cleared
        // with the white texels that solid shapes sample. Before the first
        // placement no image has pixels there to keep, and nothing is put
        // aside (the page is megabytes).
        gfx::LockedRect lr;
        if (s.m_pPageCopy->Lock(0, lr, nullptr, 0) == gfx::Result::Ok) {
            if (nPlacedBefore > 0)
                aside.resize(nPitch * size_t(s.m_nPageHeight));
            for (int y = 0; y < s.m_nPageHeight; ++y) {
                uint8_t* pRow = static_cast<uint8_t*>(lr.m_pBits) + size_t(y) * size_t(lr.m_nPitch);
                if (!aside.empty())
                    std::memcpy(aside.data() + size_t(y) * nPitch, pRow, nPitch);
                std::memset(pRow, 0, nPitch);
                if (y < 3)
                    std::memset(pRow, 0xFF, 3 * 4);
            }
            s.m_pPageCopy->Unlock(0);
            s.m_pPageCopy->MarkDirty(nullptr);
            s.m_bPageDirty = true;
            *pbRemade = true;
        }
    }
    // 5. Pixels into the page.
    const int nFirst = bIncremental ? nPlacedBefore : 0;
    for (int i = nFirst; i < nCount; ++i) {
        ImageRecord& r = s.m_Images[size_t(i)];
        if (r.m_nSlot < 0)
            continue;
        const bool bHasOld = !bIncremental && size_t(i) < oldSlots.size() && oldSlots[size_t(i)].max.x >= 0 &&
                             !aside.empty();
        if (!r.m_bHasData && !bHasOld) {
            if (!ReadImageFile(r.m_Name.c_str(), r.m_Data))
                continue;
            r.m_bHasData = true;
        }
        const ZUB::Point at = s.m_pImagePacker->GetSlotPosition(r.m_nSlot);
        if (!r.m_bHasData) {
            const ZUB::Box& old = oldSlots[size_t(i)];
            const int w = std::max(0, old.max.x - old.min.x), h = std::max(0, old.max.y - old.min.y);
            CopyIntoPage(aside.data() + size_t(old.min.y) * nPitch + size_t(old.min.x) * 4, nPitch, at.x, at.y, w, h);
            continue;
        }
        gfx::Ref<gfx::Texture> tex = Decode(r.m_Data, gfx::Pool::SystemMem);
        if (tex) {
            gfx::LockedRect lr;
            if (tex->Lock(0, lr, nullptr, gfx::Lock::ReadOnly) == gfx::Result::Ok) {
                CopyIntoPage(static_cast<const uint8_t*>(lr.m_pBits), size_t(lr.m_nPitch), at.x, at.y,
                             std::min<int>(r.m_nWidth, int(tex->GetDesc().m_nWidth)),
                             std::min<int>(r.m_nHeight, int(tex->GetDesc().m_nHeight)));
                tex->Unlock(0);
            }
        }
        r.m_Data.clear();
        r.m_Data.shrink_to_fit();
        r.m_bHasData = false;
    }
    s.m_nPlaced = int(s.m_Images.size());
}

// Frame images ---------------------------------------------------------------------

ZUB::Box GetCenterRectangle(const char* szFile)
{
    Platform::CSLock lock(InterfaceLock());
    State& s = S();
    const std::string key = szFile ? szFile : "";
    auto it = s.m_CentreCache.find(key);
    if (it != s.m_CentreCache.end())
        return it->second;
    const ZUB::Box invalid(ZUB::Point(0, 0), ZUB::Point(-1, -1));
    std::vector<uint8_t> data;
    // The scripts name the file: it must lie inside the game's folders (the
    // rule logs a refusal).
    if (ZUB::CheckEnginePath(key.c_str()) || !ZUB::FS::Exists(key.c_str()))
        return invalid;
    if (!ReadImageFile(key.c_str(), data)) {
        const char* szError = ZUB::GetLastErrorText();
        ZUB_LOG_ERROR(g_dcZAD, "%s%s(%d) :[ERROR] %s\n", "", "zadUIL", __LINE__, szError ? szError : "");
        return invalid;
    }
    // The size comes from the header before anything is decoded: a small
    // file must not make the decoder spend gigabytes.
    int w = 0, h = 0, n = 0;
    if (data.empty() || data.size() >= size_t(INT32_MAX) ||
        !stbi_info_from_memory(data.data(), int(data.size()), &w, &h, &n)) {
        ZUB_LOG_ERROR(g_dcZAD, "Interface image %s: not an image the frame reader knows\n", key.c_str());
        return invalid;
    }
    if (w <= 0 || h <= 0 || w > int(kDdsMaxSide) || h > int(kDdsMaxSide)) {
        ZUB_LOG_ERROR(g_dcZAD, "Interface image %s: size %d x %d is out of range\n", key.c_str(), w, h);
        return invalid;
    }
    if (!ClaimFits(key.c_str(), data.data(), data.size()))
        return invalid;
    stbi_uc* p = stbi_load_from_memory(data.data(), int(data.size()), &w, &h, &n, 4);
    if (!p) {
        ZUB_LOG_ERROR(g_dcZAD, "Interface image %s: cannot be decoded: %s\n", key.c_str(), stbi_failure_reason());
        return invalid;
    }
    auto marked = [&](int x, int y) {
        const stbi_uc* q = p + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return q[0] != 0 || q[1] != 0 || q[2] != 0;
    };
    int rowFirst = -1, rowSecond = -1, colFirst = -1, colSecond = -1;
    for (int x = 0; x < w && rowSecond < 0; ++x)
        if (marked(x, 0))
            (rowFirst < 0 ? rowFirst : rowSecond) = x;
    for (int y = 0; y < h && colSecond < 0; ++y)
        if (marked(0, y))
            (colFirst < 0 ? colFirst : colSecond) = y;
    stbi_image_free(p);
    const ZUB::Box box(ZUB::Point(rowFirst < 0 ? 0 : rowFirst, colFirst < 0 ? 0 : colFirst),
                       ZUB::Point(rowSecond < 0 ? w - 1 : rowSecond, colSecond < 0 ? h - 1 : colSecond));
    s.m_CentreCache[key] = box;
    return box;
}

namespace {

ZUB::Box B(int x0, int y0, int x1, int y1) { return ZUB::Box(ZUB::Point(x0, y0), ZUB::Point(x1, y1)); }

// Copies of a part (source sx0..sx0+sw, sy0..sy0+sh) repeated over dest;
// the last copy in each direction is cut, source and destination alike.
void Tile(int nImage, const ZUB::Box& dest, int sx0, int sy0, int sw, int sh, uint32_t nColor)
{
    if (sw <= 0 || sh <= 0)
        return;
    for (int y = dest.min.y; y < dest.max.y; y += sh) {
        const int h = std::min(sh, dest.max.y - y);
        for (int x = dest.min.x; x < dest.max.x; x += sw) {
            const int w = std::min(sw, dest.max.x - x);
            DrawImage(B(sx0, sy0, sx0 + w, sy0 + h), B(x, y, x + w, y + h), nImage, nColor, 0, nullptr);
        }
    }
}

} // namespace

void DrawFrame(const ZUB::Box& dest, const char* szName, const ZUB::Box& centre, bool bStretch, bool bSkipCentre)
{
    Platform::CSLock lock(InterfaceLock());
    const int nImage = GetImageID(szName);
    if (nImage < 0)
        return;
    const ZUB::Box size = MeasureImage(szName);
    if (size.IsEmpty() || !size.IsValid())
        return;
    const int w = size.max.x, h = size.max.y;
    const ZUB::Box c = centre.IsValid() ? centre : size;
    const int l = std::max(0, c.min.x), t = std::max(0, c.min.y);
    const int r = std::max(0, w - c.max.x), b = std::max(0, h - c.max.y);
    const uint32_t col = GetColor();
    const int x0 = dest.min.x, y0 = dest.min.y, x1 = dest.max.x, y1 = dest.max.y;
    // Corners at their natural size.
    DrawImage(B(0, 0, l, t), B(x0, y0, x0 + l, y0 + t), nImage, col, 0, nullptr);
    DrawImage(B(w - r, 0, w, t), B(x1 - r, y0, x1, y0 + t), nImage, col, 0, nullptr);
    DrawImage(B(0, h - b, l, h), B(x0, y1 - b, x0 + l, y1), nImage, col, 0, nullptr);
    DrawImage(B(w - r, h - b, w, h), B(x1 - r, y1 - b, x1, y1), nImage, col, 0, nullptr);
    const ZUB::Box inner = B(x0 + l, y0 + t, x1 - r, y1 - b);
    const int cw = w - l - r, ch = h - t - b;
    if (bStretch) {
        if (!bSkipCentre)
            DrawImage(B(l, t, w - r, h - b), inner, nImage, col, 0, nullptr);
        DrawImage(B(l, 0, w - r, t), B(inner.min.x, y0, inner.max.x, y0 + t), nImage, col, 0, nullptr);
        DrawImage(B(l, h - b, w - r, h), B(inner.min.x, y1 - b, inner.max.x, y1), nImage, col, 0, nullptr);
        DrawImage(B(0, t, l, h - b), B(x0, inner.min.y, x0 + l, inner.max.y), nImage, col, 0, nullptr);
        DrawImage(B(w - r, t, w, h - b), B(x1 - r, inner.min.y, x1, inner.max.y), nImage, col, 0, nullptr);
        return;
    }
    if (!bSkipCentre)
        Tile(nImage, inner, l, t, cw, ch, col);
    Tile(nImage, B(inner.min.x, y0, inner.max.x, y0 + t), l, 0, cw, t, col);
    Tile(nImage, B(inner.min.x, y1 - b, inner.max.x, y1), l, h - b, cw, b, col);
    Tile(nImage, B(x0, inner.min.y, x0 + l, inner.max.y), 0, t, l, ch, col);
    Tile(nImage, B(x1 - r, inner.min.y, x1, inner.max.y), w - r, t, r, ch, col);
}

} // namespace ZAD::UIL
