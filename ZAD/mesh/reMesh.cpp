/*
 * Turns files into mesh data and hands shared meshes and animations out by name, with the small
 * math helpers that quantised meshes need. A load starts in LoadMeshFile, which reads the whole
 * file into the caller's byte buffer and runs a loader callback over a stream of those bytes.
 * ReadMeshStream parses such a stream front to back, testing each block's size against the bytes
 * left before growing its vector. Helpers return false on failure, whereas the stream's and
 * block's own Read calls return non-zero, so the two conventions meet in many of the conditions
 * here.
 */
#include "ZAD/mesh/reMesh.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "ZAD/device/crLog.h"
#include "ZAD/scene/reDeferredLists.h"

namespace ZAD {

// Quantisation ---------------------------------------------------------------------------------

namespace {

// Angles are computed in double and narrowed only when stored. The sine goes to the even slot and
// the cosine to the odd one: i = 128 is a quarter turn, so t[256] is 1 and t[257] is practically
// 0.
std::array<float, 1024> MakeWindTable()
{
    std::array<float, 1024> t{};
    for (int i = 0; i < 512; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * i / 512.0;
        t[2 * i] = float(std::sin(a));
        t[2 * i + 1] = float(std::cos(a));
    }
    return t;
}

} // namespace

// Filled at run time during static initialisation, so static initialisers in other source files
// must not depend on it being ready.
const std::array<float, 1024> g_WindTable = MakeWindTable();

void GrowBoundingSphere(float& fRadius, const float p[3])
{
    const float d2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    // The 0.001 slack is on squared lengths, so a point barely outside leaves the radius alone.
    // With radius 1, a squared distance of 1.0005 changes nothing, while 1.21 raises the radius to
    // 1.1.
    if (!(fRadius * fRadius + 0.001f > d2))
        fRadius = std::sqrt(d2);
}

// Both inputs have an implied fourth row of (0, 0, 0, 1), which is why only three rows are
// computed. Elements of out are written while a and b are still being read, so sharing storage
// would corrupt later sums.
void ComposeAffine(const float a[12], const float b[12], float out[12])
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            float s = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c];
            // Only the translation column meets the 1 in b's implied last row. Two pure x
            // translations, a by 1 and b by 2, give out[3] = 1 x 2 + 1 = 3.
            if (c == 3)
                s += a[4 * r + 3];
            out[4 * r + c] = s;
        }
    }
}

// Stream reads -----------------------------------------------------------------------------

bool ReadU32(ZUB::IReadStream* pStream, uint32_t& v)
{
    uint8_t b[4];
    if (pStream->Read(b, 4))
        return false;
    // Assembling the value from bytes gives the same result on any host, so no swap is needed. On
    // a failed read v keeps its old value.
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Little-endian words straight into the destination in one read; a
// big-endian host swaps them afterwards.
bool ReadWords(ZUB::IReadStream* pStream, void* p, size_t n)
{
    // An empty block succeeds without touching the stream, so the possibly null data pointer of an
    // empty vector is never passed to Read.
    if (n == 0)
        return true;
    // The limit keeps n x 4 within the 32-bit length that Read is given.
    if (n > (UINT32_MAX >> 2) || pStream->Read(p, uint32_t(n * 4)))
        return false;
    if constexpr (std::endian::native == std::endian::big) {
        auto* w = static_cast<uint32_t*>(p);
        for (size_t i = 0; i < n; ++i)
            w[i] = __builtin_bswap32(w[i]);
    }
    return true;
}

bool ReadF32s(ZUB::IReadStream* pStream, float* p, size_t n) { return ReadWords(pStream, p, n); }

namespace {

// True when n records of the given size are still in the stream; a stream
// that does not know its end is trusted and its reads fail instead.
bool Fits(ZUB::IReadStream* pStream, uint64_t n, uint64_t nSize)
{
    const uint64_t nLeft = pStream->GetBytesLeft();
    // Dividing the bytes left avoids the overflow that n x nSize could cause with a huge count.
    // With 10 bytes left and records of 4, at most 2 fit.
    return nSize == 0 || n <= nLeft / nSize;
}

bool ReadFloatBlock(ZUB::IReadStream* pStream, std::vector<float>& out, uint64_t n, uint32_t nPer, const char* szName,
                    std::string& sError)
{
    // Tested before the resize, so a corrupt count is refused before it can ask for a huge
    // allocation.
    if (!Fits(pStream, n, uint64_t(nPer) * 4)) {
        sError = std::string("the ") + szName + " block passes the end of the file";
        return false;
    }
    out.resize(size_t(n) * nPer);
    if (!ReadF32s(pStream, out.data(), out.size())) {
        sError = std::string("the ") + szName + " block is cut short";
        return false;
    }
    return true;
}

bool ReadWordBlock(ZUB::IReadStream* pStream, std::vector<uint32_t>& out, uint64_t n, const char* szName,
                   std::string& sError)
{
    if (!Fits(pStream, n, 4)) {
        sError = std::string("the ") + szName + " block passes the end of the file";
        return false;
    }
    out.resize(size_t(n));
    if (!ReadWords(pStream, out.data(), out.size())) {
        sError = std::string("the ") + szName + " block is cut short";
        return false;
    }
    return true;
}

} // namespace

// Blocks carry no offsets, so each must be consumed completely for the next to start at the right
// byte. A block whose flag is clear leaves its vector as it was; pass a fresh MeshStreamData or go
// by m_nFlags.
bool ReadMeshStream(ZUB::IReadStream* pStream, MeshStreamData& out, std::string& sError)
{
    if (!ReadU32(pStream, out.m_nVertices) || !ReadU32(pStream, out.m_nIndices) || !ReadU32(pStream, out.m_nFlags) ||
        !ReadF32s(pStream, out.m_Sphere, 4) || !ReadF32s(pStream, out.m_Box, 6)) {
        sError = "short header";
        return false;
    }
    const uint64_t v = out.m_nVertices;
    if (out.m_nFlags & kMsBones) {
        uint32_t nUnused = 0;
        if (!ReadU32(pStream, out.m_nBones) || !ReadU32(pStream, nUnused)) {
            sError = "short bone header";
            return false;
        }
        // One record is 64 + 4 + 16 x 4 + 4 = 136 bytes, which must match what the loop below
        // reads.
        if (!Fits(pStream, out.m_nBones, kBoneRecordSize)) {
            sError = "the bone block passes the end of the file";
            return false;
        }
        out.m_BoneRecords.resize(out.m_nBones);
        for (MeshBoneRecord& b : out.m_BoneRecords) {
            uint32_t nParent = 0;
            float fUnused = 0.0f;
            if (pStream->Read(b.m_szName, 64) || !ReadU32(pStream, nParent) || !ReadF32s(pStream, b.m_Matrix, 16) ||
                !ReadF32s(pStream, &fUnused, 1)) {
                sError = "the bone block is cut short";
                return false;
            }
            // A name filling all 64 bytes has no terminator in the file; its last character is
            // given up for one.
            b.m_szName[63] = 0;
            // Read as unsigned and reinterpreted, so 0xFFFFFFFF becomes parent -1.
            b.m_nParent = int32_t(nParent);
        }
    }
    if ((out.m_nFlags & kMsPositions) && !ReadFloatBlock(pStream, out.m_Positions, v, 3, "positions", sError))
        return false;
    if ((out.m_nFlags & kMsNormals) && !ReadFloatBlock(pStream, out.m_Normals, v, 3, "normals", sError))
        return false;
    if ((out.m_nFlags & kMsColours) && !ReadWordBlock(pStream, out.m_Colours, v, "colours", sError))
        return false;
    if ((out.m_nFlags & kMsTexCoords0) && !ReadFloatBlock(pStream, out.m_TexCoords0, v, 2, "texture coordinates", sError))
        return false;
    if ((out.m_nFlags & kMsTexCoords1) &&
        !ReadFloatBlock(pStream, out.m_TexCoords1, v, 2, "second texture coordinates", sError))
        return false;
    // One flag covers both blocks, so tangents are never accepted without binormals.
    if (out.m_nFlags & kMsTangents) {
        if (!ReadFloatBlock(pStream, out.m_Tangents, v, 4, "tangents", sError) ||
            !ReadFloatBlock(pStream, out.m_Binormals, v, 3, "binormals", sError))
            return false;
    }
    if (out.m_nFlags & kMsBoneWeights) {
        if (!Fits(pStream, v, 4)) {
            sError = "the bone index block passes the end of the file";
            return false;
        }
        out.m_BoneIndices.resize(size_t(v) * 4);
        // Single bytes need no swapping, hence the direct read, which is skipped when there are no
        // vertices.
        if (v && pStream->Read(out.m_BoneIndices.data(), uint32_t(v * 4))) {
            sError = "the bone index block is cut short";
            return false;
        }
        if (!ReadFloatBlock(pStream, out.m_Weights, v, 4, "weights", sError))
            return false;
    }
    if ((out.m_nFlags & kMsIndices) && !ReadWordBlock(pStream, out.m_Indices, out.m_nIndices, "indices", sError))
        return false;
    return true;
}

// Files -------------------------------------------------------------------------------------

bool ReadMeshFile(const char* szName, std::vector<uint8_t>& out)
{
    if (!szName || !ZUB::FS::Exists(szName))
        return false;
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::FS::Open(pBlock, szName, ZUB::FS::ofRead | ZUB::FS::ofShareRead))
        return false;
    out.resize(pBlock->GetSize());
    // An empty file counts as read, leaving out empty; rejecting it is left to the parser.
    return out.empty() || !pBlock->Read(0, out.data(), uint32_t(out.size()));
}

MeshFileResult LoadMeshFile(const char* szName, std::vector<uint8_t>& bytes,
                            const std::function<bool(ZUB::IReadStream*)>& load)
{
    // A file that exists but cannot be opened or read is also reported as missing, not as damaged.
    if (!ReadMeshFile(szName, bytes))
        return kMeshFileMissing;
    // Set up before load runs, because the uploads to be cancelled are the ones load queues.
    UploadRollback rollback;
    // The stream reads directly from bytes, so load must not resize that buffer. Failure to create
    // the stream also ends as damaged.
    if (WithFileStream(bytes, load))
        return kMeshFileLoaded;
    rollback.CancelUploads();
    return kMeshFileDamaged;
}

// The caches -------------------------------------------------------------------------------

MeshCache::MeshCache() : ResCache(&g_dcZAD) {}

// Clearing here rather than leaving it to the base destructor means virtual calls made meanwhile
// still reach this class's GetObjectRefCount.
MeshCache::~MeshCache() { Clear(); }

ZUB::RCPtr<IMesh> MeshCache::Get(const char* szName)
{
    ZUB::RCPtr<IMesh> p;
    // The base name is spelled out because the one-argument Get hides the inherited one. A null
    // name is turned away before it can serve as a key.
    if (!szName || !ResCache::Get(szName, p, true))
        return nullptr;
    return p;
}

void MeshCache::ReportMissing(const char* szKind, const char* szName)
{
    // The insert reports true only for a name not yet in the set, which limits the log to one line
    // per name, whatever the kind. szName must not be null, since a string is built from it.
    if (m_Missing.insert(szName).second)
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] %s '%s' not found", szKind, szName);
}

RenderAnimCache::RenderAnimCache() : ResCache(&g_dcZAD) {}

RenderAnimCache::~RenderAnimCache() { Clear(); }

ZUB::RCPtr<IRenderAnim> RenderAnimCache::Get(const char* szName)
{
    ZUB::RCPtr<IRenderAnim> p;
    if (!szName || !ResCache::Get(szName, p, true))
        return nullptr;
    return p;
}

} // namespace ZAD
