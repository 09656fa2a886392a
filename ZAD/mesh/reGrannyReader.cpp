/*
 * Converts between the bytes of a Granny container and a GrannyFileInfo. ReadGrannyFile registers
 * the block under the calling thread's id in a locked map, reads it whole, and hands the bytes to
 * ParseGrannyFile, which walks them front to back with one FileCursor. Section order matters:
 * meshes refer to materials, and models to skeletons and meshes, so the lists referred to are read
 * first and their sizes serve as index limits. The first failure ends the parse with a text naming
 * the place. WriteGrannyFile emits the same layout through Writer, so a layout change has to touch
 * both sides and the smallest-size constants.
 */
#include "ZAD/mesh/reGrannyReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <thread>

#include "Platform/ptSync.h"
#include "ZAD/mesh/reStaticMesh.h"

// ReadGrannyFile picks between these two by the source name, so mesh and animation loads can be
// told apart in the log.
ZUB::DebugCategory ZAD::g_dcGrMesh(5, "GrMesh");
ZUB::DebugCategory ZAD::g_dcGrAnim(5, "GrAnim");

namespace ZAD {

namespace {

// The name the reader's error lines carry.
const char* const kReaderSource = "ZAD/reGrannyCore";

// Smallest encodings, used to bound a count by the bytes left before
// anything is reserved for it.
constexpr size_t kMinString = 4;
// Sixteen floats: position 3, orientation 4 and scale/shear 9, in the order FileCursor::Transform
// reads them.
constexpr size_t kTransformBytes = 16 * 4;
// Absent extended data is a single flag byte.
constexpr size_t kMinExt = 1;
// Name length, type byte and width make 9 bytes. The value that follows is left out, so this is a
// lower bound and not the exact minimum.
constexpr size_t kMinExtMember = kMinString + 1 + 4;
constexpr size_t kMinMember = kMinString + 1 + 4;
// Empty name 4, parent 4, transform 64, inverse world matrix 64 and LOD error 4 add up to 140
// bytes. Adding a field to a bone means raising this too; a value that is too large would reject
// good files.
constexpr size_t kMinBone = kMinString + 4 + kTransformBytes + 16 * 4 + 4;
constexpr size_t kMinSkeleton = kMinString + 4;
constexpr size_t kMinMaterial = kMinString + kMinExt;
// In file order: name, vertex member count, vertex count, index flag, index count, material
// binding count, bone binding count and extended data flag, 26 bytes for a mesh with nothing in
// it.
constexpr size_t kMinMesh = kMinString + 4 + 4 + 1 + 4 + 4 + 4 + kMinExt;
constexpr size_t kMinModel = kMinString + 4 + kTransformBytes + 4;
// A curve without keys still stores its two counts, keys and values.
constexpr size_t kMinCurve = 8;
constexpr size_t kMinTrack = kMinString + 3 * kMinCurve;
constexpr size_t kMinGroup = kMinString + kTransformBytes + 4;
constexpr size_t kMinAnimation = kMinString + 4 + 4 + 4;

// Walks little-endian floats in a byte array, one value per step.
struct LittleFloat {
    using iterator_category = std::forward_iterator_tag;
    using value_type = float;
    using difference_type = std::ptrdiff_t;
    using pointer = const float*;
    using reference = float;

    // First byte of the current float. It needs no alignment, because the value is put together
    // byte by byte.
    const uint8_t* m_p;

    float operator*() const
    {
        const uint32_t u = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // The forward tag above lets vector::assign count the elements in a first pass and allocate
    // once; that pass only moves the pointer and decodes nothing.
    LittleFloat& operator++()
    {
        m_p += 4;
        return *this;
    }
    LittleFloat operator++(int)
    {
        LittleFloat old = *this;
        m_p += 4;
        return old;
    }
    // C++20 also derives != from this, which is what range loops in the standard library test.
    bool operator==(const LittleFloat& other) const { return m_p == other.m_p; }
    difference_type operator-(const LittleFloat& other) const { return (m_p - other.m_p) / 4; }
};

// Reads the bytes in order; every read checks the bytes left. The first
// failure keeps its text, naming where in the file it happened.
class FileCursor {
public:
    // The error string is held by reference and has to outlive the cursor.
    FileCursor(const uint8_t* pData, size_t nSize, std::string& error) : m_pData(pData), m_nSize(nSize), m_Error(error)
    {
    }

    // Where the reader is, as labels with indices ("mesh 2 vertex member
    // 1"); kept as pointers and numbers, made into text only on failure.
    void At(int nDepth, const char* szLabel, int64_t nIndex = -1)
    {
        // Setting a level drops the deeper ones, so a new track group also removes the label of
        // the last track. nDepth must stay below the 4 entries of m_Path; the deepest use here is
        // animation, track group, track. Only the label pointer is kept, which is why callers pass
        // string literals.
        m_Path[nDepth] = {szLabel, nIndex};
        m_nDepth = nDepth + 1;
    }
    int Depth() const { return m_nDepth; }
    void Back(int nDepth) { m_nDepth = nDepth; }
    std::string Where() const
    {
        char where[256];
        size_t n = 0;
        for (int i = 0; i < m_nDepth && n < sizeof where; ++i) {
            // snprintf returns the length it wanted, not what it wrote, so n can pass the end of
            // the buffer. The loop condition then stops, and the final min cuts the text to the
            // 255 characters that fit.
            const int nWritten =
                m_Path[i].m_nIndex >= 0
                    ? std::snprintf(where + n, sizeof where - n, "%s%s %lld", i ? " " : "", m_Path[i].m_szLabel,
                                    static_cast<long long>(m_Path[i].m_nIndex))
                    : std::snprintf(where + n, sizeof where - n, "%s%s", i ? " " : "", m_Path[i].m_szLabel);
            if (nWritten < 0)
                break;
            n += size_t(nWritten);
        }
        return std::string(where, std::min(n, sizeof where - 1));
    }

    // Returns false so that a reader can fail and return in one statement. Callers have to return
    // at once, since a second call would overwrite the first text. In the format attribute the
    // implicit this is argument 1, which makes szFormat number 2.
    bool Fail(const char* szFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[512];
        va_list args;
        va_start(args, szFormat);
        std::vsnprintf(text, sizeof text, szFormat, args);
        va_end(args);
        m_Error = Where() + ": " + text;
        return false;
    }

    // Cannot wrap below zero, because m_nPos is moved only after a check that the bytes are there.
    size_t Left() const { return m_nSize - m_nPos; }
    const uint8_t* Here() const { return m_pData + m_nPos; }
    // Passes over n bytes that the caller checked against Left.
    void Skip(size_t n) { m_nPos += n; }
    size_t Pos() const { return m_nPos; }

    bool Bytes(void* pOut, size_t n)
    {
        if (n > Left())
            return Fail("the file ends at byte %zu, %zu bytes short", m_nSize, n - Left());
        // memcpy requires valid pointers even for a length of 0, so an empty read skips it.
        if (n)
            std::memcpy(pOut, m_pData + m_nPos, n);
        m_nPos += n;
        return true;
    }

    bool U8(uint8_t& v) { return Bytes(&v, 1); }

    bool U32(uint32_t& v)
    {
        uint8_t b[4] = {};
        if (!Bytes(b, 4))
            return false;
        // Built by shifts, so the result does not depend on the byte order of the machine.
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }

    bool I32(int32_t& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        // The bits are kept as they are: 0xFFFFFFFF becomes -1, which bone parents and model
        // skeletons accept as a value.
        v = int32_t(u);
        return true;
    }

    bool F32(float& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }

    // n floats at once: one check of the bytes left, then the values.
    bool Floats(float* p, size_t n)
    {
        // Dividing the bytes left, instead of multiplying n by 4, keeps a huge n from overflowing
        // the test. With 10 bytes left, 2 floats pass and 3 fail as 1 float short.
        if (n > Left() / 4)
            return Fail("the file ends at byte %zu, %zu floats short", m_nSize, n - Left() / 4);
        const uint8_t* b = m_pData + m_nPos;
        if constexpr (std::endian::native == std::endian::little) {
            if (n)
                std::memcpy(p, b, n * 4); // the file's order is the machine's
        } else {
            for (size_t i = 0; i < n; ++i, b += 4) {
                const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
                std::memcpy(&p[i], &u, 4);
            }
        }
        m_nPos += n * 4;
        return true;
    }

    // n floats appended to a list that holds none yet, made in one step.
    bool FloatList(std::vector<float>& out, size_t n)
    {
        if (n > Left() / 4)
            return Fail("the file ends at byte %zu, %zu floats short", m_nSize, n - Left() / 4);
        const LittleFloat first{m_pData + m_nPos};
        // The end iterator lies exactly n steps of 4 bytes on, so the equality test in assign is
        // sure to meet it.
        out.assign(first, LittleFloat{first.m_p + n * 4});
        m_nPos += n * 4;
        return true;
    }

    // n 16-bit values at once.
    bool U16s(uint16_t* p, size_t n)
    {
        if (n > Left() / 2)
            return Fail("the file ends at byte %zu, %zu values short", m_nSize, n - Left() / 2);
        const uint8_t* b = m_pData + m_nPos;
        for (size_t i = 0; i < n; ++i, b += 2)
            p[i] = uint16_t(b[0] | b[1] << 8);
        m_nPos += n * 2;
        return true;
    }

    bool Flag(bool& b, const char* szWhat)
    {
        uint8_t v = 0;
        if (!U8(v))
            return false;
        // A byte from 2 to 255 is treated as damage and not as true, which also catches a cursor
        // that has run out of step with the layout.
        if (v > 1)
            return Fail("%s flag %u is neither 0 nor 1", szWhat, unsigned(v));
        b = v != 0;
        return true;
    }

    // Strings are a 32-bit length followed by that many bytes, with no terminator. Both limits are
    // tested before assign, so a damaged length cannot cause a large allocation.
    bool Str(std::string& s)
    {
        uint32_t n;
        if (!U32(n))
            return false;
        if (n > kGrannyMaxString)
            return Fail("a string of %u bytes (at most %u)", n, kGrannyMaxString);
        if (n > Left())
            return Fail("a string of %u bytes with %zu bytes left", n, Left());
        s.assign(reinterpret_cast<const char*>(m_pData + m_nPos), n);
        m_nPos += n;
        return true;
    }

    // A count of entries that take at least nMinBytes each.
    bool Count(uint32_t& n, size_t nMinBytes, const char* szWhat)
    {
        if (!U32(n))
            return false;
        if (n > kGrannyMaxCount)
            return Fail("%u %s (at most %u)", n, szWhat, kGrannyMaxCount);
        // Lets callers resize their list right after this returns. For bones of at least 140
        // bytes, a count of 100 needs 14000 bytes left; with 13999 it fails before any memory is
        // taken. The 64-bit product cannot wrap.
        if (uint64_t(n) * nMinBytes > Left())
            return Fail("%u %s do not fit in the %zu bytes left", n, szWhat, Left());
        return true;
    }

    // Values a model can hold: finite and within kMaxModelCoordinate. NaN,
    // infinity or 1e30 in a transform or a curve would poison the bone
    // matrices, the bounds and every pose sampled from them.
    bool Sane(const float* p, size_t n, const char* szWhat)
    {
        for (size_t i = 0; i < n; ++i) {
            // Written as a negated <= because every comparison with NaN is false: a NaN fails this
            // test, while a plain > would let it through.
            if (!(std::fabs(p[i]) <= kMaxModelCoordinate))
                return Fail("%s value %zu is %g: not finite or beyond %g", szWhat, i, double(p[i]),
                            double(kMaxModelCoordinate));
        }
        return true;
    }

    bool Transform(GrannyTransform& t)
    {
        // The 16 floats are read first and checked afterwards, so a file that ends early is
        // reported as such and not as a bad value.
        return Floats(t.m_Position, 3) && Floats(t.m_Orientation, 4) && Floats(t.m_ScaleShear, 9) &&
               Sane(t.m_Position, 3, "position") && Sane(t.m_Orientation, 4, "orientation") &&
               Sane(t.m_ScaleShear, 9, "scale/shear");
    }

private:
    // One step of the place shown in error texts; an index of -1 means the label stands alone.
    struct Level {
        const char* m_szLabel;
        int64_t m_nIndex;
    };
    // Failures before the first At call, in the magic, version or size, are reported under
    // "header".
    Level m_Path[4] = {{"header", -1}};
    int m_nDepth = 1;
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
    std::string& m_Error;
};

// Rests on String having the highest value of the enumeration; a type added after it would be
// refused here.
bool IsMemberType(uint8_t v) { return v <= uint8_t(GrannyMemberType::String); }

// Reads a presence flag, then named members holding integers, reals or one string. Values are
// appended to the member's lists, so ext has to start out empty, as it does in the records
// ParseGrannyFile creates.
bool ReadExt(FileCursor& c, GrannyExtData& ext)
{
    const int nDepth = c.Depth();
    if (!c.Flag(ext.m_bPresent, "extended data"))
        return false;
    if (!ext.m_bPresent)
        return true;
    uint32_t n;
    if (!c.Count(n, kMinExtMember, "extended data members"))
        return false;
    ext.m_Members.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        GrannyExtMember& m = ext.m_Members[i];
        c.At(nDepth, "extended data member", i);
        uint8_t type = 0;
        if (!c.Str(m.m_Name) || !c.U8(type) || !c.U32(m.m_nWidth))
            return false;
        if (m.m_nWidth < 1 || m.m_nWidth > kGrannyMaxWidth)
            return c.Fail("width %u (1 to %u)", m.m_nWidth, kGrannyMaxWidth);
        m.m_Type = GrannyMemberType(type);
        if (m.m_Type == GrannyMemberType::Int32 || m.m_Type == GrannyMemberType::Real32) {
            // Tested before the loop so that the lists grow only for values that are in the file;
            // a width of 3 needs 12 bytes.
            if (uint64_t(m.m_nWidth) * 4 > c.Left())
                return c.Fail("%u values do not fit in the %zu bytes left", m.m_nWidth, c.Left());
            for (uint32_t k = 0; k < m.m_nWidth; ++k) {
                if (m.m_Type == GrannyMemberType::Int32) {
                    int32_t v;
                    if (!c.I32(v))
                        return false;
                    m.m_Ints.push_back(v);
                } else {
                    float v;
                    if (!c.F32(v))
                        return false;
                    m.m_Reals.push_back(v);
                }
            }
        } else if (m.m_Type == GrannyMemberType::String) {
            if (!c.Str(m.m_Text))
                return false;
        } else {
            return c.Fail("member type %u is not allowed in extended data", unsigned(type));
        }
    }
    c.Back(nDepth);
    return true;
}

// Reads a counted list of indices into another list of nLimit entries. An empty list is fine; with
// nLimit 0 any entry fails. This is what lets later code index by these values without testing
// them again.
bool ReadIndexList(FileCursor& c, std::vector<int32_t>& out, uint32_t nLimit, const char* szWhat)
{
    uint32_t n;
    if (!c.Count(n, 4, szWhat))
        return false;
    out.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!c.I32(out[i]))
            return false;
        // The sign is tested before the cast, which would otherwise turn a negative index into a
        // large positive one.
        if (out[i] < 0 || uint32_t(out[i]) >= nLimit)
            return c.Fail("%s %u is %d, past the %u there are", szWhat, i, out[i], nLimit);
    }
    return true;
}

// Reads the name and the bones, each with its parent, local transform, inverse world matrix and
// LOD error.
bool ReadSkeleton(FileCursor& c, GrannySkeleton& s)
{
    const int nDepth = c.Depth();
    uint32_t n;
    if (!c.Str(s.m_Name) || !c.Count(n, kMinBone, "bones"))
        return false;
    s.m_Bones.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        GrannyBone& b = s.m_Bones[i];
        c.At(nDepth, "bone", i);
        if (!c.Str(b.m_Name) || !c.I32(b.m_nParent) || !c.Transform(b.m_Local) || !c.Floats(b.m_InverseWorld, 16) ||
            !c.Sane(b.m_InverseWorld, 16, "inverse world matrix") || !c.F32(b.m_LodError))
            return false;
        // Parents must come before their children: bone 3 may name -1, 0, 1 or 2, and bone 0 only
        // -1. This rules out cycles and lets world matrices be computed in one forward pass.
        if (b.m_nParent < -1 || b.m_nParent >= int32_t(i))
            return c.Fail("parent %d is not an earlier bone", b.m_nParent);
    }
    c.Back(nDepth);
    return true;
}

// Reads the vertex layout first, since the vertex block has no byte length of its own: its size
// follows from the stride of the members and the vertex count. nMaterials is the number of
// materials already read and bounds the material bindings.
bool ReadMesh(FileCursor& c, GrannyMesh16& m, uint32_t nMaterials)
{
    const int nDepth = c.Depth();
    uint32_t nMembers;
    if (!c.Str(m.m_Name) || !c.Count(nMembers, kMinMember, "vertex members"))
        return false;
    m.m_VertexType.resize(nMembers);
    for (uint32_t i = 0; i < nMembers; ++i) {
        GrannyMember& member = m.m_VertexType[i];
        c.At(nDepth, "vertex member", i);
        uint8_t type = 0;
        if (!c.Str(member.m_Name) || !c.U8(type) || !c.U32(member.m_nWidth))
            return false;
        // String is a known member type but has no place in a vertex, so it is refused apart from
        // the range test.
        if (!IsMemberType(type) || GrannyMemberType(type) == GrannyMemberType::String)
            return c.Fail("member type %u is not a vertex member type", unsigned(type));
        if (member.m_nWidth < 1 || member.m_nWidth > kGrannyMaxWidth)
            return c.Fail("width %u (1 to %u)", member.m_nWidth, kGrannyMaxWidth);
        member.m_Type = GrannyMemberType(type);
    }
    c.At(nDepth, "vertices");
    const uint64_t nStride = GrannyVertexStride(m.m_VertexType);
    if (!c.U32(m.m_nVertexCount))
        return false;
    // With a stride of 0 the size test below would pass for any count, leaving a mesh that claims
    // vertices but holds no bytes for them.
    if (m.m_nVertexCount > 0 && nStride == 0)
        return c.Fail("%u vertices without members", m.m_nVertexCount);
    const uint64_t nBytes = nStride * m.m_nVertexCount;
    // The vertex count is bounded by the file's size here and not by kGrannyMaxCount. Three
    // vertices of 32 bytes need 96 bytes left.
    if (nBytes > c.Left())
        return c.Fail("%u vertices of %llu bytes do not fit in the %zu bytes left", m.m_nVertexCount,
                      static_cast<unsigned long long>(nStride), c.Left());
    // The vertices are kept as raw file bytes; decoding them by member type is left to the users
    // of the mesh.
    m.m_Vertices.assign(c.Here(), c.Here() + nBytes);
    c.Skip(size_t(nBytes));
    c.At(nDepth, "indices");
    uint32_t nIndices;
    if (!c.Flag(m.m_bHas16BitIndices, "16-bit index") || !c.Count(nIndices, 2, "indices"))
        return false;
    // The index count is stored even when the flag is 0, and then has to be 0, so an unflagged
    // mesh cannot carry indices that go unnoticed.
    if (!m.m_bHas16BitIndices && nIndices)
        return c.Fail("%u indices in a mesh without 16-bit indices", nIndices);
    if (nIndices % 3)
        return c.Fail("%u indices do not make whole triangles", nIndices);
    m.m_Indices.resize(nIndices);
    if (!c.U16s(m.m_Indices.data(), nIndices))
        return false;
    for (uint32_t i = 0; i < nIndices; ++i) {
        // After this loop an index can be used on the vertices directly. A mesh with 0 vertices
        // can have no indices, since even index 0 fails.
        if (m.m_Indices[i] >= m.m_nVertexCount)
            return c.Fail("index %u is %u, past the %u vertices", i, unsigned(m.m_Indices[i]), m.m_nVertexCount);
    }
    c.At(nDepth, "bindings");
    uint32_t nBones;
    if (!ReadIndexList(c, m.m_MaterialBindings, nMaterials, "material binding") ||
        !c.Count(nBones, kMinString, "bone bindings"))
        return false;
    m.m_BoneBindings.resize(nBones);
    for (std::string& name : m.m_BoneBindings)
        if (!c.Str(name))
            return false;
    // Steps back to the mesh level first, so that a failure below reads "mesh 2 extended data
    // member 0" without the "bindings" label between.
    c.Back(nDepth);
    return ReadExt(c, m.m_Ext);
}

// Reads one curve: key count, value count, the key times, then nComponents values per key. A curve
// with no keys and no values is accepted.
bool ReadCurve(FileCursor& c, GrannyCurve& curve, uint32_t nComponents, const char* szWhat)
{
    uint32_t nKeys, nValues;
    if (!c.Count(nKeys, 4, szWhat) || !c.U32(nValues))
        return false;
    // The two counts have to agree: 5 position keys of 3 components need 15 values. Together they
    // take 5 x 4 x (1 + 3) = 80 bytes, which the next test wants to be left.
    if (uint64_t(nKeys) * nComponents != nValues)
        return c.Fail("%s curve has %u values for %u keys of %u components", szWhat, nValues, nKeys, nComponents);
    if (uint64_t(nKeys) * 4 * (1 + nComponents) > c.Left())
        return c.Fail("%s curve of %u keys does not fit in the %zu bytes left", szWhat, nKeys, c.Left());
    if (!c.FloatList(curve.m_Times, nKeys) || !c.FloatList(curve.m_Values, nValues) ||
        !c.Sane(curve.m_Values.data(), nValues, szWhat))
        return false;
    for (uint32_t k = 0; k < nKeys; ++k) {
        if (!std::isfinite(curve.m_Times[k]))
            return c.Fail("%s key %u has a time that is not finite", szWhat, k);
        // Times must rise strictly, so two keys at the same time are refused and a search by time
        // has one answer. The previous time is known to be finite from the step before.
        if (k > 0 && !(curve.m_Times[k] > curve.m_Times[k - 1]))
            return c.Fail("%s key %u at %g s does not follow %g s", szWhat, k, double(curve.m_Times[k]),
                          double(curve.m_Times[k - 1]));
    }
    return true;
}

// Reads duration, time step and the track groups, each track being three curves in the order
// position, orientation, scale/shear.
bool ReadAnimation(FileCursor& c, GrannyAnimation& a)
{
    const int nDepth = c.Depth();
    uint32_t nGroups;
    if (!c.Str(a.m_Name) || !c.F32(a.m_Duration) || !c.F32(a.m_TimeStep))
        return false;
    // NaN is not below zero, so the finite test is needed beside the sign test. A duration of 0
    // passes, so code that divides by it has to check first.
    if (!std::isfinite(a.m_Duration) || a.m_Duration < 0.0f)
        return c.Fail("duration %g s is not a finite length", double(a.m_Duration));
    if (!std::isfinite(a.m_TimeStep) || a.m_TimeStep < 0.0f)
        return c.Fail("time step %g s is not a finite length", double(a.m_TimeStep));
    if (!c.Count(nGroups, kMinGroup, "track groups"))
        return false;
    a.m_TrackGroups.resize(nGroups);
    for (uint32_t g = 0; g < nGroups; ++g) {
        GrannyTrackGroup& group = a.m_TrackGroups[g];
        c.At(nDepth, "track group", g);
        uint32_t nTracks;
        if (!c.Str(group.m_Name) || !c.Transform(group.m_InitialPlacement) || !c.Count(nTracks, kMinTrack, "tracks"))
            return false;
        group.m_Tracks.resize(nTracks);
        for (uint32_t t = 0; t < nTracks; ++t) {
            GrannyTransformTrack& track = group.m_Tracks[t];
            // One level below the group, giving places such as "animation 0 track group 1 track
            // 4".
            c.At(nDepth + 1, "track", t);
            if (!c.Str(track.m_Name) || !ReadCurve(c, track.m_Position, 3, "position") ||
                !ReadCurve(c, track.m_Orientation, 4, "orientation") ||
                !ReadCurve(c, track.m_ScaleShear, 9, "scale/shear"))
                return false;
        }
    }
    c.Back(nDepth);
    return true;
}

// Writes the bytes in the container's order.
class Writer {
public:
    // Appends to the caller's vector, which it holds by reference and which has to outlive the
    // writer.
    explicit Writer(std::vector<uint8_t>& out) : m_Out(out) {}

    void U8(uint8_t v) { m_Out.push_back(v); }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Out.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Floats(const float* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            F32(p[i]);
    }
    void Count(size_t n) { U32(uint32_t(n)); }
    void Str(const std::string& s)
    {
        Count(s.size());
        m_Out.insert(m_Out.end(), s.begin(), s.end());
    }
    void Transform(const GrannyTransform& t)
    {
        Floats(t.m_Position, 3);
        Floats(t.m_Orientation, 4);
        Floats(t.m_ScaleShear, 9);
    }
    // The counterpart of ReadExt. Exactly m_nWidth numbers are written: a member of width 3 with
    // two integers gets a 0 as its third, and values beyond the width are dropped. Otherwise the
    // reader would lose step with the file.
    void Ext(const GrannyExtData& ext)
    {
        U8(ext.m_bPresent ? 1 : 0);
        if (!ext.m_bPresent)
            return;
        Count(ext.m_Members.size());
        for (const GrannyExtMember& m : ext.m_Members) {
            Str(m.m_Name);
            U8(uint8_t(m.m_Type));
            U32(m.m_nWidth);
            for (uint32_t k = 0; k < m.m_nWidth; ++k) {
                if (m.m_Type == GrannyMemberType::Int32)
                    I32(k < m.m_Ints.size() ? m.m_Ints[k] : 0);
                else if (m.m_Type == GrannyMemberType::Real32)
                    F32(k < m.m_Reals.size() ? m.m_Reals[k] : 0.0f);
            }
            if (m.m_Type == GrannyMemberType::String)
                Str(m.m_Text);
        }
    }
    // Both counts come before any data, as ReadCurve checks them against each other and the bytes
    // left before it reads a float.
    void Curve(const GrannyCurve& curve)
    {
        Count(curve.m_Times.size());
        Count(curve.m_Values.size());
        Floats(curve.m_Times.data(), curve.m_Times.size());
        Floats(curve.m_Values.data(), curve.m_Values.size());
    }

private:
    std::vector<uint8_t>& m_Out;
};

// Which thread reads which block: the runtime's read callback has no user
// pointer, so each reading thread finds its block here.
struct ReaderMap {
    // Guards m_Blocks, which loads on several threads change at the same time.
    Platform::CriticalSection m_Lock;
    std::map<std::thread::id, ZUB::RCPtr<ZUB::IBlock>> m_Blocks;
};

ReaderMap& Readers()
{
    // Built on first use, which C++ makes thread-safe, so it does not depend on the order in which
    // global objects are constructed.
    static ReaderMap s_Map;
    return s_Map;
}

// Stores the block under the calling thread's id, releasing a block an
// earlier open left there.
void OpenReader(ZUB::IBlock* pBlock)
{
    // Declared before the lock and so destroyed after it: if this is the last reference to the old
    // block, the block is released with the map already unlocked.
    ZUB::RCPtr<ZUB::IBlock> pOld;
    ReaderMap& map = Readers();
    Platform::CSLock lock(map.m_Lock);
    ZUB::RCPtr<ZUB::IBlock>& slot = map.m_Blocks[std::this_thread::get_id()];
    pOld = slot;
    slot = pBlock;
}

void CloseReader()
{
    ReaderMap& map = Readers();
    Platform::CSLock lock(map.m_Lock);
    map.m_Blocks.erase(std::this_thread::get_id());
}

// Reads nCount bytes at nPos from the calling thread's block; false after
// writing the error line when there is none or the block fails.
bool ReaderRead(uint32_t nPos, uint32_t nCount, void* pBuffer)
{
    // A reference is taken under the lock and the read runs outside it, so a slow file does not
    // hold up other threads and the block stays alive meanwhile.
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    {
        ReaderMap& map = Readers();
        Platform::CSLock lock(map.m_Lock);
        auto it = map.m_Blocks.find(std::this_thread::get_id());
        if (it != map.m_Blocks.end())
            pBlock = it->second;
    }
    if (!pBlock) {
        ZUB::SetError("Block Error", "no Granny reader is open on this thread");
        ZUB::ReportLastError(kReaderSource, __LINE__);
        return false;
    }
    // A result other than zero counts as failure; the error it left is then reported under the
    // reader's source name.
    if (pBlock->Read(nPos, pBuffer, nCount)) {
        ZUB::ReportLastError(kReaderSource, __LINE__);
        return false;
    }
    return true;
}

// Closes the calling thread's reader when the read ends, however it ends.
struct ReaderScope {
    explicit ReaderScope(ZUB::IBlock* pBlock) { OpenReader(pBlock); }
    ~ReaderScope() { CloseReader(); }
    // A copy would close the thread's reader when it is destroyed, while the original still relies
    // on it.
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;
};

} // namespace

// Reads and parses a whole file; returns null after logging the reason when the block is missing,
// the read fails or the contents are damaged. A null szSource is logged as an empty name.
std::unique_ptr<GrannyFileInfo> ReadGrannyFile(ZUB::IBlock* pBlock, const char* szSource)
{
    const char* szName = szSource ? szSource : "";
    // The match is case-sensitive and covers the whole name, folders included.
    ZUB::DebugCategory& cat = std::strstr(szName, "Anim") ? g_dcGrAnim : g_dcGrMesh;
    if (!pBlock) {
        ZUB_LOG_ERROR(cat, "%s: no file to read the Granny file from\n", szName);
        return nullptr;
    }
    uint32_t nSize = 0;
    std::unique_ptr<uint8_t[]> pBytes; // not cleared first: the read fills it
    {
        // The scope ends before parsing, which works on the bytes in memory and needs no block.
        ReaderScope reader(pBlock);
        nSize = pBlock->GetSize();
        // An empty file still gets one byte, so there is a real buffer to pass on; with a size of
        // 0 the parser then fails at the magic, 4 bytes short.
        pBytes.reset(new uint8_t[nSize ? nSize : 1]);
        if (!ReaderRead(0, nSize, pBytes.get())) {
            ZUB_LOG_ERROR(cat, "%s: unable to read the Granny file\n", szName);
            return nullptr;
        }
    }
    auto pInfo = std::make_unique<GrannyFileInfo>();
    std::string error;
    if (!ParseGrannyFile(pBytes.get(), nSize, *pInfo, error)) {
        ZUB_LOG_ERROR(cat, "%s: damaged Granny file: %s\n", szName, error.c_str());
        return nullptr;
    }
    return pInfo;
}

// Fills out and returns true, or returns false with the reason in error. After a failure out may
// hold the records read up to that point, so callers should discard it, as ReadGrannyFile does.
bool ParseGrannyFile(const uint8_t* pData, size_t nSize, GrannyFileInfo& out, std::string& error)
{
    // A reused record has to be emptied, since the readers expect fresh entries and some of them
    // append.
    out = GrannyFileInfo();
    error.clear();
    FileCursor c(pData, nSize, error);
    uint32_t nMagic, nVersion, nFileSize;
    if (!c.U32(nMagic) || !c.U32(nVersion) || !c.U32(nFileSize))
        return false;
    if (nMagic != kGrannyMagic)
        return c.Fail("magic 0x%08x is not a Granny container's", nMagic);
    if (nVersion != kGrannyVersion)
        return c.Fail("version %u (this reader knows %u)", nVersion, kGrannyVersion);
    // Catches a file that was cut short or padded before its records are read.
    if (nFileSize != nSize)
        return c.Fail("the header says %u bytes, the file has %zu", nFileSize, nSize);

    uint32_t n;
    c.At(0, "skeletons");
    if (!c.Count(n, kMinSkeleton, "skeletons"))
        return false;
    out.m_Skeletons.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        c.At(0, "skeleton", i);
        if (!ReadSkeleton(c, out.m_Skeletons[i]))
            return false;
    }
    c.At(0, "materials");
    if (!c.Count(n, kMinMaterial, "materials"))
        return false;
    out.m_Materials.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        c.At(0, "material", i);
        if (!c.Str(out.m_Materials[i].m_Name) || !ReadExt(c, out.m_Materials[i].m_Ext))
            return false;
    }
    c.At(0, "meshes");
    if (!c.Count(n, kMinMesh, "meshes"))
        return false;
    out.m_Meshes.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        c.At(0, "mesh", i);
        // The materials are complete by now, so their number is the limit for each mesh's
        // bindings.
        if (!ReadMesh(c, out.m_Meshes[i], uint32_t(out.m_Materials.size())))
            return false;
    }
    c.At(0, "models");
    if (!c.Count(n, kMinModel, "models"))
        return false;
    out.m_Models.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        GrannyModel& m = out.m_Models[i];
        c.At(0, "model", i);
        if (!c.Str(m.m_Name) || !c.I32(m.m_nSkeleton) || !c.Transform(m.m_InitialPlacement))
            return false;
        // -1 is let through beside the real indices, so users of m_nSkeleton have to test for it
        // before indexing.
        if (m.m_nSkeleton < -1 || m.m_nSkeleton >= int32_t(out.m_Skeletons.size()))
            return c.Fail("skeleton %d is past the %zu skeletons", m.m_nSkeleton, out.m_Skeletons.size());
        if (!ReadIndexList(c, m.m_MeshBindings, uint32_t(out.m_Meshes.size()), "mesh binding"))
            return false;
    }
    c.At(0, "animations");
    if (!c.Count(n, kMinAnimation, "animations"))
        return false;
    out.m_Animations.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        c.At(0, "animation", i);
        if (!ReadAnimation(c, out.m_Animations[i]))
            return false;
    }
    c.At(0, "end");
    // The sections have to use up the file exactly; bytes left over mean that some count or length
    // was wrong.
    if (c.Left())
        return c.Fail("%zu bytes follow the animations", c.Left());
    return true;
}

// Writes the records without checking them; it is ParseGrannyFile that refuses bad indices, widths
// or counts when the result is read back.
void WriteGrannyFile(const GrannyFileInfo& info, std::vector<uint8_t>& out)
{
    out.clear();
    Writer w(out);
    w.U32(kGrannyMagic);
    w.U32(kGrannyVersion);
    // Keeps bytes 8 to 11 free, after the magic and the version.
    w.U32(0); // the size, filled in at the end
    w.Count(info.m_Skeletons.size());
    for (const GrannySkeleton& s : info.m_Skeletons) {
        w.Str(s.m_Name);
        w.Count(s.m_Bones.size());
        for (const GrannyBone& b : s.m_Bones) {
            w.Str(b.m_Name);
            w.I32(b.m_nParent);
            w.Transform(b.m_Local);
            w.Floats(b.m_InverseWorld, 16);
            w.F32(b.m_LodError);
        }
    }
    w.Count(info.m_Materials.size());
    for (const GrannyMaterial& m : info.m_Materials) {
        w.Str(m.m_Name);
        w.Ext(m.m_Ext);
    }
    w.Count(info.m_Meshes.size());
    for (const GrannyMesh16& m : info.m_Meshes) {
        w.Str(m.m_Name);
        w.Count(m.m_VertexType.size());
        for (const GrannyMember& member : m.m_VertexType) {
            w.Str(member.m_Name);
            w.U8(uint8_t(member.m_Type));
            w.U32(member.m_nWidth);
        }
        w.U32(m.m_nVertexCount);
        // No byte length is written, so m_Vertices has to hold exactly stride x m_nVertexCount
        // bytes; otherwise everything after it is read from the wrong place.
        out.insert(out.end(), m.m_Vertices.begin(), m.m_Vertices.end());
        w.U8(m.m_bHas16BitIndices ? 1 : 0);
        w.Count(m.m_Indices.size());
        for (uint16_t i : m.m_Indices) {
            // Low byte first, as U16s expects: index 0x0102 is stored as 02 01.
            w.U8(uint8_t(i & 0xFF));
            w.U8(uint8_t(i >> 8));
        }
        w.Count(m.m_MaterialBindings.size());
        for (int32_t i : m.m_MaterialBindings)
            w.I32(i);
        w.Count(m.m_BoneBindings.size());
        for (const std::string& name : m.m_BoneBindings)
            w.Str(name);
        w.Ext(m.m_Ext);
    }
    w.Count(info.m_Models.size());
    for (const GrannyModel& m : info.m_Models) {
        w.Str(m.m_Name);
        w.I32(m.m_nSkeleton);
        w.Transform(m.m_InitialPlacement);
        w.Count(m.m_MeshBindings.size());
        for (int32_t i : m.m_MeshBindings)
            w.I32(i);
    }
    w.Count(info.m_Animations.size());
    for (const GrannyAnimation& a : info.m_Animations) {
        w.Str(a.m_Name);
        w.F32(a.m_Duration);
        w.F32(a.m_TimeStep);
        w.Count(a.m_TrackGroups.size());
        for (const GrannyTrackGroup& g : a.m_TrackGroups) {
            w.Str(g.m_Name);
            w.Transform(g.m_InitialPlacement);
            w.Count(g.m_Tracks.size());
            for (const GrannyTransformTrack& t : g.m_Tracks) {
                w.Str(t.m_Name);
                w.Curve(t.m_Position);
                w.Curve(t.m_Orientation);
                w.Curve(t.m_ScaleShear);
            }
        }
    }
    // The size is known only now and goes into the gap in the header, low byte first. An empty
    // info gives 12 header bytes and five counts of 4, 32 bytes in all, stored as 20 00 00 00 in
    // hexadecimal.
    const uint32_t nSize = uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        out[8 + size_t(i)] = uint8_t(nSize >> (8 * i));
}

} // namespace ZAD
