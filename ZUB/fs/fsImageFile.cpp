// The TGA writer; see fsImageFile.h.
#include "ZUB/fs/fsImageFile.h"

#include <cstring>

#include "ZUB/fs/fsBlockStream.h"

namespace ZUB {

// Writes a pixel array into a block as an uncompressed TGA image, through a write stream opened on
// that block. The block is emptied before the dimensions are checked, so a refused image still
// loses the old contents, and a failed write leaves a partial file.
const char* const g_szTgaWriteError = "TGA write error";

ErrorCategory WriteTGA(const uint8_t* pPixels, IBlock* pBlock, uint32_t nWidth, uint32_t nHeight,
                       uint32_t nBitsPerPixel)
{
    if (!pBlock)
        return SetError(g_szTgaWriteError, "no block");
    if (ErrorCategory e = pBlock->SetSize(0))
        return e;
    if (nWidth > 0xFFFF || nHeight > 0xFFFF || (nBitsPerPixel != 24 && nBitsPerPixel != 32) ||
        (!pPixels && nWidth && nHeight))
        return SetError(g_szTgaWriteError, "a TGA file cannot hold %u x %u at %u bits", nWidth, nHeight,
                        nBitsPerPixel);
    RCPtr<IWriteStream> pStream;
    if (ErrorCategory e = CreateWriteBlockStream(pStream, RCPtr<IBlock>(pBlock)))
        return e;
    // Image type 2 (uncompressed true colour), bottom-left origin; the
    // descriptor byte stays 0 for both depths.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(nWidth), uint8_t(nWidth >> 8),
                                uint8_t(nHeight), uint8_t(nHeight >> 8), uint8_t(nBitsPerPixel), 0};
    if (ErrorCategory e = pStream->Write(header, sizeof(header)))
        return e;
    // Cannot overflow within the limits above: 65535 * 32 / 8 is 262140 bytes.
    const uint32_t nRow = nWidth * nBitsPerPixel / 8;
    // Counts down without wrapping: height 3 writes rows 2, 1, 0, and height 0 writes none.
    for (uint32_t y = nHeight; y-- > 0;)
        if (ErrorCategory e = pStream->Write(pPixels + size_t(y) * nRow, nRow))
            return e;
    return nullptr;
}

} // namespace ZUB
