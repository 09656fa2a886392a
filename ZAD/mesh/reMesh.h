// ZAD/mesh: meshes and animations - static, skinned and vertex meshes, the
// ".gr2" model runtime, the render data of entity states and their
// precache quants. It uses ZAD/scene and the resources below it, and no
// other drawing folder. Start here, then reStateRenderData.h.
//
// Meshes and animations: the shared resources every drawn model is made of.
//
// A mesh (IMesh) or an animation (IRenderAnim) is a counted resource read
// from one file of the virtual file system and shared through a cache keyed
// by the exact file name (two names differing only in letter case are two
// entries). The caches build on ResCache: a missing or damaged file leaves
// no entry, so every later request tries again and gets null again.
//
// All own readers go through the same steps: the whole file is read into
// memory in one read, parsed from a stream over that memory, converted into
// 16-bit quantised vertex layouts and written into ranges of the engine's
// shared chunked vertex and index lists, so no mesh owns a device buffer.
//
// The mesh stream container is a second file layout the static and skinned
// readers accept: a 60-byte header (signature 0x80122500, 1; vertex count V,
// index count I, flags, bounding sphere, bounding box) followed by the
// blocks whose flag is set, in this order:
//   0x1000 bone header (count B, one unused word) and B records of 136 bytes
//          (name[64], parent int32, 4x4 row-major matrix, unused float)
//   0x1    positions        V x 3 floats
//   0x2    normals          V x 3 floats
//   0x4    vertex colours   V x 4 bytes
//   0x8    first texcoords  V x 2 floats
//   0x10   second texcoords V x 2 floats
//   0x100  tangents (V x 4 floats) then binormals (V x 3 floats)
//   0x200  bone indices (V x 4 bytes) then weights (V x 4 floats)
//   0x800  indices          I x uint32 (low 16 bits used)
// Every count is checked against the bytes left before anything is
// allocated, so a damaged file fails with a log line and never makes the
// reader allocate or read past its end.
//
// Threads: the caches take no lock; callers serialise their use.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif
#include <string>
#include <unordered_set>
#include <vector>

#include "ZAD/device/reResCache.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

class IRenderObj;
class Material;

enum MeshType : int32_t {
    kMeshStatic = 1,
    kMeshVertexAnimated = 2,
    kMeshSkinned = 3,
    kMeshGranny = 50,
};

class IMesh : public ZUB::CRefCounted {
public:
    ~IMesh() override = default;

    virtual int32_t GetType() = 0;
    // A new render object for this kind of mesh (the caller attaches the
    // mesh with SetMesh).
    virtual IRenderObj* CreateRenderObj() = 0;
    // Copies of the geometry held in the buffers.
    virtual int32_t GetSubsetCount() { return 1; }
    // Vertices of one copy.
    virtual int32_t GetVertexCount() = 0;
    virtual int32_t GetTriangleCount() = 0;
    // True when the vertices carry a tangent frame.
    virtual bool GetMeshFlag() { return false; }
    // Binds the material to the mesh's parts (meshes whose parts pick
    // their own materials).
    virtual bool ApplyMaterials(Material*) { return false; }
    virtual bool IsRigid() = 0;

    const std::string& GetFileName() const { return m_FileName; }

protected:
    std::string m_FileName;
};

class IRenderAnim : public ZUB::CRefCounted {
public:
    ~IRenderAnim() override = default;
    virtual int32_t GetType() = 0;
    virtual bool IsCompatible(IMesh* pMesh) = 0;

    int32_t m_nDuration = 0; // milliseconds
    std::string m_FileName;
};

// Quantisation ---------------------------------------------------------------------------------
// Rounding is to the nearest integer with ties to even; a quantised value
// keeps the low 16 bits of the rounded integer (values that are not finite
// become 0).
constexpr float kStaticPositionScale = 300.0f;
constexpr float kSkinPositionScale = 1000.0f;
constexpr float kTexCoordScale = 5000.0f;
constexpr float kFrameVectorScale = 1000.0f;

// The (sin, cos) pairs of the wind offset: entry i = (sin(2 pi i / 512),
// cos(2 pi i / 512)).
extern const std::array<float, 1024> g_WindTable;

namespace quant {
// Ties to even without a library call: adding and taking away 1.5 x 2^52
// leaves the nearest integer under the default rounding mode; beyond 2^51
// every double is whole (or the value is not finite).
inline double RoundEven(double x);
// The rounded value as an integer when it fits 32 bits: one conversion
// instruction under the default rounding mode where the processor has it.
inline bool RoundToInt(float x, int32_t& out)
{
#if defined(__SSE__) || defined(__x86_64__)
    if (x < 2.0e9f && x > -2.0e9f) {
        out = _mm_cvtss_si32(_mm_set_ss(x));
        return true;
    }
#else
    (void)x;
    (void)out;
#endif
    return false;
}
inline double RoundEven(double x)
{
    constexpr double kShift = 6755399441055744.0;
    return (x < 2251799813685248.0 && x > -2251799813685248.0) ? (x + kShift) - kShift : x;
}
inline int16_t Low16(double r)
{
    if (!(r < 9.0e18 && r > -9.0e18))
        return 0;
    return int16_t(uint16_t(uint64_t(int64_t(r)) & 0xFFFFu));
}
inline uint32_t NormalByte(float v)
{
    if (!(v > -1.0f))
        return 0;
    if (v > 1.0f)
        v = 1.0f;
    int32_t n;
    return RoundToInt((v + 1.0f) * 127.5f, n) ? uint32_t(n) : uint32_t(RoundEven(double((v + 1.0f) * 127.5f)));
}
} // namespace quant

inline int16_t Quantise(float f, float fScale)
{
    int32_t n;
    if (quant::RoundToInt(f * fScale, n))
        return int16_t(uint16_t(uint32_t(n) & 0xFFFFu));
    return quant::Low16(quant::RoundEven(double(f * fScale)));
}
// (x, y, z) in [-1, 1] to x << 16 | y << 8 | z, each round((c + 1) x 127.5)
// (components outside [-1, 1] are clamped).
inline uint32_t PackNormal(float x, float y, float z)
{
    return quant::NormalByte(x) << 16 | quant::NormalByte(y) << 8 | quant::NormalByte(z);
}
// The wind sway pair of a vertex: entry round((x + y) x 512 / (4 pi)) & 511
// of the (sin, cos) table, times z x 2048.
inline void ComputeWindOffset(float x, float y, float z, int16_t out[2])
{
    const uint32_t i = uint16_t(Quantise(x + y, 40.743664f)) & 511u;
    out[0] = Quantise(g_WindTable[2 * i] * z, 2048.0f);
    out[1] = Quantise(g_WindTable[2 * i + 1] * z, 2048.0f);
}
// A sphere of radius r with r x r < 0.1 is re-centred at the origin and
// grown to cover each point given.
void GrowBoundingSphere(float& fRadius, const float p[3]);
// Affine 3 x 4 matrices (rows of four, translation in the fourth column):
// out = a o b. out may alias neither input.
void ComposeAffine(const float a[12], const float b[12], float out[12]);

// The mesh stream container ---------------------------------------------------------------------
constexpr uint32_t kMeshStreamSignature0 = 0x80122500u;
constexpr uint32_t kMeshStreamSignature1 = 1u;

enum MeshStreamFlag : uint32_t {
    kMsPositions = 0x1,
    kMsNormals = 0x2,
    kMsColours = 0x4,
    kMsTexCoords0 = 0x8,
    kMsTexCoords1 = 0x10,
    kMsTangents = 0x100,
    kMsBoneWeights = 0x200,
    kMsIndices = 0x800,
    kMsBones = 0x1000,
};

constexpr uint32_t kBoneRecordSize = 136;

struct MeshBoneRecord {
    char m_szName[64] = {};
    int32_t m_nParent = -1;
    float m_Matrix[16] = {};
};

struct MeshStreamData {
    uint32_t m_nVertices = 0;
    uint32_t m_nIndices = 0;
    uint32_t m_nFlags = 0;
    float m_Sphere[4] = {};
    float m_Box[6] = {};
    uint32_t m_nBones = 0;
    std::vector<float> m_Positions;  // 3 per vertex
    std::vector<float> m_Normals;    // 3
    std::vector<uint32_t> m_Colours; // 1
    std::vector<float> m_TexCoords0; // 2
    std::vector<float> m_TexCoords1; // 2
    std::vector<float> m_Tangents;   // 4
    std::vector<float> m_Binormals;  // 3
    std::vector<uint8_t> m_BoneIndices; // 4
    std::vector<float> m_Weights;    // 4
    std::vector<uint32_t> m_Indices;
    std::vector<MeshBoneRecord> m_BoneRecords;
};

// Reads the container after its 8-byte signature. On failure the reason
// ("short header", "the normals block passes the end of the file", ...)
// is in sError and the data is partly filled.
bool ReadMeshStream(ZUB::IReadStream* pStream, MeshStreamData& out, std::string& sError);

// Little-endian reads from a stream -----------------------------------------------------------
bool ReadU32(ZUB::IReadStream* pStream, uint32_t& v);
bool ReadF32s(ZUB::IReadStream* pStream, float* p, size_t n);
// n little-endian 32-bit words in one read.
bool ReadWords(ZUB::IReadStream* pStream, void* p, size_t n);

// Little-endian fields of device vertices, written at p, which moves on.
inline void Put16(uint8_t*& p, int16_t v)
{
    uint16_t u = uint16_t(v);
    if constexpr (std::endian::native == std::endian::big)
        u = __builtin_bswap16(u);
    std::memcpy(p, &u, 2);
    p += 2;
}

inline void Put32(uint8_t*& p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
    p += 4;
}

// Files -------------------------------------------------------------------------------------
// The whole file through the root file system; false when it is missing or
// cannot be read.
bool ReadMeshFile(const char* szName, std::vector<uint8_t>& out);

// What LoadMeshFile found.
enum MeshFileResult { kMeshFileLoaded, kMeshFileMissing, kMeshFileDamaged };

// The caches' load of one object: the named file read whole into bytes (the
// loading thread's scratch), then load over a stream of them. The uploads a
// failed load queued are cancelled.
MeshFileResult LoadMeshFile(const char* szName, std::vector<uint8_t>& bytes,
                            const std::function<bool(ZUB::IReadStream*)>& load);

// Calls f with a read stream over the bytes of a file read whole; false when
// no stream can be made.
template <class F>
bool WithFileStream(const std::vector<uint8_t>& bytes, F f)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::RCPtr<ZUB::IReadStream> pStream;
    if (ZUB::CreateStaticMemBlock(pBlock, const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())) ||
        ZUB::CreateReadBlockStream(pStream, pBlock))
        return false;
    return f(pStream.Get());
}

// The caches -------------------------------------------------------------------------------
// Keyed by the exact file name. A name whose file is missing is reported
// once ("<kind> '<name>' not found") and returns null on every request.
class MeshCache : public ResCache<const char*, ZUB::RCPtr<IMesh>> {
public:
    MeshCache();
    virtual ~MeshCache();
    int32_t GetObjectRefCount(const ZUB::RCPtr<IMesh>& v) override { return v ? v->GetRefCount() : 0; }
    // Find-or-create: an added reference, or null.
    ZUB::RCPtr<IMesh> Get(const char* szName);

protected:
    // Logs a missing file the first time it is asked for.
    void ReportMissing(const char* szKind, const char* szName);

private:
    std::unordered_set<std::string> m_Missing;
};

class RenderAnimCache : public ResCache<const char*, ZUB::RCPtr<IRenderAnim>> {
public:
    RenderAnimCache();
    virtual ~RenderAnimCache();
    ZUB::RCPtr<IRenderAnim> Get(const char* szName);
};

} // namespace ZAD
