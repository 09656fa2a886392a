#include <gtest/gtest.h>

#include <stb/stb_image_write.h>
#include <squish.h>

#include <atomic>
#include <cstring>
#include <random>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLORA_HAS_MALLOC_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELLORA_HAS_MALLOC_HOOKS 1
#endif
#if VELLORA_HAS_MALLOC_HOOKS
// The sanitizer runtime's allocation hooks (its header is not installed
// with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

#include "Platform/Gfx/Img/gfxImage.h"
#include "tests/Platform/Gfx/gfxImgTestUtil.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"

namespace {

using namespace gfx;
using namespace gfx::img;

std::vector<uint8_t> Encode(char kind, int w, int h, int nComp, const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> out;
    auto sink = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    switch (kind) {
    case 'p':
        stbi_write_png_to_func(sink, &out, w, h, nComp, rgba.data(), w * nComp);
        break;
    case 'b':
        stbi_write_bmp_to_func(sink, &out, w, h, nComp, rgba.data());
        break;
    case 'j':
        stbi_write_jpg_to_func(sink, &out, w, h, nComp, rgba.data(), 90);
        break;
    case 't': // run-length TGA, the writer's default
        stbi_write_tga_to_func(sink, &out, w, h, nComp, rgba.data());
        break;
    }
    return out;
}

std::vector<uint8_t> Noise(size_t n, uint32_t nSeed)
{
    std::mt19937 rng(nSeed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

TEST(gfxImage, ProbeTellsSizeAndFormatOfEachKindOfFile)
{
    const auto rgb = Noise(6 * 5 * 4, 1);
    struct Case {
        const char* szWhat;
        std::vector<uint8_t> file;
        Result result;
        Format format;
        FileFormat kind;
    } cases[] = {
        {"TGA 24", gfxtest::MakeTga(6, 5, 24, false, rgb), Result::Ok, Format::X8R8G8B8, FileFormat::Tga},
        {"TGA 32", gfxtest::MakeTga(6, 5, 32, true, rgb), Result::Ok, Format::A8R8G8B8, FileFormat::Tga},
        {"PNG RGBA", Encode('p', 6, 5, 4, rgb), Result::Ok, Format::A8R8G8B8, FileFormat::Png},
        {"PNG grey", Encode('p', 6, 5, 1, rgb), Result::Ok, Format::L8, FileFormat::Png},
        {"BMP", Encode('b', 6, 5, 3, rgb), Result::Ok, Format::X8R8G8B8, FileFormat::Bmp},
        {"JPG", Encode('j', 6, 5, 3, rgb), Result::Ok, Format::X8R8G8B8, FileFormat::Jpg},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 6, 0, 5, 0}, Result::InvalidCall, Format::Unknown, FileFormat::Unknown},
        {"garbage", {1, 2, 3}, Result::InvalidCall, Format::Unknown, FileFormat::Unknown},
        {"PNG signature cut short", {0x89, 'P', 'N', 'G', '\r'}, Result::InvalidCall, Format::Unknown,
         FileFormat::Unknown},
    };
    for (const Case& c : cases) {
        img::ImageInfo info;
        EXPECT_EQ(ProbeImage(c.file.data(), c.file.size(), info), c.result) << c.szWhat;
        EXPECT_EQ(info.m_Format, c.format) << c.szWhat;
        EXPECT_EQ(info.m_FileFormat, c.kind) << c.szWhat;
        if (c.result == Result::Ok) {
            EXPECT_TRUE(info.m_nWidth == 6 && info.m_nHeight == 5) << c.szWhat;
        }
    }
}

// A header is taken only when the file can hold what it claims: the whole
// file of every kind passes, also a large one of one colour that its
// compression makes small, and a header claiming just what its bytes can
// expand to; the same file cut short, a header claiming more than its bytes
// can expand to, or one of no pixels, is refused with the reason.
TEST(gfxImage, AHeaderIsTakenOnlyWhenTheFileCanHoldWhatItClaims)
{
    const auto noise = Noise(64 * 48 * 4, 2);
    const std::vector<uint8_t> flat(1024 * 1024 * 4, 0x55);
    const auto cut = [](std::vector<uint8_t> file, size_t nBy) {
        file.resize(file.size() - nBy);
        return file;
    };
    gfxtest::DdsSpec dds;
    dds.m_nWidth = 64;
    dds.m_nHeight = 48;
    // A TGA's body follows its image ID (byte 0 gives the length) and its
    // colour map (entries from bytes 5-6, bits per entry in byte 7).
    std::vector<uint8_t> named = gfxtest::MakeTga(64, 48, 24, false, noise);
    named[0] = 20;
    named.insert(named.begin() + 18, 20, 'i');
    std::vector<uint8_t> mapped = gfxtest::MakeTga(64, 48, 8, false, noise, 1);
    mapped[1] = 1, mapped[5] = 0, mapped[6] = 1, mapped[7] = 24; // 256 entries of 24 bits
    mapped.insert(mapped.begin() + 18, noise.begin(), noise.begin() + 256 * 3);
    // A BMP with the early 12-byte header, which gives its bits per pixel at
    // byte 24: 6 x 5 pixels of 24 bits in rows padded to 20 bytes.
    std::vector<uint8_t> early(26 + 5 * 20, 0);
    early[0] = 'B', early[1] = 'M';
    gfxtest::PutU32(early, 2, uint32_t(early.size())), gfxtest::PutU32(early, 10, 26), gfxtest::PutU32(early, 14, 12);
    gfxtest::PutU16(early, 18, 6), gfxtest::PutU16(early, 20, 5), gfxtest::PutU16(early, 22, 1);
    gfxtest::PutU16(early, 24, 24);
    // A 200-byte PNG header may claim what 200 bytes of zlib data can expand
    // to, 1032 bytes each: 64 rows of 1 + 806 x 4 bytes (RGBA) and 120 rows
    // of 1 + 573 x 3 bytes (RGB) are 206,400; 4 rows of 1 + 12,900 x 4 bytes
    // are 4 bytes more.
    std::vector<uint8_t> rgbClaim = gfxtest::ClaimPng(573, 120);
    rgbClaim[25] = 2;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> whole = {
        {"TGA", gfxtest::MakeTga(64, 48, 32, false, noise)},
        {"run-length TGA", Encode('t', 64, 48, 4, noise)},
        {"run-length TGA of one colour", Encode('t', 1024, 1024, 4, flat)},
        {"PNG", Encode('p', 64, 48, 4, noise)},
        {"PNG of one colour", Encode('p', 1024, 1024, 4, flat)},
        {"BMP", Encode('b', 64, 48, 3, noise)},
        {"JPG", Encode('j', 64, 48, 3, noise)},
        {"JPG of one colour", Encode('j', 1024, 1024, 3, flat)},
        {"DDS", gfxtest::MakeDds(dds)},
        {"TGA with an image ID", named},
        {"colour-mapped TGA", mapped},
        {"BMP with the early header", early},
        {"PNG claiming what its bytes can expand to", gfxtest::ClaimPng(806, 64)},
        {"RGB PNG claiming what its bytes can expand to", rgbClaim},
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> refused = {
        {"TGA with an image ID one byte short", cut(named, 1)},
        {"colour-mapped TGA one byte short", cut(mapped, 1)},
        {"BMP with the early header one byte short", cut(early, 1)},
        {"PNG claiming more than its bytes can expand to", gfxtest::ClaimPng(12900, 4)},
        {"BMP of no columns", gfxtest::ClaimBmp(0, 4)},
        {"BMP of no rows", gfxtest::ClaimBmp(4, 0)},
        {"TGA one byte short", cut(whole[0].second, 1)},
        {"run-length TGA of one colour cut to its header", cut(whole[2].second, whole[2].second.size() - 20)},
        {"BMP one byte short", cut(whole[5].second, 1)},
        {"JPG of one colour cut to 200 bytes", cut(whole[7].second, whole[7].second.size() - 200)},
        {"DDS one byte short", cut(whole[8].second, 1)},
    };
    for (auto& claim : gfxtest::ClaimingImages(4096, 4096))
        refused.push_back(std::move(claim));
    for (const auto& [name, file] : whole) {
        img::ImageInfo info;
        const char* szWhy = CheckImageFile(file.data(), file.size(), info);
        EXPECT_EQ(szWhy, nullptr) << name << ": " << szWhy;
    }
    for (const auto& [name, file] : refused) {
        img::ImageInfo info;
        EXPECT_NE(CheckImageFile(file.data(), file.size(), info), nullptr) << name;
    }
}

TEST(gfxImage, ADdsFileKeepsItsStoredLevelsAndTheRestAreBoxFiltered)
{
    auto d = gfxtest::MakeNullDevice();
    gfxtest::DdsSpec s;
    s.m_nWidth = s.m_nHeight = 4;
    s.m_nLevels = 2; // 4 x 4 and 2 x 2 stored, 1 x 1 made
    const auto file = gfxtest::MakeDds(s);
    Ref<Texture> t;
    img::ImageInfo info;
    ASSERT_EQ(LoadTexture(*d, file.data(), file.size(), LoadOptions(), t, &info), Result::Ok);
    ASSERT_EQ(t->LevelCount(), 3u);
    EXPECT_EQ(info.m_nLevels, 2u);
    LockedRect lr;
    ASSERT_EQ(t->Lock(1, lr, nullptr, Lock::ReadOnly), Result::Ok);
    const uint8_t* p = static_cast<uint8_t*>(lr.m_pBits);
    const size_t nLevel1 = 128 + 64;
    EXPECT_EQ(std::memcmp(p, file.data() + nLevel1, 8), 0);
    EXPECT_EQ(std::memcmp(p + lr.m_nPitch, file.data() + nLevel1 + 8, 8), 0);
    uint8_t mean[4];
    for (int c = 0; c < 4; ++c)
        mean[c] = uint8_t((p[c] + p[4 + c] + p[lr.m_nPitch + c] + p[lr.m_nPitch + 4 + c] + 2) / 4);
    t->Unlock(1);
    ASSERT_EQ(t->Lock(2, lr, nullptr, Lock::ReadOnly), Result::Ok);
    EXPECT_EQ(std::memcmp(lr.m_pBits, mean, 4), 0);
    t->Unlock(2);
}

TEST(gfxImage, AnImageAskedForAtAnotherSizeIsResampled)
{
    auto d = gfxtest::MakeNullDevice();
    std::vector<uint8_t> px(8 * 4 * 3);
    for (size_t i = 0; i < px.size(); i += 3)
        px[i] = 10, px[i + 1] = 20, px[i + 2] = 30;
    const auto file = gfxtest::MakeTga(8, 4, 24, false, px);
    LoadOptions o;
    o.m_nWidth = 4, o.m_nHeight = 2, o.m_Format = Format::A8R8G8B8;
    Ref<Texture> t;
    ASSERT_EQ(LoadTexture(*d, file.data(), file.size(), o, t), Result::Ok);
    EXPECT_EQ(t->GetDesc().m_nWidth, 4u);
    EXPECT_EQ(t->LevelCount(), 3u);
    LockedRect lr;
    ASSERT_EQ(t->Lock(0, lr, nullptr, Lock::ReadOnly), Result::Ok);
    const uint8_t expect[4] = {10, 20, 30, 255};
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(lr.m_pBits) + lr.m_nPitch + 12, expect, 4), 0);
    t->Unlock(0);
}

TEST(gfxImage, BlockEncodingEqualsLibsquishWithTheSameFlags)
{
    Pixels pix;
    pix.m_nWidth = pix.m_nHeight = 64;
    pix.m_Bytes = Noise(64 * 64 * 4, 7);
    for (Format f : {Format::DXT1, Format::DXT5}) {
        std::vector<uint8_t> ours(LevelBytes(f, 64, 64)), theirs(ours.size());
        ASSERT_TRUE(EncodeLevel(f, pix, ours.data(), RowPitch(f, 64)));
        // Libsquish reads R, G, B, A; ours hands it B, G, R, A with the BGRA flag.
        std::vector<uint8_t> rgba(pix.m_Bytes);
        for (size_t i = 0; i < rgba.size(); i += 4)
            std::swap(rgba[i], rgba[i + 2]);
        squish::CompressImage(rgba.data(), 64, 64, theirs.data(),
                              (f == Format::DXT1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourClusterFit);
        EXPECT_EQ(ours, theirs) << static_cast<uint32_t>(f);
    }
}

TEST(gfxImage, ACubeFileGivesSixFacesAsStored)
{
    auto d = gfxtest::MakeNullDevice();
    gfxtest::DdsSpec s;
    s.m_nWidth = s.m_nHeight = 8;
    s.m_Format = Format::DXT5;
    s.m_nLevels = 4;
    s.m_bCube = true;
    const auto file = gfxtest::MakeDds(s);
    Ref<Texture> t;
    ASSERT_EQ(LoadCubeTexture(*d, file.data(), file.size(), Pool::Managed, t), Result::Ok);
    ASSERT_EQ(t->Type(), TextureType::Cube);
    LockedRect lr;
    ASSERT_EQ(t->Lock(1, lr, nullptr, Lock::ReadOnly, 5), Result::Ok);
    const size_t nFace = 128 + 5 * (64 + 16 + 16 + 16) + 64;
    EXPECT_EQ(std::memcmp(lr.m_pBits, file.data() + nFace, 16), 0);
    t->Unlock(1, 5);
    gfxtest::DdsSpec flat = s;
    flat.m_bCube = false;
    const auto plain = gfxtest::MakeDds(flat);
    EXPECT_EQ(LoadCubeTexture(*d, plain.data(), plain.size(), Pool::Managed, t), Result::InvalidCall);
}

// The OpenGL device keeps the blocks as uploaded, and what it samples from
// them is libsquish's decoding within 3 per channel.
TEST(gfxImageGl, DxtAndCubeTexturesUploadAndReadBack)
{
    GFX_GL_DEVICE_OR_SKIP(gl, 64, 64);
    Pixels pix;
    pix.m_nWidth = pix.m_nHeight = 64;
    pix.m_Bytes = Noise(64 * 64 * 4, 3);
    Ref<Texture> t;
    ASSERT_EQ(gl->CreateTexture(64, 64, 1, 0, Format::DXT5, Pool::Managed, t), Result::Ok);
    LockedRect lr;
    ASSERT_EQ(t->Lock(0, lr, nullptr, 0), Result::Ok);
    ASSERT_TRUE(EncodeLevel(Format::DXT5, pix, static_cast<uint8_t*>(lr.m_pBits), uint32_t(lr.m_nPitch)));
    std::vector<uint8_t> blocks(static_cast<uint8_t*>(lr.m_pBits), static_cast<uint8_t*>(lr.m_pBits) + 4096);
    t->Unlock(0);
    Ref<Surface> cpu;
    ASSERT_EQ(gl->CreateCpuSurface(64, 64, Format::DXT5, cpu), Result::Ok);
    ASSERT_EQ(gl->ReadTextureLevel(t.Get(), 0, 0, cpu.Get()), Result::Ok);
    ASSERT_EQ(cpu->Lock(lr, nullptr, Lock::ReadOnly), Result::Ok);
    EXPECT_EQ(std::memcmp(lr.m_pBits, blocks.data(), blocks.size()), 0);
    cpu->Unlock();

    // Drawn texel for pixel onto the back buffer.
    Pixels decoded;
    ASSERT_TRUE(DecodeLevel(Format::DXT5, blocks.data(), 256, 64, 64, decoded));
    struct V {
        float x, y, z, rhw, u, v;
    };
    const float e = -0.5f, f = 63.5f;
    const V quad[4] = {{e, e, 0, 1, 0, 0}, {f, e, 0, 1, 1, 0}, {e, f, 0, 1, 0, 1}, {f, f, 0, 1, 1, 1}};
    gl->SetTexture(0, t.Get());
    gl->SetFvf(Fvf::XYZRHW | Fvf::Tex1);
    gl->BeginFrame();
    EXPECT_EQ(gl->DrawFromMemory(Primitive::TriangleStrip, 2, quad, sizeof(V)), Result::Ok);
    gl->EndFrame();
    gl->SetTexture(0, nullptr);
    const std::vector<uint32_t> shown = gfxtest::ReadPixels(*gl);
    int nWorst = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        for (int c = 0; c < 4; ++c)
            nWorst = std::max(nWorst, std::abs(int((shown[i] >> (8 * c)) & 0xFF) - int(decoded.m_Bytes[i * 4 + c])));
    EXPECT_LE(nWorst, 3);

    gfxtest::DdsSpec s;
    s.m_nWidth = s.m_nHeight = 8;
    s.m_Format = Format::DXT1;
    s.m_nLevels = 4;
    s.m_bCube = true;
    const auto file = gfxtest::MakeDds(s);
    Ref<Texture> cube;
    ASSERT_EQ(LoadCubeTexture(*gl, file.data(), file.size(), Pool::Managed, cube), Result::Ok);
    ASSERT_EQ(gl->CreateCpuSurface(8, 8, Format::DXT1, cpu), Result::Ok);
    for (uint32_t face = 0; face < 6; ++face) {
        ASSERT_EQ(gl->ReadTextureLevel(cube.Get(), 0, face, cpu.Get()), Result::Ok);
        ASSERT_EQ(cpu->Lock(lr, nullptr, Lock::ReadOnly), Result::Ok);
        EXPECT_EQ(std::memcmp(lr.m_pBits, file.data() + 128 + face * (32 + 8 + 8 + 8), 32), 0) << face;
        cpu->Unlock();
    }
}

// Headers that claim huge images, with hardly any data behind them.
namespace huge {

// A small PNG whose data chunk states a length far beyond the file, cut
// to nFileSize bytes (at least the chunk's length and type).
std::vector<uint8_t> PngChunk(uint32_t nLength, size_t nFileSize = 200)
{
    std::vector<uint8_t> b = gfxtest::ClaimPng(6, 5);
    b.resize(33);
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(nLength >> s));
    b.insert(b.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C, 0x01, 0x7D, 0x00, 0x82, 0xFF});
    b.resize(nFileSize, 0);
    return b;
}

// The largest single allocation made while the hooks are installed.
std::atomic<size_t> s_nLargest{0};
void OnMalloc(const volatile void*, size_t n)
{
    size_t nOld = s_nLargest.load();
    while (n > nOld && !s_nLargest.compare_exchange_weak(nOld, n)) {
    }
}
void OnFree(const volatile void*) {}

} // namespace huge

TEST(gfxImage, HeadersClaimingHugeImagesAreRefusedBeforeDecoding)
{
#if !VELLORA_HAS_MALLOC_HOOKS
    GTEST_SKIP() << "the allocation hooks come with the sanitizer build";
#else
    auto d = gfxtest::MakeNullDevice();
    const uint32_t nSide = d->GetCaps().m_nMaxTextureWidth;
    LoadOptions small;
    small.m_nWidth = small.m_nHeight = 16;
    const struct Case {
        const char* szWhat;
        std::vector<uint8_t> file;
        LoadOptions options;
    } cases[] = {
        {"TGA 16384 square", gfxtest::ClaimTga(16384, 16384, 2), {}},
        {"RLE TGA 16384 square", gfxtest::ClaimTga(16384, 16384, 10), {}},
        {"TGA one past the device's side", gfxtest::ClaimTga(nSide + 1, 2, 2), {}},
        {"TGA 16384 square asked for at 16 x 16", gfxtest::ClaimTga(16384, 16384, 2), small},
        {"PNG 8193 x 8192 asked for at 16 x 16", gfxtest::ClaimPng(8193, 8192), small},
        {"PNG 16384 square", gfxtest::ClaimPng(16384, 16384), {}},
        {"PNG 8192 square", gfxtest::ClaimPng(8192, 8192), {}},
        {"BMP 16384 square", gfxtest::ClaimBmp(16384, 16384), {}},
        {"JPG 16384 square", gfxtest::ClaimJpg(16384, 16384), {}},
        {"PNG 6 x 5 stating a 256 MB data chunk", huge::PngChunk(0x10000000), {}},
        // The last chunk's head with fewer bytes after it than a chunk's
        // checksum: its length must still fit.
        {"PNG ending in a 1.3 GB chunk's head", huge::PngChunk(0x4E000000, 41), {}},
        {"PNG ending 3 bytes into a 1.5 GB chunk", huge::PngChunk(0x5A000000, 44), {}},
    };
    // Nothing near the claimed size may be allocated: 1 MB is far below the
    // smallest claim's decoded pixels.
    constexpr size_t kMemoryLimit = 1 << 20;
    for (const Case& c : cases) {
        img::ImageInfo info;
        // The header claims more than the file holds: refused by the probe
        // already.
        EXPECT_EQ(ProbeImage(c.file.data(), c.file.size(), info), Result::InvalidCall) << c.szWhat;
        huge::s_nLargest = 0;
        __sanitizer_install_malloc_and_free_hooks(&huge::OnMalloc, &huge::OnFree);
        Ref<Texture> t;
        const Result r = LoadTexture(*d, c.file.data(), c.file.size(), c.options, t);
        __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
        EXPECT_EQ(r, Result::InvalidCall) << c.szWhat;
        EXPECT_LT(huge::s_nLargest.load(), kMemoryLimit) << c.szWhat;
    }
    // At the device's side an image still loads.
    Ref<Texture> t;
    const auto edge = gfxtest::MakeTga(nSide, 2, 24, false, std::vector<uint8_t>(size_t(nSide) * 2 * 3, 7));
    EXPECT_EQ(LoadTexture(*d, edge.data(), edge.size(), LoadOptions(), t), Result::Ok);
#endif
}

} // namespace
