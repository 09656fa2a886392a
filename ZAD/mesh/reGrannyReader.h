// Reading and writing ".gr2" containers (the records are in reGrannyFile.h).
//
// Layout, little-endian, written and read field by field. u8/u32 are
// unsigned, i32 signed, f32 IEEE single; str is a u32 byte count (at most
// kGrannyMaxString) followed by that many bytes without a terminator.
//
//   header     u32 magic 0x32725247 ("GRr2"), u32 version 1,
//              u32 size of the whole file in bytes
//   skeletons  u32 count, then per skeleton: str name, u32 bone count, bones
//   bone       str name, i32 parent (-1 or an earlier bone), transform,
//              f32[16] inverse world, f32 LOD error
//   transform  f32[3] position, f32[4] orientation, f32[9] scale/shear
//   materials  u32 count, then per material: str name, ext data
//   ext data   u8 present (0 or 1); when 1: u32 member count, then per
//              member: str name, u8 type, u32 width (>= 1), and the values:
//              Int32 i32[width], Real32 f32[width], String str (width 1)
//   meshes     u32 count, then per mesh: str name, u32 member count, members
//              (str name, u8 type, u32 width; no String), u32 vertex count,
//              vertex count x stride bytes, u8 has 16-bit indices (0 or 1),
//              u32 index count (a multiple of 3, 0 without 16-bit indices),
//              u16 indices (each below the vertex count), u32 material
//              binding count, i32 material indices, u32 bone binding count,
//              str bone names, ext data
//   models     u32 count, then per model: str name, i32 skeleton (-1 or a
//              skeleton index), transform, u32 mesh binding count, i32 mesh
//              indices
//   animations u32 count, then per animation: str name, f32 duration,
//              f32 time step, u32 track group count, then per group: str
//              name, transform, u32 track count, then per track: str name and
//              three curves (position 3, orientation 4, scale/shear 9
//              components)
//   curve      u32 key count, u32 value count (key count x components),
//              f32 times (finite, strictly ascending), f32 values
// Nothing may follow the animations. Every count is checked against the
// bytes left before anything is reserved, and every index against what it
// refers to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/mesh/reGrannyFile.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

constexpr uint32_t kGrannyMagic = 0x32725247u;
constexpr uint32_t kGrannyVersion = 1;
constexpr uint32_t kGrannyMaxString = 4096;
// No list in a file may hold more entries than this, whatever its bytes.
constexpr uint32_t kGrannyMaxCount = 1u << 20;
// Widest member of a vertex type or extended data.
constexpr uint32_t kGrannyMaxWidth = 1024;

// Log categories of mesh and animation loading.
extern ZUB::DebugCategory g_dcGrMesh;
extern ZUB::DebugCategory g_dcGrAnim;

// Reads the whole container from the block through the calling thread's
// reader (one file per thread at a time). szSource names the caller in the
// error lines. Null on failure, with the reason logged.
std::unique_ptr<GrannyFileInfo> ReadGrannyFile(ZUB::IBlock* pBlock, const char* szSource);

// Parses container bytes; false with the reason in error on damaged input.
bool ParseGrannyFile(const uint8_t* pData, size_t nSize, GrannyFileInfo& out, std::string& error);

// The container bytes of a file; what ParseGrannyFile reads back.
void WriteGrannyFile(const GrannyFileInfo& info, std::vector<uint8_t>& out);

} // namespace ZAD
