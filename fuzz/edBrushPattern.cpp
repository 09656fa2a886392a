// Editor brush patterns from outside: the image (TGA or DDS) read as
// weights, then sampled turned and magnified as the terrain type brush
// does. A pattern is taken with exactly one weight per pixel; sampling
// answers 0..255 wherever it is asked, also at a zero or huge scale.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "ZOK/editor/edBrushPattern.h"
#include "fuzz/fuzzTempRoot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* szName = nSize % 2 ? "pattern.tga" : "pattern.dds";
    FuzzTest::WriteFile(szName, pData, nSize);
    EDIT::BrushPattern pattern;
    if (!pattern.Load(szName)) {
        if (!pattern.IsLoaded() || pattern.m_Weights.size() != size_t(pattern.m_nWidth) * pattern.m_nHeight)
            __builtin_trap();
    } else if (pattern.IsLoaded()) {
        __builtin_trap(); // a refusal leaves no weights
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float angles[] = {0.0f, 33.0f, -270.0f, 1e9f};
    const float scales[] = {1.0f, 0.25f, 0.0f, 3e38f};
    const float points[][2] = {{0, 0}, {-1.5f, 7.25f}, {1e7f, -3e9f}, {inf, nan}};
    for (size_t i = 0; i < 4; ++i) {
        pattern.m_fAngle = angles[i];
        pattern.m_fScale = scales[(i + nSize) % 4];
        for (const auto& p : points) {
            const int n = pattern.Sample(p[0], p[1]);
            if (n < 0 || n > 255)
                __builtin_trap();
        }
    }
    std::remove(FuzzTest::NativePath(szName).c_str());
    return 0;
}
