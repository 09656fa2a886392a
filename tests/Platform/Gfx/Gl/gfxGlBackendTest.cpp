// Contract tests: one scenario runs on the recording device and on the
// OpenGL device, and the read-back bytes must be equal; the recording
// device's bytes are also checked against what the rule says.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "tests/Platform/Gfx/gfxTestUtil.h"

namespace {

using namespace gfx;
using Scenario = std::function<std::vector<uint8_t>(Device&)>;

// Runs the scenario on both devices; returns the recording device's bytes
// after checking that OpenGL produced the same (skipping GL when absent).
#define RUN_CONTRACT(out, scenario, ...)                                        \
    std::vector<uint8_t> out;                                                   \
    {                                                                           \
        auto null = gfxtest::MakeNullDevice(__VA_ARGS__);                       \
        ASSERT_TRUE(null);                                                      \
        out = (scenario)(*null);                                                \
        GFX_GL_DEVICE_OR_SKIP(gl, ##__VA_ARGS__);                               \
        const std::vector<uint8_t> glBytes = (scenario)(*gl);                   \
        ASSERT_EQ(glBytes.size(), out.size());                                  \
        size_t nDiff = 0, nFirst = 0;                                           \
        for (size_t i = 0; i < out.size(); ++i)                                 \
            if (glBytes[i] != out[i] && nDiff++ == 0)                           \
                nFirst = i;                                                     \
        EXPECT_EQ(nDiff, 0u) << "first difference at byte " << nFirst << ": GL " \
                             << int(glBytes[nFirst]) << ", recording " << int(out[nFirst]); \
    }

uint32_t Pixel(const std::vector<uint8_t>& bytes, uint32_t w, uint32_t x, uint32_t y)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + (size_t(y) * w + x) * 4, 4);
    return v;
}

struct TlVertex {
    float x, y, z, rhw;
    float u, v;
};

struct XyzVertex {
    float x, y, z;
};

std::vector<uint8_t> BackBufferBytes(Device& d)
{
    Ref<Surface> bb;
    d.GetBackBuffer(bb);
    return gfxtest::ReadBytes(d, bb.Get());
}

TEST(gfxContract, ClearCoversTheViewportAndTheScissorRectangle)
{
    auto scenario = [](Device& d) {
        EXPECT_EQ(d.Clear(Clear::Target, 0xFFFF0000, 1.0f, 0), Result::Ok);
        EXPECT_EQ(d.SetViewport(Viewport{8, 8, 32, 16, 0.0f, 1.0f}), Result::Ok);
        d.Clear(Clear::Target, 0xFF00FF00, 1.0f, 0);
        d.SetState(RS::ScissorTestEnable, 1);
        d.SetScissor(Rect{20, 0, 64, 64});
        d.Clear(Clear::Target, 0xFF0000FF, 1.0f, 0);
        // Rectangles are cut to the viewport and the scissor rectangle too.
        const Rect r{0, 20, 30, 22};
        d.Clear(Clear::Target, 0xFFFFFFFF, 1.0f, 0, &r, 1);
        return BackBufferBytes(d);
    };
    RUN_CONTRACT(bytes, scenario);
    EXPECT_EQ(Pixel(bytes, 64, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(bytes, 64, 8, 8), 0xFF00FF00u);
    EXPECT_EQ(Pixel(bytes, 64, 19, 23), 0xFF00FF00u);
    EXPECT_EQ(Pixel(bytes, 64, 20, 8), 0xFF0000FFu);
    EXPECT_EQ(Pixel(bytes, 64, 39, 23), 0xFF0000FFu);
    EXPECT_EQ(Pixel(bytes, 64, 40, 8), 0xFFFF0000u);
    EXPECT_EQ(Pixel(bytes, 64, 8, 24), 0xFFFF0000u);
    EXPECT_EQ(Pixel(bytes, 64, 20, 20), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(bytes, 64, 29, 21), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(bytes, 64, 19, 20), 0xFF00FF00u);
    EXPECT_EQ(Pixel(bytes, 64, 30, 20), 0xFF0000FFu);
}

TEST(gfxContract, EachTargetFormatUploadsAndReadsBackUnchanged)
{
    const Format formats[] = {Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5, Format::A4R4G4B4,
                              Format::A16B16G16R16, Format::R16F, Format::R32F, Format::A16B16G16R16F,
                              Format::A32B32G32R32F};
    for (Format f : formats) {
        SCOPED_TRACE(GetFormatInfo(f)->m_szName);
        const uint32_t w = 16, h = 8;
        // Values every format stores exactly: bytes for the integer
        // formats, numbers of few bits for the float ones.
        std::vector<uint8_t> pattern(LevelBytes(f, w, h));
        std::mt19937 rng(7);
        const uint32_t nBytes = GetFormatInfo(f)->m_nBytes;
        for (size_t i = 0; i < pattern.size(); i += nBytes) {
            if (f == Format::R32F || f == Format::A32B32G32R32F) {
                for (uint32_t k = 0; k < nBytes; k += 4) {
                    const float v = float(int(rng() % 2001) - 1000) / 64.0f;
                    std::memcpy(&pattern[i + k], &v, 4);
                }
            } else if (f == Format::R16F || f == Format::A16B16G16R16F) {
                for (uint32_t k = 0; k < nBytes; k += 2) {
                    const uint16_t v = FloatToHalf(float(int(rng() % 2001) - 1000) / 16.0f);
                    std::memcpy(&pattern[i + k], &v, 2);
                }
            } else {
                for (uint32_t k = 0; k < nBytes; ++k)
                    pattern[i + k] = uint8_t(rng());
            }
        }
        auto scenario = [&](Device& d) {
            Ref<Texture> target;
            EXPECT_EQ(d.CreateTexture(w, h, 1, Usage::RenderTarget, f, Pool::Default, target), Result::Ok);
            Ref<Surface> cpu;
            EXPECT_EQ(d.CreateCpuSurface(w, h, f, cpu), Result::Ok);
            LockedRect lr;
            EXPECT_EQ(cpu->Lock(lr, nullptr, 0), Result::Ok);
            const uint32_t nRow = RowPitch(f, w);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.m_pBits) + size_t(y) * lr.m_nPitch, &pattern[size_t(y) * nRow],
                            nRow);
            cpu->Unlock();
            Ref<Surface> level = target->Level(0);
            EXPECT_EQ(d.CopyToGpu(cpu.Get(), nullptr, level.Get(), nullptr), Result::Ok);
            return gfxtest::ReadBytes(d, level.Get());
        };
        RUN_CONTRACT(bytes, scenario);
        std::vector<uint8_t> expected = pattern;
        if (f == Format::X8R8G8B8)
            for (size_t i = 3; i < expected.size(); i += 4)
                expected[i] = 0xFF;
        EXPECT_EQ(bytes, expected);
    }
}

TEST(gfxContract, SettingATargetResetsTheViewport)
{
    auto scenario = [](Device& d) {
        Ref<Texture> other;
        EXPECT_EQ(d.CreateTexture(32, 32, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, other),
                  Result::Ok);
        d.SetViewport(Viewport{2, 2, 4, 4, 0.0f, 1.0f});
        Ref<Surface> level = other->Level(0);
        EXPECT_EQ(d.SetColorTarget(0, level.Get()), Result::Ok);
        const Viewport& vp = d.GetViewport();
        EXPECT_EQ(vp.m_nWidth, 32u);
        EXPECT_EQ(vp.m_nHeight, 32u);
        d.Clear(Clear::Target, 0xFF123456, 1.0f, 0);
        std::vector<uint8_t> bytes = gfxtest::ReadBytes(d, level.Get());
        Ref<Surface> bb;
        d.GetBackBuffer(bb);
        d.SetColorTarget(0, bb.Get());
        return bytes;
    };
    RUN_CONTRACT(bytes, scenario);
    for (uint32_t i = 0; i < 32 * 32; ++i)
        ASSERT_EQ(Pixel(bytes, 32, i % 32, i / 32), 0xFF123456u) << i;
}

// A triangle in clip space with y > 0 covers the upper half of the target
// (its first rows).
TEST(gfxContract, PositiveClipYIsTheTopOfTheTarget)
{
    auto scenario = [](Device& d) {
        d.Clear(Clear::Target, 0xFF000000, 1.0f, 0);
        d.SetFvf(Fvf::XYZ);
        d.SetState(RS::CullMode, kCullNone);
        const XyzVertex tri[3] = {{-0.9f, 0.95f, 0.5f}, {0.9f, 0.95f, 0.5f}, {0.03f, 0.05f, 0.5f}};
        d.BeginFrame();
        EXPECT_EQ(d.DrawFromMemory(Primitive::TriangleList, 1, tri, sizeof(XyzVertex)), Result::Ok);
        d.EndFrame();
        return BackBufferBytes(d);
    };
    RUN_CONTRACT(bytes, scenario);
    uint32_t nLit = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            if (Pixel(bytes, 64, x, y) == 0xFFFFFFFFu) {
                ++nLit;
                EXPECT_LT(y, 32u);
            }
    EXPECT_GT(nLit, 200u);
}

// A full-target quad of pretransformed vertices at the pixel edges puts
// texel (i, j) on pixel (i, j).
TEST(gfxContract, FullScreenQuadMapsTexelsOntoPixels)
{
    auto scenario = [](Device& d) {
        Ref<Texture> tex;
        EXPECT_EQ(d.CreateTexture(16, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, tex), Result::Ok);
        LockedRect lr;
        EXPECT_EQ(tex->Lock(0, lr, nullptr, 0), Result::Ok);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const uint32_t v = 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | ((x ^ y) * 8);
                std::memcpy(static_cast<uint8_t*>(lr.m_pBits) + size_t(y) * lr.m_nPitch + x * 4, &v, 4);
            }
        tex->Unlock(0);
        d.SetTexture(0, tex.Get());
        d.SetFvf(Fvf::XYZRHW | Fvf::Tex1);
        const float e = -0.5f, f = 15.5f;
        const TlVertex quad[4] = {{e, e, 0, 1, 0, 0}, {f, e, 0, 1, 1, 0}, {e, f, 0, 1, 0, 1}, {f, f, 0, 1, 1, 1}};
        d.BeginFrame();
        EXPECT_EQ(d.DrawFromMemory(Primitive::TriangleStrip, 2, quad, sizeof(TlVertex)), Result::Ok);
        d.EndFrame();
        d.SetTexture(0, nullptr);
        return BackBufferBytes(d);
    };
    RUN_CONTRACT(bytes, scenario, 16, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(Pixel(bytes, 16, x, y), 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | ((x ^ y) * 8))
                << x << "," << y;
}

TEST(gfxContract, DrawingFromMemoryUnbindsStreamZeroAndTheIndices)
{
    auto scenario = [](Device& d) {
        Ref<VertexBuf> vb;
        EXPECT_EQ(d.CreateVertexBuf(64, 0, 0, Pool::Managed, vb), Result::Ok);
        Ref<IndexBuf> ib;
        EXPECT_EQ(d.CreateIndexBuf(64, 0, Pool::Managed, ib), Result::Ok);
        d.SetFvf(Fvf::XYZ);
        d.SetState(RS::CullMode, kCullNone);
        const XyzVertex tri[3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}};
        const uint16_t idx[3] = {0, 1, 2};
        d.BeginFrame();
        d.SetStream(0, vb.Get(), 0, 12);
        d.DrawFromMemory(Primitive::TriangleList, 1, tri, sizeof(XyzVertex));
        EXPECT_EQ(d.GetStream(0).m_pBuffer, nullptr);
        d.SetStream(0, vb.Get(), 0, 12);
        d.SetIndices(ib.Get());
        d.DrawIndexedFromMemory(Primitive::TriangleList, 0, 3, 1, idx, tri, sizeof(XyzVertex));
        EXPECT_EQ(d.GetStream(0).m_pBuffer, nullptr);
        EXPECT_EQ(d.GetIndices(), nullptr);
        d.EndFrame();
        return BackBufferBytes(d);
    };
    RUN_CONTRACT(bytes, scenario);
    EXPECT_EQ(Pixel(bytes, 64, 2, 61), 0xFFFFFFFFu);
}

// Sixty-four draws from memory, each filling its own 8 x 8 block; all but
// the first two are padded with degenerate triangles off the target so that
// their vertices and indices (about 10 MB and 2.5 MB in all) pass every size
// of the streaming buffers: made anew larger than a write, made anew twice
// as large, then started again at their largest. Each block must show the
// colour of its own draw.
TEST(gfxContract, DrawsFromMemoryKeepTheirOwnVerticesAsTheStreamingBuffersGrowAndWrap)
{
    struct ColourVertex {
        float x, y, z, rhw;
        uint32_t nColour;
    };
    constexpr uint32_t kDraws = 64, kPadVertices = 15000, kPadIndices = 40002;
    auto colour = [](uint32_t i) { return 0xFF000000u | (i * 4) << 16 | (255 - i * 4) << 8 | (i * 37 & 0xFF); };
    auto scenario = [&](Device& d) {
        d.SetFvf(Fvf::XYZRHW | Fvf::Diffuse);
        d.SetState(RS::CullMode, kCullNone);
        std::vector<ColourVertex> vertices;
        std::vector<uint16_t> indices;
        d.BeginFrame();
        d.Clear(Clear::Target, 0xFF000000u, 1.0f, 0);
        for (uint32_t i = 0; i < kDraws; ++i) {
            const float x0 = float(i % 8 * 8) - 0.5f, y0 = float(i / 8 * 8) - 0.5f, x1 = x0 + 8, y1 = y0 + 8;
            const uint32_t c = colour(i);
            const ColourVertex quad[4] = {{x0, y0, 0, 1, c}, {x1, y0, 0, 1, c}, {x0, y1, 0, 1, c}, {x1, y1, 0, 1, c}};
            const ColourVertex off = {-100, -100, 0, 1, 0xFFFFFFFFu};
            if (i % 2 == 0) {
                vertices.assign({quad[0], quad[1], quad[2], quad[1], quad[3], quad[2]});
                vertices.resize(i < 2 ? 6 : 6 + kPadVertices, off);
                EXPECT_EQ(d.DrawFromMemory(Primitive::TriangleList, uint32_t(vertices.size() / 3), vertices.data(),
                                           sizeof(ColourVertex)),
                          Result::Ok);
            } else {
                vertices.assign({quad[0], quad[1], quad[2], quad[3], off});
                indices.assign({0, 1, 2, 1, 3, 2});
                indices.resize(i < 2 ? 6 : 6 + kPadIndices, 4);
                EXPECT_EQ(d.DrawIndexedFromMemory(Primitive::TriangleList, 0, 5, uint32_t(indices.size() / 3),
                                                  indices.data(), vertices.data(), sizeof(ColourVertex)),
                          Result::Ok);
            }
        }
        d.EndFrame();
        return BackBufferBytes(d);
    };
    RUN_CONTRACT(bytes, scenario);
    for (uint32_t i = 0; i < kDraws; ++i)
        for (uint32_t y = i / 8 * 8; y < i / 8 * 8 + 8; ++y)
            for (uint32_t x = i % 8 * 8; x < i % 8 * 8 + 8; ++x)
                ASSERT_EQ(Pixel(bytes, 64, x, y), colour(i)) << "draw " << i << " at " << x << "," << y;
}

// A new device's stream for vertices drawn from memory starts at 64 KB and
// keeps that size while the draws fit (a start touches little memory); the
// draw that does not fit makes it twice as large, and a draw larger than
// the stream makes it at least that large.
TEST(gfxGlBackend, TheMemoryVertexStreamStartsSmallAndDoublesOnlyWhenFull)
{
    gfxtest::TestDevice d;
    std::string error;
    d.m_pSystem = System::Open(BackendKind::Gl, SystemConfig(), error);
    if (!d.m_pSystem) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but unavailable: " << error;
        GTEST_SKIP() << "no OpenGL through EGL here (" << error << ")";
    }
    ASSERT_EQ(d.m_pSystem->CreateDevice(gfxtest::Params(16, 16), NativeWindow(), d.m_pDevice, &error), Result::Ok)
        << error;
    auto streamBytes = [] {
        GLint nVao = 0, nBuffer = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &nVao);
        glGetVertexArrayIndexediv(GLuint(nVao), 0, GL_VERTEX_BINDING_BUFFER, &nBuffer);
        GLint64 nSize = 0;
        glGetNamedBufferParameteri64v(GLuint(nBuffer), GL_BUFFER_SIZE, &nSize);
        return nSize;
    };
    d->SetFvf(Fvf::XYZ);
    d->BeginFrame();
    std::vector<XyzVertex> vertices(3, XyzVertex{0, 0, 0});
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(d->DrawFromMemory(Primitive::TriangleList, 1, vertices.data(), sizeof(XyzVertex)), Result::Ok);
    EXPECT_EQ(streamBytes(), 64 * 1024);
    vertices.resize(3 * 1000, XyzVertex{0, 0, 0}); // 36,000 bytes: the first fits, the second does not
    ASSERT_EQ(d->DrawFromMemory(Primitive::TriangleList, 1000, vertices.data(), sizeof(XyzVertex)), Result::Ok);
    EXPECT_EQ(streamBytes(), 64 * 1024);
    ASSERT_EQ(d->DrawFromMemory(Primitive::TriangleList, 1000, vertices.data(), sizeof(XyzVertex)), Result::Ok);
    EXPECT_EQ(streamBytes(), 128 * 1024);
    // A draw larger than the stream makes it as large as the draw, or twice
    // its size where that is more.
    vertices.resize(3 * 10000, XyzVertex{0, 0, 0});
    ASSERT_EQ(d->DrawFromMemory(Primitive::TriangleList, 10000, vertices.data(), sizeof(XyzVertex)), Result::Ok);
    EXPECT_EQ(streamBytes(), 360000);
    d->EndFrame();
}

// A long frame's draws are handed to the driver in batches of 256 (glFlush
// after the 256th, the 512th...), so that the driver draws the start of the
// frame while the rest is recorded; the presentation flushes the rest and
// the next frame counts from there. Every batch lands, in order: draw i
// colours pixel i mod 256 of the top-left 16 x 16 square, and the picture
// shows the last draw of each pixel.
int g_nGlFlushes = 0;
PFNGLFLUSHPROC g_pDriverFlush = nullptr;
void CountingFlush()
{
    ++g_nGlFlushes;
    g_pDriverFlush();
}

TEST(gfxGlBackend, DrawsAreFlushedToTheDriverInBatchesOf256)
{
    struct ColourVertex {
        float x, y, z, rhw;
        uint32_t nColour;
    };
    auto colour = [](int i) { return 0xFF000000u | uint32_t(i * 97 & 0xFF) << 16 | uint32_t(i & 0xFF) << 8 | uint32_t(i >> 8); };
    GFX_GL_DEVICE_OR_SKIP(d);
    d->Present(); // the draws of earlier tests are counted no longer
    g_pDriverFlush = epoxy_glFlush;
    epoxy_glFlush = CountingFlush;
    g_nGlFlushes = 0;
    d->SetFvf(Fvf::XYZRHW | Fvf::Diffuse);
    d->SetState(RS::CullMode, kCullNone);
    // Flushes seen after each count of draws.
    const std::vector<std::pair<int, int>> frames[2] = {
        {{255, 0}, {256, 1}, {511, 1}, {512, 2}, {600, 2}},
        {{255, 0}, {256, 1}},
    };
    std::vector<uint8_t> picture;
    for (int f = 0; f < 2; ++f) {
        g_nGlFlushes = 0;
        d->BeginFrame();
        d->Clear(Clear::Target, 0xFF000000u, 1.0f, 0);
        int nDraws = 0;
        for (const auto& [nAfter, nFlushes] : frames[f]) {
            for (; nDraws < nAfter; ++nDraws) {
                const float x0 = float(nDraws % 16) - 0.5f, y0 = float(nDraws / 16 % 16) - 0.5f;
                const uint32_t c = colour(nDraws);
                const ColourVertex quad[6] = {{x0, y0, 0, 1, c},         {x0 + 1, y0, 0, 1, c}, {x0, y0 + 1, 0, 1, c},
                                              {x0 + 1, y0, 0, 1, c},     {x0 + 1, y0 + 1, 0, 1, c},
                                              {x0, y0 + 1, 0, 1, c}};
                ASSERT_EQ(d->DrawFromMemory(Primitive::TriangleList, 2, quad, sizeof(ColourVertex)), Result::Ok);
            }
            EXPECT_EQ(g_nGlFlushes, nFlushes) << "frame " << f << ", after " << nAfter << " draws";
        }
        d->EndFrame();
        if (f == 0)
            picture = BackBufferBytes(*d);
        d->Present();
    }
    epoxy_glFlush = g_pDriverFlush;
    for (int p = 0; p < 256; ++p)
        ASSERT_EQ(Pixel(picture, 64, uint32_t(p % 16), uint32_t(p / 16)), colour(p < 600 - 512 ? p + 512 : p + 256))
            << "pixel " << p;
}

// Two triangles, clockwise and counter-clockwise on screen, drawn with each
// cull mode.
TEST(gfxContract, CullModesRemoveTheFacesOfTheirWinding)
{
    auto scenario = [](Device& d) {
        std::vector<uint8_t> all;
        d.SetFvf(Fvf::XYZRHW | Fvf::Diffuse);
        struct V {
            float x, y, z, rhw;
            uint32_t c;
        };
        // Left: clockwise on screen (y down); right: counter-clockwise.
        const V tris[6] = {{2.3f, 2.2f, 0, 1, 0xFFFF0000}, {28.1f, 4.4f, 0, 1, 0xFFFF0000}, {5.7f, 29.6f, 0, 1, 0xFFFF0000},
                           {34.3f, 2.2f, 0, 1, 0xFF00FF00}, {37.6f, 29.4f, 0, 1, 0xFF00FF00}, {61.2f, 4.1f, 0, 1, 0xFF00FF00}};
        for (uint32_t nCull : {kCullNone, kCullCW, kCullCCW}) {
            d.Clear(Clear::Target, 0xFF000000, 1.0f, 0);
            d.SetState(RS::CullMode, nCull);
            d.BeginFrame();
            d.DrawFromMemory(Primitive::TriangleList, 2, tris, sizeof(V));
            d.EndFrame();
            std::vector<uint8_t> b = BackBufferBytes(d);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    };
    RUN_CONTRACT(bytes, scenario);
    const size_t nFrame = 64 * 64 * 4;
    auto at = [&](int nMode, uint32_t x, uint32_t y) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + nFrame * nMode + (size_t(y) * 64 + x) * 4, 4);
        return v;
    };
    EXPECT_EQ(at(0, 10, 10), 0xFFFF0000u);
    EXPECT_EQ(at(0, 42, 10), 0xFF00FF00u);
    EXPECT_EQ(at(1, 10, 10), 0xFF000000u); // CW culled
    EXPECT_EQ(at(1, 42, 10), 0xFF00FF00u);
    EXPECT_EQ(at(2, 10, 10), 0xFFFF0000u); // CCW culled
    EXPECT_EQ(at(2, 42, 10), 0xFF000000u);
}

TEST(gfxContract, ResetRestoresTheDefaultStates)
{
    auto scenario = [](Device& d) {
        d.SetState(RS::CullMode, kCullNone);
        d.SetState(RS::ZEnable, 1);
        d.SetState(RS::ColorWriteEnable, 0);
        d.SetViewport(Viewport{0, 0, 8, 8, 0.0f, 1.0f});
        EXPECT_EQ(d.Reset(gfxtest::Params()), Result::Ok);
        EXPECT_EQ(d.GetState(RS::CullMode), uint32_t(kCullCCW));
        EXPECT_EQ(d.GetState(RS::ZEnable), 0u);
        EXPECT_EQ(d.GetState(RS::ColorWriteEnable), 0xFu);
        EXPECT_EQ(d.GetViewport().m_nWidth, 64u);
        // A counter-clockwise triangle is culled again after the reset.
        d.Clear(Clear::Target, 0xFF000000, 1.0f, 0);
        d.SetFvf(Fvf::XYZRHW);
        const float tri[12] = {2, 2, 0, 1, 5, 60, 0, 1, 60, 3, 0, 1};
        d.BeginFrame();
        d.DrawFromMemory(Primitive::TriangleList, 1, tri, 16);
        d.EndFrame();
        return BackBufferBytes(d);
    };
    RUN_CONTRACT(bytes, scenario);
    EXPECT_EQ(Pixel(bytes, 64, 10, 10), 0xFF000000u);
}

// A state changed before a draw the device could not carry out (its layout
// has no position) still holds for the draw after it.
TEST(gfxContract, AStateChangedBeforeASkippedDrawHoldsForTheNextDraw)
{
    auto scenario = [](Device& d) {
        d.Clear(Clear::Target, 0xFF000000, 1.0f, 0);
        d.SetState(RS::CullMode, kCullNone);
        struct V {
            float x, y, z, rhw;
            uint32_t c;
        };
        const V left[3] = {{1.3f, 1.3f, 0, 1, 0xFFFF0000}, {30.3f, 1.3f, 0, 1, 0xFFFF0000}, {1.3f, 30.3f, 0, 1, 0xFFFF0000}};
        const V right[3] = {{33.3f, 1.3f, 0, 1, 0xFFFF0000}, {62.3f, 1.3f, 0, 1, 0xFFFF0000}, {33.3f, 30.3f, 0, 1, 0xFFFF0000}};
        const uint32_t colours[3] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
        d.BeginFrame();
        d.SetFvf(Fvf::XYZRHW | Fvf::Diffuse);
        EXPECT_EQ(d.DrawFromMemory(Primitive::TriangleList, 1, left, sizeof(V)), Result::Ok);
        d.SetState(RS::ColorWriteEnable, 0);
        const VertexElement colourOnly[] = {{0, 0, kDeclColor, 0, kUsageColor, 0}, kDeclEnd};
        Ref<Layout> noPosition;
        EXPECT_EQ(d.CreateLayout(colourOnly, noPosition), Result::Ok);
        d.SetLayout(noPosition.Get());
        d.DrawFromMemory(Primitive::TriangleList, 1, colours, 4);
        d.SetFvf(Fvf::XYZRHW | Fvf::Diffuse);
        EXPECT_EQ(d.DrawFromMemory(Primitive::TriangleList, 1, right, sizeof(V)), Result::Ok);
        d.EndFrame();
        return BackBufferBytes(d);
    };
    RUN_CONTRACT(bytes, scenario);
    EXPECT_EQ(Pixel(bytes, 64, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(Pixel(bytes, 64, 37, 5), 0xFF000000u) << "drawn with colour writes off";
}

// Draws in a row whose transforms, stage states, layouts, textures and
// sampler states differ from one to the next each get their own: every draw
// is a 16 x 16 square in a cell of the top rows, moved by the world
// transform, of a 2 x 1 texture (red, green) repeated twice across.
TEST(gfxContract, EachDrawOfARunUsesItsOwnTransformsStagesLayoutAndSamplers)
{
    auto scenario = [](Device& d) {
        Ref<Texture> tex;
        EXPECT_EQ(d.CreateTexture(2, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, tex), Result::Ok);
        LockedRect lr;
        EXPECT_EQ(tex->Lock(0, lr, nullptr, 0), Result::Ok);
        const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
        std::memcpy(lr.m_pBits, texels, sizeof(texels));
        tex->Unlock(0);
        d.Clear(Clear::Target, 0xFF000000, 1.0f, 0);
        d.SetState(RS::CullMode, kCullNone);
        d.SetTexture(0, tex.Get());
        d.SetSampler(0, SS::MinFilter, uint32_t(Filter::Point));
        d.SetSampler(0, SS::MagFilter, uint32_t(Filter::Point));
        d.SetStage(0, TS::ColorOp, kTopSelectArg1);
        struct V {
            float x, y, z;
            uint32_t c;
            float u, v;
        };
        // A quarter pixel inside the cell's edges and u moved by 0.05, so
        // that no pixel centre lies on an edge or a texel boundary.
        const float l = -1 + 1 / 128.0f, r = -0.5f - 1 / 128.0f, t = 1 - 1 / 128.0f, b = 0.5f + 1 / 128.0f;
        const float u0 = 0.05f, u1 = 2.05f;
        const V quad[6] = {{l, t, 0.5f, 0xFF0000FF, u0, 0}, {r, t, 0.5f, 0xFF0000FF, u1, 0},
                           {l, b, 0.5f, 0xFF0000FF, u0, 1}, {r, t, 0.5f, 0xFF0000FF, u1, 0},
                           {r, b, 0.5f, 0xFF0000FF, u1, 1}, {l, b, 0.5f, 0xFF0000FF, u0, 1}};
        struct Step {
            float fX, fY;    // world translation
            uint32_t nFvf;
            uint32_t nArg1;  // colour of stage 0
            uint32_t nAddressU;
            bool bTexture;
        };
        const Step steps[] = {
            {0.0f, 0.0f, Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1, kTaTexture, kAddressWrap, true},
            {0.5f, 0.0f, Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1, kTaTexture, kAddressClamp, true},
            {1.0f, 0.0f, Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1, kTaDiffuse, kAddressClamp, true},
            {1.5f, 0.0f, Fvf::XYZ | Fvf::Tex1, kTaDiffuse, kAddressClamp, true},
            {0.0f, -0.5f, Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1, kTaTexture, kAddressClamp, false},
        };
        d.BeginFrame();
        for (const Step& step : steps) {
            d.SetTexture(0, step.bTexture ? tex.Get() : nullptr);
            d.SetTransform(TransformKind::World, Translation(step.fX, step.fY, 0));
            d.SetStage(0, TS::ColorArg1, step.nArg1);
            d.SetSampler(0, SS::AddressU, step.nAddressU);
            d.SetFvf(step.nFvf);
            if (step.nFvf & Fvf::Diffuse) {
                EXPECT_EQ(d.DrawFromMemory(Primitive::TriangleList, 2, quad, sizeof(V)), Result::Ok);
            } else {
                float plain[6][5];
                for (int i = 0; i < 6; ++i) {
                    const float from[5] = {quad[i].x, quad[i].y, quad[i].z, quad[i].u, quad[i].v};
                    std::memcpy(plain[i], from, sizeof(from));
                }
                EXPECT_EQ(d.DrawFromMemory(Primitive::TriangleList, 2, plain, sizeof(plain[0])), Result::Ok);
            }
        }
        d.EndFrame();
        d.SetTexture(0, nullptr);
        return BackBufferBytes(d);
    };
    RUN_CONTRACT(bytes, scenario);
    // Repeated: red, green, red, green in steps of 4 pixels; clamped: the
    // second half is green.
    EXPECT_EQ(Pixel(bytes, 64, 2, 8), 0xFFFF0000u);
    EXPECT_EQ(Pixel(bytes, 64, 6, 8), 0xFF00FF00u);
    EXPECT_EQ(Pixel(bytes, 64, 10, 8), 0xFFFF0000u);
    EXPECT_EQ(Pixel(bytes, 64, 16 + 2, 8), 0xFFFF0000u);
    EXPECT_EQ(Pixel(bytes, 64, 16 + 10, 8), 0xFF00FF00u);
    EXPECT_EQ(Pixel(bytes, 64, 16 + 14, 8), 0xFF00FF00u);
    EXPECT_EQ(Pixel(bytes, 64, 32 + 8, 8), 0xFF0000FFu) << "the vertex colour";
    EXPECT_EQ(Pixel(bytes, 64, 48 + 8, 8), 0xFFFFFFFFu) << "no vertex colour: white";
    EXPECT_EQ(Pixel(bytes, 64, 10, 16 + 8), 0xFFFFFFFFu) << "no texture: white";
}

// A texture unit the draw before used and this one does not is left with
// no texture.
TEST(gfxGlBackend, ATextureUnitADrawNoLongerUsesIsEmptied)
{
    GFX_GL_DEVICE_OR_SKIP(d);
    Ref<Texture> a, b;
    EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, a), Result::Ok);
    EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, b), Result::Ok);
    d->SetFvf(Fvf::XYZRHW | Fvf::Tex1);
    const TlVertex tri[3] = {{0, 0, 0, 1, 0, 0}, {4, 0, 0, 1, 1, 0}, {0, 4, 0, 1, 0, 1}};
    auto boundOn = [](GLenum nUnit) {
        GLint n = -1;
        glActiveTexture(nUnit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &n);
        glActiveTexture(GL_TEXTURE0);
        return n;
    };
    d->BeginFrame();
    d->SetTexture(0, a.Get());
    d->SetTexture(3, b.Get());
    EXPECT_EQ(d->DrawFromMemory(Primitive::TriangleList, 1, tri, sizeof(TlVertex)), Result::Ok);
    EXPECT_NE(boundOn(GL_TEXTURE3), 0);
    d->SetTexture(3, nullptr);
    EXPECT_EQ(d->DrawFromMemory(Primitive::TriangleList, 1, tri, sizeof(TlVertex)), Result::Ok);
    EXPECT_NE(boundOn(GL_TEXTURE0), 0);
    EXPECT_EQ(boundOn(GL_TEXTURE3), 0);
    d->SetTexture(0, nullptr);
    EXPECT_EQ(d->DrawFromMemory(Primitive::TriangleList, 1, tri, sizeof(TlVertex)), Result::Ok);
    EXPECT_EQ(boundOn(GL_TEXTURE0), 0);
    d->EndFrame();
}

// Clears and reads go to the target set at their time: the back buffer and
// a texture level, cleared and read in turn, each keep their own colour.
TEST(gfxContract, TargetsClearedInTurnKeepTheirOwnColours)
{
    auto scenario = [](Device& d) {
        Ref<Texture> other;
        EXPECT_EQ(d.CreateTexture(64, 64, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, other),
                  Result::Ok);
        Ref<Surface> level = other->Level(0), bb;
        d.GetBackBuffer(bb);
        std::vector<uint8_t> all;
        for (int i = 0; i < 2; ++i) {
            d.SetColorTarget(0, bb.Get());
            d.Clear(Clear::Target, 0xFF112233, 1.0f, 0);
            d.SetColorTarget(0, level.Get());
            d.Clear(Clear::Target, 0xFF445566, 1.0f, 0);
            for (Surface* p : {bb.Get(), level.Get()}) {
                const std::vector<uint8_t> b = gfxtest::ReadBytes(d, p);
                all.insert(all.end(), b.begin(), b.end());
            }
        }
        d.SetColorTarget(0, bb.Get());
        return all;
    };
    RUN_CONTRACT(bytes, scenario);
    for (uint32_t nImage = 0; nImage < 4; ++nImage)
        EXPECT_EQ(Pixel(bytes, 64, 5, 5 + nImage * 64), nImage % 2 ? 0xFF445566u : 0xFF112233u) << nImage;
}

// Draws in a run that change only the viewport, one alpha test state, the
// texture factor or a clip plane between them each get their own: every
// draw is a square in a cell of its own, where it shows or, rejected,
// leaves black.
TEST(gfxContract, EachDrawOfARunUsesItsOwnViewportAlphaTestTextureFactorAndClipPlane)
{
    struct Tl {
        float x, y, z, rhw;
        uint32_t c;
    };
    // Two triangles over pixels x0..x0+12, y0..y0+12 (off the pixel centres).
    auto square = [](float x0, float y0, uint32_t c, Tl out[6]) {
        const float x1 = x0 + 11.4f, y1 = y0 + 11.4f;
        const Tl v[6] = {{x0, y0, 0, 1, c}, {x1, y0, 0, 1, c}, {x0, y1, 0, 1, c},
                         {x1, y0, 0, 1, c}, {x1, y1, 0, 1, c}, {x0, y1, 0, 1, c}};
        std::copy(v, v + 6, out);
    };
    auto scenario = [&](Device& d) {
        d.Clear(Clear::Target, 0xFF000000, 1.0f, 0);
        d.SetState(RS::CullMode, kCullNone);
        d.SetFvf(Fvf::XYZRHW | Fvf::Diffuse);
        Tl v[6];
        d.BeginFrame();
        auto draw = [&](float x0, float y0, uint32_t c) {
            square(x0, y0, c, v);
            EXPECT_EQ(d.DrawFromMemory(Primitive::TriangleList, 2, v, sizeof(Tl)), Result::Ok);
        };
        draw(2.3f, 2.3f, 0xFFFF0000);
        d.SetViewport(Viewport{32, 0, 32, 32, 0.0f, 1.0f});
        draw(34.3f, 2.3f, 0xFF00FF00);
        d.SetViewport(Viewport{0, 0, 64, 64, 0.0f, 1.0f});
        d.SetState(RS::AlphaTestEnable, 1);
        d.SetState(RS::AlphaFunc, kCmpGreater);
        d.SetState(RS::AlphaRef, 0x80);
        d.SetStage(0, TS::AlphaOp, kTopSelectArg1);
        d.SetStage(0, TS::AlphaArg1, kTaDiffuse);
        draw(2.3f, 18.3f, 0x40FFFF00);  // below the reference: rejected
        d.SetState(RS::AlphaRef, 0x20);
        draw(18.3f, 18.3f, 0x40FFFF00); // above it: shown
        d.SetState(RS::AlphaTestEnable, 0);
        d.SetStage(0, TS::ColorOp, kTopSelectArg1);
        d.SetStage(0, TS::ColorArg1, kTaTFactor);
        d.SetState(RS::TextureFactor, 0xFF0000FF);
        draw(34.3f, 18.3f, 0xFFFFFFFF);
        d.SetState(RS::TextureFactor, 0xFFFF00FF);
        draw(50.3f, 18.3f, 0xFFFFFFFF);
        d.SetStage(0, TS::ColorOp, kTopModulate);
        d.SetStage(0, TS::ColorArg1, kTaTexture);
        // Clip planes cut transformed vertices: a square in clip space over
        // the cell of pixels 2..14 or 18..30 on rows 34..46.
        d.SetFvf(Fvf::XYZ | Fvf::Diffuse);
        struct Xyz {
            float x, y, z;
            uint32_t c;
        };
        auto clipSquare = [&](float x0) {
            const float l = x0 / 32 - 1, r = (x0 + 11.4f) / 32 - 1, t = 1 - 34.3f / 32, b = 1 - 45.7f / 32;
            const Xyz q[6] = {{l, t, 0.5f, 0xFF00FFFF}, {r, t, 0.5f, 0xFF00FFFF}, {l, b, 0.5f, 0xFF00FFFF},
                              {r, t, 0.5f, 0xFF00FFFF}, {r, b, 0.5f, 0xFF00FFFF}, {l, b, 0.5f, 0xFF00FFFF}};
            EXPECT_EQ(d.DrawFromMemory(Primitive::TriangleList, 2, q, sizeof(Xyz)), Result::Ok);
        };
        d.SetState(RS::ClipPlaneEnable, 1);
        const float reject[4] = {0, 0, 0, -1}, keep[4] = {0, 0, 0, 1};
        d.SetClipPlane(0, reject);
        clipSquare(2.3f);
        d.SetClipPlane(0, keep);
        clipSquare(18.3f);
        d.SetState(RS::ClipPlaneEnable, 0);
        d.EndFrame();
        return BackBufferBytes(d);
    };
    RUN_CONTRACT(bytes, scenario);
    const struct {
        uint32_t x, y, nColour;
        const char* szWhat;
    } expected[] = {
        {8, 8, 0xFFFF0000, "full viewport"},
        {40, 8, 0xFF00FF00, "viewport of the upper right quarter"},
        {8, 24, 0xFF000000, "alpha below the reference"},
        {24, 24, 0xFFFFFF00, "alpha above the new reference"},
        {40, 24, 0xFF0000FF, "texture factor"},
        {56, 24, 0xFFFF00FF, "the new texture factor"},
        {8, 40, 0xFF000000, "clip plane rejecting all"},
        {24, 40, 0xFF00FFFF, "clip plane keeping all"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(Pixel(bytes, 64, e.x, e.y) & 0xFFFFFF, e.nColour & 0xFFFFFF) << e.szWhat;
}

// The world-view-projection product of the per-draw block is the fixed
// function's: a program of the caller's own, drawn right after a
// fixed-function draw with nothing else changed, reads it as zero.
TEST(gfxGlBackend, AProgramOfTheCallersOwnFindsNoFixedFunctionTransformInTheBlock)
{
    GFX_GL_DEVICE_OR_SKIP(d);
    ProgramSource source;
    source.m_Name = "block transform";
    source.m_Vertex = std::string("#version 450 core\n") + kDrawBlockGlsl + kVertexEpilogueGlsl +
                      "layout(location = " + std::to_string(AttributeLocation(kUsagePosition, 0)) +
                      ") in vec3 aPos;\n"
                      "void main() { gl_Position = vec4(aPos, 1.0); zfxFinishVertex(false); }\n";
    source.m_Fragment = std::string("#version 450 core\n") + kDrawBlockGlsl +
                        "out vec4 oColor;\n"
                        "void main() { oColor = vec4(zfxWorldViewProj[0][0], 0.0, 0.0, 1.0); }\n";
    Ref<Program> program;
    std::string log;
    ASSERT_EQ(d->CreateProgram(source, program, &log), Result::Ok) << log;
    d->Clear(Clear::Target, 0xFF000000, 1.0f, 0);
    d->SetFvf(Fvf::XYZ);
    d->SetState(RS::CullMode, kCullNone);
    const XyzVertex far[3] = {{-1, -1, 0.5f}, {-0.9f, -1, 0.5f}, {-1, -0.9f, 0.5f}};
    const XyzVertex all[3] = {{-1, -1, 0.5f}, {3, -1, 0.5f}, {-1, 3, 0.5f}};
    d->BeginFrame();
    EXPECT_EQ(d->DrawFromMemory(Primitive::TriangleList, 1, far, sizeof(XyzVertex)), Result::Ok);
    d->SetProgram(program.Get());
    EXPECT_EQ(d->DrawFromMemory(Primitive::TriangleList, 1, all, sizeof(XyzVertex)), Result::Ok);
    d->SetProgram(nullptr);
    d->EndFrame();
    EXPECT_EQ(gfxtest::ReadPixels(*d)[32 * 64 + 32], 0xFF000000u);
}

} // namespace
