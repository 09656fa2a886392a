/*
 * Feeds hand-built static mesh files, in the native and the container form, through parsing,
 * vertex building and the mesh factory, and checks the results byte by byte. The first tests parse
 * from memory and match the logged message for a refused file, or compare the quantised vertices
 * with values computed here. The fixture tests write files into a temporary folder and load them
 * through the factory and its cache, checking copies, sharing, release and plain geometry copies.
 * Parsing fills a source of floats, and building turns that source into packed 16-bit vertex
 * words, so a test that looks at vertices has to parse or fill the source first.
 */
#include "ZAD/mesh/reStaticMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZAD/shaders/reMaterial.h"
#include "tests/ZAD/mesh/reMeshTestUtil.h"

namespace {

using meshtest::ContainerMesh;
using meshtest::NativeMesh;
using meshtest::S16;
using meshtest::Triangle1;
using meshtest::WithStream;

// The fixed name "a.smsh" is what the expected messages carry, so a test that matches a message
// through this helper has to spell the same name.
bool Parse(const std::string& bytes, ZAD::StaticMeshSource& out)
{
    return WithStream(bytes, [&](ZUB::IReadStream* s) { return ZAD::ParseStaticMesh(s, "a.smsh", out); });
}

// Expects the parse to fail and returns what was logged meanwhile. A file that parses after all is
// therefore reported here, apart from the text comparison the caller makes.
std::string ParseLog(const std::string& bytes)
{
    return zadtest::LogOf([&] {
        ZAD::StaticMeshSource src;
        EXPECT_FALSE(Parse(bytes, src));
    });
}

// The last argument of both builders is the version word. The messages are matched as substrings,
// so text logged around them does not matter, but their wording and the file name do.
TEST(StaticMeshFile, BadHeadersFailWithTheirMessages)
{
    EXPECT_NE(ParseLog(NativeMesh(1, Triangle1(), {0, 1, 2}, 2)).find("StaticMesh 'a.smsh' has incorrect version 2 (must be 3)!"),
              std::string::npos);
    // The container signature with version word 2 is read as a native file.
    EXPECT_NE(ParseLog(ContainerMesh(ZAD::kMsPositions, 3, {}, 2)).find("[Load error] StaticMesh 'a.smsh' has bad header!"),
              std::string::npos);
}

TEST(StaticMeshFile, DamagedFilesFailWithOneClearLine)
{
    // Starts as a valid three-vertex file; only the count at byte 8 is then changed, low byte
    // first, so the size check is the one that has to catch it.
    std::string pastEnd = NativeMesh(1, Triangle1(), {0, 1, 2});
    pastEnd.replace(8, 4, std::string("\x00\x00\x01\x00", 4)); // 65,536 vertices claimed
    const uint32_t kPlain = ZAD::kMsPositions | ZAD::kMsNormals | ZAD::kMsTexCoords0 | ZAD::kMsIndices;
    // Each row breaks one thing. Valid indices for three vertices end at 2, so index 3 is the
    // smallest bad one. The container index 0x10005 is reported by its low 16 bits, 5, which is
    // still out of range. Cutting a native file at byte 30 leaves the header incomplete, since the
    // sphere starts at byte 24. The container without an index block is refused because its header
    // still announces three indices.
    const struct {
        std::string bytes;
        const char* line;
    } cases[] = {
        {NativeMesh(4, Triangle1(), {0, 1, 2}), "has unknown vertex kind 4"},
        {NativeMesh(1, Triangle1(), {0, 1, 3}), "is damaged: index 3 past the 3 vertices"},
        {pastEnd, "is damaged: its vertices and indices pass the end of the file"},
        {NativeMesh(1, Triangle1(), {0, 1, 2}).substr(0, 30), "is damaged: short header"},
        {NativeMesh(1, {}, {}), "is damaged: no vertices"},
        {ContainerMesh(ZAD::kMsPositions | ZAD::kMsTexCoords0, 3, {}), "is damaged: the container has no normals"},
        {ContainerMesh(ZAD::kMsPositions | ZAD::kMsNormals | ZAD::kMsTexCoords0, 3, {0, 1, 2}),
         "is damaged: the container has no index block"},
        {ContainerMesh(kPlain, 3, {0, 1, 0x10005}), "is damaged: index 5 past the 3 vertices"},
        {ContainerMesh(kPlain, 3, {0, 1, 2}).substr(0, 100), "is damaged: the normals block passes the end of the file"},
    };
    // The file name is joined in front of the expected text, so a message that loses the name
    // fails as well. The trailing output tells which row went wrong.
    for (const auto& c : cases)
        EXPECT_NE(ParseLog(c.bytes).find(std::string("StaticMesh 'a.smsh' ") + c.line), std::string::npos) << c.line;
}

// NaN, infinite and huge values anywhere in the vertices, the sphere or the
// box are refused with the file's name.
TEST(StaticMeshFile, NonFiniteAndHugeValuesAreRefused)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    // The limit is on the magnitude: -2e6 is finite and fails only because it lies beyond -1e6,
    // while 1e30 does the same on the positive side.
    for (float bad : {kNaN, kInf, -kInf, 1e30f, -2e6f}) {
        // Three vertices of eight floats make 24 values. Position 0 is the first x, 5 the first
        // normal's z and 23 the last vertex's v, so both ends and a non-position field are
        // covered.
        for (size_t nAt : {size_t(0), size_t(5), size_t(23)}) {
            std::vector<float> v = Triangle1();
            v[nAt] = bad;
            EXPECT_NE(ParseLog(NativeMesh(1, v, {0, 1, 2})).find("StaticMesh 'a.smsh' is damaged: a vertex value is not "
                                                                  "finite or beyond 1e6"),
                      std::string::npos)
                << bad << " at " << nAt;
        }
        // The fifth argument is the sphere's radius; the vertices stay valid here, so the message
        // has to come from the bounds check.
        EXPECT_NE(ParseLog(NativeMesh(1, Triangle1(), {0, 1, 2}, 3, bad))
                      .find("StaticMesh 'a.smsh' is damaged: its bounding sphere or box is not finite or beyond 1e6"),
                  std::string::npos)
            << bad;
    }
    // The largest value taken.
    std::vector<float> v = Triangle1();
    // The limit itself is inclusive: exactly 1e6 parses.
    v[0] = 1e6f;
    ZAD::StaticMeshSource src;
    EXPECT_TRUE(Parse(NativeMesh(1, v, {0, 1, 2}), src));
}

TEST(StaticMeshFile, EveryCutOfAGoodFileFails)
{
    // Kind 2 takes 12 floats a vertex, so 36 floats make three vertices and index 2 is the highest
    // allowed.
    const std::string whole = NativeMesh(2, std::vector<float>(36, 0.25f), {0, 1, 2});
    // Starts with the empty file and ends one byte short of the whole, so each field boundary and
    // each point inside a field is tried. A fresh source per cut keeps one attempt from
    // influencing the next.
    for (size_t n = 0; n < whole.size(); ++n) {
        ZAD::StaticMeshSource src;
        EXPECT_FALSE(Parse(whole.substr(0, n), src)) << n;
    }
    ZAD::StaticMeshSource src;
    EXPECT_TRUE(Parse(whole, src));
}

TEST(StaticMeshFile, SecondSetFillsTheFourthComponentsOfTheFirstTexCoord)
{
    ZAD::StaticMeshSource src;
    // One vertex of kind 3: position, normal, first and second texture coordinates, ten floats in
    // all. An empty index list is accepted.
    ASSERT_TRUE(Parse(NativeMesh(3, {1, 2, 3, 0, 0, 1, 0.5f, 0.25f, 1, 0}, {}), src));
    std::vector<uint8_t> v;
    ASSERT_TRUE(ZAD::BuildStaticVertices(src, 1, v));
    ASSERT_EQ(v.size(), 24u);
    // Positions are scaled by 300, so x = 1 gives 300 and z = 3 gives 900.
    EXPECT_EQ(S16(v, 0), 300);
    EXPECT_EQ(S16(v, 4), 900);
    EXPECT_EQ(S16(v, 6), 0); // copy index
    // The packed normal is read low byte first. For (0, 0, 1) the z lands in the lowest byte as
    // 0xFF, and the two zero components become 0x80.
    EXPECT_EQ(uint32_t(v[8] | v[9] << 8 | v[10] << 16 | v[11] << 24), 0x8080FFu);
    // Texture coordinates are scaled by 5000: 0.5 gives 2500 and 0.25 gives 1250. The second pair
    // follows directly, 1 giving 5000.
    EXPECT_EQ(S16(v, 12), 2500);
    EXPECT_EQ(S16(v, 14), 1250);
    EXPECT_EQ(S16(v, 16), 5000);
    EXPECT_EQ(S16(v, 18), 0);
}

// Every vertex of kinds 1 and 3, in every copy, holds the fields the
// quantisation rules give, whichever way it was written: values at the
// rounding ties, signs, normals past +-1, a group of four with products too
// large for a 32-bit rounding (coordinates of 1e6), groups without, and a
// remainder.
TEST(StaticMeshFile, PlainVerticesHoldTheQuantisedFieldsInEveryCopy)
{
    // The order of the rows matters: rows 0 to 3 form the first group of four, rows 4 to 7 the
    // second, and row 8 is the remainder. Row 5 holds the large values, where 1e6 x 5000 = 5e9 no
    // longer fits 32 bits. Row 1 holds the ties, such as 2.5 / 5000, which scales back to about
    // 2.5.
    const std::vector<std::vector<float>> rows = {
        // x, y, z, normal x y z, u, v, second u, v
        {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.25f, 1.0f, 0.0f},
        {-0.5f / 300.0f, 0.5f / 300.0f, 1.5f / 300.0f, -1.0f, 1.5f, -0.999f, 0.0001f, -0.0003f, 2.5f / 5000.0f, 0.1f},
        {1000.0f, -1000.0f, 0.0f, 0.5f, -0.5f, 2.0f, -1.0f, 1.0f, -7.0f, 7.0f},
        {123.456f, 7.89f, 65.5f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f},
        {0.01f, 0.02f, -0.03f, -1.5f, 0.25f, 0.75f, 3.0f, -3.0f, 3.0f, -3.0f},
        {-1e6f, 1e6f, 1e6f, 1.0f, -1.0f, 0.0f, 1e6f, -1e6f, 1e6f, 1e6f},
        {3.3f, -2.2f, 1.1f, -0.25f, 0.0f, 0.9999f, 0.125f, 0.375f, -0.625f, 0.875f},
        {-3000.0f, 2999.5f, -0.001f, 0.7071f, -0.7071f, 0.0f, 400.0f, -400.0f, 0.0f, 0.0f},
        {5.0f, 6.0f, 7.0f, 0.6f, 0.8f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f},
    };
    for (int32_t nKind : {1, 3}) {
        const bool bSecond = nKind == 3;
        // Four vertices fill one group exactly; nine give two groups and one vertex left over.
        for (size_t nVertices : {size_t(4), size_t(9)}) {
            ZAD::StaticMeshSource src;
            src.m_nKind = nKind;
            src.m_nVertices = uint32_t(nVertices);
            // Kind 1 takes the first eight floats of a row and leaves out the second texture pair;
            // kind 3 takes all ten.
            for (size_t i = 0; i < nVertices; ++i)
                src.m_Vertices.insert(src.m_Vertices.end(), rows[i].begin(), rows[i].begin() + (bSecond ? 10 : 8));
            std::vector<uint8_t> v;
            ASSERT_TRUE(ZAD::BuildStaticVertices(src, 2, v));
            ASSERT_EQ(v.size(), 2 * nVertices * 24);
            for (size_t c = 0; c < 2; ++c) {
                for (size_t i = 0; i < nVertices; ++i) {
                    const std::vector<float>& r = rows[i];
                    // The copies lie one after the other, not interleaved. With four vertices,
                    // vertex 3 of copy 1 starts at (1 x 4 + 3) x 24 = 168.
                    const size_t at = (c * nVertices + i) * 24;
                    int16_t wind[2];
                    ZAD::ComputeWindOffset(r[0], r[1], r[2], wind);
                    // Twelve 16-bit words make the 24-byte vertex. Without a second set, words 8
                    // and 9 hold a plain 1 that is not scaled by the texture factor. The wind pair
                    // comes from the unquantised position.
                    const int16_t expected[] = {
                        ZAD::Quantise(r[0], ZAD::kStaticPositionScale),
                        ZAD::Quantise(r[1], ZAD::kStaticPositionScale),
                        ZAD::Quantise(r[2], ZAD::kStaticPositionScale),
                        int16_t(c),
                        0, // the normal, below
                        0,
                        ZAD::Quantise(r[6], ZAD::kTexCoordScale),
                        ZAD::Quantise(r[7], ZAD::kTexCoordScale),
                        bSecond ? ZAD::Quantise(r[8], ZAD::kTexCoordScale) : int16_t(1),
                        bSecond ? ZAD::Quantise(r[9], ZAD::kTexCoordScale) : int16_t(1),
                        wind[0],
                        wind[1]};
                    // Words 4 and 5 are left out because together they hold the packed normal,
                    // compared as one 32-bit value below.
                    for (size_t w : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11})
                        EXPECT_EQ(S16(v, at + 2 * w), expected[w]) << "kind " << nKind << " vertex " << i << " copy " << c
                                                                   << " word " << w;
                    const uint32_t normal = uint32_t(v[at + 8] | v[at + 9] << 8 | v[at + 10] << 16 | v[at + 11] << 24);
                    EXPECT_EQ(normal, ZAD::PackNormal(r[3], r[4], r[5])) << "kind " << nKind << " vertex " << i;
                }
            }
        }
    }
}

// Kinds 2 and 5 (with a tangent frame) keep their own layout for every
// vertex: the wind pair split around the texture coordinates, the copy
// index in the eighth word without a second set, the frame vectors.
TEST(StaticMeshFile, TangentVerticesHoldTheQuantisedFields)
{
    for (int32_t nKind : {2, 5}) {
        const bool bSecond = nKind == 5;
        // 12 floats for kind 2 and 14 for kind 5, whose last two are the second texture pair.
        const uint32_t nFloats = ZAD::StaticSourceFloats(nKind);
        // Kind 5 uses the eighth word for the second v, which leaves no room for a copy index, so
        // it is built with one copy.
        const int32_t nCopies = bSecond ? 1 : 2;
        ZAD::StaticMeshSource src;
        src.m_nKind = nKind;
        src.m_nVertices = 6;
        // Neighbouring values differ and the signs are mixed, so fields that change places show
        // up. For i = 20 this gives (3 - 8) x 0.37 + 0.22 = -1.63.
        for (uint32_t i = 0; i < src.m_nVertices * nFloats; ++i)
            src.m_Vertices.push_back(float(int(i % 17) - 8) * 0.37f + float(i) * 0.011f);
        std::vector<uint8_t> v;
        ASSERT_TRUE(ZAD::BuildStaticVertices(src, nCopies, v));
        ASSERT_EQ(v.size(), size_t(nCopies) * 6 * 32);
        for (int32_t c = 0; c < nCopies; ++c) {
            for (size_t i = 0; i < 6; ++i) {
                const float* r = &src.m_Vertices[i * nFloats];
                const size_t at = (size_t(c) * 6 + i) * 32;
                int16_t wind[2];
                ZAD::ComputeWindOffset(r[0], r[1], r[2], wind);
                // Sixteen words make the 32-byte vertex. The wind pair is split between words 3
                // and 15, and the seven frame floats, r[3] to r[9], fill words 8 to 14 in source
                // order.
                const int16_t expected[16] = {ZAD::Quantise(r[0], ZAD::kStaticPositionScale),
                                              ZAD::Quantise(r[1], ZAD::kStaticPositionScale),
                                              ZAD::Quantise(r[2], ZAD::kStaticPositionScale),
                                              wind[0],
                                              ZAD::Quantise(r[10], ZAD::kTexCoordScale),
                                              ZAD::Quantise(r[11], ZAD::kTexCoordScale),
                                              bSecond ? ZAD::Quantise(r[12], ZAD::kTexCoordScale) : int16_t(1),
                                              bSecond ? ZAD::Quantise(r[13], ZAD::kTexCoordScale) : int16_t(c),
                                              ZAD::Quantise(r[3], ZAD::kFrameVectorScale),
                                              ZAD::Quantise(r[4], ZAD::kFrameVectorScale),
                                              ZAD::Quantise(r[5], ZAD::kFrameVectorScale),
                                              ZAD::Quantise(r[6], ZAD::kFrameVectorScale),
                                              ZAD::Quantise(r[7], ZAD::kFrameVectorScale),
                                              ZAD::Quantise(r[8], ZAD::kFrameVectorScale),
                                              ZAD::Quantise(r[9], ZAD::kFrameVectorScale),
                                              wind[1]};
                for (size_t w = 0; w < 16; ++w)
                    EXPECT_EQ(S16(v, at + 2 * w), expected[w])
                        << "kind " << nKind << " vertex " << i << " copy " << c << " word " << w;
            }
        }
    }
}

TEST(StaticMeshFile, ContainerKindFollowsItsFlags)
{
    const uint32_t kBase = ZAD::kMsPositions | ZAD::kMsNormals | ZAD::kMsTexCoords0;
    // Tangents and a second texture set pick the kind together: neither gives 1, the second set 3,
    // tangents 2 and both 5. Colours and bone weights leave it unchanged.
    const struct {
        uint32_t flags;
        int32_t kind;
    } cases[] = {{kBase, 1}, {kBase | ZAD::kMsTexCoords1, 3}, {kBase | ZAD::kMsTangents, 2},
                 {kBase | ZAD::kMsTangents | ZAD::kMsTexCoords1, 5}, {kBase | ZAD::kMsColours | ZAD::kMsBoneWeights, 1}};
    for (const auto& c : cases) {
        ZAD::StaticMeshSource src;
        // No index flag is set and no indices are announced, so the absent index block is no error
        // here.
        ASSERT_TRUE(Parse(ContainerMesh(c.flags, 3, {}), src)) << c.flags;
        EXPECT_EQ(src.m_nKind, c.kind);
        EXPECT_FLOAT_EQ(src.m_Vertices[ZAD::StaticSourceFloats(c.kind) * 2], 0.02f); // position x of vertex 2
    }
}

TEST(StaticMeshFile, SmallSpheresAreRecentredAndGrown)
{
    // The two radii lie on either side of the limit. At 0.3 the centre goes to the origin and the
    // radius to 1; at 0.32 both stay as stored. The sphere is read only after parsing and building
    // have both run.
    for (float r : {0.3f, 0.32f}) {
        ZAD::StaticMeshSource src;
        std::string bytes = NativeMesh(1, Triangle1(), {0, 1, 2}, 3, r);
        bytes.replace(24, 4, std::string("\x00\x00\x80\x3F", 4)); // centre x 1
        ASSERT_TRUE(Parse(bytes, src));
        std::vector<uint8_t> v;
        ASSERT_TRUE(ZAD::BuildStaticVertices(src, 1, v));
        EXPECT_FLOAT_EQ(src.m_Sphere[0], r < 0.31f ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(src.m_Sphere[3], r < 0.31f ? 1.0f : r);
    }
}

// The tests from here on load by file name, so they need the fixture's folder and factory rather
// than bytes in memory.
class StaticMeshTest : public meshtest::MeshFixture {};

TEST_F(StaticMeshTest, CopiesCarryTheirIndexAndShiftTheirIndices)
{
    m_Tmp.Write("tri.smsh", NativeMesh(1, Triangle1(), {0, 1, 2}));
    // Asks for two copies. The vertex and triangle counts below stay those of one copy; the number
    // of copies shows in the subset count and the buffers.
    ZUB::RCPtr<ZAD::IMesh> p = ZAD::StaticMeshFactory::GetMeshInstanced(2, "tri.smsh");
    ASSERT_TRUE(p);
    auto* m = static_cast<ZAD::StaticMesh*>(p.Get());
    EXPECT_EQ(m->GetSubsetCount(), 2);
    EXPECT_EQ(m->GetVertexCount(), 3);
    EXPECT_EQ(m->GetTriangleCount(), 1);
    EXPECT_EQ(ZAD::StaticMeshFactory::GetInstanceCount(), 1);
    const std::vector<uint8_t> v = VertexBytes(m->m_VertexBuffer);
    ASSERT_EQ(v.size(), 6u * 24u);
    // Byte 6 is the fourth word, the copy index: vertices 0 to 2 hold 0 and 3 to 5 hold 1.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(S16(v, size_t(i) * 24 + 6), i / 3) << i;
    // The second copy's indices are shifted by the three vertices before it, so 0, 1, 2 become 3,
    // 4, 5.
    EXPECT_EQ(IndexValues(m->m_IndexBuffer), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    // The first load's count holds for every later user of the name.
    EXPECT_EQ(ZAD::StaticMeshFactory::GetMeshInstanced(4, "tri.smsh"), p);
    EXPECT_EQ(p->GetSubsetCount(), 2);
}

TEST_F(StaticMeshTest, KindFiveIsHeldOnceAndIndicesNeverWrap)
{
    // 42 floats at 14 a vertex give three vertices. Three copies are asked for, yet one is held,
    // as the eighth word has no place for a copy index.
    m_Tmp.Write("five.smsh", NativeMesh(5, std::vector<float>(42, 0.1f), {0, 1, 2}));
    ZUB::RCPtr<ZAD::IMesh> p = ZAD::StaticMeshFactory::GetMeshInstanced(3, "five.smsh");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetSubsetCount(), 1);
    EXPECT_TRUE(p->GetMeshFlag());
    auto* m = static_cast<ZAD::StaticMesh*>(p.Get());
    EXPECT_EQ(m->m_VertexBuffer.GetCount(), 3u);
    EXPECT_EQ(IndexValues(m->m_IndexBuffer), (std::vector<uint16_t>{0, 1, 2}));

    // Two copies of 40,000 vertices need indices up to 79,999, beyond the 65,535 a 16-bit index
    // can hold. The load is refused rather than letting them wrap.
    m_Tmp.Write("big.smsh", NativeMesh(1, std::vector<float>(40000 * 8, 0.0f), {0, 39999, 2}));
    const std::string log = zadtest::LogOf([&] { EXPECT_FALSE(ZAD::StaticMeshFactory::GetMeshInstanced(2, "big.smsh")); });
    EXPECT_NE(log.find("StaticMesh 'big.smsh' has 40000 vertices in 2 copies: more than 16-bit indices reach"),
              std::string::npos);
    // The refusal must not stick to the name: the same file loads once a single copy is asked for.
    EXPECT_TRUE(ZAD::StaticMeshFactory::GetMesh("big.smsh")); // one copy fits
}

TEST_F(StaticMeshTest, CacheKeysAreExactAndMissingFilesStayMissing)
{
    m_Tmp.Write("a.smsh", NativeMesh(1, Triangle1(), {0, 1, 2}));
    // The contents are the same, so the names' case alone has to keep the two entries apart.
    m_Tmp.Write("A.smsh", NativeMesh(1, Triangle1(), {0, 1, 2}));
    ZAD::StaticMeshCache* c = ZAD::StaticMeshFactory::GetCache();
    ZUB::RCPtr<ZAD::IMesh> a = c->Get("a.smsh");
    ASSERT_TRUE(a);
    EXPECT_EQ(c->Get("a.smsh"), a);
    ZUB::RCPtr<ZAD::IMesh> b = c->Get("A.smsh");
    ASSERT_TRUE(b);
    EXPECT_NE(a, b);
    EXPECT_EQ(c->Size(), 2u);
    // The miss is remembered without adding to the cache's size: the second request also returns
    // nothing, and the message appears once, as the search from n + 1 shows.
    const std::string log = zadtest::LogOf([&] {
        EXPECT_FALSE(c->Get("gone.smsh"));
        EXPECT_FALSE(c->Get("gone.smsh"));
    });
    EXPECT_EQ(c->Size(), 2u);
    const size_t n = log.find("StaticMesh 'gone.smsh' not found");
    ASSERT_NE(n, std::string::npos);
    EXPECT_EQ(log.find("StaticMesh 'gone.smsh' not found", n + 1), std::string::npos);
}

TEST_F(StaticMeshTest, ReleaseIfUnusedKeepsMeshesOthersHold)
{
    m_Tmp.Write("a.smsh", NativeMesh(1, Triangle1(), {0, 1, 2}));
    ZUB::RCPtr<ZAD::IMesh> mine = ZAD::StaticMeshFactory::GetMesh("a.smsh");
    // This second reference is what keeps the cache entry at the first release. The pointer passed
    // in is cleared in either case, and the entry goes with the last outside holder.
    ZUB::RCPtr<ZAD::IMesh> other = mine;
    ZAD::StaticMeshFactory::ReleaseIfUnused(mine);
    EXPECT_FALSE(mine);
    EXPECT_EQ(ZAD::StaticMeshFactory::GetCache()->Size(), 1u);
    ZAD::StaticMeshFactory::ReleaseIfUnused(other);
    EXPECT_EQ(ZAD::StaticMeshFactory::GetCache()->Size(), 0u);
}

TEST_F(StaticMeshTest, ProcessorCopiesFillVerticesOnlyForKindsOneAndTwo)
{
    m_Tmp.Write("one.smsh", NativeMesh(1, Triangle1(), {0, 1, 2}));
    // Ten floats a vertex make three vertices. The reversed indices show that their order is kept.
    m_Tmp.Write("three.smsh", NativeMesh(3, std::vector<float>(30, 0.5f), {2, 1, 0}));
    ZAD::GrassMeshData one, three;
    ASSERT_TRUE(ZAD::StaticMeshFactory::LoadGeometryCopy("one.smsh", one));
    EXPECT_EQ(one.m_nVertexCount, 3);
    // A copied vertex takes 15 floats, so three take 45 and vertex 1 starts at 15.
    ASSERT_EQ(one.m_Vertices.size(), 45u);
    EXPECT_FLOAT_EQ(one.m_Vertices[15 + 0], 1.0f); // vertex 1 position x
    EXPECT_FLOAT_EQ(one.m_Vertices[15 + 5], 1.0f); // its normal z
    EXPECT_FLOAT_EQ(one.m_Vertices[15 + 13], 1.0f); // its u
    EXPECT_FLOAT_EQ(one.m_fRadius, 2.0f);
    ASSERT_TRUE(ZAD::StaticMeshFactory::LoadGeometryCopy("three.smsh", three));
    EXPECT_EQ(three.m_nVertexCount, 3);
    EXPECT_EQ(three.m_nIndexCount, 3);
    // For kind 3 the counts and indices are still filled, so a caller has to look at m_Vertices
    // itself before reading positions.
    EXPECT_TRUE(three.m_Vertices.empty());
    EXPECT_EQ(three.m_Indices, (std::vector<uint16_t>{2, 1, 0}));
    // Geometry copies go past the cache and leave no mesh in it.
    EXPECT_EQ(ZAD::StaticMeshFactory::GetCache()->Size(), 0u);
}

TEST_F(StaticMeshTest, TextureScrollPhaseFollowsTheMaterialPeriod)
{
    m_Tmp.Write("a.smsh", NativeMesh(1, Triangle1(), {0, 1, 2}));
    ZUB::RCPtr<ZAD::IMesh> p = ZAD::StaticMeshFactory::GetMesh("a.smsh");
    std::unique_ptr<ZAD::IRenderObj> obj(p->CreateRenderObj());
    obj->SetMesh(p);
    auto* s = static_cast<ZAD::StaticMeshRenderObj*>(obj.get());
    EXPECT_EQ(s->GetStaticMesh(), p.Get());
    EXPECT_EQ(obj->GetTypeId(), 0x9DAD);
    EXPECT_EQ(s->GetInstanceCopyCount(), 1u);
    ZAD::MaterialPersist persist;
    persist.m_nTexScrollTime = 1000;
    ZUB::RCPtr<ZAD::Material> m(new ZAD::Material());
    m->LoadFromPersist(persist, "m.mtl");
    s->m_pMaterial = m.Get();
    // The phase is the fraction of the period: 2500 in a period of 1000 leaves 500, so 0.5.
    s->SetScrollTime(2500);
    EXPECT_FLOAT_EQ(s->GetScrollPhase(), 0.5f);
    ZUB::RCPtr<ZAD::Material> still(new ZAD::Material());
    s->m_pMaterial = still.Get();
    // With a default material the phase stays where it was; had 700 been applied to the old period
    // it would read 0.7.
    s->SetScrollTime(700);
    EXPECT_FLOAT_EQ(s->GetScrollPhase(), 0.5f);
    // Locals are destroyed in reverse order, so the materials go before the render object.
    // Clearing the pointer keeps the object from holding one that is gone.
    s->m_pMaterial = nullptr;
}

} // namespace
