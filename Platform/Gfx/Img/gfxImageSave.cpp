// Image files written into memory: PNG, BMP, JPG and TGA by stb_image_write,
// DDS by our own writer. The bytes go back to the caller, which writes them
// through the program's file system.
#include <stb/stb_image_write.h>

#include <cstring>

#include "Platform/Gfx/Img/gfxDds.h"
#include "Platform/Gfx/Img/gfxImage.h"
#include "Platform/Gfx/gfxFormat.h"

namespace gfx::img {

namespace {

// Turns pixels into image file bytes in memory. EncodeImage reorders 32-bit pixels into packed
// red, green, blue and hands them to stb, whose output comes back through AppendBytes with the
// caller's vector as its context. SaveDds writes the head field by field through Put32, with the
// pixel-format part chosen by DdsPixelFormat, then appends the levels that ReadLevelBytes copies
// out of the texture. Both writers empty the vector first and leave it empty when they fail, so
// half a file is not handed back.
void AppendBytes(void* pContext, void* pData, int nSize)
{
    auto* pOut = static_cast<std::vector<uint8_t>*>(pContext);
    const auto* p = static_cast<const uint8_t*>(pData);
    pOut->insert(pOut->end(), p, p + nSize);
}

// Shifting out the low byte first gives little-endian order on any host: 124 becomes 7C 00 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(n >> (8 * i)));
}

// The pixel-format block of a DDS head: flags, FourCC, bits and the four
// masks (red, green, blue, alpha); false for formats DDS files do not hold.
bool DdsPixelFormat(Format format, uint32_t v[7])
{
    constexpr uint32_t kAlphaPixels = 0x1, kFourCC = 0x4, kRgb = 0x40, kLuminance = 0x20000;
    const uint32_t nNone[7] = {};
    // Zeroed first, so each case sets only the fields it uses: X8R8G8B8 differs from A8R8G8B8 by
    // leaving the alpha flag and the alpha mask at 0.
    std::memcpy(v, nNone, sizeof(nNone));
    switch (format) {
    case Format::DXT1:
    case Format::DXT2:
    case Format::DXT3:
    case Format::DXT4:
    // The enum value itself is written as the FourCC, so these enumerators must keep their values.
    case Format::DXT5: v[0] = kFourCC; v[1] = uint32_t(format); return true;
    case Format::A8R8G8B8: v[0] = kRgb | kAlphaPixels; v[2] = 32; v[3] = 0xFF0000; v[4] = 0xFF00; v[5] = 0xFF; v[6] = 0xFF000000u; return true;
    case Format::X8R8G8B8: v[0] = kRgb; v[2] = 32; v[3] = 0xFF0000; v[4] = 0xFF00; v[5] = 0xFF; return true;
    case Format::R8G8B8: v[0] = kRgb; v[2] = 24; v[3] = 0xFF0000; v[4] = 0xFF00; v[5] = 0xFF; return true;
    case Format::R5G6B5: v[0] = kRgb; v[2] = 16; v[3] = 0xF800; v[4] = 0x7E0; v[5] = 0x1F; return true;
    case Format::A4R4G4B4: v[0] = kRgb | kAlphaPixels; v[2] = 16; v[3] = 0xF00; v[4] = 0xF0; v[5] = 0xF; v[6] = 0xF000; return true;
    case Format::L8: v[0] = kLuminance; v[2] = 8; v[3] = 0xFF; return true;
    default: return false;
    }
}

} // namespace

Result EncodeImage(FileFormat fileFormat, const Pixels& in, std::vector<uint8_t>& out, int nJpegQuality)
{
    out.clear();
    if (in.m_nWidth == 0 || in.m_nHeight == 0 || in.m_nWidth > kMaxImageSide || in.m_nHeight > kMaxImageSide ||
        in.m_Bytes.size() < size_t(in.m_nWidth) * in.m_nHeight * 4)
        return Result::InvalidCall;
    // stb writes R, G, B from memory in that order.
    const size_t nPixels = size_t(in.m_nWidth) * in.m_nHeight;
    std::vector<uint8_t> rgb(nPixels * 3);
    // Input pixels lie in memory as blue, green, red, alpha. Alpha is dropped: pixel 1 reads bytes
    // 6, 5, 4 and fills bytes 3, 4, 5.
    for (size_t i = 0; i < nPixels; ++i) {
        rgb[i * 3 + 0] = in.m_Bytes[i * 4 + 2];
        rgb[i * 3 + 1] = in.m_Bytes[i * 4 + 1];
        rgb[i * 3 + 2] = in.m_Bytes[i * 4 + 0];
    }
    const int w = int(in.m_nWidth), h = int(in.m_nHeight);
    int nOk = 0;
    switch (fileFormat) {
    case FileFormat::Png: nOk = stbi_write_png_to_func(AppendBytes, &out, w, h, 3, rgb.data(), w * 3); break;
    case FileFormat::Bmp: nOk = stbi_write_bmp_to_func(AppendBytes, &out, w, h, 3, rgb.data()); break;
    case FileFormat::Jpg: nOk = stbi_write_jpg_to_func(AppendBytes, &out, w, h, 3, rgb.data(), nJpegQuality); break;
    case FileFormat::Tga: nOk = stbi_write_tga_to_func(AppendBytes, &out, w, h, 3, rgb.data()); break;
    default: return Result::InvalidCall;
    }
    if (!nOk) {
        // stb may have passed on part of the file before it failed.
        out.clear();
        return Result::InvalidCall;
    }
    return Result::Ok;
}

Result ReadLevelBytes(Device& device, Texture* pTexture, uint32_t nLevel, std::vector<uint8_t>& out)
{
    SurfaceDesc d;
    if (!pTexture || Failed(pTexture->GetLevelDesc(nLevel, d)))
        return Result::InvalidCall;
    const uint32_t nRow = RowPitch(d.m_Format, d.m_nWidth), nRows = RowCount(d.m_Format, d.m_nHeight);
    out.assign(size_t(nRow) * nRows, 0);
    // Stays null unless the level is read back through a CPU surface, and so tells the end of the
    // function which of the two locks to release.
    Ref<Surface> pCpu;
    LockedRect lr;
    Result r = Result::Ok;
    if (pTexture->GetPool() == Pool::Default) {
        // Targets and Default textures are read back from the backend.
        if (Failed(r = device.CreateCpuSurface(d.m_nWidth, d.m_nHeight, d.m_Format, pCpu)) ||
            Failed(r = device.ReadTextureLevel(pTexture, nLevel, 0, pCpu.Get())) ||
            Failed(r = pCpu->Lock(lr, nullptr, Lock::ReadOnly)))
            return r;
    } else if (Failed(r = pTexture->Lock(nLevel, lr, nullptr, Lock::ReadOnly))) {
        return r;
    }
    // Copied row by row because the locked pitch may be wider than a packed row: rows of 9 bytes
    // locked at a pitch of 12 are read from 0, 12, 24 and land at 0, 9, 18. For block formats a
    // row is a row of blocks.
    for (uint32_t y = 0; y < nRows; ++y)
        std::memcpy(out.data() + size_t(y) * nRow, static_cast<const uint8_t*>(lr.m_pBits) + size_t(y) * lr.m_nPitch,
                    nRow);
    if (pCpu)
        pCpu->Unlock();
    else
        pTexture->Unlock(nLevel);
    return Result::Ok;
}

Result SaveDds(Device& device, Texture* pTexture, std::vector<uint8_t>& out)
{
    out.clear();
    if (!pTexture || pTexture->Type() != TextureType::Tex2D)
        return Result::InvalidCall;
    SurfaceDesc d;
    uint32_t pf[7];
    if (Failed(pTexture->GetLevelDesc(0, d)) || !DdsPixelFormat(d.m_Format, pf))
        return Result::InvalidCall;
    const uint32_t nLevels = pTexture->LevelCount();
    const bool bBlock = IsBlockFormat(d.m_Format);
    constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000,
                       kMipCount = 0x20000, kLinearSize = 0x80000;
    Put32(out, kDdsMagic);
    // Size of the head after the magic: the 31 values from this one to the last zero before the
    // level data, 4 bytes each. Adding or dropping a Put32 breaks the count.
    Put32(out, 124);
    // A single-level A8R8G8B8 texture gives 0x100F. The last flag must agree with the size field
    // below, which holds the bytes of all of level 0 for block formats and of one row otherwise.
    Put32(out, kCaps | kHeight | kWidth | kPixelFormat | (nLevels > 1 ? kMipCount : 0) |
                   (bBlock ? kLinearSize : kPitch));
    Put32(out, d.m_nHeight);
    Put32(out, d.m_nWidth);
    Put32(out, bBlock ? uint32_t(LevelBytes(d.m_Format, d.m_nWidth, d.m_nHeight)) : RowPitch(d.m_Format, d.m_nWidth));
    Put32(out, 0); // depth
    Put32(out, nLevels);
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32);
    for (uint32_t v : pf)
        Put32(out, v);
    constexpr uint32_t kComplex = 0x8, kTexture = 0x1000, kMipmap = 0x400000;
    Put32(out, kTexture | (nLevels > 1 ? kComplex | kMipmap : 0));
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    std::vector<uint8_t> level;
    for (uint32_t l = 0; l < nLevels; ++l) {
        // Levels follow each other from level 0 down with no padding; the buffer is reused, as
        // each read resizes it.
        if (const Result r = ReadLevelBytes(device, pTexture, l, level); Failed(r)) {
            out.clear();
            return r;
        }
        out.insert(out.end(), level.begin(), level.end());
    }
    return Result::Ok;
}

} // namespace gfx::img
