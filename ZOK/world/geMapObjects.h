// The map's objects file: "objects.lua" in a realm's folder, beside its
// layer files, holding the objects a map maker placed (class, position,
// turn, scale, colour, axis), one entry per line:
//
//   -- The map's objects, written by the map editor.
//   return {
//     {class = "House", x = 3000, y = 3000, angle = 90, scale = 120, color = 8413248, axis = {0, 0, 4096}},
//   }
//   -- end of objects
//
// The file looks like a script but is read as data only: a small reader
// takes exactly this shape (comments, one table of entries, named fields of
// whole numbers and plain strings) in one pass, and nothing in it runs. A
// file larger than kMaxMapObjectsFileBytes, with more than kMaxMapObjects
// entries, without its last line (a writer cut short), of any other shape or
// with any value outside its range is refused whole.
//
// The save writes it with the map layers' whole-file writer (a temporary
// file, flushed, read back, renamed over the old file), so the old file
// stays whole until the new one replaces it.
//
// Threads: the game thread, under the game lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crPoint.h"

namespace ZOK {

struct MapObjectEntry {
    std::string m_Class;
    int32_t m_nX = 0, m_nY = 0;
    int32_t m_nZ = ZUB::kNoZ; // kNoZ: on the ground
    int32_t m_nAngle = 0;     // degrees
    int32_t m_nScale = 100;   // percent
    int32_t m_nColor = 0;     // the colour modifier, as the object gives it
    int32_t m_Axis[3] = {0, 0, 4096};
};

constexpr size_t kMaxMapObjectsFileBytes = 4u << 20;
constexpr size_t kMaxMapObjects = 50000;
// The ranges the reader takes; x and y lie on the map (0 .. its size).
constexpr int32_t kMapObjectMinScale = 10, kMapObjectMaxScale = 1000;
constexpr int32_t kMapObjectMaxZ = 65535;
constexpr int32_t kMapObjectAxisUnit = 4096; // each axis component within +-this, not all 0
constexpr size_t kMapObjectMaxClassLength = 64;

// The file's text for the entries.
std::string FormatMapObjects(const std::vector<MapObjectEntry>& objects);
// The entries of a whole file's text on a map of nWidth x nHeight units;
// false, out emptied and the reason set, for anything else.
bool ParseMapObjects(std::string_view text, int32_t nWidth, int32_t nHeight, std::vector<MapObjectEntry>& out,
                     std::string& reason);
// Reads and parses the file; a file above the size limit is refused
// before it is read.
bool ReadMapObjectsFile(const char* szPath, int32_t nWidth, int32_t nHeight, std::vector<MapObjectEntry>& out,
                        std::string& reason);
// Writes the entries whole (see above); null on success.
ZUB::ErrorCategory WriteMapObjectsFile(const char* szPath, const std::vector<MapObjectEntry>& objects);

} // namespace ZOK
