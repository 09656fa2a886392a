// Image files the program writes for its user (screenshots, saved render
// targets, script grids): the uncompressed TGA writer. Paths written here
// come from scripts and configuration and pass the rule of fsEnginePath.h
// (IsRelativeEnginePath) first.
#pragma once

#include <cstdint>

#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

// "TGA write error"
extern const char* const g_szTgaWriteError;

// The 18-byte header of an uncompressed true-colour image, then the rows
// of pixels (top row first in memory, blue-green-red[-alpha] bytes) from
// the last to the first, width x bits / 8 bytes each; the block is emptied
// first; the header's descriptor byte is 0. 24 or 32 bits per pixel, sides up to 65535. Null, or the first
// error.
ErrorCategory WriteTGA(const uint8_t* pPixels, IBlock* pBlock, uint32_t nWidth, uint32_t nHeight,
                       uint32_t nBitsPerPixel);

} // namespace ZUB
