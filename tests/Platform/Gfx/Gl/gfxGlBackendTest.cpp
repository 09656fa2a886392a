// Contract tests: one scenario runs on the recording device and on the
// OpenGL device, and the read-back bytes must be equal; the recording
// device's bytes are also checked against what the rule says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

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

} // namespace
