#include "Platform/Gfx/Img/gfxImage.h"

#include <stb/stb_image.h>
#include <squish.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "Platform/Gfx/Img/gfxDds.h"
#include "Platform/Gfx/gfxFormat.h"

namespace gfx::img {

namespace {

bool StartsWith(const uint8_t* p, size_t n, const char* szMagic, size_t nMagic)
{
    return n >= nMagic && std::memcmp(p, szMagic, nMagic) == 0;
}

// The kind of a file from its first bytes; files of kinds stb_image knows
// but these images do not use (GIF, PSD, HDR, PIC, PNM) are refused, and
// whatever else stb_image accepts is a TGA file (TGA has no magic).
FileFormat Identify(const uint8_t* p, size_t n)
{
    if (n >= 4 && p[0] == 'D' && p[1] == 'D' && p[2] == 'S' && p[3] == ' ')
        return FileFormat::Dds;
    if (StartsWith(p, n, "\x89PNG", 4))
        return FileFormat::Png;
    if (StartsWith(p, n, "\xFF\xD8", 2))
        return FileFormat::Jpg;
    if (StartsWith(p, n, "BM", 2))
        return FileFormat::Bmp;
    if (StartsWith(p, n, "GIF", 3) || StartsWith(p, n, "8BPS", 4) || StartsWith(p, n, "#?", 2) ||
        StartsWith(p, n, "\x53\x80\xF6\x34", 4) || (n >= 2 && p[0] == 'P' && (p[1] == '5' || p[1] == '6')))
        return FileFormat::Unknown;
    return FileFormat::Tga;
}

int SquishFlags(Format f)
{
    switch (f) {
    case Format::DXT1:
        return squish::kDxt1;
    case Format::DXT2:
    case Format::DXT3:
        return squish::kDxt3;
    default:
        return squish::kDxt5;
    }
}

// Pixels of an stb_image file, converted to the work format.
bool DecodeStb(const uint8_t* p, size_t n, Pixels& out)
{
    int w = 0, h = 0, nComp = 0;
    stbi_uc* pRgba = stbi_load_from_memory(p, int(n), &w, &h, &nComp, 4);
    if (!pRgba)
        return false;
    std::unique_ptr<stbi_uc, void (*)(void*)> hold(pRgba, stbi_image_free);
    if (w <= 0 || h <= 0 || uint32_t(w) > kMaxImageSide || uint32_t(h) > kMaxImageSide)
        return false;
    out.m_nWidth = uint32_t(w);
    out.m_nHeight = uint32_t(h);
    out.m_Bytes.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < out.m_Bytes.size(); i += 4) {
        out.m_Bytes[i] = pRgba[i + 2];
        out.m_Bytes[i + 1] = pRgba[i + 1];
        out.m_Bytes[i + 2] = pRgba[i];
        out.m_Bytes[i + 3] = pRgba[i + 3];
    }
    return true;
}

// Writes a level into a texture through a lock.
Result WriteLevel(Texture* t, uint32_t nLevel, uint32_t nFace, const Pixels& pix)
{
    LockedRect lr;
    if (Result r = t->Lock(nLevel, lr, nullptr, 0, nFace); Failed(r))
        return r;
    const bool bOk = EncodeLevel(t->GetFormat(), pix, static_cast<uint8_t*>(lr.m_pBits), uint32_t(lr.m_nPitch));
    t->Unlock(nLevel, nFace);
    return bOk ? Result::Ok : Result::InvalidCall;
}

// Copies a DDS level as stored (red and blue swapped where the file asks).
Result CopyStoredLevel(Texture* t, uint32_t nLevel, uint32_t nFace, const DdsFile& dds, const uint8_t* pFile)
{
    LockedRect lr;
    if (Result r = t->Lock(nLevel, lr, nullptr, 0, nFace); Failed(r))
        return r;
    const uint32_t w = LevelDim(dds.m_nWidth, nLevel), h = LevelDim(dds.m_nHeight, nLevel);
    const uint32_t nRow = RowPitch(dds.m_Format, w), nRows = RowCount(dds.m_Format, h);
    const uint8_t* pSrc = pFile + DdsLevelOffset(dds, nFace, nLevel);
    auto* pDst = static_cast<uint8_t*>(lr.m_pBits);
    for (uint32_t y = 0; y < nRows; ++y) {
        uint8_t* pOut = pDst + size_t(y) * uint32_t(lr.m_nPitch);
        std::memcpy(pOut, pSrc + size_t(y) * nRow, nRow);
        if (dds.m_bSwapRedBlue)
            for (uint32_t x = 0; x < nRow; x += 4)
                std::swap(pOut[x], pOut[x + 2]);
    }
    t->Unlock(nLevel, nFace);
    return Result::Ok;
}

} // namespace

bool DecodeDdsLevel(const DdsFile& dds, const uint8_t* pFile, uint32_t nFace, uint32_t nLevel, Pixels& out)
{
    const uint32_t w = LevelDim(dds.m_nWidth, nLevel), h = LevelDim(dds.m_nHeight, nLevel);
    if (!DecodeLevel(dds.m_Format, pFile + DdsLevelOffset(dds, nFace, nLevel), RowPitch(dds.m_Format, w), w, h, out))
        return false;
    if (dds.m_bSwapRedBlue)
        for (size_t i = 0; i < out.m_Bytes.size(); i += 4)
            std::swap(out.m_Bytes[i], out.m_Bytes[i + 2]);
    return true;
}

namespace {

// Fills every level of one face: stored DDS levels where size and format
// match the file's, the rest filtered from the last level written.
Result FillFace(Texture* t, uint32_t nFace, const DdsFile* pDds, const uint8_t* pFile, Pixels pix)
{
    const Texture::Desc& d = t->GetDesc();
    uint32_t nLevel = 0;
    if (pDds && pDds->m_nWidth == d.m_nWidth && pDds->m_nHeight == d.m_nHeight && pDds->m_Format == d.m_Format) {
        const uint32_t nStored = std::min(pDds->m_nLevels, d.m_nLevels);
        for (; nLevel < nStored; ++nLevel)
            if (Result r = CopyStoredLevel(t, nLevel, nFace, *pDds, pFile); Failed(r))
                return r;
        if (nLevel == d.m_nLevels)
            return Result::Ok;
        if (!DecodeDdsLevel(*pDds, pFile, nFace, nLevel - 1, pix))
            return Result::InvalidCall;
        pix = HalveBox(pix);
    } else if (pix.m_nWidth != d.m_nWidth || pix.m_nHeight != d.m_nHeight) {
        pix = Resample(pix, d.m_nWidth, d.m_nHeight);
    }
    for (; nLevel < d.m_nLevels; ++nLevel) {
        if (Result r = WriteLevel(t, nLevel, nFace, pix); Failed(r))
            return r;
        if (nLevel + 1 < d.m_nLevels)
            pix = HalveBox(pix);
    }
    return Result::Ok;
}

// Whether every chunk of a PNG file lies inside the file. The decoder
// reserves a chunk's stated length before reading it, so a file of a few
// hundred bytes stating a 2 GB chunk would cost 2 GB. Every chunk whose
// length and type are in the file is checked, the last one too, even when
// the file ends before its checksum: its data must fit.
bool PngChunksFit(const uint8_t* p, size_t n)
{
    size_t pos = 8;
    while (pos + 8 <= n) {
        const uint32_t nLength = uint32_t(p[pos]) << 24 | uint32_t(p[pos + 1]) << 16 | uint32_t(p[pos + 2]) << 8 | p[pos + 3];
        if (nLength > n - pos - 8)
            return false;
        if (std::memcmp(p + pos + 4, "IEND", 4) == 0)
            return true;
        pos += 12 + size_t(nLength);
    }
    return true;
}

uint32_t U16Le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32Le(const uint8_t* p) { return U16Le(p) | U16Le(p + 2) << 16; }
uint32_t U32Be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The most pixels a compressed body of nBytes can give: a run-length TGA
// packet gives at most 128 pixels for its count byte and one pixel; zlib
// (PNG) gives at most 1032 bytes per byte; a JPEG block of 64 pixels takes
// at least one bit for its DC difference, so at most 512 pixels per byte.
constexpr uint64_t kTgaRunPixels = 128;
constexpr uint64_t kZlibBytesPerByte = 1032;
constexpr uint64_t kJpegPixelsPerByte = 512;

// Whether the body the header of a w x h image claims can be in a file of
// nSize bytes: an uncompressed body must be there whole, a compressed one
// must not claim more than its bytes can expand to. The decoders fill what
// a short file lacks with zeros, so without this a header of a few bytes
// makes them spend what its size claims.
bool BodyFits(FileFormat kind, const uint8_t* p, size_t nSize, uint32_t w, uint32_t h)
{
    const uint64_t nPixels = uint64_t(w) * h;
    switch (kind) {
    case FileFormat::Tga: {
        if (nSize < 18)
            return false;
        const uint64_t nMapBytes = p[1] ? uint64_t(U16Le(p + 5)) * ((p[7] + 7u) / 8u) : 0;
        const uint64_t nOffset = 18 + uint64_t(p[0]) + nMapBytes;
        if (nOffset > nSize)
            return false;
        const uint64_t nBody = nSize - nOffset;
        const uint64_t nPixelBytes = std::max<uint64_t>(1, (p[16] + 7u) / 8u);
        if (p[2] >= 9)
            return nPixels <= kTgaRunPixels * (nBody / (1 + nPixelBytes));
        return nPixels * nPixelBytes <= nBody;
    }
    case FileFormat::Bmp: {
        // stb_image reads only uncompressed BMP files: rows padded to four
        // bytes from the offset the file header gives.
        if (nSize < 30)
            return false;
        const uint64_t nOffset = U32Le(p + 10);
        // The bits per pixel follow the sides: 16-bit ones in the old
        // 12-byte header, 32-bit ones in the later headers.
        const uint64_t nBits = U32Le(p + 14) == 12 ? U16Le(p + 24) : U16Le(p + 28);
        const uint64_t nRow = (uint64_t(w) * nBits + 31) / 32 * 4;
        return nOffset <= nSize && nRow * h <= nSize - nOffset;
    }
    case FileFormat::Png: {
        if (nSize < 29)
            return false;
        static const uint8_t s_aChannels[7] = {1, 0, 3, 1, 2, 0, 4};
        const uint64_t nBits = uint64_t(p[24]) * (p[25] < 7 ? s_aChannels[p[25]] : 4);
        const uint64_t nRaw = uint64_t(h) * (1 + (uint64_t(w) * nBits + 7) / 8);
        return U32Be(p + 16) == w && nRaw <= kZlibBytesPerByte * nSize;
    }
    case FileFormat::Jpg:
        return nPixels <= kJpegPixelsPerByte * nSize;
    default:
        return true;
    }
}

// Whether an image of the probed description may be decoded for a texture
// of w x h on this device: the texture within the device's sides, and the
// file's own pixels (what the decoder allocates; a larger file is scaled
// down to the texture) within the decode budget. Checked on the header
// alone, before any memory is spent: a header of a few bytes may claim
// 16384 x 16384.
bool FitsDevice(const Device& device, const ImageInfo& info, uint32_t w, uint32_t h)
{
    const Caps& caps = device.GetCaps();
    if (w == 0 || h == 0 || w > caps.m_nMaxTextureWidth || h > caps.m_nMaxTextureHeight)
        return false;
    return uint64_t(info.m_nWidth) * info.m_nHeight * 4 <= kMaxDecodeBytes;
}

} // namespace

const char* CheckImageFile(const void* pData, size_t nSize, ImageInfo& out)
{
    out = ImageInfo();
    const auto* p = static_cast<const uint8_t*>(pData);
    if (!p || nSize == 0)
        return "the file is empty";
    if (nSize > size_t(INT_MAX))
        return "the file is larger than 2 GB";
    const FileFormat kind = Identify(p, nSize);
    if (kind == FileFormat::Unknown)
        return "not an image file of a kind the game reads (DDS, TGA, PNG, JPG, BMP)";
    if (kind == FileFormat::Png && !PngChunksFit(p, nSize))
        return "a PNG chunk runs past the end of the file";
    if (kind == FileFormat::Dds) {
        DdsFile dds;
        if (!ReadDdsFile(p, nSize, dds))
            return "not a DDS file the game reads, or its levels do not fit the file";
        out.m_nWidth = dds.m_nWidth;
        out.m_nHeight = dds.m_nHeight;
        out.m_nLevels = dds.m_nLevels;
        out.m_Format = dds.m_Format;
        out.m_Type = dds.m_nFaces == 6 ? TextureType::Cube : TextureType::Tex2D;
        out.m_FileFormat = kind;
        return nullptr;
    }
    int w = 0, h = 0, nComp = 0;
    if (!stbi_info_from_memory(p, int(nSize), &w, &h, &nComp))
        return "the image header cannot be read";
    if (w <= 0 || h <= 0 || uint32_t(w) > kMaxImageSide || uint32_t(h) > kMaxImageSide)
        return "the image's size is out of range";
    out.m_nWidth = uint32_t(w);
    out.m_nHeight = uint32_t(h);
    out.m_Format = nComp == 1 ? Format::L8 : nComp == 3 ? Format::X8R8G8B8 : Format::A8R8G8B8;
    out.m_FileFormat = kind;
    if (!BodyFits(kind, p, nSize, out.m_nWidth, out.m_nHeight))
        return "the header claims more pixels than the file holds";
    return nullptr;
}

Result ProbeImage(const void* pData, size_t nSize, ImageInfo& out)
{
    return CheckImageFile(pData, nSize, out) ? Result::InvalidCall : Result::Ok;
}

Result LoadTexture(Device& device, const void* pData, size_t nSize, const LoadOptions& options, Ref<Texture>& out,
                   ImageInfo* pInfo)
{
    out.Reset();
    ImageInfo info;
    if (Result r = ProbeImage(pData, nSize, info); Failed(r))
        return r;
    if (pInfo)
        *pInfo = info;
    if (!FitsDevice(device, info, options.m_nWidth ? options.m_nWidth : info.m_nWidth,
                    options.m_nHeight ? options.m_nHeight : info.m_nHeight))
        return Result::InvalidCall;
    const auto* p = static_cast<const uint8_t*>(pData);
    DdsFile dds;
    Pixels pix;
    if (info.m_FileFormat == FileFormat::Dds)
        ReadDdsFile(p, nSize, dds);
    else if (!DecodeStb(p, nSize, pix))
        return Result::InvalidCall;
    const Format format = options.m_Format != Format::Unknown ? options.m_Format : info.m_Format;
    if (!CanConvert(format))
        return Result::InvalidCall;
    const uint32_t w = options.m_nWidth ? options.m_nWidth : info.m_nWidth;
    const uint32_t h = options.m_nHeight ? options.m_nHeight : info.m_nHeight;
    Ref<Texture> t;
    if (Result r = device.CreateTexture(w, h, options.m_nLevels, options.m_nUsage, format, options.m_Pool, t);
        Failed(r))
        return r;
    const bool bDds = info.m_FileFormat == FileFormat::Dds;
    if (bDds && (w != dds.m_nWidth || h != dds.m_nHeight || format != dds.m_Format) &&
        !DecodeDdsLevel(dds, p, 0, 0, pix))
        return Result::InvalidCall;
    if (Result r = FillFace(t.Get(), 0, bDds ? &dds : nullptr, p, std::move(pix)); Failed(r))
        return r;
    out = std::move(t);
    return Result::Ok;
}

Result LoadCubeTexture(Device& device, const void* pData, size_t nSize, Pool pool, Ref<Texture>& out)
{
    out.Reset();
    const auto* p = static_cast<const uint8_t*>(pData);
    DdsFile dds;
    if (!p || Identify(p, nSize) != FileFormat::Dds || !ReadDdsFile(p, nSize, dds) || dds.m_nFaces != 6)
        return Result::InvalidCall;
    ImageInfo info;
    info.m_nWidth = info.m_nHeight = dds.m_nWidth;
    if (!FitsDevice(device, info, dds.m_nWidth, dds.m_nWidth))
        return Result::InvalidCall;
    Ref<Texture> t;
    if (Result r = device.CreateCubeTexture(dds.m_nWidth, 0, 0, dds.m_Format, pool, t); Failed(r))
        return r;
    for (uint32_t nFace = 0; nFace < 6; ++nFace)
        if (Result r = FillFace(t.Get(), nFace, &dds, p, Pixels()); Failed(r))
            return r;
    out = std::move(t);
    return Result::Ok;
}

bool CanConvert(Format format)
{
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::R8G8B8:
    case Format::A4R4G4B4:
    case Format::R5G6B5:
    case Format::L8:
        return true;
    default:
        return IsBlockFormat(format);
    }
}

bool DecodeLevel(Format format, const uint8_t* pSrc, uint32_t nPitch, uint32_t nWidth, uint32_t nHeight,
                 Pixels& out)
{
    if (!CanConvert(format) || nWidth == 0 || nHeight == 0)
        return false;
    out.m_nWidth = nWidth;
    out.m_nHeight = nHeight;
    out.m_Bytes.resize(size_t(nWidth) * nHeight * 4);
    if (IsBlockFormat(format)) {
        const uint32_t nRow = RowPitch(format, nWidth), nRows = RowCount(format, nHeight);
        std::vector<uint8_t> blocks(size_t(nRow) * nRows);
        for (uint32_t y = 0; y < nRows; ++y)
            std::memcpy(blocks.data() + size_t(y) * nRow, pSrc + size_t(y) * nPitch, nRow);
        squish::DecompressImage(out.m_Bytes.data(), int(nWidth), int(nHeight), blocks.data(), SquishFlags(format));
        for (size_t i = 0; i < out.m_Bytes.size(); i += 4)
            std::swap(out.m_Bytes[i], out.m_Bytes[i + 2]);
        return true;
    }
    for (uint32_t y = 0; y < nHeight; ++y) {
        const uint8_t* s = pSrc + size_t(y) * nPitch;
        uint8_t* d = out.Row(y);
        for (uint32_t x = 0; x < nWidth; ++x, d += 4) {
            switch (format) {
            case Format::A8R8G8B8:
            case Format::X8R8G8B8:
                std::memcpy(d, s + x * 4, 4);
                if (format == Format::X8R8G8B8)
                    d[3] = 255;
                break;
            case Format::R8G8B8:
                std::memcpy(d, s + x * 3, 3);
                d[3] = 255;
                break;
            case Format::A4R4G4B4: {
                const uint32_t v = uint32_t(s[x * 2]) | uint32_t(s[x * 2 + 1]) << 8;
                for (int c = 0; c < 4; ++c)
                    d[c] = uint8_t(((v >> (4 * c)) & 0xF) * 17);
                break;
            }
            case Format::R5G6B5: {
                const uint32_t v = uint32_t(s[x * 2]) | uint32_t(s[x * 2 + 1]) << 8;
                const uint32_t b = v & 31, g = (v >> 5) & 63, r = v >> 11;
                d[0] = uint8_t(b << 3 | b >> 2);
                d[1] = uint8_t(g << 2 | g >> 4);
                d[2] = uint8_t(r << 3 | r >> 2);
                d[3] = 255;
                break;
            }
            default: // L8
                d[0] = d[1] = d[2] = s[x];
                d[3] = 255;
                break;
            }
        }
    }
    return true;
}

bool EncodeLevel(Format format, const Pixels& in, uint8_t* pDst, uint32_t nPitch)
{
    if (!CanConvert(format) || in.m_nWidth == 0 || in.m_nHeight == 0)
        return false;
    if (IsBlockFormat(format)) {
        // Libsquish reads R, G, B, A (its BGRA source flag is not honoured
        // by every build), so the work pixels are reordered first.
        std::vector<uint8_t> rgba(in.m_Bytes);
        for (size_t i = 0; i < rgba.size(); i += 4)
            std::swap(rgba[i], rgba[i + 2]);
        const uint32_t nRow = RowPitch(format, in.m_nWidth), nRows = RowCount(format, in.m_nHeight);
        const int nFlags = SquishFlags(format) | squish::kColourClusterFit;
        if (nPitch == nRow) {
            squish::CompressImage(rgba.data(), int(in.m_nWidth), int(in.m_nHeight), pDst, nFlags);
            return true;
        }
        std::vector<uint8_t> blocks(size_t(nRow) * nRows);
        squish::CompressImage(rgba.data(), int(in.m_nWidth), int(in.m_nHeight), blocks.data(), nFlags);
        for (uint32_t y = 0; y < nRows; ++y)
            std::memcpy(pDst + size_t(y) * nPitch, blocks.data() + size_t(y) * nRow, nRow);
        return true;
    }
    auto unorm = [](uint32_t v, uint32_t nMax) { return (v * nMax + 127) / 255; };
    for (uint32_t y = 0; y < in.m_nHeight; ++y) {
        const uint8_t* s = in.Row(y);
        uint8_t* d = pDst + size_t(y) * nPitch;
        for (uint32_t x = 0; x < in.m_nWidth; ++x, s += 4) {
            switch (format) {
            case Format::A8R8G8B8:
                std::memcpy(d + x * 4, s, 4);
                break;
            case Format::X8R8G8B8:
                std::memcpy(d + x * 4, s, 3);
                d[x * 4 + 3] = 255;
                break;
            case Format::R8G8B8:
                std::memcpy(d + x * 3, s, 3);
                break;
            case Format::A4R4G4B4: {
                uint32_t v = 0;
                for (int c = 0; c < 4; ++c)
                    v |= unorm(s[c], 15) << (4 * c);
                d[x * 2] = uint8_t(v);
                d[x * 2 + 1] = uint8_t(v >> 8);
                break;
            }
            case Format::R5G6B5: {
                const uint32_t v = unorm(s[0], 31) | unorm(s[1], 63) << 5 | unorm(s[2], 31) << 11;
                d[x * 2] = uint8_t(v);
                d[x * 2 + 1] = uint8_t(v >> 8);
                break;
            }
            default: // L8: luminance
                d[x] = uint8_t((uint32_t(s[2]) * 77 + uint32_t(s[1]) * 150 + uint32_t(s[0]) * 29 + 128) >> 8);
                break;
            }
        }
    }
    return true;
}

Pixels HalveBox(const Pixels& in)
{
    Pixels out;
    out.m_nWidth = std::max<uint32_t>(1, in.m_nWidth / 2);
    out.m_nHeight = std::max<uint32_t>(1, in.m_nHeight / 2);
    out.m_Bytes.resize(size_t(out.m_nWidth) * out.m_nHeight * 4);
    for (uint32_t y = 0; y < out.m_nHeight; ++y) {
        const uint8_t* r0 = in.Row(std::min(2 * y, in.m_nHeight - 1));
        const uint8_t* r1 = in.Row(std::min(2 * y + 1, in.m_nHeight - 1));
        uint8_t* d = out.Row(y);
        for (uint32_t x = 0; x < out.m_nWidth; ++x) {
            const uint32_t x0 = std::min(2 * x, in.m_nWidth - 1) * 4, x1 = std::min(2 * x + 1, in.m_nWidth - 1) * 4;
            for (int c = 0; c < 4; ++c)
                d[x * 4 + c] = uint8_t((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) / 4);
        }
    }
    return out;
}

Pixels Resample(const Pixels& in, uint32_t nWidth, uint32_t nHeight)
{
    Pixels out;
    out.m_nWidth = nWidth;
    out.m_nHeight = nHeight;
    out.m_Bytes.resize(size_t(nWidth) * nHeight * 4);
    const float sx = float(in.m_nWidth) / float(nWidth), sy = float(in.m_nHeight) / float(nHeight);
    for (uint32_t y = 0; y < nHeight; ++y) {
        const float fy = std::clamp((float(y) + 0.5f) * sy - 0.5f, 0.0f, float(in.m_nHeight - 1));
        const uint32_t y0 = uint32_t(fy), y1 = std::min(y0 + 1, in.m_nHeight - 1);
        const float ty = fy - float(y0);
        for (uint32_t x = 0; x < nWidth; ++x) {
            const float fx = std::clamp((float(x) + 0.5f) * sx - 0.5f, 0.0f, float(in.m_nWidth - 1));
            const uint32_t x0 = uint32_t(fx), x1 = std::min(x0 + 1, in.m_nWidth - 1);
            const float tx = fx - float(x0);
            const uint8_t *a = in.Row(y0) + x0 * 4, *b = in.Row(y0) + x1 * 4;
            const uint8_t *c = in.Row(y1) + x0 * 4, *e = in.Row(y1) + x1 * 4;
            uint8_t* d = out.Row(y) + size_t(x) * 4;
            for (int k = 0; k < 4; ++k) {
                const float top = float(a[k]) + (float(b[k]) - float(a[k])) * tx;
                const float bottom = float(c[k]) + (float(e[k]) - float(c[k])) * tx;
                d[k] = uint8_t(std::lround(top + (bottom - top) * ty));
            }
        }
    }
    return out;
}

Result ConvertSurface(Surface* pSrc, Surface* pDst)
{
    if (!pSrc || !pDst || pSrc == pDst || pSrc->Width() != pDst->Width() || pSrc->Height() != pDst->Height() ||
        !CanConvert(pSrc->GetFormat()) || !CanConvert(pDst->GetFormat()))
        return Result::InvalidCall;
    Pixels pix;
    LockedRect lr;
    if (Result r = pSrc->Lock(lr, nullptr, Lock::ReadOnly); Failed(r))
        return r;
    const bool bOk = DecodeLevel(pSrc->GetFormat(), static_cast<const uint8_t*>(lr.m_pBits), uint32_t(lr.m_nPitch),
                                 pSrc->Width(), pSrc->Height(), pix);
    pSrc->Unlock();
    if (!bOk)
        return Result::InvalidCall;
    if (Result r = pDst->Lock(lr, nullptr, 0); Failed(r))
        return r;
    EncodeLevel(pDst->GetFormat(), pix, static_cast<uint8_t*>(lr.m_pBits), uint32_t(lr.m_nPitch));
    return pDst->Unlock();
}

Result RegenerateMips(Texture* pTexture)
{
    if (!pTexture || !CanConvert(pTexture->GetFormat()))
        return Result::InvalidCall;
    const Texture::Desc& d = pTexture->GetDesc();
    for (uint32_t nFace = 0; nFace < pTexture->FaceCount(); ++nFace) {
        Pixels pix;
        LockedRect lr;
        if (Result r = pTexture->Lock(0, lr, nullptr, Lock::ReadOnly, nFace); Failed(r))
            return r;
        DecodeLevel(d.m_Format, static_cast<const uint8_t*>(lr.m_pBits), uint32_t(lr.m_nPitch), d.m_nWidth,
                    d.m_nHeight, pix);
        pTexture->Unlock(0, nFace);
        for (uint32_t i = 1; i < d.m_nLevels; ++i) {
            pix = HalveBox(pix);
            if (Result r = WriteLevel(pTexture, i, nFace, pix); Failed(r))
                return r;
        }
    }
    return Result::Ok;
}

} // namespace gfx::img
