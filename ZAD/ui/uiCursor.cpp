// Mouse cursors (design notes in uiCursor.h).
#include "ZAD/ui/uiCursor.h"

#include <stb/stb_image.h>
#include <strings.h>

#include <cstring>
#include <unordered_map>

#include "Platform/Gfx/Img/gfxDds.h"
#include "Platform/Gfx/Img/gfxImage.h"
#include "Platform/Gfx/gfxDevice.h"
#include "Platform/ptSdl.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crTerminal.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

namespace {

// Create tries this image for the system cursor and also gives it to the renderer's cursor as its
// first image.
constexpr const char* kDefaultCursor = "Common/ui/cursor.tga";

// True only when the whole file is in out. Open and Read report failure with a nonzero result; an
// empty file counts as a failure too, and out is left empty on every failing path.
bool ReadFile(const char* szPath, std::vector<uint8_t>& out)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    out.clear();
    if (!szPath || !*szPath || ZUB::FS::Open(pBlock, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead) || !pBlock)
        return false;
    out.resize(size_t(pBlock->GetSize()));
    if (out.empty() || pBlock->Read(0, out.data(), uint32_t(out.size()))) {
        out.clear();
        return false;
    }
    return true;
}

// The system cursor: SDL colour cursors by file name.
class SystemCursor final : public Cursor {
public:
    void Apply() override
    {
        // A name is resolved once, on the first Apply after SetImage; later frames only set the
        // cursor found then.
        if (m_bPending) {
            m_bPending = false;
            auto it = m_Cache.find(m_Pending);
            SDL_Cursor* p = it != m_Cache.end() ? it->second : nullptr;
            if (!p) {
                p = Build(m_Pending.c_str());
                // Only a successful build enters the cache, so an image that failed is read again
                // the next time SetImage names it.
                if (p)
                    m_Cache[m_Pending] = p;
            }
            m_pCurrent = p;
        }
        // Every time, so a failed image shows no cursor of ours.
        if (m_pCurrent)
            Platform::Sdl().SDL_SetCursor(m_pCurrent);
    }
    void SetImage(const char* szName) override
    {
        m_Pending = szName ? szName : "";
        m_bPending = true;
    }
    // Reads image and hotspot from files and returns a new cursor, or null. The caller owns the
    // result: Apply keeps it in the cache, Create frees its trial one.
    static SDL_Cursor* Build(const char* szName)
    {
        std::vector<uint8_t> bgra;
        int w = 0, h = 0;
        if (!ReadCursorImage(szName, bgra, w, h))
            return nullptr;
        uint32_t hx = 0, hy = 0;
        // The image's size is passed so that a hotspot outside it becomes (0, 0); SDL refuses a
        // colour cursor whose hotspot is not within the surface.
        ReadCursorHotspot(szName, hx, hy, w, h);
        // The surface uses bgra's memory without copying it, so bgra must live until the surface
        // is freed. The masks describe B, G, R, A bytes read as one little-endian 32-bit value.
        SDL_Surface* pSurface = Platform::Sdl().SDL_CreateRGBSurfaceFrom(bgra.data(), w, h, 32, w * 4, 0x00FF0000u, 0x0000FF00u,
                                                         0x000000FFu, 0xFF000000u);
        if (!pSurface)
            return nullptr;
        SDL_Cursor* p = Platform::Sdl().SDL_CreateColorCursor(pSurface, int(hx), int(hy));
        // The finished cursor no longer needs the surface, so it can go on success and on failure
        // alike.
        Platform::Sdl().SDL_FreeSurface(pSurface);
        return p;
    }

private:
    std::unordered_map<std::string, SDL_Cursor*> m_Cache;
    std::string m_Pending;
    bool m_bPending = false;
    SDL_Cursor* m_pCurrent = nullptr;
};

// The renderer's cursor: a textured quad at the mouse position.
class RenderCursor final : public Cursor {
public:
    void Apply() override
    {
        // While hidden, nothing is loaded either: a pending name waits for the first visible
        // frame.
        if (ZUB::Terminal::IsCursorHidden())
            return;
        int mx = 0, my = 0;
        ZUB::Terminal::GetMousePos(mx, my);
        // The name is kept until the texture manager exists, so SetImage may be called before it
        // does, as Create may do.
        if (!m_Pending.empty() && TextureManager::Exists()) {
            const int32_t nTexture = TextureManager::LoadTexture(0, m_Pending.c_str());
            // The hotspot costs a file read and a scan of its pixels, so it is read only when the
            // texture index changes.
            if (nTexture != m_nHotspotTexture) {
                const ZUB::Point size = TextureManager::GetTextureSize(nTexture);
                ReadCursorHotspot(m_Pending.c_str(), m_nHotX, m_nHotY, size.x, size.y);
                m_nHotspotTexture = nTexture;
            }
            m_nTexture = nTexture;
            m_Pending.clear();
        }
        gfx::Device* pDevice = RenderDevice::GetGfxDevice();
        if (!pDevice || m_nTexture < 0 || !TextureManager::Exists())
            return;
        gfx::Texture* pTexture = TextureManager::GetD3DTexture(m_nTexture);
        const ZUB::Point size = TextureManager::GetTextureSize(m_nTexture);
        if (!pTexture)
            return;
        DrawCursorQuad(*pDevice, pTexture, mx, my, m_nHotX, m_nHotY, size.x, size.y);
    }
    // An empty or null name leaves nothing pending, and Apply goes on drawing the texture it
    // already has.
    void SetImage(const char* szName) override { m_Pending = szName ? szName : ""; }

private:
    std::string m_Pending;
    int32_t m_nTexture = -1;
    // The texture index that m_nHotX and m_nHotY were read for.
    int32_t m_nHotspotTexture = -1;
    uint32_t m_nHotX = 0;
    uint32_t m_nHotY = 0;
};

SystemCursor s_SystemCursor;
RenderCursor s_RenderCursor;
// Create only returns its choice; this stays null until SetCursor stores a cursor.
Cursor* s_pCursor = nullptr;

// Script functions ----------------------------------------------------------------

int l_HideMouseCursor(lua_State*)
{
    // RenderCursor::Apply reads the same switch through IsCursorHidden and then draws nothing.
    ZUB::Terminal::HideCursor();
    return 0;
}

int l_ShowMouseCursor(lua_State*)
{
    ZUB::Terminal::ShowCursor();
    return 0;
}

int l_IsMouseCursorHidden(lua_State* L) { return ZOK::PushBool(L, ZUB::Terminal::IsCursorHidden()); }

// Scripts get an empty string while there is no application object.
int l_GetMouseCursor(lua_State* L) { return ZOK::PushString(L, g_pApp ? g_pApp->GetCurrentCursorFile() : ""); }

const luaL_Reg s_aCursorFunctions[] = {
    {"HideMouseCursor", l_HideMouseCursor},
    {"ShowMouseCursor", l_ShowMouseCursor},
    {"IsMouseCursorHidden", l_IsMouseCursorHidden},
    {"GetMouseCursor", l_GetMouseCursor},
    {nullptr, nullptr},
};

} // namespace

Cursor* Cursor::Create()
{
    // A missing key counts as 0, which prefers the system cursor.
    const int nUseRenderer =
        ZOK::HasConfigKey("System", "UseDXCursor") ? ZOK::GetConfigInt("System", "UseDXCursor") : 0;
    if (nUseRenderer == 0 && ZUB::Terminal::GetWindowHandle()) {
        // The trial build proves that the image can be read and that SDL can make a colour cursor
        // of it. It is freed at once, and s_SystemCursor gets no image here: it shows nothing of
        // its own until SetImage names one.
        if (SDL_Cursor* pTrial = SystemCursor::Build(kDefaultCursor)) {
            Platform::Sdl().SDL_FreeCursor(pTrial);
            return &s_SystemCursor;
        }
    }
    // The window system's own cursor goes; the scripts' hiding switch is
    // left alone.
    if (ZUB::Terminal::GetWindowHandle())
        Platform::Sdl().SDL_ShowCursor(SDL_DISABLE);
    s_RenderCursor.SetImage(kDefaultCursor);
    return &s_RenderCursor;
}

// The extension is compared without regard to case: "ui/a.TGA" gives "ui/a.hotspot". The length
// test keeps the comparison from starting before the string when a name has fewer than 4
// characters.
std::string CursorHotspotName(const char* szImage)
{
    std::string name = szImage ? szImage : "";
    const size_t n = name.size();
    if (n >= 4 && (strcasecmp(name.c_str() + n - 4, ".tga") == 0 || strcasecmp(name.c_str() + n - 4, ".dds") == 0))
        name.replace(n - 4, 4, ".hotspot");
    return name;
}

bool ReadCursorImage(const char* szImage, std::vector<uint8_t>& bgra, int& nWidth, int& nHeight)
{
    std::vector<uint8_t> file;
    bgra.clear();
    nWidth = nHeight = 0;
    // The stb_image calls below take the length as an int, so a larger file is turned away before
    // the casts. Outputs are already cleared, so a failure leaves no pixels and a 0 x 0 size.
    if (!ReadFile(szImage, file) || file.size() > size_t(INT32_MAX))
        return false;
    // The header's size must be one the file can hold before anything is
    // decoded (gfxImage.h).
    gfx::img::ImageInfo info;
    if (const char* szWhy = gfx::img::CheckImageFile(file.data(), file.size(), info)) {
        ZUB_LOG_ERROR(g_dcZAD, "Cursor image %s refused: %s", szImage, szWhy);
        return false;
    }
    // DDS images through the texture code's reader: sides checked from the
    // header before any pixel is decoded; cube maps are refused.
    gfx::img::DdsFile dds;
    // The format is told by the file's first bytes, not by its name, which is why a ".hotspot"
    // file can hold any format read here.
    if (file.size() >= 4 && std::memcmp(file.data(), "DDS ", 4) == 0) {
        gfx::img::Pixels px;
        if (!gfx::img::ReadDdsFile(file.data(), file.size(), dds) || dds.m_nFaces != 1 || dds.m_nWidth > 4096 ||
            dds.m_nHeight > 4096 || !gfx::img::DecodeDdsLevel(dds, file.data(), 0, 0, px) ||
            px.m_Bytes.size() != size_t(dds.m_nWidth) * dds.m_nHeight * 4)
            return false;
        bgra = std::move(px.m_Bytes);
        nWidth = int(dds.m_nWidth);
        nHeight = int(dds.m_nHeight);
        return true;
    }
    int w = 0, h = 0, n = 0;
    // Sides are checked before any pixel is decoded.
    if (!stbi_info_from_memory(file.data(), int(file.size()), &w, &h, &n) || w <= 0 || h <= 0 || w > 4096 ||
        h > 4096)
        return false;
    // The last argument asks for four channels whatever the file has; n receives the file's own
    // channel count and is not used.
    stbi_uc* p = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
    if (!p)
        return false;
    bgra.resize(size_t(w) * size_t(h) * 4);
    // stb_image delivers R, G, B, A, so the first and third bytes change places: 10, 20, 30, 255
    // becomes 30, 20, 10, 255.
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = p[i + 2];
        bgra[i + 1] = p[i + 1];
        bgra[i + 2] = p[i];
        bgra[i + 3] = p[i + 3];
    }
    stbi_image_free(p);
    nWidth = w;
    nHeight = h;
    return true;
}

// Averages the marked pixels with integer division: marks in columns 3, 4 and 6 give 13 / 3 = 4. x
// and y are set to 0 first, so each early return leaves (0, 0).
void ReadCursorHotspot(const char* szImage, uint32_t& x, uint32_t& y, int nWidth, int nHeight)
{
    x = y = 0;
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    if (!ReadCursorImage(CursorHotspotName(szImage).c_str(), px, w, h))
        return;
    // The sums need 64 bits: a fully marked 4096 x 4096 image adds up to about 34 thousand million
    // per axis.
    uint64_t nSumX = 0, nSumY = 0, nCount = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const uint8_t* p = px.data() + (size_t(row) * size_t(w) + size_t(col)) * 4;
            if (p[0] | p[1] | p[2]) {
                nSumX += uint64_t(col);
                nSumY += uint64_t(row);
                ++nCount;
            }
        }
    if (nCount == 0)
        return;
    const uint32_t hx = uint32_t(nSumX / nCount), hy = uint32_t(nSumY / nCount);
    // A hotspot image of another size must not put the hotspot outside
    // the cursor.
    if ((nWidth > 0 && hx >= uint32_t(nWidth)) || (nHeight > 0 && hy >= uint32_t(nHeight)))
        return;
    x = hx;
    y = hy;
}

// The result is tightly packed, 3 bytes a pixel with no padding between rows; the bytes after it
// keep their old contents.
void ConvertRGBAToRGB(int nWidth, uint8_t* pPixels, int nRows)
{
    if (!pPixels || nWidth <= 0 || nRows <= 0)
        return;
    const size_t nPixels = size_t(nWidth) * size_t(nRows);
    // Source and target overlap (pixel 1 moves from byte 4 to byte 3), hence memmove. Going
    // forward is needed too: the target never passes the source, so no pixel is overwritten before
    // it is read.
    for (size_t i = 0; i < nPixels; ++i)
        std::memmove(pPixels + i * 3, pPixels + i * 4, 3);
}

// Expects tightly packed rows of 4 bytes a pixel with alpha last, as ReadCursorImage returns them.
// The product is taken in 64 bits so that large sides cannot overflow it.
std::vector<uint8_t> CreateCursorMask(const uint8_t* pBgra, int nWidth, int nHeight)
{
    std::vector<uint8_t> mask;
    if (!pBgra || nWidth <= 0 || nHeight <= 0 || int64_t(nWidth) * nHeight / 8 > 1024)
        return mask;
    // Rows on 16-bit boundaries; the padding bits are transparent.
    const size_t nRowBytes = (size_t(nWidth) + 15) / 16 * 2;
    // A width of 20 gives (20 + 15) / 16 * 2 = 4 bytes a row, of which the last 12 bits are
    // padding.
    mask.assign(nRowBytes * size_t(nHeight), 0xFF);
    for (int y = 0; y < nHeight; ++y) {
        uint8_t* pRow = mask.data() + size_t(y) * nRowBytes;
        std::memset(pRow, 0, nRowBytes);
        // Pixel 10 is bit 0x80 >> 2 = 0x20 of byte 1.
        for (int x = 0; x < nWidth; ++x)
            if (pBgra[(size_t(y) * size_t(nWidth) + size_t(x)) * 4 + 3] < 128)
                pRow[x / 8] |= uint8_t(0x80u >> (x % 8));
        for (int x = nWidth; x < int(nRowBytes * 8); ++x)
            pRow[x / 8] |= uint8_t(0x80u >> (x % 8));
    }
    return mask;
}

void BuildCursorQuad(int nMouseX, int nMouseY, uint32_t nHotX, uint32_t nHotY, int w, int h, float out[6][6])
{
    // The hotspot is made signed before the subtraction, because near the left or top edge the
    // corner is negative: mouse 10 with hotspot 16 gives -6, where unsigned arithmetic would wrap.
    const float x0 = float(nMouseX - int(nHotX)), y0 = float(nMouseY - int(nHotY));
    const float x1 = x0 + float(w), y1 = y0 + float(h);
    // Two triangles share the diagonal from bottom left to top right; v is 1 at the bottom row
    // because screen y grows downwards.
    const float v[6][6] = {{x0, y1, 0, 1, 0, 1}, {x1, y0, 0, 1, 1, 0}, {x1, y1, 0, 1, 1, 1},
                           {x0, y1, 0, 1, 0, 1}, {x1, y0, 0, 1, 1, 0}, {x0, y0, 0, 1, 0, 0}};
    std::memcpy(out, v, sizeof(v));
}

void DrawCursorQuad(gfx::Device& d, gfx::Texture* pTexture, int mx, int my, uint32_t nHotX, uint32_t nHotY, int w,
                    int h)
{
    float v[6][6];
    BuildCursorQuad(mx, my, nHotX, nHotY, w, h, v);
    gfx::Ref<gfx::StateSnapshot> pSaved;
    // Everything set below is undone by applying this snapshot after the draw, so the cursor can
    // be drawn over a frame without disturbing later drawing.
    d.CaptureState(pSaved);
    d.SetProgram(nullptr);
    d.SetState(gfx::RS::AlphaBlendEnable, 1);
    d.SetState(gfx::RS::SrcBlend, gfx::kBlendSrcAlpha);
    d.SetState(gfx::RS::DestBlend, gfx::kBlendInvSrcAlpha);
    d.SetState(gfx::RS::FillMode, 3);
    d.SetState(gfx::RS::FogEnable, 0);
    d.SetState(gfx::RS::ZEnable, 0);
    d.SetStage(0, gfx::TS::ColorOp, gfx::kTopModulate);
    d.SetStage(0, gfx::TS::ColorArg1, gfx::kTaTexture);
    d.SetStage(0, gfx::TS::ColorArg2, gfx::kTaDiffuse);
    d.SetStage(0, gfx::TS::AlphaOp, gfx::kTopSelectArg1);
    d.SetStage(0, gfx::TS::AlphaArg1, gfx::kTaTexture);
    d.SetTexture(0, pTexture);
    d.SetFvf(260);
    // The stride of 24 bytes is the six floats of a vertex and must change with BuildCursorQuad's
    // layout.
    d.DrawFromMemory(gfx::Primitive::TriangleList, 2, v, 24);
    if (pSaved)
        pSaved->Apply();
}

Cursor* GetCursor() { return s_pCursor; }
void SetCursor(Cursor* p) { s_pCursor = p; }
Cursor* GetRenderCursor() { return &s_RenderCursor; }

void RegisterCursorLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, nullptr, s_aCursorFunctions); }

} // namespace ZAD
