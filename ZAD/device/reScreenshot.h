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
#include "ZUB/fs/fsImageFile.h"

namespace ZAD {

// The path check and the TGA writer live with the file system, where the
// engine's own image writers share them.
using ZUB::IsRelativeEnginePath;
using ZUB::WriteTGA;
// Writes bytes to a relative engine path through the file system (created
// or overwritten); a refused path logs "refused to write %s: ..." on the
// ZAD channel. Null on success, else the error category.
ZUB::ErrorCategory WriteEngineFile(const char* szPath, const void* pData, uint32_t nSize);

// Writes the application's pending screenshot request from the back buffer
// (until the engine's frame stages exist, the frame with and without the
// interface are the same) and ends the request; false when none was
// pending. The render backend calls it before Present.
bool ServeScreenshotRequest();

// A 24-bit TGA file of blue-green-red pixels at a relative engine path.
ZUB::ErrorCategory SaveTGAFile(const uint8_t* pPixels, const char* szPath, uint32_t nWidth, uint32_t nHeight);

} // namespace ZAD
