/*
 * Pins down the vertex format table of the granny vertex module, row by row. Hand-written
 * expectations give each row's flags, strides, member layouts and declaration elements as text,
 * which is compared with what the module reports. Small vertices are then packed and the resulting
 * bytes read back, checking quantised positions, texture coordinates, colour-coded vectors, bone
 * data, wind noise and repeated copies. Further tests cover the choice of a row for a mesh, its
 * bounds and the quantisation cube. The last two need a render device and set the global
 * instancing method before the module starts, because the declarations depend on it.
 */
#include "ZAD/mesh/reGrannyVF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/config/reConfigVars.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/mesh/reGrannyTestUtil.h"

namespace {

using grannytest::MeshOfRow;
using grannytest::S16;
using grannytest::VertexBytes;
using MT = ZAD::GrannyMemberType;

// Gives a type the spelling used in the expected layout strings. A type without a case becomes
// "?", so an unexpected member shows up as a readable text difference instead of stopping the
// test.
const char* TypeName(MT t)
{
    switch (t) {
    case MT::Real32: return "Real32";
    case MT::Int16: return "Int16";
    case MT::BinormalInt8: return "BinormalInt8";
    case MT::NormalUInt8: return "NormalUInt8";
    case MT::UInt8: return "UInt8";
    default: return "?";
    }
}

// "offset:name type[width]" of every member, offsets summed from the sizes.
std::string LayoutText(const ZAD::GrannyVertexType& type)
{
    std::string s;
    uint32_t nOffset = 0;
    for (const ZAD::GrannyMember& m : type) {
        s += (s.empty() ? "" : " ") + std::to_string(nOffset) + ":" + m.m_Name + " " + TypeName(m.m_Type) + "[" +
             std::to_string(m.m_nWidth) + "]";
        // The running offset depends on both the size of the type and the width: Int16[4] moves it
        // by 8 and BinormalInt8[4] by 4. A wrong width therefore also shifts the offset printed
        // for the members that follow.
        nOffset += ZAD::GrannyMemberSize(m.m_Type) * m.m_nWidth;
    }
    return s;
}

// Writes a row's declaration as "usage+index type offset" entries joined by "; ", so a single
// string comparison covers the element count, order and offsets. Stream and method are not part of
// the text and are checked on the way: both have to be 0 in the elements that GetDeclaration
// returns.
std::string ElementText(int nRow)
{
    // The numeric type and usage codes of an element index these two tables directly, so the order
    // of the strings must follow the values of the gfx constants. A code past the end has no name
    // here; a new type or usage must be added before a row uses it.
    static const char* const kTypes[] = {"F1", "F2", "F3", "F4", "COLOR", "UB4", "SHORT2", "SHORT4"};
    static const char* const kUsages[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD",
                                          "TANGENT",  "BINORMAL",    "TESSFACTOR",   "POSITIONT", "COLOR"};
    // Sixteen slots are ample, since the longest declarations in the table have six elements.
    gfx::VertexElement e[16];
    const int n = ZAD::GrannyVF::GetDeclaration(nRow, e);
    std::string s;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(e[i].m_nStream, 0);
        EXPECT_EQ(e[i].m_nMethod, 0);
        s += (i ? "; " : "") + std::string(kUsages[e[i].m_nUsage]) + std::to_string(e[i].m_nUsageIndex) + " " +
             kTypes[e[i].m_nType] + " " + std::to_string(e[i].m_nOffset);
    }
    return s;
}

// What one row of the format table must report. nFloat and nPacked are the bytes per vertex before
// and after packing. nInstance is the byte offset of the copy number in the packed vertex, or -1
// for the skinned rows, which have none. In nFlags, bit 1 goes with rows that hold a copy number
// and bit 2 with rows that have a Noise member.
struct RowCase {
    const char* szName;
    uint32_t nFlags;
    int32_t nFloat, nPacked, nInstance;
    const char* szFloat;
    const char* szPacked;
    const char* szElements;
};

// Float layouts that rows share or that are long to write out. NUV and NUVS have the same source
// layout and differ only after packing, as do TSUV2 and TSUV2S, which is why a layout alone can't
// always decide the row for a mesh.
const char* const kPosNrmUV = "0:Position Real32[3] 12:Normal Real32[3] 24:TextureCoordinates0 Real32[2]";
const char* const kTS = "0:Position Real32[3] 12:Normal Real32[3] 24:Tangent Real32[3] 36:Binormal Real32[3] "
                        "48:TextureCoordinates0 Real32[2]";
const char* const kTS2 = "0:Position Real32[3] 12:Normal Real32[3] 24:Tangent Real32[3] 36:Binormal Real32[3] "
                         "48:TextureCoordinates0 Real32[2] 56:TextureCoordinates1 Real32[2]";
const char* const kSkin = "0:Position Real32[3] 12:BoneWeights NormalUInt8[4] 16:BoneIndices UInt8[4] "
                          "20:Normal Real32[3] 32:TextureCoordinates0 Real32[2]";
const char* const kSkinTS = "0:Position Real32[3] 12:BoneWeights NormalUInt8[4] 16:BoneIndices UInt8[4] "
                            "20:Normal Real32[3] 32:Tangent Real32[3] 44:Binormal Real32[3] "
                            "56:TextureCoordinates0 Real32[2]";

// The position in this array is the row number, and the tests below use bare numbers such as 0, 3,
// 4 and 7, so the order matters. One declaration element may span two packed members: in NUVS,
// TEXCOORD0 is a SHORT4 at 8 that covers the texture coordinates at 8 and the noise at 12. Pad
// members appear in the layout but get no element.
const RowCase kRows[] = {
    {"NUV", 1, 32, 16, 6, kPosNrmUV,
     "0:Position Int16[4] 8:TextureCoordinates0 Int16[2] 12:Normal BinormalInt8[4]",
     "POSITION0 SHORT4 0; TEXCOORD0 SHORT2 8; COLOR0 COLOR 12"},
    {"NUVS", 3, 32, 24, 6, kPosNrmUV,
     "0:Position Int16[4] 8:TextureCoordinates0 Int16[2] 12:Noise Int16[2] 16:Normal BinormalInt8[4] "
     "20:Pad UInt8[4]",
     "POSITION0 SHORT4 0; TEXCOORD0 SHORT4 8; COLOR0 COLOR 16"},
    {"NUV2S", 3, 40, 24, 6,
     "0:Position Real32[3] 12:Normal Real32[3] 24:TextureCoordinates0 Real32[2] 32:TextureCoordinates1 Real32[2]",
     "0:Position Int16[4] 8:TextureCoordinates0 Int16[2] 12:TextureCoordinates1 Int16[2] 16:Noise Int16[2] "
     "20:Normal BinormalInt8[4]",
     "POSITION0 SHORT4 0; TEXCOORD0 SHORT4 8; TEXCOORD1 SHORT2 16; COLOR0 COLOR 20"},
    {"TSUVS", 3, 56, 24, 6, kTS,
     "0:Position Int16[4] 8:TextureCoordinates0 Int16[2] 12:Noise Int16[2] 16:Tangent BinormalInt8[4] "
     "20:Binormal BinormalInt8[4]",
     "POSITION0 SHORT4 0; TEXCOORD0 SHORT4 8; COLOR0 COLOR 16; COLOR1 COLOR 20"},
    {"TSUV2", 1, 64, 24, 6, kTS2,
     "0:Position Int16[4] 8:TextureCoordinates0 Int16[2] 12:TextureCoordinates1 Int16[2] "
     "16:Tangent BinormalInt8[4] 20:Binormal BinormalInt8[4]",
     "POSITION0 SHORT4 0; TEXCOORD0 SHORT4 8; COLOR0 COLOR 16; COLOR1 COLOR 20"},
    {"TSUV2S", 3, 64, 32, 6, kTS2,
     "0:Position Int16[4] 8:TextureCoordinates0 Int16[2] 12:TextureCoordinates1 Int16[2] 16:Noise Int16[2] "
     "20:Tangent BinormalInt8[4] 24:Binormal BinormalInt8[4] 28:Pad UInt8[4]",
     "POSITION0 SHORT4 0; TEXCOORD0 SHORT4 8; TEXCOORD1 SHORT2 16; COLOR0 COLOR 20; COLOR1 COLOR 24"},
    {"TSUV3S", 3, 72, 32, 6,
     "0:Position Real32[3] 12:Normal Real32[3] 24:Tangent Real32[3] 36:Binormal Real32[3] "
     "48:TextureCoordinates0 Real32[2] 56:TextureCoordinates1 Real32[2] 64:TextureCoordinates2 Real32[2]",
     "0:Position Int16[4] 8:TextureCoordinates0 Int16[2] 12:TextureCoordinates1 Int16[2] "
     "16:TextureCoordinates2 Int16[2] 20:Noise Int16[2] 24:Tangent BinormalInt8[4] 28:Binormal BinormalInt8[4]",
     "POSITION0 SHORT4 0; TEXCOORD0 SHORT4 8; TEXCOORD1 SHORT4 16; COLOR0 COLOR 24; COLOR1 COLOR 28"},
    {"SKINNUVS", 2, 40, 28, -1, kSkin,
     "0:Position Int16[4] 8:TextureCoordinates0 Int16[2] 12:Noise Int16[2] 16:Normal BinormalInt8[4] "
     "20:BoneIndices UInt8[4] 24:BoneWeights NormalUInt8[4]",
     "POSITION0 SHORT4 0; TEXCOORD0 SHORT4 8; COLOR0 COLOR 16; BLENDINDICES0 COLOR 20; BLENDWEIGHT0 COLOR 24"},
    {"SKINNUV2", 0, 48, 28, -1,
     "0:Position Real32[3] 12:BoneWeights NormalUInt8[4] 16:BoneIndices UInt8[4] 20:Normal Real32[3] "
     "32:TextureCoordinates0 Real32[2] 40:TextureCoordinates1 Real32[2]",
     "0:Position Int16[4] 8:TextureCoordinates0 Int16[2] 12:TextureCoordinates1 Int16[2] "
     "16:Normal BinormalInt8[4] 20:BoneIndices UInt8[4] 24:BoneWeights NormalUInt8[4]",
     "POSITION0 SHORT4 0; TEXCOORD0 SHORT4 8; COLOR0 COLOR 16; BLENDINDICES0 COLOR 20; BLENDWEIGHT0 COLOR 24"},
    {"SKINTSUVS", 2, 64, 32, -1, kSkinTS,
     "0:Position Int16[4] 8:TextureCoordinates0 Int16[2] 12:Noise Int16[2] 16:Tangent BinormalInt8[4] "
     "20:Binormal BinormalInt8[4] 24:BoneIndices UInt8[4] 28:BoneWeights NormalUInt8[4]",
     "POSITION0 SHORT4 0; TEXCOORD0 SHORT4 8; COLOR0 COLOR 16; COLOR1 COLOR 20; BLENDINDICES0 COLOR 24; "
     "BLENDWEIGHT0 COLOR 28"},
    {"SKINTSUV2", 0, 72, 32, -1,
     "0:Position Real32[3] 12:BoneWeights NormalUInt8[4] 16:BoneIndices UInt8[4] 20:Normal Real32[3] "
     "32:Tangent Real32[3] 44:Binormal Real32[3] 56:TextureCoordinates0 Real32[2] 64:TextureCoordinates1 Real32[2]",
     "0:Position Int16[4] 8:TextureCoordinates0 Int16[2] 12:TextureCoordinates1 Int16[2] "
     "16:Tangent BinormalInt8[4] 20:Binormal BinormalInt8[4] 24:BoneIndices UInt8[4] 28:BoneWeights NormalUInt8[4]",
     "POSITION0 SHORT4 0; TEXCOORD0 SHORT4 8; COLOR0 COLOR 16; COLOR1 COLOR 20; BLENDINDICES0 COLOR 24; "
     "BLENDWEIGHT0 COLOR 28"},
};

// A scale of 1000 with no offset keeps the expected numbers easy to read: a position of 0.5 packs
// to 500. Positions in tests that use it must stay within about 32.7 units to fit in 16 bits.
const float kUnitScale[3] = {1000.0f, 1000.0f, 1000.0f};
const float kNoOffset[3] = {0.0f, 0.0f, 0.0f};

// One vertex of the row packed into a buffer pre-filled with 0xAB.
std::vector<uint8_t> PackOne(int nRow, const std::vector<uint8_t>& source, int32_t nWind = 0)
{
    // The buffer is exactly one packed vertex long. The 0xAB filling makes a byte that the
    // conversion leaves alone recognisable, which a zeroed buffer would hide, as 0 is also a valid
    // packed value.
    std::vector<uint8_t> out(size_t(ZAD::GrannyVF::GetPackedStride(nRow)), 0xAB);
    ZAD::GrannyVF::ConvertVertices(nRow, out.data(), source.data(), 1, kUnitScale, kNoOffset, 1, nWind);
    return out;
}

} // namespace

TEST(GrannyVF, EveryRowMatchesItsTable)
{
    // This has to stop the test on failure, because the loop below runs over exactly eleven
    // entries of kRows and of the module's table.
    ASSERT_EQ(ZAD::GrannyVF::GetCount(), 11);
    for (int i = 0; i < 11; ++i) {
        const RowCase& c = kRows[i];
        SCOPED_TRACE(c.szName);
        EXPECT_STREQ(ZAD::GrannyVF::GetName(i), c.szName);
        EXPECT_EQ(ZAD::GrannyVF::GetFlags(i), c.nFlags);
        EXPECT_EQ(ZAD::GrannyVF::GetSourceStride(i), c.nFloat);
        EXPECT_EQ(ZAD::GrannyVF::GetPackedStride(i), c.nPacked);
        EXPECT_EQ(ZAD::GrannyVF::GetInstanceIndexOffset(i), c.nInstance);
        EXPECT_EQ(LayoutText(ZAD::GrannyVF::GetFloatLayout(i)), c.szFloat);
        EXPECT_EQ(LayoutText(ZAD::GrannyVF::GetPackedLayout(i)), c.szPacked);
        // The stride reported for the row and the stride worked out from its member list have to
        // agree; otherwise a buffer sized by one and walked by the other would drift from the
        // second vertex on.
        EXPECT_EQ(ZAD::GrannyVertexStride(ZAD::GrannyVF::GetFloatLayout(i)), uint32_t(c.nFloat));
        EXPECT_EQ(ZAD::GrannyVertexStride(ZAD::GrannyVF::GetPackedLayout(i)), uint32_t(c.nPacked));
        EXPECT_EQ(ElementText(i), c.szElements);
        EXPECT_EQ(ZAD::GrannyVF::FindByName(c.szName), i);
    }
    // Lookup ignores case, yet needs the whole name: "TSUV" is the beginning of several row names
    // and must still give -1.
    EXPECT_EQ(ZAD::GrannyVF::FindByName("tsuvs"), 3);
    EXPECT_EQ(ZAD::GrannyVF::FindByName("TSUV"), -1);
}

TEST(GrannyVF, NormalAndTextureCoordinatesPack)
{
    // NUV: position, normal (0, 0, 1), uv (1.5, -0.25).
    const std::vector<uint8_t> v = PackOne(0, VertexBytes().F({0.5f, -0.25f, 0.0009f, 0, 0, 1, 1.5f, -0.25f}).b);
    // Positions are multiplied by the scale and cut to 16 bits: 0.5 x 1000 = 500 and -0.25 x 1000
    // = -250. The third value, 0.0009, becomes 0.9, which rounding would turn into 1.
    EXPECT_EQ(S16(&v[0]), 500);
    EXPECT_EQ(S16(&v[2]), -250);
    EXPECT_EQ(S16(&v[4]), 0) << "truncated toward zero";
    EXPECT_EQ(S16(&v[6]), 0) << "instance copy 0";
    // Texture coordinates have a fixed factor of 4000, independent of the position scale: 1.5 x
    // 4000 = 6000 and -0.25 x 4000 = -1000.
    EXPECT_EQ(S16(&v[8]), 6000);
    EXPECT_EQ(S16(&v[10]), -1000);
    // Colour order: z, y, x, so the colour element reads (x, y, z).
    EXPECT_EQ(v[12], 254);
    // A component v is stored as (v + 1) x 127, so 0 gives 127, 1 gives 254 and -1 gives 0.
    EXPECT_EQ(v[13], 127);
    EXPECT_EQ(v[14], 127);
    EXPECT_EQ(v[15], 0xAB) << "the fourth byte is not written";
    // A negative x component lands in the third byte.
    const std::vector<uint8_t> w = PackOne(0, VertexBytes().F({0, 0, 0, -1, 0, 0, 0, 0}).b);
    EXPECT_EQ(w[12], 127);
    EXPECT_EQ(w[14], 0);
}

TEST(GrannyVF, TangentFramesAndHandedness)
{
    // The packed tangent rows have no Normal member, so the fourth tangent byte records the
    // handedness of the frame. With tangent +x and binormal +y, the cross product of the two is
    // +z, the normal, and the byte is high. With binormal -y the product points to -z, and the
    // byte is 0.
    struct Case {
        int nRow;
        float b[3]; // binormal; normal (0, 0, 1), tangent (1, 0, 0)
        uint8_t tangent[4], binormal[3];
    };
    const Case cases[] = {
        // TSUVS: (v + 1) x 127, handedness 254 / 0.
        {3, {0, 1, 0}, {127, 127, 254, 254}, {127, 254, 127}},
        {3, {0, -1, 0}, {127, 127, 254, 0}, {127, 0, 127}},
        // TSUV2: v x 110 + 128, handedness 255 / 0.
        {4, {0, 1, 0}, {128, 128, 238, 255}, {128, 238, 128}},
        {4, {0, -1, 0}, {128, 128, 238, 0}, {128, 18, 128}},
    };
    for (const Case& c : cases) {
        VertexBytes src;
        // The floats follow the order of the source layout: position, normal and tangent, then the
        // binormal under test, then the first texture set.
        src.F({0, 0, 0, 0, 0, 1, 1, 0, 0}).F({c.b[0], c.b[1], c.b[2]}).F({0, 0});
        // TSUV2 has a second texture set. Without these eight bytes the source would be 56 bytes
        // long instead of the 64 the row reads.
        if (c.nRow == 4)
            src.F({0, 0});
        const std::vector<uint8_t> v = PackOne(c.nRow, src.b);
        SCOPED_TRACE(ZAD::GrannyVF::GetName(c.nRow) + std::to_string(c.b[1]));
        // Both rows keep the tangent at byte 16 and the binormal at byte 20, so the same offsets
        // serve either case. For the binormal of -1, TSUVS gives (-1 + 1) x 127 = 0 and TSUV2
        // gives -110 + 128 = 18.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(v[16 + size_t(k)], c.tangent[k]) << k;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(v[20 + size_t(k)], c.binormal[k]) << k;
        EXPECT_EQ(v[23], 0xAB);
    }
}

TEST(GrannyVF, BoneIndicesAreTripledInColourOrder)
{
    // SKINNUVS: weights (10, 20, 30, 40) on bones (1, 2, 3, 85).
    VertexBytes src;
    // In the float layout the weights come before the indices, at bytes 12 and 16; in the packed
    // one the indices come first, at 20, and the weights follow at 24.
    src.F({0, 0, 0}).U8({10, 20, 30, 40}).U8({1, 2, 3, 85}).F({0, 0, 1, 0, 0});
    const std::vector<uint8_t> v = PackOne(7, src.b);
    // Tripled, the bones (1, 2, 3, 85) are (3, 6, 9, 255); colour order swaps the first and third,
    // giving 9, 6, 3, 255. Bone 85 is the highest index whose triple still fits in a byte. Weights
    // are reordered the same way without being scaled.
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + 20, v.begin() + 24), (std::vector<uint8_t>{9, 6, 3, 255}));
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + 24, v.begin() + 28), (std::vector<uint8_t>{30, 20, 10, 40}));
    EXPECT_EQ(v[6], 0xAB) << "skinned rows carry no instance copy";
    EXPECT_EQ(v[7], 0xAB);
}

// Every row packs each member of its float layout into the member of the
// same name in its packed layout: texture coordinates x 4000 as 16-bit
// values, unit vectors as the colour bytes (z, y, x), bone indices tripled
// and weights, both in colour order.
TEST(GrannyVF, EveryRowPacksEachMemberWhereItsPackedLayoutPutsIt)
{
    // Running up to GetCount() and building the source from the row's own float layout means that
    // a row added to the table is checked here too, as long as it uses the member names handled
    // below.
    for (int nRow = 0; nRow < ZAD::GrannyVF::GetCount(); ++nRow) {
        const std::string name = ZAD::GrannyVF::GetName(nRow);
        SCOPED_TRACE(name);
        // Texture set k at (0.25 (k + 1), -0.125 (k + 1)); normal +z,
        // tangent +x, binormal +y.
        VertexBytes src;
        // The values differ between members and between components, so bytes written to the wrong
        // place or in the wrong order can't match by chance. The last branch takes the set number
        // from the final digit of the name, so a texture member has to end in one.
        for (const ZAD::GrannyMember& m : ZAD::GrannyVF::GetFloatLayout(nRow)) {
            const std::string& s = m.m_Name;
            if (s == "Position" || s == "Normal")
                src.F({0, 0, 1});
            else if (s == "Tangent")
                src.F({1, 0, 0});
            else if (s == "Binormal")
                src.F({0, 1, 0});
            else if (s == "BoneWeights")
                src.U8({10, 20, 30, 40});
            else if (s == "BoneIndices")
                src.U8({1, 2, 3, 4});
            else
                src.F({0.25f * float(s.back() - '0' + 1), -0.125f * float(s.back() - '0' + 1)});
        }
        const std::vector<uint8_t> v = PackOne(nRow, src.b);
        // TSUV2 keeps its tangent frame as v x 110 + 128, the others as
        // (v + 1) x 127.
        const bool bNarrow = name == "TSUV2";
        // lo is the packed form of 0 and hi that of 1, in whichever of the two encodings the row
        // uses.
        const uint8_t lo = bNarrow ? 128 : 127, hi = bNarrow ? 238 : 254;
        using Bytes = std::vector<uint8_t>;
        uint32_t nOffset = 0;
        // Walks the packed layout with a running offset. Position, Noise and Pad have no check in
        // this loop, but the offset still has to step over them to reach the next member.
        for (const ZAD::GrannyMember& m : ZAD::GrannyVF::GetPackedLayout(nRow)) {
            const std::string& s = m.m_Name;
            const uint8_t* p = &v[nOffset];
            SCOPED_TRACE(s);
            if (s.rfind("TextureCoordinates", 0) == 0) {
                // Set 0 holds (0.25, -0.125) and packs to 1000 and -500; set 2 holds three times
                // that and packs to 3000 and -1500, so two exchanged sets would be noticed.
                const int k = s.back() - '0' + 1;
                EXPECT_EQ(S16(p), 1000 * k);
                EXPECT_EQ(S16(p + 2), -500 * k);
            } else if (s == "Normal") {
                // Only three bytes are compared, because the conversion does not write the fourth
                // byte of a normal or binormal.
                EXPECT_EQ(Bytes(p, p + 3), (Bytes{254, 127, 127}));
            } else if (s == "Tangent") {
                // The +x component ends up third in colour order. The fourth byte is the
                // handedness, positive for this frame: 255 in TSUV2 and 254 elsewhere.
                EXPECT_EQ(Bytes(p, p + 4), (Bytes{lo, lo, hi, uint8_t(bNarrow ? 255 : 254)}));
            } else if (s == "Binormal") {
                EXPECT_EQ(Bytes(p, p + 3), (Bytes{lo, hi, lo}));
            } else if (s == "BoneIndices") {
                EXPECT_EQ(Bytes(p, p + 4), (Bytes{9, 6, 3, 12}));
            } else if (s == "BoneWeights") {
                EXPECT_EQ(Bytes(p, p + 4), (Bytes{30, 20, 10, 40}));
            }
            nOffset += ZAD::GrannyMemberSize(m.m_Type) * m.m_nWidth;
        }
    }
}

TEST(GrannyVF, QuantisationCubeAroundTheBox)
{
    // The box has half sizes 1.2, 3 and 1.25 and its centre at (0, 0, 1.25). The largest half size
    // sets one scale for the three axes: 32767 / 3 = 10922.333.
    const float lo[3] = {-1.2f, -3.0f, 0.0f}, hi[3] = {1.2f, 3.0f, 2.5f};
    ZAD::GrannyQuantization q;
    ZAD::GrannyVF::ComputeQuantization(lo, hi, q);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(q.m_Scale[k], 10922.333f);
    EXPECT_FLOAT_EQ(q.m_Offset[0], 0.0f);
    // The offset is the centre times the negative scale, which moves the centre to packed 0.
    EXPECT_FLOAT_EQ(q.m_Offset[2], -10922.333f * 1.25f);
    // The dequantisation vector holds the centre in its first three entries and the inverse scale,
    // 3 / 32767, in the fourth. The matrix below says the same thing with the inverse scale on the
    // diagonal and the centre in its last four entries.
    EXPECT_FLOAT_EQ(q.m_DequantVector[3], 9.1555528e-05f);
    EXPECT_EQ(q.m_DequantVector[2], 1.25f);
    const float m[16] = {9.1555528e-05f, 0, 0, 0, 0, 9.1555528e-05f, 0, 0, 0, 0, 9.1555528e-05f, 0, 0, 0, 1.25f, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(q.m_Dequant[i], m[i]) << i;
    // The box maximum packs inside the 16-bit range and maps back to itself.
    const std::vector<uint8_t> v =
        [&] {
            std::vector<uint8_t> out(16, 0);
            const std::vector<uint8_t> src = VertexBytes().F({1.2f, 3.0f, 2.5f, 0, 0, 1, 0, 0}).b;
            ZAD::GrannyVF::ConvertVertices(0, out.data(), src.data(), 1, q.m_Scale, q.m_Offset, 1, 0);
            return out;
        }();
    // One packed step is about 0.00009 units, so the tolerance of 0.001 leaves room for the
    // truncation but not for a wrong scale or centre. For z the centre has to be added back, since
    // the packed value is relative to it.
    EXPECT_NEAR(S16(&v[2]) * q.m_DequantVector[3], 3.0f, 1e-3f);
    EXPECT_NEAR(S16(&v[4]) * q.m_DequantVector[3] + 1.25f, 2.5f, 1e-3f);
    // A point gets a unit cube instead of an infinite scale.
    const float p[3] = {2, 2, 2};
    // With equal corners the largest half size is 0 and can't be divided by; a half size of 1 is
    // used instead, so the scale is 32767 while the centre stays at 2.
    ZAD::GrannyVF::ComputeQuantization(p, p, q);
    EXPECT_FLOAT_EQ(q.m_Scale[0], 32767.0f);
    EXPECT_FLOAT_EQ(q.m_DequantVector[0], 2.0f);
}

TEST(GrannyVF, NoiseFollowsTheSineTable)
{
    // The table divides a full turn into 512 steps, and this is the angle of one step.
    const float kStep = 2.0f * 3.14159265f / 512.0f;
    struct Case {
        float x, y, a;
        int nIndex;
    };
    // The expected indices agree with (x + y) x 256 / 2 pi, wrapped into 0 to 511 and cut down:
    // 1.5 gives 61.1, and -1 gives -40.7, which wraps to 471.3. The third input, a, only sets the
    // amplitude.
    const Case cases[] = {{1.0f, 0.5f, 2.0f, 61}, {-1.0f, 0.0f, 1.0f, 471}, {3.2f, 0.0f, 0.5f, 130}};
    for (const Case& c : cases) {
        int16_t n[2];
        ZAD::GrannyVF::ComputeNoise(c.x, c.y, c.a, n);
        // For the first case, the sine of step 61 is about 0.681, and times 2 x 2048 that is about
        // 2788. The first output is the sine and the second the cosine.
        EXPECT_EQ(n[0], int16_t(std::lround(std::sin(kStep * float(c.nIndex)) * c.a * 2048.0f))) << c.x;
        EXPECT_EQ(n[1], int16_t(std::lround(std::cos(kStep * float(c.nIndex)) * c.a * 2048.0f))) << c.x;
    }
    // Entries are (sine, cosine) pairs, so the sine of step 128, a quarter turn, sits at 2 x 128.
    EXPECT_FLOAT_EQ(ZAD::GrannyVF::GetNoiseTable()[2 * 128], 1.0f);
    // In the rows with noise: (x, y, z) of the position, or (3x, 5y, 20) under wind 3.
    const std::vector<uint8_t> src = VertexBytes().F({1.0f, 0.5f, 2.0f, 0, 0, 1, 0, 0}).b;
    int16_t expect[2], windy[2];
    // The expected values come from ComputeNoise itself, already checked above, so what remains
    // under test is which inputs the conversion passes on and where it writes the result.
    ZAD::GrannyVF::ComputeNoise(1.0f, 0.5f, 2.0f, expect);
    ZAD::GrannyVF::ComputeNoise(3.0f, 2.5f, 20.0f, windy);
    const std::vector<uint8_t> v = PackOne(1, src, 1), w = PackOne(1, src, 3);
    EXPECT_EQ(S16(&v[12]), expect[0]);
    EXPECT_EQ(S16(&v[14]), expect[1]);
    EXPECT_EQ(S16(&w[12]), windy[0]);
    EXPECT_EQ(S16(&w[14]), windy[1]);
    // Guards the test itself: if both inputs gave the same noise, the checks above could not tell
    // the wind cases apart.
    EXPECT_NE(windy[0], expect[0]);
}

TEST(GrannyVF, CopiesRepeatTheVerticesWithTheirIndex)
{
    // Row 0 carries a copy number and row 7, a skinned one, does not.
    for (int nRow : {0, 7}) {
        const ZAD::GrannyMesh16 mesh = MeshOfRow(nRow, 10);
        const uint32_t nStride = uint32_t(ZAD::GrannyVF::GetPackedStride(nRow));
        std::vector<uint8_t> out(20 * nStride, 0xAB);
        ZAD::GrannyVF::ConvertVertices(nRow, out.data(), mesh.m_Vertices.data(), 10, kUnitScale, kNoOffset, 2, 0);
        for (uint32_t i = 0; i < 10; ++i) {
            const uint8_t* a = &out[i * nStride];
            // Copies follow each other as whole blocks: the second copy of vertex i comes ten
            // vertices later, not directly after the first.
            const uint8_t* b = &out[(i + 10) * nStride];
            // Bytes 6 and 7 are left out of both comparisons, being the place of the copy number.
            // The other bytes must be equal, including those that still hold the filling.
            EXPECT_EQ(std::memcmp(a, b, 6), 0) << i;
            EXPECT_EQ(std::memcmp(a + 8, b + 8, nStride - 8), 0) << i;
            if (nRow == 0) {
                EXPECT_EQ(S16(a + 6), 0);
                EXPECT_EQ(S16(b + 6), 1);
            } else {
                EXPECT_EQ(S16(b + 6), int16_t(0xABAB)) << "skinned rows leave bytes 6-7 alone";
            }
        }
        EXPECT_EQ(S16(&out[nStride * 3]), 30) << "vertex 3 at x = 0.03";
    }
    std::vector<uint8_t> none(16, 0xAB);
    const ZAD::GrannyMesh16 one = MeshOfRow(0, 1);
    ZAD::GrannyVF::ConvertVertices(0, none.data(), one.m_Vertices.data(), 1, kUnitScale, kNoOffset, 0, 0);
    EXPECT_EQ(none, std::vector<uint8_t>(16, 0xAB)) << "no copies, nothing written";
}

TEST(GrannyVF, FindForMeshComparesLayoutsAndAsksForFlags)
{
    auto layout = [](int nRow) { return ZAD::GrannyVF::GetFloatLayout(nRow); };
    // Five variants of row 0, four of them changed in a way that must prevent a match; upper
    // differs only in case and must still be found.
    ZAD::GrannyVertexType upper = layout(0), renamed = layout(0), wider = layout(0), longer = layout(0),
                          retyped = layout(0);
    upper[1].m_Name = "NORMAL";
    renamed[1].m_Name = "Normals";
    wider[2].m_nWidth = 3;
    longer.push_back({"TextureCoordinates1", MT::Real32, 2});
    // The second texture set alone would turn this layout into that of NUV2S, a real row. The
    // extra member makes sure that nothing fits.
    longer.push_back({"Extra", MT::Real32, 1});
    retyped[1].m_Type = MT::Int16;
    struct Case {
        const char* szWhat;
        ZAD::GrannyVertexType type;
        uint32_t nRequired;
        int nRow;
    };
    // A row fits when its float layout matches and its flags include the required ones; it may
    // have more than was asked for. If several fit, the lower number is taken: layout 0 with
    // nothing required gives NUV, while asking for noise (2) passes over it to NUVS. If the layout
    // matches but a flag is lacking, as with copies for a skinned row, the result is -1.
    const Case cases[] = {
        {"plain", layout(0), 0, 0},
        {"plain with noise", layout(0), 2, 1},
        {"plain copied", layout(0), 1, 0},
        {"names without case", upper, 0, 0},
        {"another name", renamed, 0, -1},
        {"another width", wider, 0, -1},
        {"another type", retyped, 0, -1},
        {"one member more", longer, 0, -1},
        {"tangent frame, two sets", layout(4), 0, 4},
        {"tangent frame, two sets, noise", layout(4), 2, 5},
        {"three sets whatever is asked", layout(6), 3, 6},
        {"skinned, no copies", layout(7), 2, 7},
        {"skinned copied", layout(7), 1, -1},
        {"skinned second set", layout(8), 0, 8},
        {"skinned second set with noise", layout(8), 2, -1},
    };
    for (const Case& c : cases) {
        ZAD::GrannyMesh16 mesh;
        mesh.m_VertexType = c.type;
        EXPECT_EQ(ZAD::GrannyVF::FindForMesh(mesh, c.nRequired), c.nRow) << c.szWhat;
    }
}

TEST(GrannyVF, BoundsCoverEveryPosition)
{
    // Five vertices put x between 0 and 0.04. Since y stays at 0.5, the lower bound of 0.5 also
    // shows that the search doesn't start from zero.
    ZAD::GrannyMesh16 mesh = MeshOfRow(3, 5);
    float lo[3], hi[3];
    ZAD::GrannyVF::ComputeBounds(mesh, lo, hi);
    EXPECT_FLOAT_EQ(lo[0], 0.0f);
    EXPECT_FLOAT_EQ(hi[0], 0.04f);
    EXPECT_FLOAT_EQ(lo[1], 0.5f);
    EXPECT_FLOAT_EQ(hi[2], 0.25f);
}

class GrannyVFDeviceTest : public zadtest::RenderDeviceTest {};

TEST_F(GrannyVFDeviceTest, DeclarationsFollowTheInstancingMethod)
{
    for (int nMethod : {0, 1, 2}) {
        // Has to be set before the Init call, which makes the declarations according to it.
        ZAD::g_InstancingMethod.m_nValue = nMethod;
        ZAD::GrannyVF_Init();
        for (int i = 0; i < 11; ++i) {
            EXPECT_TRUE(ZAD::GrannyVF::IsPositionCompressed(i));
            gfx::Layout* p = ZAD::GrannyVF::GetVertexDeclaration(i);
            // Under method 2 no declarations are made, so there are no elements to compare.
            if (nMethod == 2) {
                EXPECT_EQ(p, nullptr);
                continue;
            }
            ASSERT_NE(p, nullptr);
            gfx::VertexElement e[16];
            const int n = ZAD::GrannyVF::GetDeclaration(i, e);
            // Method 1 adds one element to those of the row: a SHORT2 at the start of stream 1,
            // read as texture coordinate 7. The row's own elements are in stream 0.
            ASSERT_EQ(p->Elements().size(), size_t(n + (nMethod == 1 ? 1 : 0)));
            if (nMethod == 1) {
                EXPECT_EQ(p->Elements().back(),
                          (gfx::VertexElement{1, 0, gfx::kDeclShort2, 0, gfx::kUsageTexCoord, 7}));
            }
        }
        // Needed between rounds: Init keeps declarations that already exist, so without Done the
        // next method would be tested against those of the previous one.
        ZAD::GrannyVF::Done();
        EXPECT_EQ(ZAD::GrannyVF::GetVertexDeclaration(0), nullptr);
    }
}

// Meshes hold the declaration they were given, as a plain pointer: a second
// Init (the module started again on the same device) keeps the ones made.
// The references held here keep the first ones alive, so a replacement
// would show as another address.
TEST_F(GrannyVFDeviceTest, ASecondInitKeepsTheDeclarationsMeshesHold)
{
    // The instancing method is a global that outlives the test, so its value is kept here and put
    // back at the end.
    const int32_t nWas = ZAD::g_InstancingMethod.m_nValue;
    ZAD::g_InstancingMethod.m_nValue = 0;
    ZAD::GrannyVF_Init();
    std::vector<gfx::Ref<gfx::Layout>> first;
    for (int i = 0; i < 11; ++i) {
        first.emplace_back(ZAD::GrannyVF::GetVertexDeclaration(i));
        // Without this check, a null pointer before and after the second Init would count as the
        // same declaration.
        ASSERT_NE(first.back().Get(), nullptr);
    }
    ZAD::GrannyVF_Init();
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(ZAD::GrannyVF::GetVertexDeclaration(i), first[size_t(i)].Get()) << ZAD::GrannyVF::GetName(i);
    ZAD::GrannyVF::Done();
    ZAD::g_InstancingMethod.m_nValue = nWas;
}
