// The vertex formats of ".gr2" meshes: a fixed table of eleven rows, each
// pairing the float layout a mesh's vertices arrive in with the compact
// layout that goes to the GPU.
//
// Packed vertices: positions as 16-bit integers inside one quantisation
// cube per mesh (ComputeQuantization), texture coordinates as truncated
// 16-bit fixed point (x 4000), unit vectors as bytes trunc((v + 1) x 127)
// stored in colour order (z, y, x, w) so that a colour element reads them
// back as (x, y, z, w). Rigid rows (flag kRigid) carry the instance copy in
// the fourth position component; rows with flag kNoise carry a wind-sway
// pair from the 512-entry (sin, cos) table of the own mesh formats. Skinned
// rows store each bone index times three (the palette has three rows per
// bone) in a byte, so only bones 0-85 can be addressed: the mesh loader
// refuses bindings of more bones than that rather than wrap them.
//
// The table is constant apart from the vertex declarations, made once by
// GrannyVF_Init (with the per-instance stream element appended under
// instancing method 1; none under method 2, where the draw builds its
// own) and released by GrannyVF::Done.
//
// Threads: the table and the converters are stateless; Init and Done run on
// the device thread.
#pragma once

#include <array>
#include <cstdint>

#include "Platform/Gfx/gfxTypes.h"
#include "ZAD/mesh/reGrannyFile.h"
#include "ZUB/core/crDebug.h"

namespace gfx {
class Layout;
}

namespace ZAD {

extern ZUB::DebugCategory g_dcGrVF;

// A mesh's quantisation: packed = trunc(position x scale + offset); the
// packed position p maps back to p x d + centre through the dequantisation
// matrix (scaling by d then translation, row-vector convention: translation
// in elements 12-14) or the vector (centre x, y, z, d).
struct GrannyQuantization {
    float m_Scale[3] = {1.0f, 1.0f, 1.0f};
    float m_Offset[3] = {0.0f, 0.0f, 0.0f};
    float m_Dequant[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m_DequantVector[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// Creates the declarations of every row (method 0: the row's elements;
// method 1: plus TEXCOORD7 SHORT2 from stream 1; method 2: none) and marks
// the compressed positions. A declaration that cannot be made is logged on
// "GrVF" and stays null.
void GrannyVF_Init();

namespace GrannyVF {

constexpr int kCount = 11;
enum Flags : uint32_t { kRigid = 0x1, kNoise = 0x2 };
// Bone indices times three must fit a byte.
constexpr int32_t kMaxBoneBindings = 85;

// Releases every declaration made by GrannyVF_Init.
void Done();
int GetCount();
const char* GetName(int nRow);
uint32_t GetFlags(int nRow);
// The first row of that name (case ignored), or -1.
int FindByName(const char* szName);
// The first row whose float layout equals the mesh's vertex type (members
// in order, same type and width, names without case) and whose flags hold
// every required bit; -1 when none.
int FindForMesh(const GrannyMesh16& mesh, uint32_t nRequired);
// True when the layout equals the row's float layout.
bool MatchesFloatLayout(int nRow, const GrannyVertexType& type);
const GrannyVertexType& GetFloatLayout(int nRow);
const GrannyVertexType& GetPackedLayout(int nRow);
// Copies the row's elements without the end marker; returns their count
// (at most 8).
int GetDeclaration(int nRow, gfx::VertexElement* pOut);
gfx::Layout* GetVertexDeclaration(int nRow);
int32_t GetSourceStride(int nRow);
int32_t GetPackedStride(int nRow);
// Byte offset of the 16-bit instance copy, -1 for skinned rows.
int32_t GetInstanceIndexOffset(int nRow);
bool IsPositionCompressed(int nRow);

// Minimum and maximum of the first three floats of every vertex; both 0
// for a mesh without vertices (or whose vertices are shorter than three
// floats).
void ComputeBounds(const GrannyMesh16& mesh, float min[3], float max[3]);
// One cube of side 2w around the box centre, w = (ceil(hi) - floor(lo)) / 2;
// a box without extent (or not finite) gets w = 1.
void ComputeQuantization(const float min[3], const float max[3], GrannyQuantization& out);
// Packs copies x count vertices: copy k from byte k x count x packed
// stride, rigid rows tagged with k. Bytes the row does not define (pads,
// fourth bytes of normal and binormal, bytes 6-7 of skinned rows) are left
// as they are.
void ConvertVertices(int nRow, uint8_t* pDest, const uint8_t* pSource, int32_t nCount, const float scale[3],
                     const float offset[3], uint8_t nCopies, int32_t nWind);
// The wind-sway pair: the table entry at round((x + y) x 512 / (4 pi)) & 511
// times a x 2048, rounded, low 16 bits.
void ComputeNoise(float x, float y, float a, int16_t out[2]);
// Entry i = (sin(2 pi i / 512), cos(2 pi i / 512)).
const std::array<float, 1024>& GetNoiseTable();

} // namespace GrannyVF
} // namespace ZAD
