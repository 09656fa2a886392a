// Image files the program writes for its user (screenshots, saved render
// targets, script grids): the check that keeps such writes inside the
// engine's tree, and the uncompressed TGA writer.
//
// Paths written here come from scripts and configuration, so only relative
// engine paths are taken: a path with a leading separator, a drive or a
// "name:" prefix, or a ".." part is refused.
#pragma once

#include <cstdint>

#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

// "TGA write error"
extern const char* const g_szTgaWriteError;

// A path this program may write: relative, inside the engine's tree.
bool IsRelativeEnginePath(const char* szPath);

// The 18-byte header of an uncompressed true-colour image, then the rows
// of pixels (top row first in memory, blue-green-red[-alpha] bytes) from
// the last to the first, width x bits / 8 bytes each; the block is emptied
// first; the header's descriptor byte is 0. 24 or 32 bits per pixel, sides up to 65535. Null, or the first
// error.
ErrorCategory WriteTGA(const uint8_t* pPixels, IBlock* pBlock, uint32_t nWidth, uint32_t nHeight,
                       uint32_t nBitsPerPixel);

} // namespace ZUB
