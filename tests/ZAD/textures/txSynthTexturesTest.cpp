/*
 * Tests textures composed at run time from stacked image layers. Layers come from run-length DXT5
 * files or from pixel images; BlendLayers stacks them into DXT5 blocks, copying a ready block
 * where one layer decides and compressing again where layers mix. The first tests feed it
 * hand-built layers and compare its output with a plain version of the same rules. The fixture
 * tests go through scripts, where images are loaded under ids and work on textures is queued until
 * RunSynthCommands runs it for the frame. A target texture therefore has a handle before it exists
 * on the device.
 */
#include "ZAD/textures/txSynthTextures.h"

#include <gtest/gtest.h>
#include <squish.h>
#include <stb/stb_image_write.h>

#include <atomic>
#include <optional>
#include <random>
#include <thread>

#include "Platform/Gfx/Img/gfxDds.h"
#include "ZOK/lua/luaPoint.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/textures/reTextureTestUtil.h"

namespace {

using Block = std::array<uint8_t, 16>;

// Appends low byte first. The run-length format's header words and its row records both use this
// order.
void Put32(std::vector<uint8_t>& v, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(n >> (8 * i)));
}

// An opaque DXT5 block of one colour (565) whose alpha endpoints are 255.
Block Opaque(uint16_t nColor)
{
    Block b{};
    b[0] = b[1] = 255;
    b[8] = uint8_t(nColor);
    b[9] = uint8_t(nColor >> 8);
    b[10] = uint8_t(nColor);
    b[11] = uint8_t(nColor >> 8);
    return b;
}

// A run-length file: header, then the raw row data given.
std::vector<uint8_t> Rle(uint32_t w, uint32_t h, const std::vector<uint8_t>& rows)
{
    std::vector<uint8_t> f;
    Put32(f, ZAD::kRleDxt5Magic);
    Put32(f, 0);
    Put32(f, w);
    Put32(f, h);
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
}

void Append(std::vector<uint8_t>& v, const Block& b) { v.insert(v.end(), b.begin(), b.end()); }

// RGBA pixels of w x h, every texel the same.
ZAD::BlendImage Pixels(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba)
{
    ZAD::BlendImage img;
    img.m_nWidth = w;
    img.m_nHeight = h;
    img.m_nBlocksPerRow = w / 4;
    img.m_nBlockRows = h / 4;
    for (uint32_t i = 0; i < w * h; ++i)
        img.m_Pixels.insert(img.m_Pixels.end(), rgba.begin(), rgba.end());
    return img;
}

// Fixture for the scripted tests. Images and queued commands are held outside the fixture, so
// TearDown deals with both before the base takes the texture manager away.
class SynthTextureTest : public zadtest::TextureTest {
protected:
    void TearDown() override
    {
        m_pScript.reset();
        ZAD::ClearImageCache();
        ZAD::RunSynthCommands(nullptr);
        TextureTest::TearDown();
    }
    zadtest::ScriptState& Script()
    {
        if (!m_pScript) {
            m_pScript = std::make_unique<zadtest::ScriptState>();
            ZOK::RegisterPointLua(m_pScript->L());
            ZAD::RegisterSynthTexturesLua(m_pScript->L());
        }
        return *m_pScript;
    }
    // Every byte is 200, alpha included, so a blend sees these images as half transparent and
    // cannot copy their blocks as ready ones.
    void WriteTga(const std::string& rel, int w, int h)
    {
        std::vector<uint8_t> rgba(size_t(w) * h * 4, 200);
        std::vector<uint8_t> file;
        // The writer may hand over the file in several pieces, so each call appends. The lambda
        // captures nothing because stb takes a plain function pointer; the vector travels through
        // the context argument.
        stbi_write_tga_to_func(
            [](void* c, void* d, int n) {
                auto* v = static_cast<std::vector<uint8_t>*>(c);
                v->insert(v->end(), static_cast<uint8_t*>(d), static_cast<uint8_t*>(d) + n);
            },
            &file, w, h, 4, rgba.data());
        Write(rel, file);
    }
    std::unique_ptr<zadtest::ScriptState> m_pScript;
};

// The cases sit on both sides of the two borders: up to 50 gives 144, from 51 to 80 gives 136 and
// above that 384. Values below zero count as the lowest quality. Other tests pass these through
// ToSquishFlags before handing them to squish.
TEST(SynthTextures, QualityPicksTheFit)
{
    const std::pair<int, int> cases[] = {{80, 136}, {81, 384}, {50, 144}, {51, 136}, {100, 384}, {0, 144}, {-5, 144}};
    for (auto [q, flags] : cases)
        EXPECT_EQ(ZAD::BlendCompressionFlags(q), flags) << q;
}

TEST(SynthTextures, RunLengthRowsExpandInTheirOrder)
{
    // 8 blocks: 3 transparent, 2 literal, 2 transparent, 1 literal.
    const Block a = Opaque(0xF800), b = Opaque(0x07E0), c = Opaque(0x001F);
    std::vector<uint8_t> row;
    // One record packs four run lengths from the high byte down: transparent, literal,
    // transparent, literal. Here 3 + 2 + 2 + 1 = 8 blocks, the 32 texels of the row. The literal
    // blocks of both runs follow the word together.
    Put32(row, 3u << 24 | 2u << 16 | 2u << 8 | 1u);
    Append(row, a);
    Append(row, b);
    Append(row, c);
    ZAD::BlendImage img;
    const std::vector<uint8_t> file = Rle(32, 4, row);
    ASSERT_TRUE(ZAD::ReadRleDxt5(file.data(), file.size(), img));
    // Filled with a value no expected block has, so a block the blend skips is told from one it
    // writes as zero.
    std::vector<uint8_t> out(8 * 16, 0xEE);
    // A null result means success. As the bottom layer, a transparent run must write zero blocks
    // and not leave the target as it was.
    ASSERT_EQ(ZAD::BlendLayers({&img}, 8, 1, out.data(), 8 * 16, 80), nullptr);
    const Block zero{};
    const Block expected[8] = {zero, zero, zero, a, b, zero, zero, c};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), out.begin() + i * 16)) << i;
    // A target narrower than the layer takes the layer's left columns; the
    // blocks past its edge are walked over and written nowhere.
    std::vector<uint8_t> narrow(6 * 16, 0xEE);
    // Five columns are asked for with a pitch of six blocks. The sixth block must keep its 0xEE,
    // which shows that writing stops at the width and not at the pitch.
    ASSERT_EQ(ZAD::BlendLayers({&img}, 5, 1, narrow.data(), 6 * 16, 80), nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), narrow.begin() + i * 16)) << "narrow " << i;
    EXPECT_EQ(std::vector<uint8_t>(narrow.begin() + 5 * 16, narrow.end()), std::vector<uint8_t>(16, 0xEE));
    // Over a pixel layer, its opaque literal blocks are still taken as they
    // are, and the transparent ones leave the layer below.
    ZAD::BlendImage ground = Pixels(32, 4, {0, 255, 0, 255});
    ASSERT_EQ(ZAD::BlendLayers({&ground, &img}, 8, 1, out.data(), 8 * 16, 50), nullptr);
    uint8_t green[64];
    // The length is passed because the text holds zero bytes, at which a string copy would stop.
    for (int i = 0; i < 16; ++i)
        std::memcpy(green + i * 4, "\x00\xff\x00\xff", 4);
    Block g;
    squish::Compress(green, g.data(), ZAD::ToSquishFlags(ZAD::BlendCompressionFlags(50)) | squish::kDxt5);
    const Block over[8] = {g, g, g, a, b, g, g, c};
    // The literals a, b and c must arrive byte for byte. Decoding and compressing them again could
    // give other bytes for the same colours.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(std::equal(over[i].begin(), over[i].end(), out.begin() + i * 16)) << "over " << i;
}

// Each bad file is a good one with one thing wrong, and the good one is read first to show that it
// passes. An empty record must be refused because it moves no column forward, so a reader that
// accepted it could stay on the same row.
TEST(SynthTextures, DamagedRunLengthFilesAreRefused)
{
    const Block a = Opaque(0xF800);
    auto word = [](uint32_t t1, uint32_t l1, uint32_t t2, uint32_t l2) {
        std::vector<uint8_t> v;
        Put32(v, t1 << 24 | l1 << 16 | t2 << 8 | l2);
        return v;
    };
    std::vector<uint8_t> oneLiteral = word(0, 1, 0, 0);
    Append(oneLiteral, a);
    std::vector<uint8_t> good = Rle(4, 4, oneLiteral);
    std::vector<uint8_t> badMagic = good, badZero = good, zeroWidth = good;
    badMagic[0] ^= 1;
    badZero[4] = 1;
    zeroWidth[8] = 0;
    // Two literal blocks are announced and one is given.
    std::vector<uint8_t> endsEarly = Rle(8, 4, word(0, 2, 0, 0));
    Append(endsEarly, a);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"bad magic", badMagic},
        {"non-zero word", badZero},
        {"zero width", zeroWidth},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"count past the row", Rle(8, 4, word(3, 0, 0, 0))},
        {"literal data ends early", endsEarly},
        {"row missing", Rle(4, 8, oneLiteral)},
        {"empty record", Rle(4, 4, word(0, 0, 0, 0))},
    };
    ZAD::BlendImage img;
    ASSERT_TRUE(ZAD::ReadRleDxt5(good.data(), good.size(), img));
    for (const auto& [szWhat, bytes] : cases)
        EXPECT_FALSE(ZAD::ReadRleDxt5(bytes.data(), bytes.size(), img)) << szWhat;
    // The size given bounds the read: a header cut short by it is refused
    // even where the memory past it would complete the header (of a 4 x 3
    // image, which has no block row to read).
    const std::vector<uint8_t> head = Rle(4, 3, {});
    for (size_t nSize : {0, 4, 12, 15})
        EXPECT_FALSE(ZAD::ReadRleDxt5(head.data(), nSize, img)) << "cut to " << nSize;
}

// Each column of the target tests one of the three ways a layer's block can meet what lies below
// it. The expected blocks are compressed here with the same flags, so the comparison is exact for
// each of the three fits.
TEST(SynthTextures, OnlyMixedBlocksAreBlendedAndCompressedAgain)
{
    // Column 0: an opaque top replaces the bottom; column 1: a half
    // transparent top is blended; column 2: a transparent top is skipped.
    ZAD::BlendImage bottom = Pixels(12, 4, {255, 0, 0, 255});
    ZAD::BlendImage top = Pixels(12, 4, {0, 0, 255, 255});
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 4; x < 12; ++x)
            top.m_Pixels[(y * 12 + x) * 4 + 3] = x < 8 ? 128 : 0;
    for (int q : {50, 80, 81}) {
        std::vector<uint8_t> out(3 * 16);
        ASSERT_EQ(ZAD::BlendLayers({&bottom, &top}, 3, 1, out.data(), 48, q), nullptr);
        const int flags = ZAD::ToSquishFlags(ZAD::BlendCompressionFlags(q)) | squish::kDxt5;
        uint8_t blue[64], mixed[64], red[64];
        for (int i = 0; i < 16; ++i) {
            const uint8_t b[4] = {0, 0, 255, 255}, r[4] = {255, 0, 0, 255};
            // Blue at alpha 128 over opaque red: red keeps 255 * 127 / 255 = 127 and blue gives
            // 128. The alpha is the larger of 128 and 255, not a blend of the two.
            const uint8_t m[4] = {uint8_t((255 * 127) / 255), 0, uint8_t((255 * 128) / 255), 255};
            std::memcpy(blue + i * 4, b, 4);
            std::memcpy(red + i * 4, r, 4);
            std::memcpy(mixed + i * 4, m, 4);
        }
        Block expected[3];
        squish::Compress(blue, expected[0].data(), flags);
        squish::Compress(mixed, expected[1].data(), flags);
        squish::Compress(red, expected[2].data(), flags);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::equal(expected[c].begin(), expected[c].end(), out.begin() + c * 16)) << q << " " << c;
    }
    // A layer smaller than the target is refused.
    std::vector<uint8_t> out(4 * 16);
    // The layer is three blocks wide and the target four. The blend reports an error instead of
    // leaving the last column without a source.
    EXPECT_NE(ZAD::BlendLayers({&bottom}, 4, 1, out.data(), 64, 80), nullptr);
}

// Layer stacks with every kind of block, for comparing the blend with the
// same rules written plainly: each layer decoded to texels and laid over
// the one below, a block compressed only where no single layer's ready
// block stands for it.
struct LayerGrid {
    uint32_t m_nW = 0, m_nH = 0;
    // Run-length layers: the literal block of each place, if any.
    std::vector<std::optional<Block>> m_Literals;
    ZAD::BlendImage m_Image;
};

// A run-length layer: greedy records of transparent, literal, transparent,
// literal runs of at most 255 blocks.
LayerGrid RunLengthLayer(uint32_t w, uint32_t h, std::mt19937& rng)
{
    LayerGrid g;
    g.m_nW = w;
    g.m_nH = h;
    for (uint32_t i = 0; i < w * h; ++i) {
        const uint32_t nKind = rng() % 7;
        if (nKind == 0)
            g.m_Literals.emplace_back();
        else if (nKind <= 4) {
            // Compressed texels: opaque, transparent, or two kinds of mixed.
            uint8_t texels[64];
            for (int t = 0; t < 16; ++t) {
                // The comma operator fixes the order of the draws, so one seed gives the same
                // texels with every compiler.
                texels[t * 4] = uint8_t(rng()), texels[t * 4 + 1] = uint8_t(rng()), texels[t * 4 + 2] = uint8_t(rng());
                // Kind 4 sets alpha 0 on every third texel and 255 on the others, so the block is
                // mixed although no texel is half transparent.
                texels[t * 4 + 3] = nKind == 1 ? 255 : nKind == 2 ? 0 : nKind == 3 ? uint8_t(rng()) : (t % 3 ? 255 : 0);
            }
            Block b;
            squish::Compress(texels, b.data(), squish::kDxt5 | squish::kColourRangeFit);
            g.m_Literals.push_back(b);
        } else {
            // Raw bytes; half of them in the six-code alpha mode with every
            // index on its fixed 0 or 255 code.
            Block b;
            for (uint8_t& n : b)
                n = uint8_t(rng());
            if (nKind == 6) {
                // A first endpoint below the second selects the DXT5 mode in which code 6 means
                // alpha 0 and code 7 means 255. Such a block is wholly transparent or wholly
                // opaque although its endpoints say neither, so the blend has to look at the
                // indices to class it.
                b[0] = uint8_t(rng() % 128), b[1] = uint8_t(128 + rng() % 128);
                const uint64_t nCode = rng() % 2 ? 7 : 6;
                uint64_t nIndices = 0;
                // Sixteen indices of 3 bits make 48 bits, which fill the six bytes after the
                // endpoints.
                for (int t = 0; t < 16; ++t)
                    nIndices |= nCode << (3 * t);
                for (int k = 0; k < 6; ++k)
                    b[2 + k] = uint8_t(nIndices >> (8 * k));
            }
            g.m_Literals.push_back(b);
        }
    }
    std::vector<uint8_t> rows;
    for (uint32_t r = 0; r < h; ++r) {
        uint32_t c = 0;
        while (c < w) {
            uint32_t counts[4] = {};
            std::vector<Block> data;
            // Runs 0 and 2 take empty places, runs 1 and 3 literals. A first run may have length
            // 0, but then the second takes at least one block, so no record is empty and the loop
            // moves on. The limit of 255 is what one byte of the record can hold.
            for (int k = 0; k < 4; ++k)
                while (c < w && counts[k] < 255 && g.m_Literals[r * w + c].has_value() == (k % 2 == 1)) {
                    if (k % 2)
                        data.push_back(*g.m_Literals[r * w + c]);
                    ++counts[k], ++c;
                }
            // The word goes before its blocks, and both literal runs share one stretch of data
            // after it. Records end with their row, since the inner loop stops at w.
            Put32(rows, counts[0] << 24 | counts[1] << 16 | counts[2] << 8 | counts[3]);
            for (const Block& b : data)
                Append(rows, b);
        }
    }
    const std::vector<uint8_t> file = Rle(w * 4, h * 4, rows);
    EXPECT_TRUE(ZAD::ReadRleDxt5(file.data(), file.size(), g.m_Image));
    return g;
}

// A pixel layer: per block opaque, transparent (with colour), or mixed.
LayerGrid PixelLayer(uint32_t w, uint32_t h, std::mt19937& rng)
{
    LayerGrid g;
    g.m_nW = w;
    g.m_nH = h;
    g.m_Image = Pixels(w * 4, h * 4, {0, 0, 0, 0});
    for (uint32_t by = 0; by < h; ++by)
        for (uint32_t bx = 0; bx < w; ++bx) {
            const uint32_t nKind = rng() % 3;
            for (uint32_t t = 0; t < 16; ++t) {
                // Turns a block and a texel number into a byte offset in a row-major image. With w
                // = 6, block (2, 1) and t = 5 the texel is x = 9, y = 5, so the offset is (5 * 24
                // + 9) * 4 = 516.
                uint8_t* p = &g.m_Image.m_Pixels[((by * 4 + t / 4) * w * 4 + bx * 4 + t % 4) * 4];
                p[0] = uint8_t(rng()), p[1] = uint8_t(rng()), p[2] = uint8_t(rng());
                p[3] = nKind == 0 ? 255 : nKind == 1 ? 0 : uint8_t(rng());
            }
        }
    return g;
}

// The reference for BlendLayers, one block at a time and without shortcuts. For each place it
// keeps the blended texels and a ready block, and bReady tells which of the two is the result. A
// layer that covers the place fully makes the block ready again, whatever was blended before. All
// layers must have the size of the first one.
std::vector<uint8_t> PlainBlend(const std::vector<const LayerGrid*>& layers, int nQuality)
{
    const uint32_t w = layers[0]->m_nW, h = layers[0]->m_nH;
    const int nFlags = ZAD::ToSquishFlags(ZAD::BlendCompressionFlags(nQuality)) | squish::kDxt5;
    // Sorts a decoded block by alpha: 0 when each texel is transparent, 2 when each is opaque, 1
    // for anything between. It works on texels, so the way a block encodes its alpha does not
    // matter.
    auto alphaClass = [](const uint8_t* t) {
        bool bZero = true, bFull = true;
        for (int i = 0; i < 16; ++i)
            bZero &= t[i * 4 + 3] == 0, bFull &= t[i * 4 + 3] == 255;
        return bZero ? 0 : bFull ? 2 : 1;
    };
    std::vector<uint8_t> out(size_t(w) * h * 16);
    for (uint32_t by = 0; by < h; ++by)
        for (uint32_t bx = 0; bx < w; ++bx) {
            uint8_t texels[64] = {};
            // A place that no layer covers ends as a zero block, because bReady starts true over
            // zeros.
            Block ready{};
            bool bReady = true;
            for (size_t l = 0; l < layers.size(); ++l) {
                const LayerGrid& g = *layers[l];
                uint8_t t[64] = {};
                const std::optional<Block>* pLiteral = nullptr;
                if (g.m_Image.IsRunLength()) {
                    pLiteral = &g.m_Literals[by * w + bx];
                    // A transparent run adds nothing, even as the bottom layer, where the zero
                    // texels and the zero block already stand.
                    if (!pLiteral->has_value())
                        continue;
                    squish::Decompress(t, (*pLiteral)->data(), squish::kDxt5);
                } else {
                    for (uint32_t y = 0; y < 4; ++y)
                        std::memcpy(t + y * 16, &g.m_Image.m_Pixels[((by * 4 + y) * w * 4 + bx * 4) * 4], 16);
                }
                const int nAlpha = alphaClass(t);
                // The bottom layer is taken as it is, whatever its alpha, and an opaque block
                // hides all that lies under it. Both start the place afresh.
                if (l == 0 || nAlpha == 2) {
                    std::memcpy(texels, t, 64);
                    bReady = true;
                    // A literal is kept byte for byte, even when it decodes to nothing visible. A
                    // transparent pixel block becomes all zeros instead of being compressed, so
                    // its hidden colours are lost.
                    if (pLiteral)
                        ready = **pLiteral;
                    else if (nAlpha == 0)
                        ready.fill(0);
                    else
                        squish::Compress(t, ready.data(), nFlags);
                } else if (nAlpha == 1) {
                    for (int i = 0; i < 16; ++i) {
                        const uint32_t a = t[i * 4 + 3];
                        for (int ch = 0; ch < 3; ++ch)
                            texels[i * 4 + ch] = uint8_t((t[i * 4 + ch] * a + texels[i * 4 + ch] * (255 - a)) / 255);
                        // Alpha takes the larger value, so laying a faint layer over an opaque one
                        // keeps it opaque. The colours above are whole-number divisions that round
                        // down, and BlendLayers has to round the same way to match.
                        texels[i * 4 + 3] = std::max(t[i * 4 + 3], texels[i * 4 + 3]);
                    }
                    // From here on no single layer's block stands for the place, so the texels are
                    // compressed at the end unless an opaque block follows.
                    bReady = false;
                }
            }
            uint8_t* pOut = &out[(size_t(by) * w + bx) * 16];
            if (bReady)
                std::memcpy(pOut, ready.data(), 16);
            else
                squish::Compress(texels, pOut, nFlags);
        }
    return out;
}

// Compares bytes, not colours, so the result may not depend on how the rows are shared out. The
// stacks put run-length and pixel layers both at the bottom and on top, with a single layer as the
// simplest case.
TEST(SynthTextures, BlendsEqualThePlainRulesOnAnyNumberOfThreads)
{
    // 6 x 40 blocks: up to five threads take rows.
    constexpr uint32_t w = 6, h = 40;
    // The standard fixes the output of mt19937, so a fixed seed builds the same layers in each run
    // and a failure can be repeated.
    std::mt19937 rng(11);
    const LayerGrid rle1 = RunLengthLayer(w, h, rng), rle2 = RunLengthLayer(w, h, rng);
    const LayerGrid px1 = PixelLayer(w, h, rng), px2 = PixelLayer(w, h, rng);
    const std::vector<std::vector<const LayerGrid*>> stacks = {
        {&rle1},
        {&rle1, &rle2, &px1},
        {&px1, &rle1, &px2, &rle2},
        {&px2, &px1},
    };
    for (size_t s = 0; s < stacks.size(); ++s)
        for (int q : {50, 80}) {
            std::vector<const ZAD::BlendImage*> images;
            for (const LayerGrid* g : stacks[s])
                images.push_back(&g->m_Image);
            const std::vector<uint8_t> expected = PlainBlend(stacks[s], q);
            for (unsigned nThreads : {1u, 5u, 0u}) {
                // The filler makes a row that no thread took show up as wrong.
                std::vector<uint8_t> out(expected.size(), 0xEE);
                ASSERT_EQ(ZAD::BlendLayers(images, w, h, out.data(), w * 16, q, nThreads), nullptr);
                // Goes block by block so that a failure names the first block that differs.
                for (size_t b = 0; b < out.size(); b += 16)
                    ASSERT_TRUE(std::equal(out.begin() + b, out.begin() + b + 16, expected.begin() + b))
                        << "stack " << s << " quality " << q << " threads " << nThreads << " block " << b / 16;
            }
        }
}

TEST_F(SynthTextureTest, LayersLoadFromTgaOrTheirRunLengthTwin)
{
    // A width of 102 is not a multiple of 4, so this image could not be loaded itself. The
    // run-length file of the same name is taken in its place, which is why the size measured below
    // is 8 x 4.
    WriteTga("Layers/odd.tga", 102, 64);
    std::vector<uint8_t> row;
    Put32(row, 1u << 24 | 1u << 16);
    Append(row, Opaque(0xFFFF));
    Write("Layers/odd.rledxt5", Rle(8, 4, row));
    WriteTga("Layers/good.tga", 16, 8);
    zadtest::ScriptState& s = Script();
    // The extension in the script's name does not decide: asking for good.dds finds good.tga. A
    // name with neither file gives -1.
    ASSERT_TRUE(s.Run("odd = LoadBlendImage('Layers/odd.tga') good = LoadBlendImage('Layers/good.dds') "
                      "none = LoadBlendImage('Layers/none.tga')"));
    // Ids count up from whatever earlier loads in the process reached.
    EXPECT_GE(std::stoi(s.Eval("odd")), 0);
    EXPECT_EQ(s.Eval("good - odd"), "1");
    EXPECT_EQ(s.Eval("none"), "-1");
    EXPECT_EQ(s.Eval("MeasureBlendImage(odd):x() .. 'x' .. MeasureBlendImage(odd):y()"), "8x4");
    EXPECT_EQ(s.Eval("MeasureBlendImage(good):x() .. 'x' .. MeasureBlendImage(good):y()"), "16x8");
    // An id that is not loaded measures as zero, and freeing one is no error. The same holds for
    // an image after it was freed.
    EXPECT_EQ(s.Eval("MeasureBlendImage(good + 100):x()"), "0");
    ASSERT_TRUE(s.Run("FreeBlendImage(good) FreeBlendImage(99)"));
    EXPECT_EQ(s.Eval("MeasureBlendImage(good):x()"), "0");
    // Damaged run-length twin: -1.
    Write("Layers/bad.rledxt5", Rle(8, 4, std::vector<uint8_t>(4, 0)));
    EXPECT_EQ(s.Eval("LoadBlendImage('Layers/bad')"), "-1");
    zadtest::ScriptConsole().clear();
    // A call with the wrong number of arguments returns no value at all, unlike a failed load,
    // which returns -1.
    EXPECT_EQ(s.Eval("select('#', LoadBlendImage('a', 'b'))"), "0");
    EXPECT_TRUE(s.ConsoleHas("Invalid number of arguments - 1 expected, got 2"));
}

// A blend image is decoded only when its header's size fits; each refusal
// is logged with the file and the reason.
TEST_F(SynthTextureTest, HostileBlendImagesAreRefusedBeforeDecoding)
{
    // A 118-byte TGA whose header claims 65532 x 65532 32-bit pixels (16 GB).
    std::string huge = std::string("\0\0\2", 3) + std::string(9, '\0') + "\xfc\xff\xfc\xff\x20\x08";
    huge.resize(118, '\0');
    Write("Layers/huge.tga", huge);
    Write("Layers/text.tga", std::string(200, 'x'));
    Write("Layers/bad.rledxt5", Rle(8, 4, std::vector<uint8_t>(4, 0)));
    const struct {
        const char* m_szScript;
        const char* m_szLogged;
    } cases[] = {
        {"LoadBlendImage('Layers/huge.tga')", "Blend image Layers/huge.tga has a size that is not a multiple of 4"},
        {"LoadBlendImage('Layers/text.tga')", "Blend image Layers/text.tga is not an image"},
        {"LoadBlendImage('Layers/bad.tga')", "Blend image Layers/bad.rledxt5 is not a readable run-length DXT5 image"},
        {"LoadBlendImage('write//etc/passwd')", "Refused path write//etc/passwd"},
    };
    zadtest::ScriptState& s = Script();
    for (const auto& c : cases) {
        std::string result;
        const std::string log = zadtest::LogOf([&] { result = s.Eval(c.m_szScript); });
        EXPECT_EQ(result, "-1") << c.m_szScript;
        EXPECT_NE(log.find(c.m_szLogged), std::string::npos) << c.m_szScript << ": " << log;
    }
}

// Creating a texture gives its handle at once, with name, size and format ready to be asked, while
// the device texture waits for RunSynthCommands. Destroying works the same way, so the texture
// stays usable until the next frame.
TEST_F(SynthTextureTest, SynthesisedTexturesAreKnownAtOnceAndMadeByTheFrame)
{
    zadtest::ScriptState& s = Script();
    ASSERT_TRUE(s.Run("t = CreateSynthTex(256, 256, 'dxt5', true)"));
    const int32_t h = std::stoi(s.Eval("t"));
    ASSERT_GE(h, 0);
    EXPECT_EQ(s.Eval("table.concat({GetTextureSize(t)}, 'x')"), "256x256");
    EXPECT_EQ(s.Eval("GetTextureFormat(t)"), "dxt5");
    // Searching backwards from position 0 tests for a prefix.
    EXPECT_EQ(ZAD::TextureManager::GetTextureName(h).rfind(":synth_", 0), 0u);
    EXPECT_EQ(ZAD::TextureManager::GetLoadedTexture(h), nullptr);
    ZAD::RunSynthCommands(&Gfx());
    gfx::Texture* t = ZAD::TextureManager::GetLoadedTexture(h);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ZAD::TextureManager::GetD3DTexture(h), t);
    // The last argument of CreateSynthTex asked for mips, and 256 has nine levels down to 1.
    EXPECT_EQ(t->LevelCount(), 9u);
    EXPECT_EQ(t->GetPool(), gfx::Pool::Managed);

    struct Case {
        const char* szCall;
        const char* szMessage;
    } refused[] = {
        {"CreateSynthTex(0, 4, 'dxt5', false)", "Invalid synthesised texture size"},
        {"CreateSynthTex(4, 8192, 'argb32', false)", "Invalid synthesised texture size"},
        {"CreateSynthTex(4097, 4, 'argb32', false)", "Invalid synthesised texture size"},
        {"CreateSynthTex(4, 4097, 'argb32', false)", "Invalid synthesised texture size"},
        {"CreateSynthTex(6, 8, 'dxt1', false)", "Invalid synthesised texture size"},
        {"CreateSynthTex(8, 8, 'rgb', false)", "Unknown format specified"},
        {"CreateSynthTex(8, 8, 'dxt5')", "Invalid number of arguments - 4 expected, got 3"},
    };
    for (const Case& c : refused) {
        zadtest::ScriptConsole().clear();
        EXPECT_EQ(s.Eval(c.szCall), "-1") << c.szCall;
        EXPECT_TRUE(s.ConsoleHas(c.szMessage)) << c.szCall;
    }
    EXPECT_NE(s.Eval("CreateSynthTex(6, 3, 'argb32', false)"), "-1");
    EXPECT_NE(s.Eval("CreateSynthTex(4096, 4096, 'dxt5', false)"), "-1") << "the largest side";
    EXPECT_EQ(s.Eval("GetTextureFormat(-1)"), "unknown");

    // Destroyed by the next frame.
    ASSERT_TRUE(s.Run("DestroySynthTex(t)"));
    EXPECT_NE(ZAD::TextureManager::GetLoadedTexture(h), nullptr);
    ZAD::RunSynthCommands(&Gfx());
    EXPECT_EQ(ZAD::TextureManager::GetLoadedTexture(h), nullptr);
}

TEST_F(SynthTextureTest, BlendsReachTheTargetOrSayWhyNot)
{
    std::vector<uint8_t> row;
    // Two literal blocks and no transparent runs, so the image covers its 8 x 4 texels with known
    // bytes.
    Put32(row, 2u << 16);
    Append(row, Opaque(0xF800));
    Append(row, Opaque(0x001F));
    Write("l.rledxt5", Rle(8, 4, row));
    WriteTga("small.tga", 4, 4);
    zadtest::ScriptState& s = Script();
    ASSERT_TRUE(s.Run("t = CreateSynthTex(8, 4, 'dxt5', true) a = CreateSynthTex(8, 4, 'argb32', false) "
                      "l = LoadBlendImage('l.rledxt5') small = LoadBlendImage('small.tga')"));
    // The targets must exist on the device before a blend can write to them, so the queued
    // creations run first.
    ZAD::RunSynthCommands(&Gfx());
    const int32_t t = std::stoi(s.Eval("t")), a = std::stoi(s.Eval("a")), l = std::stoi(s.Eval("l")),
                  small = std::stoi(s.Eval("small"));
    struct Case {
        int32_t target;
        std::vector<int> ids;
        const char* szDetail;
    } cases[] = {
        {-1, {l}, "Invalid blend target handle"},
        {t, {}, "No images to blend"},
        {t, {l, 42}, "Invalid blend image handle"},
        {a, {l}, "the blend target is not a DXT5 texture"},
        {t, {l, small}, "does not cover"},
    };
    for (const Case& c : cases) {
        // The call returns the short category, while the detail is read from the last error, as
        // the category, an arrow and the reason.
        EXPECT_STREQ(ZAD::BlendImages(c.target, 80, c.ids), "BlendImage error");
        const std::string text = ZUB::GetLastErrorText();
        EXPECT_EQ(text.rfind("BlendImage error -> ", 0), 0u) << text;
        EXPECT_NE(text.find(c.szDetail), std::string::npos) << text;
    }
    // Queued from the script, run by the frame: the blocks land unchanged
    // and the chain is rebuilt.
    ASSERT_TRUE(s.Run("BlendImages(t, {l}, 90) BlendImages(t, 'x')"));
    ZAD::RunSynthCommands(&Gfx());
    // The same blend is repeated as a direct call, which hands its error back to the test.
    ASSERT_EQ(ZAD::BlendImages(t, 90, {l}), nullptr) << ZUB::GetLastErrorText();
    gfx::Texture* pTarget = ZAD::TextureManager::GetLoadedTexture(t);
    const std::vector<uint8_t> level0 = LevelBytes(pTarget, 0);
    // The single layer has literals alone, so the quality of 90 plays no part and level 0 equals
    // the row data after its 4-byte record. The chain of 8 x 4 is 8 x 4, 4 x 2, 2 x 1 and 1 x 1,
    // four levels.
    EXPECT_EQ(std::vector<uint8_t>(row.begin() + 4, row.end()), level0);
    EXPECT_EQ(pTarget->LevelCount(), 4u);

    // Saved as DDS through the file system; a refused path writes nothing.
    ASSERT_TRUE(s.Run("SaveTextureToFile(t, 't.dds') SaveTextureToFile(t, '../t.dds')"));
    std::ifstream in(m_Path + "/t.dds", std::ios::binary);
    const std::vector<uint8_t> dds{std::istreambuf_iterator<char>(in), {}};
    gfx::img::DdsFile desc;
    ASSERT_TRUE(gfx::img::ReadDdsFile(dds.data(), dds.size(), desc));
    EXPECT_EQ(desc.m_Format, gfx::Format::DXT5);
    EXPECT_EQ(desc.m_nLevels, 4u);
    // The level data starts right after the 128-byte head.
    EXPECT_TRUE(std::equal(level0.begin(), level0.end(), dds.begin() + 128));
    EXPECT_FALSE(std::filesystem::exists(m_Path + "/../t.dds"));
}

// A script frees an image while the frame's blend runs: the blend either
// ran first or finds no image; it never reads a freed one (ASan).
TEST_F(SynthTextureTest, AFreeDuringAQueuedBlendIsSafe)
{
    WriteTga("big.tga", 512, 512);
    const int32_t t = ZAD::CreateSynthTexture(512, 512, gfx::Format::DXT5, false);
    ZAD::RunSynthCommands(&Gfx());
    // Several rounds give the two threads a chance to meet in different orders. Each round loads
    // the image anew, because the one before freed it.
    for (int round = 0; round < 4; ++round) {
        const int32_t id = ZAD::LoadBlendImage("big.tga");
        ASSERT_GE(id, 0);
        std::atomic<bool> bGo{false};
        ZUB::ErrorCategory e = nullptr;
        std::string detail;
        std::thread blender([&] {
            bGo = true;
            // The image has alpha 200 throughout, so its blocks are compressed and the blend lasts
            // long enough for the free to overlap it.
            e = ZAD::BlendImages(t, 100, {id});
            if (e)
                detail = ZUB::GetLastErrorText();
        });
        // Waits until the other thread runs, so the free does not regularly come before the blend.
        while (!bGo)
            std::this_thread::yield();
        ZAD::FreeBlendImage(id);
        // Joined before e and detail are read, since the other thread writes both without a lock.
        blender.join();
        if (e) {
            EXPECT_NE(detail.find("Invalid blend image handle"), std::string::npos) << detail;
        }
        uint32_t w = 1, h = 1;
        // Whichever side came first, the id must be gone once both are done.
        EXPECT_FALSE(ZAD::MeasureBlendImage(id, w, h));
    }
}

} // namespace
