// Screenshots, the draw statistics text and the TGA writer.
//
// The render device copies what it rendered back to the CPU: plain
// screenshots (TGA, PNG, BMP or JPG by the name's extension), render
// targets saved to files, single pixels, raw frames, and two multi-frame
// screenshots summed in an accumulation buffer: upsampled (each sample
// frame spread into a larger image at its sub-pixel offset) and
// antialiased/motion-blurred (frames summed, then averaged). Those are the
// RenderDevice operations declared in reRenderDevice.h and built in
// reScreenshot.cpp; the accumulation buffer is used under the device lock,
// since script threads start and end screenshots while the device thread
// adds samples.
//
// Every file goes through the program's file system, and only to relative
// engine paths: a path with a leading separator, a drive or a "name:"
// prefix, or a ".." part is refused with a log line and nothing is written.
//
// TGA files written here are 24-bit, uncompressed, bottom row first.
#pragma once

#include <cstdint>
#include <vector>

#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

// A path this program may write: relative, inside the engine's tree.
bool IsRelativeEnginePath(const char* szPath);
// Writes bytes to a relative engine path through the file system (created
// or overwritten); a refused path logs "refused to write %s: ..." on the
// ZAD channel. Null on success, else the error category.
ZUB::ErrorCategory WriteEngineFile(const char* szPath, const void* pData, uint32_t nSize);

// The 18-byte header, then the rows of pixels (top row first in memory)
// from the last to the first, width x bits / 8 bytes each; the block is
// emptied first. Null, or the first error.
ZUB::ErrorCategory WriteTGA(const uint8_t* pPixels, ZUB::IBlock* pBlock, uint32_t nWidth, uint32_t nHeight,
                            uint32_t nBitsPerPixel);
// Writes the application's pending screenshot request from the back buffer
// (until the engine's frame stages exist, the frame with and without the
// interface are the same) and ends the request; false when none was
// pending. The render backend calls it before Present.
bool ServeScreenshotRequest();

// A 24-bit TGA file of blue-green-red pixels at a relative engine path.
ZUB::ErrorCategory SaveTGAFile(const uint8_t* pPixels, const char* szPath, uint32_t nWidth, uint32_t nHeight);

} // namespace ZAD
