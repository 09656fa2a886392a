// Golden pictures of the mesh drawing tests: a square read-back compared
// with a 24-bit TGA under tests/data/golden (ZAD_UPDATE_GOLDENS=1 writes it
// instead).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace meshtest {

// 24-bit TGA, bottom row first (what the screenshot writer makes).
inline std::string Tga(const std::vector<uint32_t>& px, int w, int h)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(w), s[13] = char(w >> 8), s[14] = char(h), s[15] = char(h >> 8), s[16] = 24;
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = px[size_t(y) * size_t(w) + size_t(x)];
            s += char(c), s += char(c >> 8), s += char(c >> 16);
        }
    return s;
}

// Compares a size x size read-back with the golden (±3 per channel; edge
// pixels may differ: at most 1 in 100).
inline void ExpectGolden(const std::vector<uint32_t>& px, int nSize, const char* szName)
{
    const std::string path = std::string(VELLORA_TEST_DATA_DIR) + "/golden/" + szName;
    if (const char* sz = std::getenv("ZAD_UPDATE_GOLDENS"); sz && *sz == '1') {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << Tga(px, nSize, nSize);
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string golden = ss.str(), actual = Tga(px, nSize, nSize);
    ASSERT_EQ(golden.size(), actual.size()) << path;
    int nOff = 0;
    for (size_t i = 18; i < golden.size(); ++i)
        nOff += std::abs(int(uint8_t(golden[i])) - int(uint8_t(actual[i]))) > 3;
    if (nOff > nSize * nSize * 3 / 100) {
        const std::string out = (std::filesystem::temp_directory_path() / szName).string();
        std::ofstream(out, std::ios::binary) << actual;
        ADD_FAILURE() << nOff << " channel values differ from " << path << "; the picture is in " << out;
    }
}

} // namespace meshtest
