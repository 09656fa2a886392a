// Lights for the tests that drive the light table through the frame or a
// game render object: a light source record of one mode, and owners that
// are their own source records.
#pragma once

#include <cstdint>

#include "ZAD/scene/reLights.h"

namespace lighttest {

// A light of the mode at full intensity for both colours, reaching the
// outer radius (cm), animated from start to end (ms; -1 none).
inline ZAD::LightSource Light(int nMode, uint32_t nColor1, uint32_t nColor2, uint32_t nOuter, int32_t nStart = -1,
                              int32_t nEnd = -1)
{
    ZAD::LightSource s;
    s.m_nColor1 = nColor1;
    s.m_nColor2 = nColor2;
    s.m_nIntensity = 100u << 16 | 100u;
    s.m_nOuterRadius = nOuter;
    s.m_nMode = uint32_t(nMode) << 16;
    s.m_nStartFrame = nStart;
    s.m_nEndFrame = nEnd;
    return s;
}

// While it lives the light table starts empty and each light's owner is
// the LightSource record it reads; the table is emptied at the end.
class OwnSources {
public:
    OwnSources()
    {
        ZAD::Lights::Reset();
        ZAD::Lights::SetSourceFunction([](const void* pOwner, ZAD::LightSource& out) {
            out = *static_cast<const ZAD::LightSource*>(pOwner);
            return true;
        });
    }
    ~OwnSources()
    {
        ZAD::Lights::SetSourceFunction(nullptr);
        ZAD::Lights::Reset();
    }
    OwnSources(const OwnSources&) = delete;
    OwnSources& operator=(const OwnSources&) = delete;
};

} // namespace lighttest
