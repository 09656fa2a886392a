/*
 * Turns a static mesh file into quantised vertices and 16-bit indices in shared device buffers,
 * and draws the result. A parse step reads either of two file formats into one float source in
 * thread-local scratch memory; build steps then pack it, repeated once per instance copy, and the
 * load allocates and uploads the buffers. The factory functions hold the module-wide buffer lists,
 * cache, vertex layouts and copy count that loading and drawing read, so Init has to run before a
 * mesh can load. A second load path stops after parsing and hands back plain float geometry
 * without touching the device.
 */
#include "ZAD/mesh/reStaticMesh.h"

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ZAD/device/crLog.h"
#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZOK/world/geSession.h"
#include "ZUB/fs/fsBlockStream.h"

namespace ZAD {

// Floats per source vertex, which is also the step between vertices in the source array. Kind 1 is
// position 3, normal 3 and texture coordinates 2, so 8; kind 3 adds a second coordinate pair for
// 10. Kind 2 replaces the normal with a four-float tangent and a three-float binormal, 3 + 7 + 2 =
// 12, and kind 5 adds the second pair for 14. The 0 for other kinds is what callers test to refuse
// them.
uint32_t StaticSourceFloats(int32_t nKind)
{
    switch (nKind) {
    case 1: return 8;
    case 3: return 10;
    case 2: return 12;
    case 5: return 14;
    default: return 0;
    }
}

namespace {

bool HasSecondUV(int32_t nKind) { return nKind == 3 || nKind == 5; }
bool HasTangents(int32_t nKind) { return nKind == 2 || nKind == 5; }

// Every value finite and at most 1e6 in size: the test of every value
// without an early exit (a bad file is rare; the good one is read whole
// anyway), four at a time where the processor has it.
bool AllWithinModelRange(const float* p, size_t n)
{
    size_t i = 0;
    bool bOk = true;
#if defined(__SSE2__)
    const __m128 limit = _mm_set1_ps(kMaxModelCoordinate);
    // Masking off the sign bit gives the absolute value, so one comparison covers both ends of the
    // range.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 ok = _mm_castsi128_ps(_mm_set1_epi32(-1));
    // A comparison with NaN is false, so a NaN clears its lane just as a value that is too large
    // does; a cleared lane stays cleared through the later steps.
    for (; i + 4 <= n; i += 4)
        ok = _mm_and_ps(ok, _mm_cmple_ps(_mm_and_ps(_mm_loadu_ps(p + i), magnitude), limit));
    bOk = _mm_movemask_ps(ok) == 0xF;
#endif
    // Takes the last n % 4 values after the four-wide loop, or the whole array where SSE2 is
    // absent. NaN fails this comparison too.
    for (; i < n; ++i)
        bOk &= std::fabs(p[i]) <= kMaxModelCoordinate;
    return bOk;
}

// Returns false so that a failing check can log its reason and leave the parser in one statement.
bool Damaged(const char* szName, const std::string& sWhy)
{
    ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s' is damaged: %s", szName, sWhy.c_str());
    return false;
}

// The container's arrays in the native source order of the kind.
bool SourceFromStream(const MeshStreamData& d, const char* szName, StaticMeshSource& out)
{
    // The kind follows from which optional blocks are present: neither gives 1, tangents alone 2,
    // a second coordinate set alone 3, both 5.
    const bool bSecond = (d.m_nFlags & kMsTexCoords1) != 0, bTangents = (d.m_nFlags & kMsTangents) != 0;
    out.m_nKind = bSecond ? (bTangents ? 5 : 3) : (bTangents ? 2 : 1);
    out.m_nVertices = d.m_nVertices;
    out.m_nIndices = d.m_nIndices;
    std::memcpy(out.m_Sphere, d.m_Sphere, sizeof(out.m_Sphere));
    std::memcpy(out.m_Box, d.m_Box, sizeof(out.m_Box));
    if (!(d.m_nFlags & kMsPositions))
        return Damaged(szName, "the container has no positions");
    if (!(d.m_nFlags & kMsTexCoords0))
        return Damaged(szName, "the container has no texture coordinates");
    // Normals are required only without tangents, because the tangent kinds store a tangent and
    // binormal in their place.
    if (!bTangents && !(d.m_nFlags & kMsNormals))
        return Damaged(szName, "the container has no normals");
    if (d.m_nIndices > 0 && !(d.m_nFlags & kMsIndices))
        return Damaged(szName, "the container has no index block");
    const uint32_t nFloats = StaticSourceFloats(out.m_nKind);
    // Sized before the raw pointer is taken; the loop then advances p by exactly nFloats per
    // vertex, so the field order here has to add up to StaticSourceFloats.
    out.m_Vertices.resize(size_t(d.m_nVertices) * nFloats);
    float* p = out.m_Vertices.data();
    for (uint32_t i = 0; i < d.m_nVertices; ++i) {
        std::memcpy(p, &d.m_Positions[3 * i], 12);
        p += 3;
        // Four tangent floats and three binormal floats, 7 in all, against 3 for a normal. This is
        // why texture coordinates start at float 10 in the tangent kinds and at float 6 in the
        // others.
        if (bTangents) {
            std::memcpy(p, &d.m_Tangents[4 * i], 16);
            std::memcpy(p + 4, &d.m_Binormals[3 * i], 12);
            p += 7;
        } else {
            std::memcpy(p, &d.m_Normals[3 * i], 12);
            p += 3;
        }
        std::memcpy(p, &d.m_TexCoords0[2 * i], 8);
        p += 2;
        if (bSecond) {
            std::memcpy(p, &d.m_TexCoords1[2 * i], 8);
            p += 2;
        }
    }
    out.m_Indices.resize(d.m_nIndices);
    for (uint32_t i = 0; i < d.m_nIndices; ++i)
        out.m_Indices[i] = uint16_t(d.m_Indices[i] & 0xFFFFu);
    return true;
}

// The caller has already consumed the magic and version words to tell the formats apart, so the
// stream stands at the third word of the file. Range checks on values and indices are left to
// ParseStaticMesh, which applies them to both formats.
bool ReadNative(ZUB::IReadStream* pStream, uint32_t nMagic, uint32_t nVersion, const char* szName,
                StaticMeshSource& out)
{
    // Words 0 to 2 are vertex count, index count and kind, words 4 to 7 the sphere and words 8 to
    // 13 the box; word 3 is not used.
    uint32_t h[14];
    for (uint32_t& w : h) {
        if (!ReadU32(pStream, w))
            return Damaged(szName, "short header");
    }
    if (nMagic != kStaticMeshMagic) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s' has bad header!", szName);
        return false;
    }
    if (nVersion != kStaticMeshVersion) {
        ZUB_LOG_ERROR(g_dcZAD, "StaticMesh '%s' has incorrect version %d (must be %d)!", szName, int(nVersion),
                      int(kStaticMeshVersion));
        return false;
    }
    // The counts are treated as signed, so a value with the top bit set is refused before it can
    // size anything.
    if (int32_t(h[0]) < 0 || int32_t(h[1]) < 0)
        return Damaged(szName, "negative vertex or index count");
    out.m_nVertices = h[0];
    out.m_nIndices = h[1];
    out.m_nKind = int32_t(h[2]);
    std::memcpy(out.m_Sphere, &h[4], 16);
    std::memcpy(out.m_Box, &h[8], 24);
    const uint32_t nFloats = StaticSourceFloats(out.m_nKind);
    if (nFloats == 0) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s' has unknown vertex kind %d", szName, out.m_nKind);
        return false;
    }
    // The size is checked against the rest of the stream before either vector grows, so a bad
    // count cannot ask for a huge allocation. The sum is done in 64 bits and cannot wrap. For kind
    // 1 with 100 vertices and 300 indices it is 100 x 8 x 4 + 300 x 2 = 3800 bytes.
    const uint64_t nLeft = pStream->GetBytesLeft();
    const uint64_t nNeed = uint64_t(out.m_nVertices) * nFloats * 4 + uint64_t(out.m_nIndices) * 2;
    if (nNeed > nLeft)
        return Damaged(szName, "its vertices and indices pass the end of the file");
    out.m_Vertices.resize(size_t(out.m_nVertices) * nFloats);
    if (!ReadF32s(pStream, out.m_Vertices.data(), out.m_Vertices.size()))
        return Damaged(szName, "the vertices are cut short");
    out.m_Indices.resize(out.m_nIndices);
    // A nonzero result from Read counts as failure here, the reverse of ReadF32s just above. The
    // read is skipped for a mesh without indices.
    if (out.m_nIndices && pStream->Read(out.m_Indices.data(), out.m_nIndices * 2))
        return Damaged(szName, "the indices are cut short");
    // Indices are read as raw bytes in little-endian order, so a big-endian machine has to swap
    // each one.
    if constexpr (std::endian::native == std::endian::big)
        for (uint16_t& i : out.m_Indices)
            i = __builtin_bswap16(i);
    return true;
}

} // namespace

// Fills out from either format and returns true only when the shared checks below also pass. On
// failure out may be partly filled, so its contents count only after true.
bool ParseStaticMesh(ZUB::IReadStream* pStream, const char* szName, StaticMeshSource& out)
{
    uint32_t nMagic = 0, nVersion = 0;
    if (!ReadU32(pStream, nMagic) || !ReadU32(pStream, nVersion))
        return Damaged(szName, "short header");
    // The first two words choose the reader: both container signature words must match, and
    // anything else goes to the native reader, which reports a wrong magic or version itself.
    if (nMagic == kMeshStreamSignature0 && nVersion == kMeshStreamSignature1) {
        MeshStreamData d;
        std::string sWhy;
        if (!ReadMeshStream(pStream, d, sWhy))
            return Damaged(szName, sWhy);
        if (!SourceFromStream(d, szName, out))
            return false;
    } else if (!ReadNative(pStream, nMagic, nVersion, szName, out)) {
        return false;
    }
    // A mesh without vertices is refused, but one without indices is accepted; Load then allocates
    // no index buffer.
    if (out.m_nVertices == 0)
        return Damaged(szName, "no vertices");
    // Every vertex value, the sphere and the box are finite and of a size a
    // model can have: NaN, infinity or 1e30 would poison the bounds,
    // the quantisation and the culling.
    const auto finite = [](const float* p, size_t n) { return AllWithinModelRange(p, n); };
    if (!finite(out.m_Vertices.data(), out.m_Vertices.size()))
        return Damaged(szName, "a vertex value is not finite or beyond 1e6");
    if (!finite(out.m_Sphere, 4) || !finite(out.m_Box, 6))
        return Damaged(szName, "its bounding sphere or box is not finite or beyond 1e6");
    // Exactly 65536 vertices still pass, since 16-bit indices reach 0 to 65535.
    if (out.m_nVertices > 65536u)
        return Damaged(szName, "more vertices than 16-bit indices reach");
    // The largest index first (a loop without an exit, which vectorises);
    // only a bad file is searched for the index to name.
    uint16_t nLargest = 0;
    for (uint16_t n : out.m_Indices)
        nLargest = std::max(nLargest, n);
    // The condition on nLargest keeps the loop from running at all for a good mesh. With no
    // indices nLargest stays 0, which is below the vertex count because that is at least 1 here.
    for (uint32_t i = 0; nLargest >= out.m_nVertices && i < out.m_nIndices; ++i) {
        if (out.m_Indices[i] >= out.m_nVertices)
            return Damaged(szName, "index " + std::to_string(out.m_Indices[i]) + " past the " +
                                       std::to_string(out.m_nVertices) + " vertices");
    }
    // A radius below about 0.316 (its square under 0.1) is taken as unusable. The centre moves to
    // the origin here, and BuildStaticVertices later grows the radius over the vertices, as the
    // flag tells it to.
    out.m_bRepairSphere = out.m_Sphere[3] * out.m_Sphere[3] < 0.1f;
    if (out.m_bRepairSphere)
        out.m_Sphere[0] = out.m_Sphere[1] = out.m_Sphere[2] = 0.0f;
    return true;
}

namespace {

#if defined(__SSE2__)
// Four plain vertices (kinds 1 and 3, nFloats apart) written with four-wide
// conversions: the same products rounded the same way (ties to even) as
// Quantise, PackNormal and ComputeWindOffset give. False, with nothing
// written, when a product lies beyond the range where one conversion gives
// the rounded value; the caller then takes the scalar path.
bool PutPlainVerticesFast(const float* s, uint32_t nFloats, bool bSecond, uint8_t* p)
{
    const float* v[4] = {s, s + nFloats, s + 2 * nFloats, s + 3 * nFloats};
    // Loads floats 0 to 3 of each vertex; until the transpose the four names hold whole vertices,
    // and after it they hold one component of all four.
    __m128 x = _mm_loadu_ps(v[0]), y = _mm_loadu_ps(v[1]), z = _mm_loadu_ps(v[2]), nx = _mm_loadu_ps(v[3]);
    _MM_TRANSPOSE4_PS(x, y, z, nx);
    // Floats 4 to 7 in the same way: normal y and z and the first texture pair. Together the two
    // loads read exactly the 8 floats of kind 1, so they do not run past its last vertex.
    __m128 ny = _mm_loadu_ps(v[0] + 4), nz = _mm_loadu_ps(v[1] + 4), u = _mm_loadu_ps(v[2] + 4),
           w = _mm_loadu_ps(v[3] + 4);
    _MM_TRANSPOSE4_PS(ny, nz, u, w);
    __m128 u2 = _mm_setzero_ps(), w2 = _mm_setzero_ps();
    if (bSecond) {
        // Floats 8 and 9 exist only in kind 3; reading them for kind 1 would run into the next
        // vertex.
        u2 = _mm_setr_ps(v[0][8], v[1][8], v[2][8], v[3][8]);
        w2 = _mm_setr_ps(v[0][9], v[1][9], v[2][9], v[3][9]);
    }
    // The bound lies under 2^31 = 2147483648, beyond which the conversion to a 32-bit integer
    // returns a fixed error value instead of the rounded number.
    const __m128 limit = _mm_set1_ps(2.0e9f), low = _mm_set1_ps(-2.0e9f);
    __m128 inRange = _mm_castsi128_ps(_mm_set1_epi32(-1));
    // Multiplies and also folds the range test into inRange, so each product that is converted to
    // a word has to go through here before inRange is examined.
    auto scaled = [&](__m128 a, float fScale) {
        const __m128 q = _mm_mul_ps(a, _mm_set1_ps(fScale));
        inRange = _mm_and_ps(inRange, _mm_and_ps(_mm_cmplt_ps(q, limit), _mm_cmpgt_ps(q, low)));
        return q;
    };
    alignas(16) int32_t wi[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(wi), _mm_cvtps_epi32(scaled(_mm_add_ps(x, y), 40.743664f)));
    __m128 sine, cosine;
    {
        alignas(16) float sn[4], cs[4];
        for (int k = 0; k < 4; ++k) {
            // The mask wraps the rounded value into 0 to 511, for negative values too, and each
            // step owns two neighbouring table entries. With x + y = 1 the product 40.74 rounds to
            // 41 and reads entries 82 and 83; with x + y = -1 it is -41, which wraps to 471 and
            // reads 942 and 943.
            const uint32_t i = uint32_t(wi[k]) & 511u;
            sn[k] = g_WindTable[2 * i];
            cs[k] = g_WindTable[2 * i + 1];
        }
        sine = _mm_load_ps(sn);
        cosine = _mm_load_ps(cs);
    }
    const __m128 q[8] = {scaled(x, kStaticPositionScale),       scaled(y, kStaticPositionScale),
                         scaled(z, kStaticPositionScale),       scaled(u, kTexCoordScale),
                         scaled(w, kTexCoordScale),             scaled(u2, kTexCoordScale),
                         scaled(w2, kTexCoordScale),            scaled(_mm_mul_ps(sine, z), 2048.0f)};
    const __m128 q8 = scaled(_mm_mul_ps(cosine, z), 2048.0f);
    // Must stay ahead of the first store: the caller relies on p being untouched when this returns
    // false.
    if (_mm_movemask_ps(inRange) != 0xF)
        return false;
    // Normal bytes: 0 unless the component is above -1, clamped at 1,
    // round((c + 1) x 127.5).
    auto normalByte = [](__m128 c) {
        // A component of 0 gives 127.5, which rounds to the even 128, and 1 gives 255. The mask
        // forces 0 for -1 and anything below it, where the sum would otherwise turn negative.
        const __m128 t = _mm_mul_ps(_mm_add_ps(_mm_min_ps(c, _mm_set1_ps(1.0f)), _mm_set1_ps(1.0f)), _mm_set1_ps(127.5f));
        return _mm_and_si128(_mm_cvtps_epi32(t), _mm_castps_si128(_mm_cmpgt_ps(c, _mm_set1_ps(-1.0f))));
    };
    // x lands in bits 16 to 23, y in 8 to 15 and z in 0 to 7, with the top byte 0. The normal (0,
    // 0, 1) becomes 0x008080FF.
    const __m128i normal = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(normalByte(nx), 16), _mm_slli_epi32(normalByte(ny), 8)),
                                        normalByte(nz));
    // Pairs of 16-bit words as one 32-bit lane per vertex (the first word
    // low: little-endian), then turned from four lanes per field into six
    // words per vertex.
    const __m128i lowWord = _mm_set1_epi32(0xFFFF);
    // The low word is masked because a negative value has its upper bits set and would overwrite
    // the second word: -1 and 2 give 0x0002FFFF.
    auto pair = [&](__m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(a, lowWord), _mm_slli_epi32(b, 16)); };
    const __m128i xy = pair(_mm_cvtps_epi32(q[0]), _mm_cvtps_epi32(q[1]));
    const __m128i zc = _mm_and_si128(_mm_cvtps_epi32(q[2]), lowWord); // copy index 0
    const __m128i uv = pair(_mm_cvtps_epi32(q[3]), _mm_cvtps_epi32(q[4]));
    // Without a second set both words are 1, the same filler PutVertex writes.
    const __m128i uv2 = bSecond ? pair(_mm_cvtps_epi32(q[5]), _mm_cvtps_epi32(q[6])) : _mm_set1_epi32(0x00010001);
    const __m128i wind = pair(_mm_cvtps_epi32(q[7]), _mm_cvtps_epi32(q8));
    __m128 c0 = _mm_castsi128_ps(xy), c1 = _mm_castsi128_ps(zc), c2 = _mm_castsi128_ps(normal),
           c3 = _mm_castsi128_ps(uv);
    // After this each register holds the first 16 bytes of one vertex: position with copy index,
    // normal and first texture pair.
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    // Interleaves the remaining two fields, so that each half of tail01 holds the last 8 bytes of
    // vertices 0 and 1, and tail23 those of vertices 2 and 3.
    const __m128 tail01 = _mm_unpacklo_ps(_mm_castsi128_ps(uv2), _mm_castsi128_ps(wind));
    const __m128 tail23 = _mm_unpackhi_ps(_mm_castsi128_ps(uv2), _mm_castsi128_ps(wind));
    const __m128 head[4] = {c0, c1, c2, c3};
    // Vertices lie 24 bytes apart, so the heads go to offsets 0, 24, 48 and 72 and the tails below
    // fill the 8 bytes after each head, 96 bytes in all.
    for (int k = 0; k < 4; ++k)
        _mm_storeu_ps(reinterpret_cast<float*>(p + 24 * k), head[k]);
    _mm_storel_pi(reinterpret_cast<__m64*>(p + 16), tail01);
    _mm_storeh_pi(reinterpret_cast<__m64*>(p + 40), tail01);
    _mm_storel_pi(reinterpret_cast<__m64*>(p + 64), tail23);
    _mm_storeh_pi(reinterpret_cast<__m64*>(p + 88), tail23);
    return true;
}
#endif

// One vertex the scalar way.
void PutVertex(const float* s, bool bTangents, bool bSecond, int32_t c, uint8_t* p)
{
    int16_t wind[2];
    ComputeWindOffset(s[0], s[1], s[2], wind);
    // The texture coordinates follow 3 position floats and either 7 frame floats or 3 normal
    // floats.
    const float* uv = s + (bTangents ? 10 : 6);
    Put16(p, Quantise(s[0], kStaticPositionScale));
    Put16(p, Quantise(s[1], kStaticPositionScale));
    Put16(p, Quantise(s[2], kStaticPositionScale));
    if (!bTangents) {
        // The copy index fills the fourth position word, at byte 6, where BuildStaticVertices
        // rewrites it for later copies.
        Put16(p, int16_t(c));
        Put32(p, PackNormal(s[3], s[4], s[5]));
        Put16(p, Quantise(uv[0], kTexCoordScale));
        Put16(p, Quantise(uv[1], kTexCoordScale));
        Put16(p, bSecond ? Quantise(uv[2], kTexCoordScale) : int16_t(1));
        Put16(p, bSecond ? Quantise(uv[3], kTexCoordScale) : int16_t(1));
        Put16(p, wind[0]);
        Put16(p, wind[1]);
    } else {
        // With tangents the fourth position word carries the first wind value instead; the second
        // goes into the word left over after the binormal, at byte 30.
        Put16(p, wind[0]);
        Put16(p, Quantise(uv[0], kTexCoordScale));
        Put16(p, Quantise(uv[1], kTexCoordScale));
        Put16(p, bSecond ? Quantise(uv[2], kTexCoordScale) : int16_t(1));
        // The copy index takes the last texture word, at byte 14, when there is no second set.
        // Kind 5 fills that word with a coordinate, so it has no place for an index and cannot be
        // repeated.
        Put16(p, bSecond ? Quantise(uv[3], kTexCoordScale) : int16_t(c));
        for (int k = 0; k < 4; ++k)
            Put16(p, Quantise(s[3 + k], kFrameVectorScale));
        for (int k = 0; k < 3; ++k)
            Put16(p, Quantise(s[7 + k], kFrameVectorScale));
        Put16(p, wind[1]);
    }
}

} // namespace

// Packs the source into nCopies consecutive blocks of vertices. Returns false, leaving out alone,
// for an unknown kind, a count below 1, more than one copy of kind 5, or too many vertices in
// total. The source is not const because its sphere radius may grow here.
bool BuildStaticVertices(StaticMeshSource& src, int32_t nCopies, std::vector<uint8_t>& out)
{
    const int32_t nKind = src.m_nKind;
    const uint32_t nFloats = StaticSourceFloats(nKind);
    if (nFloats == 0 || nCopies < 1 || (nKind == 5 && nCopies != 1))
        return false;
    const uint32_t v = src.m_nVertices;
    // All copies share one range of 16-bit indices, so the limit applies to the product: 2000
    // vertices fit in 32 copies (64000) but not in 33 (66000).
    if (uint64_t(v) * uint64_t(nCopies) > 65536u)
        return false;
    const bool bTangents = HasTangents(nKind), bSecond = HasSecondUV(nKind);
    const uint32_t nStride = bTangents ? kTangentStaticStride : kPlainStaticStride;
    const size_t nCopyBytes = size_t(v) * nStride;
    out.resize(nCopyBytes * size_t(nCopies));
    // Growth starts from the radius the file gave and takes in each vertex once; the copies repeat
    // the same positions and add nothing.
    if (src.m_bRepairSphere)
        for (uint32_t i = 0; i < v; ++i)
            GrowBoundingSphere(src.m_Sphere[3], &src.m_Vertices[size_t(i) * nFloats]);
    uint8_t* p = out.data();
    uint32_t i = 0;
#if defined(__SSE2__)
    // Only plain vertices have a four-wide path. When a group of four is refused, just that group
    // is written one by one and the loop goes on with the next.
    if (!bTangents)
        for (; i + 4 <= v; i += 4) {
            const float* s = &src.m_Vertices[size_t(i) * nFloats];
            if (!PutPlainVerticesFast(s, nFloats, bSecond, p + size_t(i) * nStride))
                for (uint32_t k = 0; k < 4; ++k)
                    PutVertex(s + k * nFloats, false, bSecond, 0, p + size_t(i + k) * nStride);
        }
#endif
    // Takes the tangent kinds entirely, and for plain kinds the up to three vertices left over, or
    // all of them without SSE2.
    for (; i < v; ++i)
        PutVertex(&src.m_Vertices[size_t(i) * nFloats], bTangents, bSecond, 0, p + size_t(i) * nStride);
    // A copy differs from the first only in its index, which the plain
    // vertex holds in its fourth word and the tangent vertex without a
    // second set in its eighth (byte offsets 6 and 14).
    const size_t nCopyWord = bTangents ? (bSecond ? 0 : 14) : 6;
    // Later copies are cloned from the finished first block and only their index word is
    // rewritten, which avoids converting the floats again.
    for (int32_t c = 1; c < nCopies; ++c) {
        uint8_t* pCopy = out.data() + nCopyBytes * size_t(c);
        std::memcpy(pCopy, out.data(), nCopyBytes);
        if (nCopyWord == 0)
            continue;
        for (uint32_t i = 0; i < v; ++i) {
            uint8_t* q = pCopy + size_t(i) * nStride + nCopyWord;
            Put16(q, int16_t(c));
        }
    }
    return true;
}

// Repeats the index list once per copy, shifted to that copy's block of vertices: with 100
// vertices, index 7 of copy 2 becomes 207. The sums fit 16 bits only if BuildStaticVertices has
// accepted the same source and count, so call that first. A mesh without indices gives an empty
// list.
void BuildStaticIndices(const StaticMeshSource& src, int32_t nCopies, std::vector<uint16_t>& out)
{
    const uint32_t n = src.m_nIndices;
    out.resize(size_t(n) * size_t(nCopies < 1 ? 1 : nCopies));
    for (size_t c = 0; c * n < out.size(); ++c)
        for (uint32_t j = 0; j < n; ++j)
            out[c * n + j] = uint16_t(c * src.m_nVertices + src.m_Indices[j]);
}

// StaticMesh ---------------------------------------------------------------------------------

namespace {

// Working memory of the loads on one thread, kept between loads: large
// fresh allocations cost a page fault per page, which dominated the load
// of a big mesh. A load clears what it uses; the capacity stays.
struct LoadScratch {
    // Holds the file's bytes while a stream reads from them, so Load must not use this buffer for
    // anything else.
    std::vector<uint8_t> m_File;
    StaticMeshSource m_Source;
    std::vector<uint8_t> m_Vertices;
    std::vector<uint16_t> m_Indices;
};

// One set per thread, so loads on different threads do not share it. Two loads must not overlap on
// the same thread, since the second would overwrite the first one's source.
LoadScratch& Scratch()
{
    thread_local LoadScratch s;
    return s;
}

} // namespace

StaticMesh::StaticMesh() = default;

StaticMesh::~StaticMesh() = default;

IRenderObj* StaticMesh::CreateRenderObj() { return new StaticMeshRenderObj(); }

// With pCopy the parsed geometry goes to the caller as floats and no buffers are made; without it
// the mesh is packed, allocated and uploaded. False means the mesh is not usable, though its name,
// counts and bounds may already be set.
bool StaticMesh::Load(ZUB::IReadStream* pStream, const char* szName, GrassMeshData* pCopy)
{
    m_nInstanceCount = 1;
    m_FileName = szName ? szName : "";
    StaticMeshSource& src = Scratch().m_Source;
    // The scratch source still holds the previous mesh, so its scalar fields are cleared; the
    // parser resizes the vectors itself.
    src.m_nKind = 0;
    src.m_nVertices = src.m_nIndices = 0;
    src.m_bRepairSphere = false;
    if (!ParseStaticMesh(pStream, m_FileName.c_str(), src))
        return false;
    std::memcpy(m_Sphere, src.m_Sphere, sizeof(m_Sphere));
    std::memcpy(m_Box, src.m_Box, sizeof(m_Box));
    m_nVertexCount = int32_t(src.m_nVertices);
    m_nIndexCount = int32_t(src.m_nIndices);
    m_nKind = src.m_nKind;
    m_bTangentFrame = HasTangents(src.m_nKind);
    if (pCopy) {
        pCopy->m_nVertexCount = m_nVertexCount;
        pCopy->m_nIndexCount = m_nIndexCount;
        pCopy->m_nVertexKind = m_bTangentFrame ? 1 : 0;
        if (src.m_nKind == 1 || src.m_nKind == 2) {
            const uint32_t nFloats = StaticSourceFloats(src.m_nKind);
            // The copy has a fixed 15 floats per vertex whatever the source kind, zeroed first so
            // that fields the kind lacks read as 0. A kind 1 vertex puts its position at 0, normal
            // at 3 and texture coordinates at 13, leaving 6 to 12 at 0.
            pCopy->m_Vertices.assign(size_t(src.m_nVertices) * 15, 0.0f);
            for (uint32_t i = 0; i < src.m_nVertices; ++i) {
                const float* s = &src.m_Vertices[size_t(i) * nFloats];
                float* d = &pCopy->m_Vertices[size_t(i) * 15];
                std::memcpy(d, s, 12);
                if (src.m_nKind == 1) {
                    std::memcpy(d + 3, s + 3, 12);
                    std::memcpy(d + 13, s + 6, 8);
                } else {
                    std::memcpy(d + 6, s + 3, 40);
                }
            }
        }
        pCopy->m_Indices = src.m_Indices;
        pCopy->m_Centre[0] = pCopy->m_Centre[1] = pCopy->m_Centre[2] = 0.0f;
        // The centre is given as the origin, so the radius must reach from there around the whole
        // sphere: a centre of (3, 4, 0) with radius 2 gives 5 + 2 = 7.
        pCopy->m_fRadius = std::sqrt(m_Sphere[0] * m_Sphere[0] + m_Sphere[1] * m_Sphere[1] + m_Sphere[2] * m_Sphere[2]) +
                           m_Sphere[3];
        return true;
    }
    // Kind 5 is held to one copy whatever was asked, as its vertex cannot store an index. The
    // others take the count GetMeshInstanced has set for the duration of its call, or 1.
    const int32_t nCopies = src.m_nKind == 5 ? 1 : StaticMeshFactory::GetInstanceCount();
    std::vector<uint8_t>& vertices = Scratch().m_Vertices;
    if (!BuildStaticVertices(src, nCopies, vertices)) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s' has %u vertices in %d copies: more than 16-bit indices reach",
                      m_FileName.c_str(), src.m_nVertices, int(nCopies));
        return false;
    }
    // Copied a second time because building the vertices may have enlarged the radius of a
    // repaired sphere.
    m_Sphere[3] = src.m_Sphere[3];
    m_nInstanceCount = nCopies;
    VertexBufferList* pVertices = StaticMeshFactory::GetVertexList();
    IndexBufferList* pIndices = StaticMeshFactory::GetIndexList();
    const uint32_t nStride = m_bTangentFrame ? kTangentStaticStride : kPlainStaticStride;
    const uint32_t nVertexTotal = src.m_nVertices * uint32_t(nCopies);
    // The lists are null before Init and after Done, and a load then fails here with the same
    // message as a full buffer.
    if (!pVertices || !pIndices || !pVertices->AllocateBuffer(&m_VertexBuffer, nVertexTotal, nStride, 2)) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s': no room for %u vertices", m_FileName.c_str(), nVertexTotal);
        return false;
    }
    // True only when this load runs on the device thread; both uploads get the same answer.
    const bool bNow = RenderDevice::IsDeviceThread();
    QueueVertexUpload(&m_VertexBuffer, 0, nVertexTotal, vertices.data(), 2, 0, bNow);
    // A mesh without indices is still a successful load, with its index buffer left unallocated.
    if (src.m_nIndices > 0) {
        std::vector<uint16_t>& indices = Scratch().m_Indices;
        BuildStaticIndices(src, nCopies, indices);
        if (!pIndices->AllocateBuffer(&m_IndexBuffer, uint32_t(indices.size()), 2)) {
            ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s': no room for %u indices", m_FileName.c_str(),
                          uint32_t(indices.size()));
            return false;
        }
        QueueIndexUpload(&m_IndexBuffer, 0, uint32_t(indices.size()), indices.data(), 2, 0, bNow);
    }
    return true;
}

// StaticMeshCache ----------------------------------------------------------------------------

bool StaticMeshCache::CreateObject(const char* const& szName, ZUB::RCPtr<IMesh>& value, NoCreateArg)
{
    // Held by a counted pointer from the start, so a failed load frees the half-made mesh on
    // return and value stays unchanged.
    ZUB::RCPtr<StaticMesh> pMesh(new StaticMesh());
    switch (LoadMeshFile(szName, Scratch().m_File, [&](ZUB::IReadStream* s) { return pMesh->Load(s, szName); })) {
    // Only a missing file is reported here; for a damaged one the parser and Load log the specific
    // reason themselves.
    case kMeshFileMissing: ReportMissing("StaticMesh", szName); return false;
    case kMeshFileDamaged: return false;
    case kMeshFileLoaded: break;
    }
    value = pMesh;
    return true;
}

// Loads outside the cache: the mesh object serves only to run the parser and is released on
// return, so each call reads the file again.
bool StaticMeshCache::LoadResource(const char* szName, GrassMeshData& copy)
{
    std::vector<uint8_t>& bytes = Scratch().m_File;
    if (!ReadMeshFile(szName, bytes)) {
        ReportMissing("StaticMesh", szName);
        return false;
    }
    ZUB::RCPtr<StaticMesh> pMesh(new StaticMesh());
    return WithFileStream(bytes, [&](ZUB::IReadStream* s) { return pMesh->Load(s, szName, &copy); });
}

// StaticMeshFactory ----------------------------------------------------------------------------

namespace {

// State shared by all static meshes. The module creates and deletes only the cache; the device and
// the two lists belong to whoever passed them to Init.
struct StaticModule {
    gfx::Device* m_pDevice = nullptr;
    VertexBufferList* m_pVertices = nullptr;
    IndexBufferList* m_pIndices = nullptr;
    StaticMeshCache* m_pCache = nullptr;
    gfx::Ref<gfx::Layout> m_pPlain;
    gfx::Ref<gfx::Layout> m_pTangent;
    // Copies the next load will make. It stays at 1 except while GetMeshInstanced is running.
    int32_t m_nInstanceCount = 1;
};

StaticModule& Module()
{
    static StaticModule m;
    return m;
}

} // namespace

namespace StaticMeshFactory {

// May be called again: the device and lists are replaced, while an existing cache and existing
// layouts are kept. With a null device the cache still works but no layouts are made.
void Init(gfx::Device* pDevice, VertexBufferList* pVertices, IndexBufferList* pIndices)
{
    StaticModule& m = Module();
    m.m_pDevice = pDevice;
    m.m_pVertices = pVertices;
    m.m_pIndices = pIndices;
    if (!m.m_pCache)
        m.m_pCache = new StaticMeshCache();
    m.m_nInstanceCount = 1;
    if (!pDevice || m.m_pPlain)
        return;
    // Must mirror the plain branch of PutVertex: position and copy index at 0, packed normal at 8,
    // both texture pairs at 12, wind at 20, 24 bytes in total.
    const gfx::VertexElement plain[] = {{0, 0, gfx::kDeclShort4, 0, gfx::kUsagePosition, 0},
                                        {0, 8, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                        {0, 12, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 0},
                                        {0, 20, gfx::kDeclShort2, 0, gfx::kUsageTexCoord, 1},
                                        gfx::kDeclEnd};
    // Must mirror the tangent branch of PutVertex: position and first wind value at 0, texture
    // words at 8, tangent at 16, binormal and second wind value at 24, 32 bytes in total.
    const gfx::VertexElement tangent[] = {{0, 0, gfx::kDeclShort4, 0, gfx::kUsagePosition, 0},
                                          {0, 8, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 0},
                                          {0, 16, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 1},
                                          {0, 24, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 2},
                                          gfx::kDeclEnd};
    if (gfx::Failed(pDevice->CreateLayout(plain, m.m_pPlain)) ||
        gfx::Failed(pDevice->CreateLayout(tangent, m.m_pTangent)))
        LogFatalError("StaticMesh vertex declaration failed");
}

// Returns the module to its state before Init. GetMesh then answers null and LoadGeometryCopy
// false until Init runs again.
void Done()
{
    StaticModule& m = Module();
    m.m_pPlain = nullptr;
    m.m_pTangent = nullptr;
    delete m.m_pCache;
    m.m_pCache = nullptr;
    m.m_pDevice = nullptr;
    m.m_pVertices = nullptr;
    m.m_pIndices = nullptr;
    m.m_nInstanceCount = 1;
}

bool IsInitialised() { return Module().m_pCache != nullptr; }
StaticMeshCache* GetCache() { return Module().m_pCache; }
VertexBufferList* GetVertexList() { return Module().m_pVertices; }
IndexBufferList* GetIndexList() { return Module().m_pIndices; }
gfx::Layout* GetPlainDeclaration() { return Module().m_pPlain.Get(); }
gfx::Layout* GetTangentDeclaration() { return Module().m_pTangent.Get(); }
int32_t GetInstanceCount() { return Module().m_nInstanceCount; }

ZUB::RCPtr<IMesh> GetMesh(const char* szName)
{
    StaticMeshCache* pCache = Module().m_pCache;
    return pCache ? pCache->Get(szName) : nullptr;
}

// The count reaches Load only if this call makes the cache create the mesh; a mesh it already
// holds keeps the count it was built with. The count is module-wide, so no other static mesh load
// may run between setting and resetting it. Values below 1 are taken as 1.
ZUB::RCPtr<IMesh> GetMeshInstanced(int32_t nCount, const char* szName)
{
    Module().m_nInstanceCount = nCount < 1 ? 1 : nCount;
    ZUB::RCPtr<IMesh> p = GetMesh(szName);
    Module().m_nInstanceCount = 1;
    return p;
}

bool LoadGeometryCopy(const char* szName, GrassMeshData& copy)
{
    StaticMeshCache* pCache = Module().m_pCache;
    return pCache && pCache->LoadResource(szName, copy);
}

void ReleaseIfUnused(ZUB::RCPtr<IMesh>& pMesh)
{
    if (StaticMeshCache* pCache = Module().m_pCache)
        pCache->ReleaseIfOnlyCached(pMesh);
}

} // namespace StaticMeshFactory

// StaticMeshRenderObj ---------------------------------------------------------------------------

StaticMeshRenderObj::StaticMeshRenderObj() { AddParam("TexOffset", 0, &m_fScrollPhase); }

StaticMeshRenderObj::~StaticMeshRenderObj() = default;

// A null mesh or one of another type is ignored and the object keeps the mesh it had. The type
// test is what makes the cast below valid.
void StaticMeshRenderObj::SetMesh(const ZUB::RCPtr<IMesh>& pMesh)
{
    if (!pMesh || pMesh->GetType() != kMeshStatic)
        return;
    m_pMesh = pMesh;
    m_pStatic = static_cast<StaticMesh*>(pMesh.Get());
    // The sort key is derived from the mesh's buffers, so it has to be computed again whenever the
    // mesh changes.
    ComputeSortKey(&m_pStatic->m_VertexBuffer, &m_pStatic->m_IndexBuffer, 0, 0);
}

// Turns a time into a scroll phase from 0 to 1, stored in the field the constructor registered as
// "TexOffset". Without a material or a positive period the phase stays as it was, so the material
// should be set first.
void StaticMeshRenderObj::SetScrollTime(int64_t t)
{
    const int64_t nPeriod = m_pMaterial ? m_pMaterial->GetTexScrollTime() : 0;
    if (nPeriod <= 0)
        return;
    if (t < 0)
        t = 0;
    // A time equal to the period is not wrapped and gives a phase of 1. With a period of 2000, a
    // time of 5000 becomes 1000 and gives 0.5.
    if (t > nPeriod)
        t %= nPeriod;
    m_fScrollPhase = float(t) / float(nPeriod);
}

// While a game session exists its visual time drives the scrolling and the argument is ignored.
void StaticMeshRenderObj::SetTime(int32_t nTimeMs)
{
    SetScrollTime(::g_pGameSession ? ::g_pGameSession->GetVisualTime() : nTimeMs);
}

// Takes bit 1 of the material's flags as m_nStatus0 and bit 3 as m_nBlendLayer. A null material
// leaves both at their last values but is still passed on to the base class.
void StaticMeshRenderObj::SetMaterial(Material* pMaterial)
{
    if (pMaterial) {
        m_nStatus0 = uint8_t((pMaterial->GetFlags() >> 1) & 1);
        m_nBlendLayer = uint8_t((pMaterial->GetFlags() >> 3) & 1);
    }
    IRenderOp::SetMaterial(pMaterial, this, pMaterial);
}

bool StaticMeshRenderObj::AddToQueue(IRenderQueue* pQueue)
{
    pQueue->Add(this, false);
    return true;
}

// Before a mesh is set, m_Empty stands in, so callers get a valid pointer either way; the box
// below does the same.
const float* StaticMeshRenderObj::GetBoundingSphere() { return m_pStatic ? m_pStatic->m_Sphere : m_Empty; }

const float* StaticMeshRenderObj::GetLocalBox() { return m_pStatic ? m_pStatic->m_Box : m_Empty; }

// The material's opacity is a percentage: an object at 0.5 with a material at 80 draws at 0.4.
// Without a material the object's own value is used alone.
float StaticMeshRenderObj::GetDrawOpacity()
{
    return m_fOpacity * (m_pMaterial ? float(m_pMaterial->GetOpacity()) / 100.0f : 1.0f);
}

bool StaticMeshRenderObj::IsAlphaBlended() { return m_pMaterial && (m_pMaterial->GetFlags() & kMfBlended); }

void StaticMeshRenderObj::BindInstanceParams(Shader* pShader, int nPass)
{
    NamedShaderParam params[kMaxOpParams];
    const int n = GetNamedParams(params, true);
    pShader->AddInstance(m_World, params, n, nPass);
}

// Gives the counts of one copy, not of the whole buffers; GetInstanceCopyCount tells how many
// copies follow one another there. Without a mesh the counts are 0 and the index buffer is null,
// so callers have to allow for null.
void StaticMeshRenderObj::GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex,
                                        uint32_t& nIndexCount, gfx::Primitive& kind)
{
    kind = gfx::Primitive::TriangleList;
    nStartIndex = 0;
    nVertices = m_pStatic ? uint32_t(m_pStatic->m_nVertexCount) : 0;
    nIndexCount = m_pStatic ? uint32_t(m_pStatic->m_nIndexCount) : 0;
    pIndices = m_pStatic ? &m_pStatic->m_IndexBuffer : nullptr;
}

void StaticMeshRenderObj::GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame)
{
    pVertices = m_pStatic ? &m_pStatic->m_VertexBuffer : nullptr;
    nFrame = 0;
}

// The declaration follows the mesh's vertices: a normal-mapped material on
// a plain mesh must not read 24-byte vertices as 32-byte ones.
gfx::Layout* StaticMeshRenderObj::GetVertexDeclaration(int, int)
{
    // An object without a mesh answers with the plain declaration.
    const bool bTangent = m_pStatic && m_pStatic->m_bTangentFrame;
    return bTangent ? StaticMeshFactory::GetTangentDeclaration() : StaticMeshFactory::GetPlainDeclaration();
}

// The count the mesh was really built with, which for kind 5 is 1 even when more were requested.
uint32_t StaticMeshRenderObj::GetInstanceCopyCount() { return m_pStatic ? uint32_t(m_pStatic->m_nInstanceCount) : 1; }

} // namespace ZAD
