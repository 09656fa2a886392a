// Fixtures of the font and text tests: DejaVu Sans (fonts-dejavu-core)
// loaded from memory, the table and the word cache emptied before and after each test,
// and a golden-image check for ARGB bitmaps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZAD/ui/uiFontFace.h"
#include "ZAD/ui/uiText.h"

namespace zadtest {

inline const char* kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FontTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Words and faces another suite's test left behind (the frame
        // counter draws text without this fixture) would change the counts.
        ZAD::UIL::ClearTextEntries();
        ZAD::ReleaseFonts();
        m_DejaVu = ReadBytes(kDejaVuSansPath);
        ASSERT_FALSE(m_DejaVu.empty()) << "fonts-dejavu-core is not installed (tools/setup.sh)";
        ASSERT_TRUE(ZAD::AddFontMemory(m_DejaVu.data(), m_DejaVu.size(), "DejaVuSans.ttf"));
    }
    void TearDown() override
    {
        ZAD::UIL::ClearTextEntries();
        ZAD::ReleaseFonts();
    }
    std::vector<uint8_t> m_DejaVu;
};

// Compares a width x height ARGB image with tests/data/golden/<name>.tga
// (32-bit, top-left origin); ZAD_UPDATE_GOLDENS=1 writes it instead. A
// mismatch writes the actual image to the temporary folder.
inline void WriteTga(const std::string& path, const std::vector<uint32_t>& px, int w, int h)
{
    std::ofstream out(path, std::ios::binary);
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h),
                                uint8_t(h >> 8), 32, 0x28};
    out.write(reinterpret_cast<const char*>(header), 18);
    for (uint32_t p : px) {
        const uint8_t bgra[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
        out.write(reinterpret_cast<const char*>(bgra), 4);
    }
}

inline void ExpectMatchesGolden(const std::string& name, const std::vector<uint32_t>& px, int w, int h)
{
    const std::string path = std::string(VELLORA_TEST_DATA_DIR) + "/golden/" + name + ".tga";
    if (const char* sz = std::getenv("ZAD_UPDATE_GOLDENS"); sz && *sz == '1') {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteTga(path, px, w, h);
        return;
    }
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 18 + px.size() * 4) << "no golden " << path;
    ASSERT_EQ(bytes[12] | bytes[13] << 8, w);
    ASSERT_EQ(bytes[14] | bytes[15] << 8, h);
    int nBad = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t* q = &bytes[18 + i * 4];
        const uint32_t g = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
        nBad += g != px[i];
    }
    if (nBad) {
        const auto actual = std::filesystem::temp_directory_path() / (name + "-actual.tga");
        WriteTga(actual.string(), px, w, h);
        ADD_FAILURE() << nBad << " texels differ from " << path << "; actual image in " << actual;
    }
}

} // namespace zadtest
