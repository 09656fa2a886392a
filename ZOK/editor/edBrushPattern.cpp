#include "ZOK/editor/edBrushPattern.h"

#include <cmath>

namespace EDIT {

int BrushPattern::Sample(float x, float y) const
{
    if (!IsLoaded() || m_Weights.size() < static_cast<size_t>(m_nWidth) * m_nHeight)
        return 255;
    const float t = m_fAngle * 0.017453292519943278f;
    const float s = std::sin(t), c = std::cos(t);
    const float k = 1.0f / m_fScale;
    const float u = (x * c + y * s) * k, v = (y * c - x * s) * k;
    // A non-finite coordinate (a zero scale) reads the first pixel.
    const float fu0 = std::isfinite(u) ? std::floor(u) : 0.0f, fv0 = std::isfinite(v) ? std::floor(v) : 0.0f;
    const auto iu = static_cast<int64_t>(fu0), iv = static_cast<int64_t>(fv0);
    const float fu = std::isfinite(u) ? u - fu0 : 0.0f, fv = std::isfinite(v) ? v - fv0 : 0.0f;
    const uint64_t mx = m_nWidth - 1, my = m_nHeight - 1;
    const uint64_t x0 = static_cast<uint64_t>(iu) & mx, x1 = static_cast<uint64_t>(iu + 1) & mx;
    const uint64_t y0 = static_cast<uint64_t>(iv) & my, y1 = static_cast<uint64_t>(iv + 1) & my;
    const auto w = [this](uint64_t px, uint64_t py) { return static_cast<float>(m_Weights[px + py * m_nWidth]); };
    return static_cast<int>((w(x1, y0) * fu + w(x0, y0) * (1 - fu)) * (1 - fv) +
                            (w(x1, y1) * fu + w(x0, y1) * (1 - fu)) * fv);
}

std::vector<BrushPattern>& GetBrushPatterns()
{
    static std::vector<BrushPattern> s_Patterns;
    return s_Patterns;
}

const BrushPattern* SelectedBrushPattern(int32_t nSetting)
{
    const std::vector<BrushPattern>& list = GetBrushPatterns();
    if (nSetting < 1 || static_cast<size_t>(nSetting) > list.size())
        return nullptr;
    const BrushPattern& p = list[static_cast<size_t>(nSetting) - 1];
    return p.IsLoaded() ? &p : nullptr;
}

} // namespace EDIT
