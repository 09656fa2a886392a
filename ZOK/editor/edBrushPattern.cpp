/*
 * Loads grey brush images into weight tables and samples them with rotation, scale and wrap-around
 * to give a weight from 0 to 255. Load reads a whole file, DecodePattern turns its TGA or DDS
 * bytes into four-byte pixels, and Load averages the three colour bytes into one weight.
 * LoadBrushPatterns fills a list in a stable order, default image first, so that a 1-based setting
 * can name an entry. The list from GetBrushPatterns is shared: ApplyPatternAngleScale changes
 * entries in it, and SelectedBrushPattern hands out pointers into it, which refilling that list
 * invalidates.
 */
#include "ZOK/editor/edBrushPattern.h"

#include <algorithm>
#include <cmath>

#include "Platform/Gfx/Img/gfxDds.h"
#include "Platform/Gfx/Img/gfxImage.h"
#include "Platform/Gfx/gfxFormat.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace EDIT {

int BrushPattern::Sample(float x, float y) const
{
    // The fields are public, so the table size is checked against the sides too; a shorter table
    // would be read past its end.
    if (!IsLoaded() || m_Weights.size() < static_cast<size_t>(m_nWidth) * m_nHeight)
        return 255;
    const float t = m_fAngle * 0.017453292519943278f;
    const float s = std::sin(t), c = std::cos(t);
    const float k = 1.0f / m_fScale;
    // The point is turned back by the angle and divided by the scale, which turns and magnifies
    // the image itself: at 90 degrees (x, y) reads pixel (y, -x), and at scale 2 two steps in x
    // move one pixel.
    const float u = (x * c + y * s) * k, v = (y * c - x * s) * k;
    // A non-finite coordinate (a zero scale) reads the first pixel.
    const float fu0 = std::isfinite(u) ? std::floor(u) : 0.0f, fv0 = std::isfinite(v) ? std::floor(v) : 0.0f;
    const auto iu = static_cast<int64_t>(fu0), iv = static_cast<int64_t>(fv0);
    const float fu = std::isfinite(u) ? u - fu0 : 0.0f, fv = std::isfinite(v) ? v - fv0 : 0.0f;
    // The masks wrap negative pixels too: with width 4, u = -0.25 floors to -1 with fraction 0.75,
    // so x0 is 3 and x1 is 0, and the row's value is a quarter of pixel 3 plus three quarters of
    // pixel 0.
    const uint64_t mx = m_nWidth - 1, my = m_nHeight - 1;
    const uint64_t x0 = static_cast<uint64_t>(iu) & mx, x1 = static_cast<uint64_t>(iu + 1) & mx;
    const uint64_t y0 = static_cast<uint64_t>(iv) & my, y1 = static_cast<uint64_t>(iv + 1) & my;
    const auto w = [this](uint64_t px, uint64_t py) { return static_cast<float>(m_Weights[px + py * m_nWidth]); };
    return static_cast<int>((w(x1, y0) * fu + w(x0, y0) * (1 - fu)) * (1 - fv) +
                            (w(x1, y1) * fu + w(x0, y1) * (1 - fu)) * fv);
}

namespace {

ZUB::DebugCategory g_dcEditor(5, "Editor");

constexpr const char* kPatternFolder = "Common/UI/Editor/TerrainBrushes";
// Pattern images are small tiles; anything larger is not one.
constexpr uint32_t kMaxPatternBytes = 16u << 20;
// With four bytes per pixel this limits a decoded image to 64 MiB.
constexpr uint32_t kMaxPatternSide = 4096;

// The file's pixels as 8-bit B, G, R, A; false when it is no image this
// reader takes.
bool DecodePattern(const std::vector<uint8_t>& file, gfx::img::Pixels& out)
{
    gfx::img::ImageInfo info;
    // The sides are checked before any pixels are decoded, so a small file that claims a huge
    // image is turned away early.
    if (gfx::img::ProbeImage(file.data(), file.size(), info) != gfx::Result::Ok || !info.m_nWidth
        || !info.m_nHeight || info.m_nWidth > kMaxPatternSide || info.m_nHeight > kMaxPatternSide)
        return false;
    if (info.m_FileFormat == gfx::img::FileFormat::Dds) {
        gfx::img::DdsFile dds;
        if (!gfx::img::ReadDdsFile(file.data(), file.size(), dds) || !gfx::img::CanConvert(dds.m_Format))
            return false;
        if (!gfx::img::DecodeLevel(dds.m_Format, file.data() + gfx::img::DdsLevelOffset(dds, 0, 0),
                                   gfx::RowPitch(dds.m_Format, dds.m_nWidth), dds.m_nWidth, dds.m_nHeight, out))
            return false;
        if (dds.m_bSwapRedBlue)
            for (size_t i = 0; i + 2 < out.m_Bytes.size(); i += 4)
                std::swap(out.m_Bytes[i], out.m_Bytes[i + 2]);
        return true;
    }
    if (info.m_FileFormat != gfx::img::FileFormat::Tga)
        return false;
    int w = 0, h = 0, nComp = 0;
    // Load has capped the file at 16 MiB, so its size fits the int; the last argument asks for
    // four channels whatever the file holds.
    stbi_uc* pRgba = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &nComp, 4);
    if (!pRgba)
        return false;
    out.m_nWidth = static_cast<uint32_t>(w);
    out.m_nHeight = static_cast<uint32_t>(h);
    out.m_Bytes.assign(pRgba, pRgba + static_cast<size_t>(w) * h * 4);
    stbi_image_free(pRgba);
    // R, G, B, A to the work order B, G, R, A.
    for (size_t i = 0; i + 2 < out.m_Bytes.size(); i += 4)
        std::swap(out.m_Bytes[i], out.m_Bytes[i + 2]);
    return true;
}

bool IsDefaultPattern(const std::string& path)
{
    const size_t nSlash = path.find_last_of("/\\");
    std::string name = nSlash == std::string::npos ? path : path.substr(nSlash + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return name == "default.dds";
}

} // namespace

ZUB::ErrorCategory BrushPattern::Load(const char* szPath)
{
    // Cleared before anything can fail, so a failed reload does not keep the old image's weights.
    m_Weights.clear();
    m_nWidth = m_nHeight = 0;
    std::vector<uint8_t> file;
    {
        ZUB::RCPtr<ZUB::IBlock> pBlock;
        if (ZUB::ErrorCategory err = ZUB::FS::Open(pBlock, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead))
            return err;
        const uint32_t nSize = pBlock->GetSize();
        if (nSize > kMaxPatternBytes)
            return ZUB::SetError(ZUB::g_szInvalidFormat, "%s: %u bytes", szPath, nSize);
        file.resize(nSize);
        if (nSize)
            if (ZUB::ErrorCategory err = pBlock->Read(0, file.data(), nSize))
                return err;
    }
    gfx::img::Pixels pixels;
    if (!DecodePattern(file, pixels))
        return ZUB::SetError(ZUB::g_szInvalidFormat, "%s: not a pattern image", szPath);
    m_nWidth = pixels.m_nWidth;
    m_nHeight = pixels.m_nHeight;
    m_Weights.resize(static_cast<size_t>(m_nWidth) * m_nHeight);
    for (size_t i = 0; i < m_Weights.size(); ++i) {
        const uint8_t* p = &pixels.m_Bytes[i * 4];
        // Integer average without alpha: bytes 10, 20 and 31 give 61 / 3 = 20.
        m_Weights[i] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
    }
    return nullptr;
}

void LoadBrushPatterns(std::vector<BrushPattern>& list)
{
    list.clear();
    std::vector<std::string> paths, dds;
    ZUB::FS::ListFilesRecursive(kPatternFolder, "*.tga", paths);
    ZUB::FS::ListFilesRecursive(kPatternFolder, "*.dds", dds);
    paths.insert(paths.end(), dds.begin(), dds.end());
    std::sort(paths.begin(), paths.end());
    const auto it = std::find_if(paths.begin(), paths.end(), IsDefaultPattern);
    // Moves the default to the front and keeps the order of the rest: a, b, default, c becomes
    // default, a, b, c.
    if (it != paths.end())
        std::rotate(paths.begin(), it, it + 1);
    for (const std::string& path : paths) {
        BrushPattern pattern;
        pattern.m_Path = path;
        if (pattern.Load(path.c_str()))
            ZUB_LOG_ERROR(g_dcEditor, "Error loading brush patern %s", path.c_str());
        list.push_back(std::move(pattern));
    }
}

void ApplyPatternAngleScale(int32_t nAngle, int32_t nScalePercent, int32_t nSelected)
{
    std::vector<BrushPattern>& list = GetBrushPatterns();
    if (nSelected >= 1 && static_cast<size_t>(nSelected) <= list.size()) {
        list[nSelected - 1].m_fAngle = static_cast<float>(nAngle);
        list[nSelected - 1].m_fScale = static_cast<float>(nScalePercent) * 0.01f;
    }
}

std::vector<BrushPattern>& GetBrushPatterns()
{
    static std::vector<BrushPattern> s_Patterns;
    return s_Patterns;
}

const BrushPattern* SelectedBrushPattern(int32_t nSetting)
{
    const std::vector<BrushPattern>& list = GetBrushPatterns();
    if (nSetting < 1 || static_cast<size_t>(nSetting) > list.size())
        return nullptr;
    const BrushPattern& p = list[static_cast<size_t>(nSetting) - 1];
    return p.IsLoaded() ? &p : nullptr;
}

} // namespace EDIT
