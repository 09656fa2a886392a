// Blend images and synthesised textures; the design is described in
// txSynthTextures.h.
#include "ZAD/textures/txSynthTextures.h"

#include <squish.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/device/crLog.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZAD/device/reScreenshot.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZUB/core/crString.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

namespace {

// The error category that BlendLayers and BlendImages hand to SetError. Both return null on
// success, so callers test the result as a flag.
const char* const kBlendError = "BlendImage error";
// 256u << 20 is 268435456 bytes. ReadSynthFile compares the reported size with this before it
// allocates the buffer.
constexpr uint32_t kMaxFileBytes = 256u << 20;
constexpr uint32_t kMaxSynthSide = 4096;
// Below this many block rows per thread, starting a thread costs more than
// the rows it would take.
constexpr uint32_t kMinRowsPerThread = 8;

// Queued work runs in the order it was queued, so a blend may be queued right after the create
// that makes its target.
enum CommandKind : int { kCreate = 0, kDestroy = 1, kBlend = 2 };

struct Command {
    int m_nKind = kCreate;
    // Only kBlend uses the ids and the quality. The ids are looked up when the command runs, so an
    // image freed in between makes that blend fail.
    std::vector<int> m_Ids;
    int m_nQuality = 0;
    int32_t m_nHandle = -1;
};

// The synthesised-texture lock, over the queue and the image table.
std::recursive_mutex& SynthLock()
{
    // Recursive because RunSynthCommands holds it while calling BlendImages, which takes it again.
    // Code that needs the texture lock as well takes that one first; the opposite order could
    // deadlock against RunSynthCommands.
    static std::recursive_mutex s_Lock;
    return s_Lock;
}
std::vector<Command> s_Queue;
std::map<int32_t, std::unique_ptr<BlendImage>> s_Images;
// Only ever counts up, even across ClearImageCache, so an id kept after its image was freed finds
// nothing rather than a newer image.
int32_t s_nNextImage = 0;
int s_nNextSynth = 0;

// Assembles the little-endian value byte by byte, so p needs no alignment and the byte order of
// the host does not matter.
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Walks one block row of a run-length stream from nPos: calls
// block(column, literal or null) for each of nColumns blocks. False when a
// count passes the row or the data ends early.
template <class F>
bool WalkRow(const std::vector<uint8_t>& file, size_t& nPos, uint32_t nColumns, F block)
{
    // nPos is left just past the row, where the next row's first record begins. A row of no
    // columns reads nothing and succeeds.
    uint32_t c = 0;
    while (c < nColumns) {
        if (file.size() - nPos < 4)
            return false;
        const uint32_t nWord = Read32(&file[nPos]);
        nPos += 4;
        // The four counts alternate between empty and literal blocks, highest byte first. For
        // example 0x02010300 is 2 empty, 1 literal, 3 empty and 0 literal: 6 blocks, taking 4 + 16
        // = 20 bytes of the stream.
        const uint32_t counts[4] = {nWord >> 24, (nWord >> 16) & 0xFF, (nWord >> 8) & 0xFF, nWord & 0xFF};
        if (nWord == 0)
            return false; // a record covering nothing never ends the row
        for (int k = 0; k < 4; ++k) {
            // c never exceeds nColumns, so the subtraction cannot wrap. A record may not carry
            // over into the next row.
            if (counts[k] > nColumns - c)
                return false;
            const bool bLiteral = k % 2 == 1;
            // Compares whole blocks left with the count before any literal pointer is formed. The
            // pointers handed to block point into file and last only as long as its contents do.
            if (bLiteral && (file.size() - nPos) / 16 < counts[k])
                return false;
            for (uint32_t i = 0; i < counts[k]; ++i, ++c) {
                block(c, bLiteral ? &file[nPos] : nullptr);
                if (bLiteral)
                    nPos += 16;
            }
        }
    }
    return true;
}

// Texels of a 4 x 4 block: R, G, B, A each.
struct Texels {
    // Row by row, four bytes per texel: texel (x, y) starts at (y * 4 + x) * 4. This is the layout
    // squish reads and writes, so m is passed to it directly.
    uint8_t m[64];
};

int Alpha(const Texels& t)
{
    // 0 fully transparent, 2 fully opaque, 1 mixed.
    bool bAllZero = true, bAllFull = true;
    // The two flags start true and are cleared by the first texel that disagrees. A single texel
    // with alpha 254 among opaque ones therefore makes the block mixed.
    for (int i = 0; i < 16; ++i) {
        bAllZero &= t.m[i * 4 + 3] == 0;
        bAllFull &= t.m[i * 4 + 3] == 255;
    }
    return bAllZero ? 0 : bAllFull ? 2 : 1;
}

// Draws s over d. Colour is weighted by the source alpha alone and rounds down: source 200 at
// alpha 128 over 100 gives (25600 + 12700) / 255 = 150. The resulting alpha is the larger of the
// two, not their sum.
void BlendOver(const Texels& s, Texels& d)
{
    for (int i = 0; i < 16; ++i) {
        const uint32_t a = s.m[i * 4 + 3];
        for (int ch = 0; ch < 3; ++ch)
            d.m[i * 4 + ch] = uint8_t((s.m[i * 4 + ch] * a + d.m[i * 4 + ch] * (255 - a)) / 255);
        d.m[i * 4 + 3] = std::max(s.m[i * 4 + 3], d.m[i * 4 + 3]);
    }
}

void PixelBlock(const BlendImage& image, uint32_t nRow, uint32_t nColumn, Texels& out)
{
    // Copies four runs of 16 bytes, one per texel row. In an image 8 wide, block row 1, column 1
    // starts at (4 * 8 + 4) * 4 = byte 144. The caller must keep the block inside the image, as
    // nothing is checked here.
    for (uint32_t y = 0; y < 4; ++y)
        std::memcpy(&out.m[y * 16], &image.m_Pixels[((size_t(nRow) * 4 + y) * image.m_nWidth + nColumn * 4) * 4], 16);
}

bool ReadSynthFile(const std::string& path, std::vector<uint8_t>& out)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    // Open and Read return an error object, so non-null means failure. An empty file counts as
    // read and leaves out empty; both users refuse that themselves.
    if (ZUB::FS::Open(pBlock, path.c_str(), ZUB::FS::ofRead | ZUB::FS::ofShareRead))
        return false;
    const uint32_t nSize = pBlock->GetSize();
    if (nSize > kMaxFileBytes)
        return false;
    out.resize(nSize);
    return nSize == 0 || pBlock->Read(0, out.data(), nSize) == nullptr;
}

gfx::Format FormatOfName(const char* sz)
{
    // Compares against TextureFormatName, so the names scripts pass in and get back cannot drift
    // apart. The word "unknown" matches none of the four and gives Unknown.
    for (gfx::Format f : {gfx::Format::A8R8G8B8, gfx::Format::DXT1, gfx::Format::DXT3, gfx::Format::DXT5})
        if (std::strcmp(sz, TextureFormatName(uint32_t(f))) == 0)
            return f;
    return gfx::Format::Unknown;
}

} // namespace

const char* TextureFormatName(uint32_t nFormat)
{
    switch (gfx::Format(nFormat)) {
    case gfx::Format::A8R8G8B8: return "argb32";
    case gfx::Format::DXT1: return "dxt1";
    case gfx::Format::DXT3: return "dxt3";
    case gfx::Format::DXT5: return "dxt5";
    default: return "unknown";
    }
}

// ---------------------------------------------------------------------------
// Images

bool ReadRleDxt5(const uint8_t* pData, size_t nSize, BlendImage& out)
{
    // The header is four 32-bit words: the magic, a zero, the width and the height. Block data
    // starts at byte 16.
    if (!pData || nSize < 16 || Read32(pData) != kRleDxt5Magic || Read32(pData + 4) != 0)
        return false;
    const uint32_t w = Read32(pData + 8), h = Read32(pData + 12);
    if (w == 0 || h == 0 || w > gfx::img::kMaxImageSide || h > gfx::img::kMaxImageSide)
        return false;
    BlendImage image;
    image.m_nWidth = w;
    image.m_nHeight = h;
    image.m_nBlocksPerRow = w / 4;
    image.m_nBlockRows = h / 4;
    // The whole file is kept, header included, so row offsets count from the start of the file.
    // BlendLayers relies on this when it starts at 16.
    image.m_File.assign(pData, pData + nSize);
    size_t nPos = 16;
    // Walks every row once without using the blocks, so a damaged stream is refused at load time.
    // out is assigned only after that, and a failure leaves it untouched.
    for (uint32_t r = 0; r < image.m_nBlockRows; ++r)
        if (!WalkRow(image.m_File, nPos, image.m_nBlocksPerRow, [](uint32_t, const uint8_t*) {}))
            return false;
    out = std::move(image);
    return true;
}

int32_t LoadBlendImage(const char* szName)
{
    // The scripts name the file: it must lie inside the game's folders (the
    // rule logs a refusal).
    if (!szName || !*szName || ZUB::CheckEnginePath(szName))
        return -1;
    // The extension given only marks where to cut: "art/tree.png" looks for "art/tree.tga" first,
    // then "art/tree.rledxt5". The second is also tried when the first exists but is refused.
    std::string stem = szName;
    const size_t nDot = stem.rfind('.');
    if (nDot != std::string::npos)
        stem.resize(nDot + 1);
    auto pImage = std::make_unique<BlendImage>();
    bool bLoaded = false;
    std::vector<uint8_t> file;
    // Each refusal names the file and why: the size is taken from the
    // header and checked before anything is decoded.
    const std::string tga = stem + "tga", rle = stem + "rledxt5";
    const char* szWhy = nullptr;
    if (ZUB::FS::Exists(tga.c_str())) {
        int w = 0, h = 0, n = 0;
        if (!ReadSynthFile(tga, file) || file.empty() || file.size() > INT32_MAX)
            szWhy = "cannot be read";
        else if (!stbi_info_from_memory(file.data(), int(file.size()), &w, &h, &n))
            szWhy = "is not an image";
        else if (w <= 0 || h <= 0 || w % 4 != 0 || h % 4 != 0 || uint32_t(w) > gfx::img::kMaxImageSide ||
                 uint32_t(h) > gfx::img::kMaxImageSide)
            szWhy = "has a size that is not a multiple of 4 within the largest texture";
        else if (gfx::img::ImageInfo info; const char* szClaim = gfx::img::CheckImageFile(file.data(), file.size(), info))
            ZUB_LOG_ERROR(g_dcZAD, "Blend image %s is refused: %s (%d x %d)\n", tga.c_str(), szClaim, w, h);
        else if (stbi_uc* p = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4)) {
            // The last argument of the stb call asks for four channels whatever the file holds, so
            // the buffer is always w * h * 4 bytes. It belongs to stb and is freed once copied.
            pImage->m_nWidth = uint32_t(w);
            pImage->m_nHeight = uint32_t(h);
            pImage->m_nBlocksPerRow = uint32_t(w) / 4;
            pImage->m_nBlockRows = uint32_t(h) / 4;
            pImage->m_Pixels.assign(p, p + size_t(w) * size_t(h) * 4);
            stbi_image_free(p);
            bLoaded = true;
        } else
            szWhy = "cannot be decoded";
        // The CheckImageFile branch logs its own message and leaves szWhy null, so that refusal is
        // not reported twice.
        if (szWhy)
            ZUB_LOG_ERROR(g_dcZAD, "Blend image %s %s (%d x %d)\n", tga.c_str(), szWhy, w, h);
    }
    if (!bLoaded && ZUB::FS::Exists(rle.c_str())) {
        bLoaded = ReadSynthFile(rle, file) && ReadRleDxt5(file.data(), file.size(), *pImage);
        if (!bLoaded)
            ZUB_LOG_ERROR(g_dcZAD, "Blend image %s is not a readable run-length DXT5 image\n", rle.c_str());
    }
    if (!bLoaded)
        return -1;
    // Reading and decoding are done before the lock is taken, so a slow load does not hold up the
    // queue or a blend. Only the table entry needs the lock.
    std::lock_guard<std::recursive_mutex> lock(SynthLock());
    const int32_t nId = s_nNextImage++;
    s_Images[nId] = std::move(pImage);
    return nId;
}

void FreeBlendImage(int32_t nId)
{
    // BlendImages works on raw pointers into the table while holding this lock, so a free waits
    // until a running blend is over. An unknown id is ignored.
    std::lock_guard<std::recursive_mutex> lock(SynthLock());
    s_Images.erase(nId);
}

bool MeasureBlendImage(int32_t nId, uint32_t& nWidth, uint32_t& nHeight)
{
    std::lock_guard<std::recursive_mutex> lock(SynthLock());
    auto it = s_Images.find(nId);
    // Zeroed before the lookup fails, because the script function ignores the result and reports 0
    // x 0 for an unknown id.
    nWidth = nHeight = 0;
    if (it == s_Images.end())
        return false;
    nWidth = it->second->m_nWidth;
    nHeight = it->second->m_nHeight;
    return true;
}

void ClearImageCache()
{
    std::lock_guard<std::recursive_mutex> lock(SynthLock());
    s_Images.clear();
}

// ---------------------------------------------------------------------------
// Blending

int BlendCompressionFlags(int nQuality)
{
    // The limits are exclusive: 81 and up gets the iterative cluster fit, 51 to 80 the cluster
    // fit, and 50 or less, negatives included, the range fit. Colour is weighted by alpha in each
    // case.
    if (nQuality > 80)
        return kFitIterativeCluster | kWeightByAlpha;
    if (nQuality > 50)
        return kFitCluster | kWeightByAlpha;
    return kFitRange | kWeightByAlpha;
}

int ToSquishFlags(int nFlags)
{
    // Translates only the fit and weighting flags. The block format is not among them, so
    // BlendLayers adds kDxt5 itself.
    int n = 0;
    if (nFlags & kFitCluster)
        n |= squish::kColourClusterFit;
    if (nFlags & kFitRange)
        n |= squish::kColourRangeFit;
    if (nFlags & kFitIterativeCluster)
        n |= squish::kColourIterativeClusterFit;
    if (nFlags & kWeightByAlpha)
        n |= squish::kWeightColourByAlpha;
    return n;
}

namespace {

// In DXT5, zero alpha endpoints with zero indices decode to alpha 0 for every texel. It has static
// storage, so columns can point at it without owning anything.
const uint8_t kTransparentBlock[16] = {};

// The alpha class of a DXT5 block from its alpha half alone (0 transparent,
// 2 opaque, 1 mixed), the same as Alpha() of its decoded texels: the eight
// alpha codes are built as the decoder builds them, so the colour half
// needs no decoding to skip or take a block.
int BlockAlpha(const uint8_t* pBlock)
{
    const int a0 = pBlock[0], a1 = pBlock[1];
    uint8_t codes[8] = {uint8_t(a0), uint8_t(a1)};
    // The order of the endpoints picks the code table. With a0 <= a1 there are four steps between
    // them plus fixed 0 and 255: 0 and 255 give 51 as code 2. With a0 > a1 there are six steps:
    // 255 and 0 give 1530 / 7 = 218. Division rounds down.
    if (a0 <= a1) {
        for (int i = 1; i < 5; ++i)
            codes[1 + i] = uint8_t(((5 - i) * a0 + i * a1) / 5);
        codes[6] = 0;
        codes[7] = 255;
    } else {
        for (int i = 1; i < 7; ++i)
            codes[1 + i] = uint8_t(((7 - i) * a0 + i * a1) / 7);
    }
    // The six bytes form one 48-bit little-endian number holding a 3-bit code per texel, lowest
    // bits first. Masking with 7 keeps the index inside codes.
    uint64_t nIndices = 0;
    for (int i = 0; i < 6; ++i)
        nIndices |= uint64_t(pBlock[2 + i]) << (8 * i);
    bool bAllZero = true, bAllFull = true;
    for (int i = 0; i < 16; ++i) {
        const uint8_t a = codes[(nIndices >> (3 * i)) & 7];
        bAllZero &= a == 0;
        bAllFull &= a == 255;
    }
    return bAllZero ? 0 : bAllFull ? 2 : 1;
}

// One target block while its row is built. Its texels are decoded from a
// literal block only when a mixed layer lands on them, and it is compressed
// only when no ready block (a literal or the transparent block) stands for
// it at the end.
struct BlendColumn {
    Texels m_Texels;
    const uint8_t* m_pUndecoded = nullptr; // a literal block m_Texels still holds undecoded
    const uint8_t* m_pReady = nullptr;     // the finished block, or null: compress m_Texels

    // The way to reach the texels for blending, since m_Texels is stale while m_pUndecoded is set.
    // It leaves m_pReady alone, so a caller that changes the texels must clear that pointer, or
    // the old block would be written.
    Texels& Decoded()
    {
        if (m_pUndecoded) {
            squish::Decompress(m_Texels.m, m_pUndecoded, squish::kDxt5);
            m_pUndecoded = nullptr;
        }
        return m_Texels;
    }
};

// Blends and writes block rows handed out one at a time through nNextRow;
// each run-length layer's rows start at the offsets found when the rows
// were checked.
void BlendRows(const std::vector<const BlendImage*>& layers, const std::vector<std::vector<size_t>>& rowStarts,
               uint32_t nBlocksPerRow, uint32_t nBlockRows, uint8_t* pDst, uint32_t nPitch, int nFlags,
               std::atomic<uint32_t>& nNextRow)
{
    // Both arrays belong to one thread and are reused from row to row. The bottom layer sets both
    // pointers of every column again, so nothing carries over.
    std::vector<BlendColumn> columns(nBlocksPerRow);
    std::vector<const uint8_t*> literal(nBlocksPerRow);
    auto expandRow = [&](size_t l, uint32_t r) {
        std::fill(literal.begin(), literal.end(), nullptr);
        size_t nPos = rowStarts[l][r];
        // Walks the layer's own width, because its records cover its full row, and drops columns
        // beyond the target. The result can be ignored, since BlendLayers has already walked the
        // same rows.
        WalkRow(layers[l]->m_File, nPos, layers[l]->m_nBlocksPerRow, [&](uint32_t c, const uint8_t* pBlock) {
            if (c < nBlocksPerRow)
                literal[c] = pBlock;
        });
    };
    // The atomic increment gives each row to exactly one thread. Rows are written to separate
    // parts of pDst, so no lock is needed, and slow rows do not leave other threads idle.
    for (uint32_t r = nNextRow++; r < nBlockRows; r = nNextRow++) {
        const BlendImage& bottom = *layers[0];
        if (bottom.IsRunLength()) {
            expandRow(0, r);
            for (uint32_t c = 0; c < nBlocksPerRow; ++c) {
                BlendColumn& col = columns[c];
                col.m_pUndecoded = literal[c];
                col.m_pReady = literal[c] ? literal[c] : kTransparentBlock;
                // With no literal pending, Decoded() returns m_Texels as they are, so the texels
                // of the previous row must be cleared before a mixed layer can blend onto them.
                if (!literal[c])
                    std::memset(col.m_Texels.m, 0, sizeof(col.m_Texels.m));
            }
        } else {
            for (uint32_t c = 0; c < nBlocksPerRow; ++c) {
                BlendColumn& col = columns[c];
                PixelBlock(bottom, r, c, col.m_Texels);
                col.m_pUndecoded = nullptr;
                col.m_pReady = Alpha(col.m_Texels) == 0 ? kTransparentBlock : nullptr;
            }
        }
        for (size_t l = 1; l < layers.size(); ++l) {
            const BlendImage& layer = *layers[l];
            if (layer.IsRunLength()) {
                expandRow(l, r);
                for (uint32_t c = 0; c < nBlocksPerRow; ++c) {
                    const uint8_t* pLiteral = literal[c];
                    // An empty block counts as transparent, and for class 0 neither branch below
                    // runs, so the column stays as the lower layers left it.
                    const int nAlpha = pLiteral ? BlockAlpha(pLiteral) : 0;
                    BlendColumn& col = columns[c];
                    if (nAlpha == 2) {
                        // An opaque block hides everything beneath, so lower literals are dropped
                        // without being decoded. If no mixed layer follows, these 16 bytes are
                        // copied to the target unchanged, with no loss from compressing again.
                        col.m_pUndecoded = col.m_pReady = pLiteral;
                    } else if (nAlpha == 1) {
                        Texels t;
                        squish::Decompress(t.m, pLiteral, squish::kDxt5);
                        BlendOver(t, col.Decoded());
                        // The texels no longer match a ready block, so the column must be
                        // compressed at the end of the row.
                        col.m_pReady = nullptr;
                    }
                }
            } else {
                for (uint32_t c = 0; c < nBlocksPerRow; ++c) {
                    Texels t;
                    PixelBlock(layer, r, c, t);
                    const int nAlpha = Alpha(t);
                    BlendColumn& col = columns[c];
                    if (nAlpha == 2) {
                        col.m_Texels = t;
                        // The pending literal must be cleared too; otherwise the next Decoded()
                        // would overwrite the texels just stored.
                        col.m_pUndecoded = col.m_pReady = nullptr;
                    } else if (nAlpha == 1) {
                        BlendOver(t, col.Decoded());
                        col.m_pReady = nullptr;
                    }
                }
            }
        }
        // The pitch is the byte distance between block rows, not texel rows, and may exceed
        // nBlocksPerRow * 16.
        uint8_t* pRow = pDst + size_t(r) * nPitch;
        for (uint32_t c = 0; c < nBlocksPerRow; ++c) {
            if (columns[c].m_pReady)
                std::memcpy(pRow + c * 16, columns[c].m_pReady, 16);
            else
                squish::Compress(columns[c].m_Texels.m, pRow + c * 16, nFlags);
        }
    }
}

} // namespace

ZUB::ErrorCategory BlendLayers(const std::vector<const BlendImage*>& layers, uint32_t nBlocksPerRow,
                               uint32_t nBlockRows, uint8_t* pDst, uint32_t nPitch, int nQuality, unsigned nThreads)
{
    if (layers.empty())
        return ZUB::SetError(kBlendError, "%s", "No images to blend");
    // Layers may be larger than the target, and their top left part is then used. A smaller one is
    // refused, because PixelBlock and the row walk would read outside it.
    for (const BlendImage* p : layers)
        if (p->m_nBlocksPerRow < nBlocksPerRow || p->m_nBlockRows < nBlockRows)
            return ZUB::SetError(kBlendError, "a %u x %u layer does not cover the %u x %u target", p->m_nWidth,
                                 p->m_nHeight, nBlocksPerRow * 4, nBlockRows * 4);
    // Every run-length row the blend reads is checked, and its start kept,
    // before any block is written.
    std::vector<std::vector<size_t>> rowStarts(layers.size());
    for (size_t l = 0; l < layers.size(); ++l) {
        if (!layers[l]->IsRunLength())
            continue;
        // Rows vary in length, so the start of one is known only after walking those before it.
        // Keeping the offsets lets threads take rows in any order.
        rowStarts[l].resize(nBlockRows);
        size_t nPos = 16;
        for (uint32_t r = 0; r < nBlockRows; ++r) {
            rowStarts[l][r] = nPos;
            if (!WalkRow(layers[l]->m_File, nPos, layers[l]->m_nBlocksPerRow, [](uint32_t, const uint8_t*) {}))
                return ZUB::SetError(kBlendError, "%s", "a run-length row overruns its blocks or data");
        }
    }
    const int nFlags = ToSquishFlags(BlendCompressionFlags(nQuality)) | squish::kDxt5;
    if (nThreads == 0)
        nThreads = std::max(1u, std::thread::hardware_concurrency());
    // The limit also applies to a count the caller gave. 256 block rows allow up to 32 threads and
    // 20 rows allow 2; 4 rows give 0, raised to 1.
    nThreads = std::min(nThreads, std::max(1u, nBlockRows / kMinRowsPerThread));
    std::atomic<uint32_t> nNextRow{0};
    std::vector<std::thread> helpers;
    // Starts at 1 because the calling thread does a share itself. The references passed stay valid
    // because each helper is joined before this function returns.
    for (unsigned i = 1; i < nThreads; ++i) {
        try {
            helpers.emplace_back(BlendRows, std::cref(layers), std::cref(rowStarts), nBlocksPerRow, nBlockRows, pDst,
                                 nPitch, nFlags, std::ref(nNextRow));
        } catch (const std::system_error&) {
            break; // fewer helpers: this thread takes the rows they would have
        }
    }
    BlendRows(layers, rowStarts, nBlocksPerRow, nBlockRows, pDst, nPitch, nFlags, nNextRow);
    for (std::thread& t : helpers)
        t.join();
    return nullptr;
}

ZUB::ErrorCategory BlendImages(int32_t nTarget, int nQuality, const std::vector<int>& ids)
{
    // Texture lock first, then the synth lock, as in RunSynthCommands. Both are held for the whole
    // blend, which keeps the layers in the table while the helper threads read them without
    // locking.
    std::lock_guard<Platform::CriticalSection> textureLock(TextureManager::Lock());
    std::lock_guard<std::recursive_mutex> lock(SynthLock());
    gfx::Texture* pTexture = TextureManager::GetLoadedTexture(nTarget);
    if (!pTexture)
        return ZUB::SetError(kBlendError, "%s", "Invalid blend target handle");
    if (ids.empty())
        return ZUB::SetError(kBlendError, "%s", "No images to blend");
    std::vector<const BlendImage*> layers;
    // The first id is the bottom layer and later ones are drawn over it. An id listed twice is
    // blended twice.
    for (int nId : ids) {
        auto it = s_Images.find(nId);
        if (it == s_Images.end())
            return ZUB::SetError(kBlendError, "%s", "Invalid blend image handle");
        layers.push_back(it->second.get());
    }
    gfx::SurfaceDesc desc;
    if (gfx::Failed(pTexture->GetLevelDesc(0, desc)) || desc.m_Format != gfx::Format::DXT5)
        return ZUB::SetError(kBlendError, "%s", "the blend target is not a DXT5 texture");
    gfx::LockedRect lr;
    if (gfx::Failed(pTexture->Lock(0, lr, nullptr, 0)))
        return ZUB::SetError(kBlendError, "%s", "the blend target cannot be locked");
    // A side below 4 texels still occupies one block, hence the minimum: a width of 2 gives 2 / 4
    // = 0, raised to 1.
    const ZUB::ErrorCategory e = BlendLayers(layers, std::max(1u, desc.m_nWidth / 4), std::max(1u, desc.m_nHeight / 4),
                                             static_cast<uint8_t*>(lr.m_pBits), lr.m_nPitch, nQuality);
    // Unlocked before the error is looked at, so a failed blend does not leave the texture locked.
    // The smaller levels are rebuilt only after a success.
    pTexture->Unlock(0);
    if (!e && pTexture->LevelCount() > 1)
        gfx::img::RegenerateMips(pTexture);
    return e;
}

// ---------------------------------------------------------------------------
// Synthesised textures and the queue

int32_t CreateSynthTexture(uint32_t nWidth, uint32_t nHeight, gfx::Format format, bool bMipMaps)
{
    std::string name;
    {
        // The lock covers only the counter and is released before the texture lock is taken below,
        // which keeps the order of the two locks.
        std::lock_guard<std::recursive_mutex> lock(SynthLock());
        ZUB::FormatString(name, ":synth_%d", s_nNextSynth++);
    }
    int32_t nHandle = -1;
    {
        std::lock_guard<Platform::CriticalSection> textureLock(TextureManager::Lock());
        nHandle = TextureManager::LoadTexture(kLoadStatic, name.c_str());
        CTextureLowLevel* pLoader = TextureManager::LowLevel();
        if (nHandle < 0 || !pLoader)
            return -1;
        TextureRecord& r = pLoader->Record(nHandle);
        // RunSynthCommands creates the texture from these fields later. m_nDepth is passed on as
        // the level count: 0 asks for the full mip chain, 1 for a single level.
        r.m_nFormat = uint32_t(format);
        r.m_nWidth = nWidth;
        r.m_nHeight = nHeight;
        r.m_nDepth = bMipMaps ? 0 : 1;
        r.m_bInfoLoaded = true;
    }
    std::lock_guard<std::recursive_mutex> lock(SynthLock());
    s_Queue.push_back(Command{kCreate, {}, 0, nHandle});
    return nHandle;
}

void DestroySynthTexture(int32_t nHandle)
{
    std::lock_guard<std::recursive_mutex> lock(SynthLock());
    // Only queued, so creates and blends queued earlier for the handle run first. The command
    // drops the record's texture reference; the record itself stays.
    s_Queue.push_back(Command{kDestroy, {}, 0, nHandle});
}

void QueueBlendImages(int32_t nTarget, int nQuality, const std::vector<int>& ids)
{
    std::lock_guard<std::recursive_mutex> lock(SynthLock());
    s_Queue.push_back(Command{kBlend, ids, nQuality, nTarget});
}

void RunSynthCommands(gfx::Device* pDevice)
{
    std::lock_guard<Platform::CriticalSection> textureLock(TextureManager::Lock());
    std::lock_guard<std::recursive_mutex> lock(SynthLock());
    CTextureLowLevel* pLoader = TextureManager::LowLevel();
    for (const Command& c : s_Queue) {
        // A command with an invalid handle is skipped, not kept: the queue is emptied at the end
        // whatever became of its commands. Holding the lock throughout stops other threads from
        // adding to the queue during the loop.
        if (!pLoader || !pLoader->IsValid(c.m_nHandle))
            continue;
        TextureRecord& r = pLoader->Record(c.m_nHandle);
        switch (c.m_nKind) {
        case kCreate:
            if (pDevice) {
                gfx::Ref<gfx::Texture> pTexture;
                if (gfx::Succeeded(pDevice->CreateTexture(r.m_nWidth, r.m_nHeight, r.m_nDepth, 0,
                                                          gfx::Format(r.m_nFormat), gfx::Pool::Managed, pTexture)))
                    r.m_pTexture = pTexture;
            }
            break;
        case kDestroy: r.m_pTexture.Reset(); break;
        // The result is not used, so a blend that fails does not stop the commands after it.
        case kBlend: BlendImages(c.m_nHandle, c.m_nQuality, c.m_Ids); break;
        default: break;
        }
    }
    s_Queue.clear();
}

// ---------------------------------------------------------------------------
// Script functions

namespace {

// Returns 0 as the number of Lua results, so a function can return this call directly and give the
// script nothing.
int BadSynthCall(lua_State* L, const char* szError)
{
    ZOK::LuaReportError(L, szError);
    return 0;
}

int l_GetTextureId(lua_State* L)
{
    const char* sz = nullptr;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, sz); a.error)
        return BadSynthCall(L, a.error);
    if (ZOK::CheckScriptPath(L, 1))
        return ZOK::PushNumber(L, -1);
    return ZOK::PushNumber(L, TextureManager::LoadTexture(kLoadStatic, sz));
}

int l_GetTextureSize(lua_State* L)
{
    int nHandle = -1;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nHandle); a.error)
        return BadSynthCall(L, a.error);
    const ZUB::Point size = TextureManager::GetTextureSize(nHandle);
    ZOK::PushNumber(L, size.x);
    ZOK::PushNumber(L, size.y);
    return 2;
}

int l_GetTextureFormat(lua_State* L)
{
    int nHandle = -1;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nHandle); a.error)
        return BadSynthCall(L, a.error);
    return ZOK::PushString(L, TextureFormatName(TextureManager::GetTextureFormat(nHandle)));
}

int l_SaveTextureToFile(lua_State* L)
{
    int nHandle = -1;
    const char* szPath = nullptr;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nHandle, szPath); a.error)
        return BadSynthCall(L, a.error);
    size_t nLength = 0;
    // Takes the length from Lua so that the check sees the whole string, including anything after
    // an embedded zero, where szPath would end as a C string.
    lua_tolstring(L, 2, &nLength);
    if (ZUB::CheckEnginePath(std::string_view(szPath, nLength))) {
        lua_pushnil(L);
        lua_pushfstring(L, "refused path %s", ZUB::GetLastErrorText());
        return 2;
    }
    std::vector<uint8_t> bytes;
    {
        // The texture pointer is used only under the lock. The bytes are a copy, so the file is
        // written after the lock is released.
        std::lock_guard<Platform::CriticalSection> textureLock(TextureManager::Lock());
        gfx::Texture* pTexture = TextureManager::GetD3DTexture(nHandle);
        gfx::Device* pDevice = TextureManager::LowLevel() ? TextureManager::LowLevel()->GetDevice() : nullptr;
        if (!pTexture || !pDevice || gfx::Failed(gfx::img::SaveDds(*pDevice, pTexture, bytes)))
            return 0;
    }
    WriteEngineFile(szPath, bytes.data(), uint32_t(bytes.size()));
    return 0;
}

int l_CreateSynthTex(lua_State* L)
{
    int w = 0, h = 0;
    const char* szFormat = nullptr;
    bool bMips = false;
    // Each failure here reports the error and still returns -1, so the script always gets a
    // number.
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, w, h, szFormat, bMips); a.error) {
        BadSynthCall(L, a.error);
        return ZOK::PushNumber(L, -1);
    }
    const gfx::Format format = FormatOfName(szFormat);
    if (format == gfx::Format::Unknown) {
        BadSynthCall(L, "Unknown format specified");
        return ZOK::PushNumber(L, -1);
    }
    const bool bBlocks = format != gfx::Format::A8R8G8B8;
    // The values are tested for being below 1 before the unsigned casts. Compressed formats also
    // need whole blocks: 130 x 64 is accepted for argb32 but refused for dxt5.
    if (w < 1 || h < 1 || uint32_t(w) > kMaxSynthSide || uint32_t(h) > kMaxSynthSide ||
        (bBlocks && (w % 4 != 0 || h % 4 != 0))) {
        std::string text;
        ZUB::FormatString(text, "Invalid synthesised texture size %d x %d for %s", w, h, szFormat);
        BadSynthCall(L, text.c_str());
        return ZOK::PushNumber(L, -1);
    }
    return ZOK::PushNumber(L, CreateSynthTexture(uint32_t(w), uint32_t(h), format, bMips));
}

int l_DestroySynthTex(lua_State* L)
{
    int nHandle = -1;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nHandle); a.error)
        return BadSynthCall(L, a.error);
    DestroySynthTexture(nHandle);
    return 0;
}

int l_LoadBlendImage(lua_State* L)
{
    const char* sz = nullptr;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, sz); a.error)
        return BadSynthCall(L, a.error);
    if (ZOK::CheckScriptPath(L, 1))
        return ZOK::PushNumber(L, -1);
    return ZOK::PushNumber(L, LoadBlendImage(sz));
}

int l_FreeBlendImage(lua_State* L)
{
    int nId = -1;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nId); a.error)
        return BadSynthCall(L, a.error);
    FreeBlendImage(nId);
    return 0;
}

int l_MeasureBlendImage(lua_State* L)
{
    int nId = -1;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nId); a.error)
        return BadSynthCall(L, a.error);
    uint32_t w = 0, h = 0;
    MeasureBlendImage(nId, w, h);
    ZOK::PushPointCoords(L, int(w), int(h), ZUB::kNoZ);
    return 1;
}

// The target is read as a number without a type check; a second argument
// that is not a table does nothing.
int l_BlendImages(lua_State* L)
{
    const int32_t nTarget = int32_t(lua_tointeger(L, 1));
    if (!lua_istable(L, 2))
        return 0;
    std::vector<int> ids;
    ZOK::LuaToIntVector(L, 2, ids);
    // lua_type does not convert, so the string "90" counts as missing and gives 0, which selects
    // the range fit.
    const int nQuality = lua_type(L, 3) == LUA_TNUMBER ? int(lua_tointeger(L, 3)) : 0;
    QueueBlendImages(nTarget, nQuality, ids);
    return 0;
}

const luaL_Reg s_aSynthTexturesGlobals[] = {
    {"GetTextureId", l_GetTextureId},
    {"CreateSynthTex", l_CreateSynthTex},
    {"DestroySynthTex", l_DestroySynthTex},
    {"GetTextureSize", l_GetTextureSize},
    {"GetTextureFormat", l_GetTextureFormat},
    {"SaveTextureToFile", l_SaveTextureToFile},
    {"LoadBlendImage", l_LoadBlendImage},
    {"FreeBlendImage", l_FreeBlendImage},
    {"BlendImages", l_BlendImages},
    {"MeasureBlendImage", l_MeasureBlendImage},
    {nullptr, nullptr},
};

} // namespace

void RegisterSynthTexturesLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, nullptr, s_aSynthTexturesGlobals); }

} // namespace ZAD
