// The recording backend: images and buffers in memory; clears, copies and
// fixed-function triangles carried out in software; programs recorded but
// not run. Its answers about the adapter are those of the system's
// configuration.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Gfx/Null/gfxNullInternal.h"
#include "Platform/Gfx/gfxDeviceInternal.h"
#include "Platform/Gfx/gfxFormat.h"

namespace gfx {

namespace {

// Stands in for a graphics device by keeping its resources in ordinary memory. The Create methods
// hand out heap objects that the other calls cast back to NullImage or NullBuffer, so an object
// must be passed only where its own kind is expected. Writes, reads, clears and blits work
// straight on the bytes of one level and face, picked by the ImageRef together with its format and
// size. Draw passes fixed-function packets to the software rasteriser, which writes into the same
// images, so ReadImage sees the results at once.
class NullBackend : public Backend {
public:
    bool Probe(const SystemConfig& config, Caps& caps, AdapterInfo& adapter, DisplayMode& mode,
               std::string&) override
    {
        caps = config.m_Caps;
        adapter = config.m_Adapter;
        if (adapter.m_Description.empty())
            adapter.m_Description = "Null recording device";
        mode = config.m_DisplayMode;
        return true;
    }
    bool SupportsFormat(Format, FormatUse) const override { return true; }
    uint32_t VideoMemoryMB() const override { return 0; }

    bool Start(const PresentParams&, const NativeWindow&, std::string&) override { return true; }

    BkObject* CreateImage(const ImageInfo& info) override
    {
        NullImage* p = new NullImage();
        p->m_Info = info;
        const uint32_t nLevels = std::max<uint32_t>(1, info.m_nLevels);
        // The corrected count has to be stored before Level is used, since Level multiplies the
        // face by it. A cube with 3 levels gets 18 vectors, and face 2, level 1 is number 2 * 3 +
        // 1 = 7.
        p->m_Info.m_nLevels = nLevels;
        p->m_Levels.resize(size_t(p->Faces()) * nLevels);
        for (uint32_t f = 0; f < p->Faces(); ++f)
            for (uint32_t i = 0; i < nLevels; ++i)
                p->Level(i, f).assign(LevelBytes(info.m_Format, LevelDim(info.m_nWidth, i), LevelDim(info.m_nHeight, i)),
                                      0);
        return p;
    }
    BkObject* CreateBuffer(bool, uint32_t nSize, bool) override
    {
        NullBuffer* p = new NullBuffer();
        p->m_Bytes.assign(nSize, 0);
        return p;
    }
    // An empty object is enough: the rasteriser takes the vertex elements from the packet's own
    // layout, not from this handle.
    BkObject* CreateLayout(const Layout&) override { return new NullObject(); }
    BkObject* CreateProgram(const ProgramSource&, std::string& log) override
    {
        log.clear();
        return new NullObject();
    }
    // The Create methods give up ownership of what they return, so each object must come back here
    // once.
    void Destroy(BkObject* p) override { delete p; }

    void WriteImage(const ImageRef& image, const Rect& r, const uint8_t* pData, uint32_t nPitch) override
    {
        auto* p = static_cast<NullImage*>(image.m_pImage);
        std::vector<uint8_t>& level = p->Level(image.m_nLevel, image.m_nFace);
        // Two row sizes are needed: the level's full row steps through the stored image, while the
        // rectangle's row is what gets copied. Both come from the format helpers, so block formats
        // move in rows of blocks. The rectangle must lie within the level, as nothing here cuts
        // it.
        const uint32_t nLevelPitch = RowPitch(image.m_Format, image.m_nWidth);
        const uint32_t nRowBytes = RowPitch(image.m_Format, uint32_t(r.Width()));
        uint8_t* pOut = level.data() + RectOffset(image.m_Format, r, nLevelPitch);
        for (uint32_t y = 0; y < RowCount(image.m_Format, uint32_t(r.Height())); ++y)
            std::memcpy(pOut + size_t(y) * nLevelPitch, pData + size_t(y) * nPitch, nRowBytes);
    }
    void ReadImage(const ImageRef& image, const Rect& r, uint8_t* pOut, uint32_t nPitch) override
    {
        const auto* p = static_cast<const NullImage*>(image.m_pImage);
        const std::vector<uint8_t>& level = p->Level(image.m_nLevel, image.m_nFace);
        const uint32_t nLevelPitch = RowPitch(image.m_Format, image.m_nWidth);
        const uint32_t nRowBytes = RowPitch(image.m_Format, uint32_t(r.Width()));
        const uint8_t* pIn = level.data() + RectOffset(image.m_Format, r, nLevelPitch);
        for (uint32_t y = 0; y < RowCount(image.m_Format, uint32_t(r.Height())); ++y) {
            uint8_t* pRow = pOut + size_t(y) * nPitch;
            // The opaque fill below changes only the caller's copy; the stored byte stays as it
            // was written.
            std::memcpy(pRow, pIn + size_t(y) * nLevelPitch, nRowBytes);
            // The unused byte of X8 formats reads as opaque on every backend.
            if (image.m_Format == Format::X8R8G8B8)
                for (uint32_t i = 3; i < nRowBytes; i += 4)
                    pRow[i] = 0xFF;
        }
    }
    void WriteBuffer(BkObject* p, uint32_t nOffset, uint32_t nBytes, const uint8_t* pData) override
    {
        // The caller must keep nOffset + nBytes within the size given to CreateBuffer; the vector
        // does not grow here.
        std::memcpy(static_cast<NullBuffer*>(p)->m_Bytes.data() + nOffset, pData, nBytes);
    }

    void Clear(const TargetSet& targets, const Rect& r, uint32_t nFlags, Color color, float fZ,
               uint32_t nStencil) override
    {
        if ((nFlags & Clear::Target) && targets.m_Color.m_pImage) {
            const ImageRef& c = targets.m_Color;
            float rgba[4];
            ColorToFloat(color, rgba);
            uint8_t pixel[16];
            // The colour is encoded once and then copied to each pixel; 16 bytes hold even four
            // 32-bit floats.
            EncodePixel(c.m_Format, rgba, pixel);
            Fill(c, r, [&](uint8_t* p, uint32_t nBytes) { std::memcpy(p, pixel, nBytes); });
        }
        const bool bDepth = (nFlags & Clear::ZBuffer) != 0, bStencil = (nFlags & Clear::Stencil) != 0;
        if ((bDepth || bStencil) && targets.m_Depth.m_pImage) {
            // The depth image can be smaller than the rectangle being cleared, so the rectangle is
            // cut to it. The two flags are passed on so that depth and stencil sharing one pixel
            // can be cleared separately.
            const ImageRef& d = targets.m_Depth;
            Fill(d, Intersect(r, FullRect(d.m_nWidth, d.m_nHeight)),
                 [&](uint8_t* p, uint32_t) { EncodeDepth(d.m_Format, fZ, nStencil, p, bDepth, bStencil); });
        }
    }

    void Blit(const ImageRef& src, const Rect& srcRect, const ImageRef& dst, const Rect& dstRect,
              Filter filter) override
    {
        const auto* pSrc = static_cast<const NullImage*>(src.m_pImage);
        auto* pDst = static_cast<NullImage*>(dst.m_pImage);
        const std::vector<uint8_t>& in = pSrc->Level(src.m_nLevel, src.m_nFace);
        std::vector<uint8_t>& out = pDst->Level(dst.m_nLevel, dst.m_nFace);
        const uint32_t nInBpp = GetFormatInfo(src.m_Format)->m_nBytes;
        const uint32_t nOutBpp = GetFormatInfo(dst.m_Format)->m_nBytes;
        const uint32_t nInPitch = src.m_nWidth * nInBpp, nOutPitch = dst.m_nWidth * nOutBpp;
        const bool bSame = src.m_Format == dst.m_Format && srcRect.Width() == dstRect.Width() &&
                           srcRect.Height() == dstRect.Height();
        // Equal formats and sizes need no conversion, and depth is not sent through the colour
        // decoder. The extent copied is that of dstRect.
        if (bSame || IsDepthFormat(src.m_Format)) {
            for (int32_t y = 0; y < dstRect.Height(); ++y)
                std::memcpy(out.data() + size_t(dstRect.m_nTop + y) * nOutPitch + size_t(dstRect.m_nLeft) * nOutBpp,
                            in.data() + size_t(srcRect.m_nTop + y) * nInPitch + size_t(srcRect.m_nLeft) * nInBpp,
                            size_t(dstRect.Width()) * nOutBpp);
            return;
        }
        const float sx = float(srcRect.Width()) / float(dstRect.Width());
        const float sy = float(srcRect.Height()) / float(dstRect.Height());
        // Clamping to srcRect rather than to the image keeps texels outside the rectangle from
        // bleeding into its edges when the filter is linear.
        auto texel = [&](int32_t x, int32_t y, float rgba[4]) {
            x = std::clamp(x, srcRect.m_nLeft, srcRect.m_nRight - 1);
            y = std::clamp(y, srcRect.m_nTop, srcRect.m_nBottom - 1);
            DecodePixel(src.m_Format, in.data() + size_t(y) * nInPitch + size_t(x) * nInBpp, rgba);
        };
        for (int32_t y = 0; y < dstRect.Height(); ++y) {
            for (int32_t x = 0; x < dstRect.Width(); ++x) {
                // Maps the centre of the destination pixel into the source. Shrinking 4 texels to
                // 2 gives sx = 2, so x = 0 lands at 1.0 from the left edge: linear blends texels 0
                // and 1 equally, nearest takes texel 1.
                const float fx = srcRect.m_nLeft + (float(x) + 0.5f) * sx;
                const float fy = srcRect.m_nTop + (float(y) + 0.5f) * sy;
                float rgba[4];
                SampleTexels(fx, fy, filter == Filter::Linear, texel, rgba);
                EncodePixel(dst.m_Format, rgba,
                            out.data() + size_t(dstRect.m_nTop + y) * nOutPitch +
                                size_t(dstRect.m_nLeft + x) * nOutBpp);
            }
        }
    }

    bool Draw(const DrawPacket& packet) override
    {
        // Programs are not run, so false tells the caller that nothing was drawn.
        if (packet.m_pProgram)
            return false;
        return RasterizeFixedFunction(packet);
    }
    void Present(const ImageRef&, const PresentParams&) override {}
    void Reconfigure(const PresentParams&) override {}

private:
    // Calls fn with the address and size of each pixel in r, right and bottom excluded; an empty
    // rectangle calls nothing. It addresses single pixels, so it does not suit block formats, and
    // r must lie within the level.
    template <class Fn>
    static void Fill(const ImageRef& image, const Rect& r, Fn&& fn)
    {
        auto* p = static_cast<NullImage*>(image.m_pImage);
        std::vector<uint8_t>& level = p->Level(image.m_nLevel, image.m_nFace);
        const uint32_t nBpp = GetFormatInfo(image.m_Format)->m_nBytes;
        const uint32_t nPitch = image.m_nWidth * nBpp;
        for (int32_t y = r.m_nTop; y < r.m_nBottom; ++y)
            for (int32_t x = r.m_nLeft; x < r.m_nRight; ++x)
                fn(level.data() + size_t(y) * nPitch + size_t(x) * nBpp, nBpp);
    }
};

} // namespace

std::unique_ptr<Backend> CreateNullBackend() { return std::make_unique<NullBackend>(); }

} // namespace gfx
