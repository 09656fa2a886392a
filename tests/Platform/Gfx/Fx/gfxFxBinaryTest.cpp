// The effect binary: deterministic, read back whole, and refused (never
// trusted) when damaged.
#include <gtest/gtest.h>
#include <zlib.h>

#include "Platform/Gfx/Fx/gfxFx.h"
#include "tests/Platform/Gfx/Fx/gfxFxTestUtil.h"

namespace {

using namespace gfx::fx;

std::vector<uint8_t> ExampleBinary()
{
    auto inc = fxtest::ExampleIncludes();
    std::vector<uint8_t> binary;
    std::string messages;
    const std::string text = fxtest::kExampleEffect;
    EXPECT_TRUE(Compile(text.data(), text.size(), "example.fx", {{"MAX_INST", "4"}}, &inc, binary, messages))
        << messages;
    return binary;
}

void FixCrc(std::vector<uint8_t>& b)
{
    const uint32_t n = uint32_t(crc32(0L, b.data(), uInt(b.size() - 4)));
    for (int i = 0; i < 4; ++i)
        b[b.size() - 4 + i] = uint8_t(n >> (8 * i));
}

TEST(gfxFxBinary, WritesTheSameBytesItReads)
{
    const std::vector<uint8_t> binary = ExampleBinary();
    ASSERT_GT(binary.size(), 16u);
    EXPECT_EQ(ExampleBinary(), binary);
    EffectData data;
    std::string error;
    ASSERT_TRUE(ReadBinary(binary.data(), binary.size(), data, error)) << error;
    std::vector<uint8_t> again;
    WriteBinary(data, again);
    EXPECT_EQ(again, binary);
    EXPECT_EQ(data.m_Files, (std::vector<std::string>{"<generated>", "example.fx", "common.fh"}));
    ASSERT_EQ(data.m_Params[2].m_Annotations.size(), 0u);
    EXPECT_EQ(data.m_Params[5].m_Annotations[0].m_Value, "Diffuse");
}

TEST(gfxFxBinary, DamagedBytesAreRefused)
{
    const std::vector<uint8_t> binary = ExampleBinary();
    EffectData data;
    std::string error;
    // Any flipped byte: the magic, the versions or the CRC catches it.
    for (size_t i = 0; i < binary.size(); i += 7) {
        std::vector<uint8_t> b = binary;
        b[i] ^= 0x20;
        EXPECT_FALSE(ReadBinary(b.data(), b.size(), data, error)) << "byte " << i;
    }
    // Every cut, also with a CRC that fits the cut bytes.
    for (size_t n = 0; n < binary.size(); n += 5) {
        std::vector<uint8_t> b(binary.begin(), binary.begin() + long(n));
        EXPECT_FALSE(ReadBinary(b.data(), b.size(), data, error)) << "cut at " << n;
        if (b.size() >= 16) {
            FixCrc(b);
            EXPECT_FALSE(ReadBinary(b.data(), b.size(), data, error)) << "cut at " << n;
        }
    }
    // Each 32-bit word made huge with a fitting CRC: counts, lengths and
    // indices are checked against what is there, and nothing crashes
    // (words inside strings may stay readable).
    for (size_t i = 12; i + 8 <= binary.size(); i += 4) {
        std::vector<uint8_t> b = binary;
        b[i] = b[i + 1] = b[i + 2] = 0xFF;
        b[i + 3] = 0x7F;
        FixCrc(b);
        if (i == 12)
            EXPECT_FALSE(ReadBinary(b.data(), b.size(), data, error));
        else
            ReadBinary(b.data(), b.size(), data, error);
    }
    std::vector<uint8_t> future = binary;
    future[8] += 1; // generator version
    FixCrc(future);
    EXPECT_FALSE(ReadBinary(future.data(), future.size(), data, error));
    EXPECT_EQ(error, "effect binary of another version");
}

} // namespace
