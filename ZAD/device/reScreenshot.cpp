// Screenshots, the statistics text and the TGA writer; the design is
// described in reScreenshot.h.
#include "ZAD/device/reScreenshot.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "Platform/Gfx/Img/gfxImage.h"
#include "Platform/Gfx/gfxFormat.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderDeviceInternal.h"
#include "ZOK/app/appScreenshot.h"
#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsBlockStream.h"

namespace ZAD {

namespace {

// A nonzero value makes GetStatsText append the list of render targets after the rates; it is read
// on each call, so a change takes effect with the next text.
ZOK::LuaInt g_PrintRT("zad.PrintRT", 0);

const char* const kScreenshotNameError = "Please specify one of *.png, *.tga or *.jpg for screenshot file name\n";

// The multi-frame screenshot: sums of blue, green and red per pixel of a
// (W x f) x (H x f) image, with the back-buffer size and the factor it was
// begun with.
struct Accumulation {
    // Non-null exactly while a multi-frame screenshot is in progress. The other methods test this
    // pointer, not the factor or the sizes.
    std::unique_ptr<uint32_t[]> m_pSums;
    // Counts 32-bit values, three per enlarged pixel, not bytes; GetScreenshotBufferBytes
    // multiplies by four.
    uint64_t m_nSums = 0;
    // Width and height are those of the back buffer, not of the enlarged image, so users multiply
    // by m_nFactor themselves.
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nFactor = 0;
    // Kept between samples, and by FreeShot between screenshots, so that each read-back need not
    // make a new surface.
    gfx::Ref<gfx::Surface> m_pCpuSurface;
};
// Guarded by the device lock, which every public screenshot method takes before touching it.
// FreeShot and CellSum take no lock and rely on their callers holding it.
Accumulation s_Shot;

// The movie capture objects and their requests.
struct Movie {
    // -1 means no movie target exists; zero or more is the index of the live one.
    int m_nTarget = -1;
    gfx::Ref<gfx::Texture> m_pTexture;
    gfx::Ref<gfx::Surface> m_pCpuSurface;
    gfx::Ref<gfx::Surface> m_pWideSurface;
    // The request flags carry a call from another thread to the device thread, which does the work
    // on its own later call and then clears the flag.
    bool m_bBeginRequested = false;
    bool m_bEndRequested = false;
};
Movie s_Movie;
// Guards s_Movie alone and is separate from the device lock. It is not recursive, so nothing
// called while it is held may call back into the three movie methods.
std::mutex s_MovieLock;

// The last captured frame.
ZUB::RCPtr<ZUB::IBlock> s_pFrame;
uint32_t s_nFrameWidth = 0;
uint32_t s_nFrameHeight = 0;

// Statistics since the last text.
struct FrameStats {
    uint32_t m_nFrames = 0;
    uint32_t m_nDraws = 0;
    uint32_t m_nPrimitives = 0;
    uint32_t m_nVertices = 0;
};
FrameStats s_Stats;

gfx::Device* ShotDevice() { return RenderDevice::GetGfxDevice(); }

// The three outputs are written only on success; after false they hold whatever the caller put
// there.
bool BackBufferSize(uint32_t& w, uint32_t& h, gfx::Format& format)
{
    gfx::Device* d = ShotDevice();
    gfx::Ref<gfx::Surface> pBack;
    if (!d || gfx::Failed(d->GetBackBuffer(pBack)) || !pBack)
        return false;
    w = pBack->Width();
    h = pBack->Height();
    format = pBack->GetFormat();
    return true;
}

// The back buffer's pixels in the work format (B, G, R, A), through the
// surface given (made when null or of another size).
bool ReadBackBuffer(gfx::img::Pixels& out, gfx::Ref<gfx::Surface>* pCache = nullptr)
{
    gfx::Ref<gfx::Surface> pLocal;
    // A reference, not a copy: the surface made or dropped below lands in the caller's cache,
    // while a caller without a cache gets a local one that is released on return.
    gfx::Ref<gfx::Surface>& pSurface = pCache ? *pCache : pLocal;
    uint32_t w = 0, h = 0;
    gfx::Format format = gfx::Format::Unknown;
    if (!BackBufferSize(w, h, format))
        return false;
    // CopyBackBuffer uses a given surface without checking its size or format, so a stale one has
    // to be dropped here to make it create a fitting one.
    if (pSurface && (pSurface->Width() != w || pSurface->Height() != h || pSurface->GetFormat() != format))
        pSurface.Reset();
    // A failed copy returns null, which also empties the cache, so the next call starts with a new
    // surface.
    pSurface = RenderDevice::CopyBackBuffer(pSurface.Get());
    if (!pSurface)
        return false;
    gfx::LockedRect lr;
    if (gfx::Failed(pSurface->Lock(lr, nullptr, gfx::Lock::ReadOnly)))
        return false;
    // The result is held until after Unlock so that a failed decode does not leave the surface
    // locked. The row pitch comes from the lock, since rows may be padded beyond the pixel data.
    const bool bOk = gfx::img::DecodeLevel(format, static_cast<const uint8_t*>(lr.m_pBits), lr.m_nPitch, w, h, out);
    pSurface->Unlock();
    return bOk;
}

// Blue-green-red bytes of the work-format pixels.
std::vector<uint8_t> ToBgr(const gfx::img::Pixels& px)
{
    std::vector<uint8_t> bgr(size_t(px.m_nWidth) * px.m_nHeight * 3);
    // Copies three of each four bytes, which drops alpha and keeps the blue, green, red order that
    // the TGA writer is given.
    for (size_t i = 0, n = size_t(px.m_nWidth) * px.m_nHeight; i < n; ++i)
        std::memcpy(&bgr[i * 3], &px.m_Bytes[i * 4], 3);
    return bgr;
}

// The image kind of a file name's last four characters, Unknown when the
// name is four characters or shorter or ends otherwise.
gfx::img::FileFormat ImageKind(const char* szPath)
{
    // A null name counts as length 0 and so gives Unknown. Callers that reject Unknown first can
    // therefore use the name as a string afterwards.
    const size_t n = szPath ? std::strlen(szPath) : 0;
    if (n <= 4)
        return gfx::img::FileFormat::Unknown;
    const char* szExt = szPath + n - 4;
    if (!strcasecmp(szExt, ".jpg"))
        return gfx::img::FileFormat::Jpg;
    if (!strcasecmp(szExt, ".tga"))
        return gfx::img::FileFormat::Tga;
    if (!strcasecmp(szExt, ".png"))
        return gfx::img::FileFormat::Png;
    if (!strcasecmp(szExt, ".bmp"))
        return gfx::img::FileFormat::Bmp;
    return gfx::img::FileFormat::Unknown;
}

// Writes pixels in the kind's format (TGA by our 24-bit writer).
ZUB::ErrorCategory WriteImage(gfx::img::FileFormat kind, const gfx::img::Pixels& px, const char* szPath)
{
    // The temporary vector from ToBgr lives until the end of this full expression, so its data
    // pointer stays valid throughout the SaveTGAFile call.
    if (kind == gfx::img::FileFormat::Tga)
        return SaveTGAFile(ToBgr(px).data(), szPath, px.m_nWidth, px.m_nHeight);
    std::vector<uint8_t> bytes;
    if (gfx::Failed(gfx::img::EncodeImage(kind, px, bytes)))
        return ZUB::SetError(ZUB::g_szTgaWriteError, "the image of %s could not be encoded", szPath);
    return WriteEngineFile(szPath, bytes.data(), uint32_t(bytes.size()));
}

// Writes the 24-bit image of a multi-frame screenshot; a failed write goes
// to the debugger output.
void WriteShot(const char* szPath, const std::vector<uint8_t>& bgr, uint32_t w, uint32_t h)
{
    if (SaveTGAFile(bgr.data(), szPath, w, h))
        ZUB_REPORT_LAST_ERROR();
}

// The sum of one channel over the f x f accumulation pixels that back-buffer
// value i (pixel i / 3, channel i % 3) covers.
uint64_t CellSum(size_t i)
{
    // With a width of 2 and factor 2 the enlarged row is 4 pixels. Value i = 5 is pixel 1, channel
    // 2, so x = 1 and y = 0, and the loops add the sums at 8, 11, 20 and 23: the red of columns 2
    // and 3 in rows 0 and 1. The 64-bit total cannot wrap at these sizes.
    const uint64_t f = s_Shot.m_nFactor, w = s_Shot.m_nWidth * f;
    const uint64_t nPixel = i / 3, x = nPixel % s_Shot.m_nWidth, y = nPixel / s_Shot.m_nWidth;
    uint64_t n = 0;
    for (uint64_t j = 0; j < f; ++j)
        for (uint64_t k = 0; k < f; ++k)
            n += s_Shot.m_pSums[((y * f + j) * w + x * f + k) * 3 + i % 3];
    return n;
}

// Ends the screenshot in progress, if there is one. The read-back surface stays; the callers that
// want it gone reset it themselves.
void FreeShot()
{
    s_Shot.m_pSums.reset();
    s_Shot.m_nSums = 0;
    s_Shot.m_nFactor = 0;
}

// Appends a bounded formatted piece; one that does not fit fills the buffer
// to its end.
void Piece(char* szBuffer, int nSize, int& nLength, const char* szFormat, ...) __attribute__((format(printf, 4, 5)));
// nLength is the running text length and the place of the next piece. Once it reaches nSize - 1
// all later pieces are skipped, so callers can append without checking for space.
void Piece(char* szBuffer, int nSize, int& nLength, const char* szFormat, ...)
{
    if (nLength >= nSize - 1)
        return;
    va_list args;
    va_start(args, szFormat);
    const int n = std::vsnprintf(szBuffer + nLength, size_t(nSize - nLength), szFormat, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not the length it wrote. With nSize 16, nLength 10
    // and a piece of 8, only 5 characters fit before the terminator, so the length becomes 15 and
    // not 18. A formatting error also marks the buffer as full.
    nLength = (n < 0 || n >= nSize - nLength) ? nSize - 1 : nLength + n;
}

} // namespace

// ---------------------------------------------------------------------------
// Paths and files

ZUB::ErrorCategory WriteEngineFile(const char* szPath, const void* pData, uint32_t nSize)
{
    // The path is checked before Open because opening creates or truncates the file. All image
    // writers here end in this method, so the check covers TGA and encoded images alike.
    if (!IsRelativeEnginePath(szPath)) {
        ZUB_LOG_ERROR(g_dcZAD, "refused to write %s: only relative engine paths are written", szPath ? szPath : "");
        return ZUB::SetError(ZUB::g_szTgaWriteError, "refused path %s", szPath ? szPath : "");
    }
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::ErrorCategory e = ZUB::FS::Open(pBlock, szPath, ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate))
        return e;
    if (ZUB::ErrorCategory e = pBlock->SetSize(nSize))
        return e;
    // A null category means success. Empty data still leaves a created, zero-length file, without
    // a call to Write.
    return nSize ? pBlock->Write(0, pData, nSize) : nullptr;
}

// Builds the whole TGA in a memory block and hands the bytes to WriteEngineFile in one piece. A
// failure while encoding thus returns before the target file is opened or truncated.
ZUB::ErrorCategory SaveTGAFile(const uint8_t* pPixels, const char* szPath, uint32_t nWidth, uint32_t nHeight)
{
    ZUB::RCPtr<ZUB::IBlock> pMemory;
    if (ZUB::ErrorCategory e = ZUB::CreateMemBlock(pMemory, 1u << 16))
        return e;
    if (ZUB::ErrorCategory e = WriteTGA(pPixels, pMemory.Get(), nWidth, nHeight, 24))
        return e;
    const uint32_t nSize = pMemory->GetSize();
    std::vector<uint8_t> bytes(nSize);
    if (ZUB::ErrorCategory e = pMemory->Read(0, bytes.data(), nSize))
        return e;
    return WriteEngineFile(szPath, bytes.data(), nSize);
}

// Returns whether a request was pending, not whether it succeeded; the outcome goes to
// FinishScreenshot, which is called for failures too so that the request is completed either way.
bool ServeScreenshotRequest()
{
    ZOK::ScreenshotRequest request;
    if (!ZOK::GetPendingScreenshot(request))
        return false;
    const bool bWritten = RenderDevice::SaveScreenshot(request.m_sPath.c_str());
    if (!bWritten) {
        const std::string& app = ZUB::GetApplicationName();
        const char* szReason = ZUB::GetLastErrorText();
        // The application name is put in front only when there is one, and an absent or empty
        // error text is replaced by a pointer to the log.
        std::fprintf(stderr, "%s%sthe screenshot %s could not be written: %s\n", app.c_str(), app.empty() ? "" : ": ",
                     request.m_sPath.c_str(), szReason && *szReason ? szReason : "see the log");
    }
    ZOK::FinishScreenshot(request, bWritten);
    return true;
}

// ---------------------------------------------------------------------------
// Plain copies

gfx::Ref<gfx::Surface> RenderDevice::CopyBackBuffer(gfx::Surface* pDestination)
{
    gfx::Ref<gfx::Surface> pOut;
    gfx::Device* d = ShotDevice();
    gfx::Ref<gfx::Surface> pBack;
    if (!d || gfx::Failed(d->GetBackBuffer(pBack)) || !pBack)
        return pOut;
    // A surface passed in is reused as it is, so it must already match the back buffer in size and
    // format. Only a null one is created here.
    pOut = pDestination;
    if (!pOut && gfx::Failed(d->CreateCpuSurface(pBack->Width(), pBack->Height(), pBack->GetFormat(), pOut)))
        return gfx::Ref<gfx::Surface>();
    // ReadTarget resolves a multisampled back buffer on the way.
    if (gfx::Failed(d->ReadTarget(pBack.Get(), pOut.Get())))
        pOut.Reset();
    return pOut;
}

// Returns the pixel's raw bytes in the back buffer's own format, not converted to a fixed channel
// order. Zero is also the answer for every failure and for coordinates outside the buffer, so it
// cannot be told from a pixel whose bytes are zero.
uint32_t RenderDevice::ReadBackBufferPixel(int nX, int nY)
{
    gfx::Device* d = ShotDevice();
    gfx::Ref<gfx::Surface> pBack, pPixel;
    if (!d || gfx::Failed(d->GetBackBuffer(pBack)) || !pBack)
        return 0;
    if (nX < 0 || nY < 0 || uint32_t(nX) >= pBack->Width() || uint32_t(nY) >= pBack->Height())
        return 0;
    if (gfx::Failed(d->CreateRenderSurface(1, 1, pBack->GetFormat(), 0, 0, true, pPixel)))
        return 0;
    // The right and bottom edges are exclusive, so this rectangle covers one pixel. Copying it to
    // a 1 x 1 surface avoids reading back the whole back buffer.
    const gfx::Rect src{nX, nY, nX + 1, nY + 1};
    if (gfx::Failed(d->Blit(pBack.Get(), &src, pPixel.Get(), nullptr, gfx::Filter::None)))
        return 0;
    gfx::LockedRect lr;
    if (gfx::Failed(pPixel->Lock(lr, nullptr, gfx::Lock::ReadOnly)))
        return 0;
    uint32_t n = 0;
    // A format of 2 bytes per pixel fills only the first two bytes and the rest stay zero; a wider
    // format is cut to its first four.
    std::memcpy(&n, lr.m_pBits, std::min<size_t>(4, gfx::RowPitch(pBack->GetFormat(), 1)));
    pPixel->Unlock();
    return n;
}

// Stores the frame as four bytes per pixel in the work format. The new block is filled completely
// before it replaces the old one, so a failure at any step keeps the previous frame with its
// matching size.
void RenderDevice::CaptureFrame()
{
    gfx::img::Pixels px;
    if (!ReadBackBuffer(px))
        return;
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::CreateMemBlock(pBlock, 256))
        return;
    const uint32_t nSize = px.m_nWidth * px.m_nHeight * 4;
    if (pBlock->SetSize(nSize) || pBlock->Write(0, px.m_Bytes.data(), nSize))
        return;
    s_pFrame = pBlock;
    s_nFrameWidth = px.m_nWidth;
    s_nFrameHeight = px.m_nHeight;
}

// Hands out a counted reference, so the caller's block survives a later CaptureFrame, which
// installs a new block instead of overwriting this one. Before the first capture the result is
// null and the size 0 x 0.
ZUB::RCPtr<ZUB::IBlock> RenderDevice::GetCapturedFrame(uint32_t& nWidth, uint32_t& nHeight)
{
    nWidth = s_nFrameWidth;
    nHeight = s_nFrameHeight;
    return s_pFrame;
}

// The name and path are checked before the back buffer is read, so a bad name costs no read-back.
// Each failure is logged here, and callers only need the result.
bool RenderDevice::SaveScreenshot(const char* szPath)
{
    const gfx::img::FileFormat kind = ImageKind(szPath);
    if (kind == gfx::img::FileFormat::Unknown) {
        ZUB_LOG_ERROR(g_dcZAD, "%s", kScreenshotNameError);
        return false;
    }
    if (!IsRelativeEnginePath(szPath)) {
        ZUB_LOG_ERROR(g_dcZAD, "refused to write %s: only relative engine paths are written", szPath);
        return false;
    }
    gfx::img::Pixels px;
    if (!ReadBackBuffer(px)) {
        ZUB::SetError(ZUB::g_szTgaWriteError, "the back buffer could not be read");
        ZUB_LOG_ERROR(g_dcZAD, "the screenshot %s could not be written: the back buffer could not be read", szPath);
        return false;
    }
    if (WriteImage(kind, px, szPath)) {
        const char* szReason = ZUB::GetLastErrorText();
        ZUB_LOG_ERROR(g_dcZAD, "the screenshot %s could not be written: %s", szPath, szReason ? szReason : "");
        return false;
    }
    return true;
}

// Reads level 0 of the target's texture and decodes it to the work format, so the same image
// writers serve it. An unknown extension, a missing target or a failed read returns without
// writing a file.
void RenderDevice::SaveRenderTarget(int nIndex, const char* szPath)
{
    const gfx::img::FileFormat kind = ImageKind(szPath);
    gfx::Texture* pTexture = GetRenderTargetTexture(nIndex);
    gfx::Device* d = ShotDevice();
    if (kind == gfx::img::FileFormat::Unknown || !pTexture || !d)
        return;
    if (!IsRelativeEnginePath(szPath)) {
        ZUB_LOG_ERROR(g_dcZAD, "refused to write %s: only relative engine paths are written", szPath);
        return;
    }
    gfx::SurfaceDesc desc;
    std::vector<uint8_t> bytes;
    gfx::img::Pixels px;
    if (gfx::Failed(pTexture->GetLevelDesc(0, desc)) || gfx::Failed(gfx::img::ReadLevelBytes(*d, pTexture, 0, bytes)) ||
        !gfx::img::DecodeLevel(desc.m_Format, bytes.data(), gfx::RowPitch(desc.m_Format, desc.m_nWidth),
                               desc.m_nWidth, desc.m_nHeight, px))
        return;
    WriteImage(kind, px, szPath);
}

// ---------------------------------------------------------------------------
// Multi-frame screenshots

void RenderDevice::BeginUpsampledScreenshot(int nFactor)
{
    std::lock_guard<Platform::CriticalSection> lock(GetDeviceLock());
    // A new begin discards an unfinished screenshot, even when the checks below then fail.
    FreeShot();
    uint32_t w = 0, h = 0;
    gfx::Format format;
    if (nFactor < 1 || !BackBufferSize(w, h, format)) {
        ZUB_LOG_ERROR(g_dcZAD, "Upsampled screenshot error: factor %d on no or an empty back buffer\n", nFactor);
        return;
    }
    // Three sums for each enlarged pixel: 1920 x 1080 at factor 4 gives 99,532,800 values, about
    // 379 MB. The limit of 2^30 values keeps the buffer below 4 GB; at that size factor 13 still
    // fits and 14 is refused.
    const uint64_t n = uint64_t(w) * h * uint64_t(nFactor) * uint64_t(nFactor) * 3;
    // The trailing parentheses zero the array, which is required because samples are only ever
    // added to it. The nothrow form turns a failed allocation into the logged error below instead
    // of an exception.
    uint32_t* p = n < (1ull << 30) ? new (std::nothrow) uint32_t[n]() : nullptr;
    if (!p) {
        ZUB_LOG_ERROR(g_dcZAD, "Upsampled screenshot error: Failed to allocate %d mb memory buffer!\n",
                      int(std::min<uint64_t>(4 * n >> 20, INT32_MAX)));
        return;
    }
    s_Shot.m_pSums.reset(p);
    s_Shot.m_nSums = n;
    s_Shot.m_nWidth = w;
    s_Shot.m_nHeight = h;
    s_Shot.m_nFactor = uint32_t(nFactor);
}

// Adds one rendered frame at sub-pixel offset (nX, nY) of each factor x factor cell. Calling it
// again with the same offset adds on top, and a 32-bit sum has room for over 16 million samples of
// 255.
void RenderDevice::AddUpsampledScreenshotSample(int nX, int nY)
{
    std::lock_guard<Platform::CriticalSection> lock(GetDeviceLock());
    if (!s_Shot.m_pSums)
        return;
    const uint32_t f = s_Shot.m_nFactor;
    if (nX < 0 || nY < 0 || uint32_t(nX) >= f || uint32_t(nY) >= f) {
        ZUB_LOG_ERROR(g_dcZAD, "Upsampled screenshot error: sample offset (%d, %d) outside 0..%u\n", nX, nY, f - 1);
        return;
    }
    gfx::img::Pixels px;
    // A failed read skips this sample only; the sums gathered so far and the screenshot itself
    // remain.
    if (!ReadBackBuffer(px, &s_Shot.m_pCpuSurface))
        return;
    // The layout of the sums was fixed by the size at begin, so a frame of another size would land
    // in the wrong cells or beyond the array.
    if (px.m_nWidth != s_Shot.m_nWidth || px.m_nHeight != s_Shot.m_nHeight) {
        ZUB_LOG_ERROR(g_dcZAD, "Upsampled screenshot error: the back buffer changed from %u x %u to %u x %u; cancelled\n",
                      s_Shot.m_nWidth, s_Shot.m_nHeight, px.m_nWidth, px.m_nHeight);
        FreeShot();
        s_Shot.m_pCpuSurface.Reset();
        return;
    }
    const uint64_t nWide = uint64_t(s_Shot.m_nWidth) * f;
    for (uint32_t r = 0; r < px.m_nHeight; ++r) {
        const uint8_t* pRow = px.Row(r);
        // Row r and column c go to enlarged row r * f + nY and column c * f + nX. With a width of
        // 4, factor 2 and offset (1, 0), row 1 starts at (2 * 8 + 1) * 3 = 51, and the step of 3 *
        // f takes the next pixel to 57.
        uint32_t* pSums = s_Shot.m_pSums.get() + ((uint64_t(r) * f + uint32_t(nY)) * nWide + uint32_t(nX)) * 3;
        for (uint32_t c = 0; c < px.m_nWidth; ++c, pSums += 3 * f) {
            pSums[0] += pRow[c * 4 + 0];
            pSums[1] += pRow[c * 4 + 1];
            pSums[2] += pRow[c * 4 + 2];
        }
    }
}

// Writes the enlarged image, or one of back-buffer size when nDownsample is above 1. The
// screenshot ends in both cases, even if the file cannot be written.
void RenderDevice::EndUpsampledScreenshot(const char* szPath, int nDownsample, int nSampleDivisor)
{
    std::lock_guard<Platform::CriticalSection> lock(GetDeviceLock());
    if (!s_Shot.m_pSums)
        return;
    const uint32_t f = s_Shot.m_nFactor, W = s_Shot.m_nWidth, H = s_Shot.m_nHeight;
    uint32_t w = W * f, h = H * f;
    const uint32_t* pSums = s_Shot.m_pSums.get();
    std::unique_ptr<uint32_t[]> pSmall;
    if (nDownsample > 1) {
        pSmall.reset(new (std::nothrow) uint32_t[size_t(W) * H * 3]());
        if (!pSmall) {
            FreeShot();
            return;
        }
        // nDownsample divides the sum of the whole cell; it does not set the output size, which is
        // always that of the back buffer. With factor 2 and two samples of 200 per offset, the
        // cell sums to 1600; nDownsample 4 gives 400, and a sample divisor of 2 then gives 200.
        for (size_t i = 0; i < size_t(W) * H * 3; ++i)
            pSmall[i] = uint32_t(CellSum(i) / uint32_t(nDownsample));
        pSums = pSmall.get();
        w = W;
        h = H;
    }
    // The divisor is normally the number of samples added per offset. Zero or less counts as 1,
    // which avoids a division by zero.
    const uint32_t nDivisor = nSampleDivisor > 0 ? uint32_t(nSampleDivisor) : 1;
    std::vector<uint8_t> bgr(size_t(w) * h * 3);
    for (size_t i = 0; i < bgr.size(); ++i)
        bgr[i] = uint8_t(pSums[i] / nDivisor);
    WriteShot(szPath, bgr, w, h);
    FreeShot();
}

// Always writes at back-buffer size and divides each cell's sum once, so nDivisor has to cover
// sub-pixel offsets and time samples together. Factor 2 with 3 frames per offset makes 12 samples:
// twelve values of 100 sum to 1200, and 1200 / 12 is 100.
void RenderDevice::EndAAMotionBlurScreenshot(const char* szPath, int nDivisor)
{
    std::lock_guard<Platform::CriticalSection> lock(GetDeviceLock());
    if (!s_Shot.m_pSums)
        return;
    const uint32_t W = s_Shot.m_nWidth, H = s_Shot.m_nHeight;
    const uint32_t nBy = nDivisor > 0 ? uint32_t(nDivisor) : 1;
    std::vector<uint8_t> bgr(size_t(W) * H * 3);
    for (size_t i = 0; i < bgr.size(); ++i)
        bgr[i] = uint8_t(CellSum(i) / nBy);
    WriteShot(szPath, bgr, W, H);
    FreeShot();
}

// Unlike the two End methods this also releases the read-back surface, and it may be called when
// no screenshot is in progress.
void RenderDevice::CancelUpsampledScreenshot()
{
    std::lock_guard<Platform::CriticalSection> lock(GetDeviceLock());
    FreeShot();
    s_Shot.m_pCpuSurface.Reset();
}

// True from a successful begin until an End method, a cancel, or a sample that finds the back
// buffer resized.
bool RenderDevice::HasScreenshotBuffer()
{
    std::lock_guard<Platform::CriticalSection> lock(GetDeviceLock());
    return s_Shot.m_pSums != nullptr;
}

// Covers the sums only, not the read-back surface; 0 when no screenshot is in progress.
uint64_t RenderDevice::GetScreenshotBufferBytes()
{
    std::lock_guard<Platform::CriticalSection> lock(GetDeviceLock());
    return s_Shot.m_nSums * sizeof(uint32_t);
}

// ---------------------------------------------------------------------------
// Movie capture

void RenderDevice::BeginAAMotionBlurMovie()
{
    std::lock_guard<std::mutex> lock(s_MovieLock);
    // Other threads only leave a request. The device thread calls this same method to carry it
    // out, and without a request its call does nothing.
    if (!IsDeviceThread()) {
        s_Movie.m_bBeginRequested = true;
        return;
    }
    // A request made while a movie target exists stays set, and is served by a device-thread call
    // after the movie has ended.
    if (!s_Movie.m_bBeginRequested || s_Movie.m_nTarget >= 0)
        return;
    uint32_t w = 0, h = 0;
    gfx::Format format;
    gfx::Device* d = ShotDevice();
    // Returning here leaves the request set, so the next call on the device thread tries again.
    if (!d || !BackBufferSize(w, h, format))
        return;
    RenderTargetDesc desc;
    desc.m_nWidth = int(w);
    desc.m_nHeight = int(h);
    // Sixteen bits per channel, while the texture and the first CPU surface below take the back
    // buffer's own format. The wide CPU surface matches this format.
    desc.m_ColorFormat = gfx::Format::A16B16G16R16;
    desc.m_Name = ZUB::InternedStr("Movie FP RT");
    s_Movie.m_nTarget = CreateRenderTarget(desc);
    d->CreateTexture(w, h, 1, gfx::Usage::RenderTarget, format, gfx::Pool::Default, s_Movie.m_pTexture);
    d->CreateCpuSurface(w, h, format, s_Movie.m_pCpuSurface);
    d->CreateCpuSurface(w, h, gfx::Format::A16B16G16R16, s_Movie.m_pWideSurface);
    s_Movie.m_bBeginRequested = false;
}

void RenderDevice::EndAAMotionBlurMovie()
{
    std::lock_guard<std::mutex> lock(s_MovieLock);
    if (!IsDeviceThread()) {
        s_Movie.m_bEndRequested = true;
        return;
    }
    // An end requested before the target exists stays pending until a device-thread call finds
    // one.
    if (!s_Movie.m_bEndRequested || s_Movie.m_nTarget < 0)
        return;
    // The index must still be valid here, so it is set to -1 only after the release.
    ReleaseRenderTarget(s_Movie.m_nTarget);
    s_Movie.m_pTexture.Reset();
    s_Movie.m_pCpuSurface.Reset();
    s_Movie.m_pWideSurface.Reset();
    s_Movie.m_nTarget = -1;
    s_Movie.m_bEndRequested = false;
}

// Takes the lock because the device thread may be creating or releasing the target at the same
// moment; -1 means there is none.
int RenderDevice::GetMovieRenderTarget()
{
    std::lock_guard<std::mutex> lock(s_MovieLock);
    return s_Movie.m_nTarget;
}

// ---------------------------------------------------------------------------
// Statistics

void ResetFrameStats() { s_Stats = FrameStats(); }

// Adds the current frame's counters to the running totals, so it has to run once per frame, while
// those counters still describe that frame.
void RenderDevice::AccumulateFrameStats()
{
    ++s_Stats.m_nFrames;
    s_Stats.m_nDraws += GetFrameDrawCalls();
    s_Stats.m_nPrimitives += GetFramePrimitives();
    s_Stats.m_nVertices += GetFrameVertices();
}

// Returns the text length without the terminator and starts a new statistics interval. A missing
// or empty buffer returns 0 early and leaves the totals untouched.
int RenderDevice::GetStatsText(float fSeconds, int, char* szBuffer, int nSize)
{
    if (!szBuffer || nSize <= 0)
        return 0;
    szBuffer[0] = 0;
    const float F = float(s_Stats.m_nFrames), D = float(s_Stats.m_nDraws), P = float(s_Stats.m_nPrimitives),
                V = float(s_Stats.m_nVertices);
    // Rates over no time and averages over no frames read 0.
    const float t = fSeconds > 0.0f ? fSeconds : 0.0f;
    // With 120 frames and 60,000 draws in 2 seconds this yields 60 fps, 16.67 ms, 30,000 draws per
    // second and 500 per frame.
    auto per = [](float a, float b) { return b > 0.0f ? a / b : 0.0f; };
    int n = 0;
    Piece(szBuffer, nSize, n,
          "%0.2f fps %0.2f ms %0.1f DIPs/sec %0.2f MTris/sec %0.2f MVerts/sec\n    %0.2f DIPs/frame %0.2f KTris/frame "
          "%02.f KVerts/frame\n",
          double(per(F, t)), double(per(t, F) * 1000.0f), double(per(D, t)), double(per(P, t) / 1048576.0f),
          double(per(V, t) / 1048576.0f), double(per(D, F)), double(per(P, F) / 1024.0f),
          double(per(V, F) / 1024.0f));
    if (g_PrintRT.m_nValue) {
        const int nTargets = GetRenderTargetCount();
        Piece(szBuffer, nSize, n, "  %d render targets\n", nTargets);
        for (int i = 0; i < nTargets; ++i) {
            const RenderTarget* p = GetRenderTargetEntry(i);
            // Empty entries are skipped, so fewer lines may follow than the count printed above.
            if (!p)
                continue;
            Piece(szBuffer, nSize, n, "    %s,", p->m_Desc.m_Name.c_str());
            // A target without a fixed width is listed by name alone. The depth size repeats the
            // color size, because the description holds just one pair.
            if (p->m_Desc.m_nWidth != 0) {
                Piece(szBuffer, nSize, n, " color=%dx%d", p->m_Desc.m_nWidth, p->m_Desc.m_nHeight);
                if (p->m_Desc.m_nDepthMode != 0)
                    Piece(szBuffer, nSize, n, " depth=%dx%d", p->m_Desc.m_nWidth, p->m_Desc.m_nHeight);
            }
            Piece(szBuffer, nSize, n, "\n");
        }
    }
    // Resetting makes the next text cover only what is accumulated from now on;
    // GetAverageFrameStats also starts from zero after this.
    s_Stats = FrameStats();
    return n;
}

// Reads the same totals as GetStatsText but does not reset them, so it must be called before the
// text is made to see the interval.
void RenderDevice::GetAverageFrameStats(int& nDraws, int& nPrimitives, int& nVertices)
{
    // At least 1, so that averages over no frames come out as 0 instead of dividing by zero.
    const uint32_t F = std::max<uint32_t>(s_Stats.m_nFrames, 1);
    nDraws = int(s_Stats.m_nDraws / F);
    // Units of 1024, rounded down: 3,000,000 primitives over 60 frames are 50,000 per frame and
    // give 48. Draw calls are not scaled.
    nPrimitives = int(s_Stats.m_nPrimitives / F / 1024);
    nVertices = int(s_Stats.m_nVertices / F / 1024);
}

// The frame count passed in has no effect, since GetStatsText ignores that argument and divides by
// the frames counted in AccumulateFrameStats.
int RenderDevice::GetStats(float fElapsedSeconds, void*, int nFrameCount, char* szBuffer, int nBufferSize)
{
    return GetStatsText(fElapsedSeconds, nFrameCount, szBuffer, nBufferSize);
}

} // namespace ZAD
