// The terrain render pack: the pack archive "terrain.hpk" in a realm's
// folder holding the renderer's precomputed terrain data (vertex caches,
// baked texture). One pack is open at a time for the whole process; opens
// and closes are counted, and the last close flushes and releases it.
//
// The pack is zlib page-compressed: file -> "ZLIB" block -> block pool ->
// pack file system. A folder without a pack gets a new empty one on the
// first open.
//
// An open while the pack of another folder is open fails with an error
// instead of handing out the other realm's pack; a close without an open
// leaves the count at 0.
//
// Threads: whoever calls (build thread or scripts); the file-system calls
// take the global file-system lock, the count has no lock of its own.
#pragma once

#include <cstdint>
#include <string>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/fs/fsFileSystem.h"

struct lua_State;

namespace ZAD {

// The pack's file name inside a realm's folder.
constexpr const char* kTerrainPackName = "terrain.hpk";

// Opens (or counts another open of) the pack of the folder F (F ends with
// its separator; the path is F + "terrain.hpk"); out gets a reference to
// the pack's file system. Null on success, else the error (count unchanged).
ZUB::ErrorCategory OpenTerrainPack(const char* szFolder, ZUB::RCPtr<ZUB::IFileSystem>& out);
// One close; the last one flushes the pack and releases it.
void CloseTerrainPack();
bool TerrainPackExists(const char* szFolder);
// How many opens are not closed yet.
int GetTerrainPackOpenCount();

// a when a is 0 or a power of two, else the next power of two above it.
uint32_t NextPowerOfTwo(uint32_t a);

// "OpenTerrainStaticDataPack" (folder) and "CloseTerrainStaticDataPack" as
// globals.
void RegisterTerrainPackLua(lua_State* L);

} // namespace ZAD
