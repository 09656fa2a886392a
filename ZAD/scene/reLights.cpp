/*
 * Keeps a table of point lights and picks the strongest few for a place. For each slot, UpdateAll
 * has the installed source function describe the light, turns the answer into metres, falloff and
 * weight, and then derives the current colour. The collectors read those results, so they belong
 * after UpdateAll, and GetShaderParams packs a chosen slot for drawing. The state, scratch lists
 * included, sits in one unlocked module object, so calls must not overlap between threads.
 */
#include "ZAD/scene/reLights.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ZAD {

namespace {

struct Candidate {
    int m_nSlot;
    float m_fWeight;
};

struct LightModule {
    std::vector<LightSlot> m_Slots;
    int32_t m_nTick = 0;
    std::vector<float> m_Flicker;
    std::vector<float> m_Slopes;
    std::vector<Candidate> m_NearPoint;
    std::vector<Candidate> m_InRect;
    Lights::SourceFn m_pfnSource = nullptr;
};

LightModule& M()
{
    static LightModule m;
    return m;
}

bool InUse(const LightSlot& s) { return s.m_nReleaseStamp == INT_MAX; }

float Luminance(const float c[3]) { return std::fabs(0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]); }

// Sorts by falling weight and keeps the first nMax slot numbers. The stable sort leaves equal
// weights in slot order: weights 3, 5, 5 in slots 0, 1, 2 with nMax 2 give slots 1 and 2.
int Keep(std::vector<Candidate>& c, int nMax, std::vector<int>& out)
{
    std::stable_sort(c.begin(), c.end(), [](const Candidate& a, const Candidate& b) { return a.m_fWeight > b.m_fWeight; });
    out.clear();
    int nMoved = 0;
    for (size_t i = 0; i < c.size() && int(i) < nMax; ++i) {
        out.push_back(c[i].m_nSlot);
        nMoved += M().m_Slots[size_t(c[i].m_nSlot)].m_bMoved;
    }
    return nMoved;
}

} // namespace

namespace Lights {

void SetSourceFunction(SourceFn pfn) { M().m_pfnSource = pfn; }

int Allocate(const void* pOwner)
{
    LightModule& m = M();
    size_t i = 0;
    // A released slot's stamp is a past tick, so every released slot
    // qualifies; a slot in use (stamp INT_MAX) never does, not even when
    // the tick nears the end of its range.
    while (i < m.m_Slots.size() &&
           (InUse(m.m_Slots[i]) || !(int64_t(m.m_Slots[i].m_nReleaseStamp) < int64_t(m.m_nTick) + 200)))
        ++i;
    if (i == m.m_Slots.size())
        m.m_Slots.emplace_back();
    LightSlot& s = m.m_Slots[i];
    s = LightSlot();
    s.m_pOwner = pOwner;
    // Filled at once, so a visible light can be collected before the next UpdateAll, though
    // m_Current stays zero until AnimateColor runs.
    UpdateFromObject(int(i));
    m.m_nTick += 100;
    return int(i);
}

void Release(int nSlot)
{
    LightModule& m = M();
    if (nSlot < 0 || size_t(nSlot) >= m.m_Slots.size())
        return;
    LightSlot& s = m.m_Slots[size_t(nSlot)];
    s.m_nReleaseStamp = m.m_nTick;
    s.m_fRadius = 0.0001f;
    // Dark and weightless: no collector picks a released light.
    s.m_nDark = 1;
    s.m_fMaxLuminance = 0.0f;
    s.m_fWeight = 0.0f;
    s.m_pOwner = nullptr;
    m.m_nTick += 100;
}

int UpdateFromSource(int nSlot, const LightSource& x)
{
    LightModule& m = M();
    if (nSlot < 0 || size_t(nSlot) >= m.m_Slots.size())
        return 0;
    LightSlot& s = m.m_Slots[size_t(nSlot)];
    if (!InUse(s))
        return 0;
    const int nWasDark = s.m_nDark;
    if (!x.m_bVisible) {
        s.m_fRadius = 0.0001f;
        s.m_fMaxLuminance = 0.0f;
        s.m_nDark = 1;
        return 1 - nWasDark;
    }
    s.m_nDark = 0;
    s.m_bMoved = (x.m_Pos[0] != s.m_LastPos[0] || x.m_Pos[1] != s.m_LastPos[1] || x.m_Pos[2] != s.m_LastPos[2]) ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
        s.m_LastPos[k] = x.m_Pos[k];
        s.m_Pos[k] = float(x.m_Pos[k]) * 0.01f;
    }
    s.m_Pos[3] = 0.0f;
    s.m_bUsesGameTime = x.m_bUsesGameTime ? 1 : 0;
    s.m_fInnerRadius = float(x.m_nInnerRadius) * 0.01f;
    s.m_fRadius = float(x.m_nOuterRadius) * 0.01f;
    // One over the width of the fading ring: inner 2 m and outer 6 m give 0.25. A ring of 1 cm or
    // less takes 100 instead, which avoids dividing by zero or by a negative width.
    s.m_fFalloff = s.m_fRadius - s.m_fInnerRadius > 0.01f ? 1.0f / (s.m_fRadius - s.m_fInnerRadius) : 100.0f;
    // Each half is a signed percentage, and 25500 is 255 times 100: 0x00640032 gives 100 and 50,
    // so a full channel becomes 1.0 in m_Base and 0.5 in m_Second.
    const float a = float(int16_t(x.m_nIntensity >> 16)), b = float(int16_t(x.m_nIntensity & 0xFFFF));
    for (int k = 0; k < 3; ++k) {
        const int nShift = 16 - 8 * k;
        s.m_Base[k] = float((x.m_nColor1 >> nShift) & 0xFF) * a / 25500.0f;
        s.m_Second[k] = float((x.m_nColor2 >> nShift) & 0xFF) * b / 25500.0f;
    }
    s.m_fMaxLuminance = std::max(Luminance(s.m_Base), Luminance(s.m_Second));
    s.m_nStartFrame = x.m_nStartFrame;
    s.m_nEndFrame = x.m_nEndFrame;
    s.m_nMode = int32_t(x.m_nMode >> 16);
    s.m_fPriority = (x.m_nMode & 0xFFFF) ? 1000.0f : 1.0f;
    s.m_fWeight = s.m_fMaxLuminance * s.m_fPriority;
    // For an animated light m_Second becomes the difference from m_Base, so AnimateColor needs
    // only m_Base + m_Second * f. This must follow the luminance step, which needs the real second
    // colour.
    if (s.m_nStartFrame != -1 && s.m_nEndFrame != -1 && s.m_nStartFrame != s.m_nEndFrame) {
        s.m_fSpeed = 1.0f / float(s.m_nEndFrame - s.m_nStartFrame);
        for (int k = 0; k < 3; ++k)
            s.m_Second[k] -= s.m_Base[k];
    }
    return nWasDark;
}

int UpdateFromObject(int nSlot)
{
    LightModule& m = M();
    if (nSlot < 0 || size_t(nSlot) >= m.m_Slots.size() || !m.m_pfnSource)
        return 0;
    LightSource x;
    // Released slots stay in the table, so UpdateAll asks the source with a null owner too;
    // UpdateFromSource drops such answers.
    if (!m.m_pfnSource(m.m_Slots[size_t(nSlot)].m_pOwner, x))
        return 0;
    return UpdateFromSource(nSlot, x);
}

void AnimateColor(int nSlot, int32_t nGameTime, int32_t nClockTime, const float* pEnv1, const float* pEnv2)
{
    LightModule& m = M();
    if (nSlot < 0 || size_t(nSlot) >= m.m_Slots.size())
        return;
    LightSlot& s = m.m_Slots[size_t(nSlot)];
    const int64_t t = s.m_bUsesGameTime ? nGameTime : nClockTime;
    if (s.m_nMode == kLightEnv1 || s.m_nMode == kLightEnv2) {
        const float* pEnv = s.m_nMode == kLightEnv1 ? pEnv1 : pEnv2;
        if (!pEnv) {
            s.m_nDark = 1;
            return;
        }
        for (int k = 0; k < 3; ++k)
            s.m_Current[k] = s.m_Base[k] * pEnv[k];
        s.m_nDark = 0;
        return;
    }
    const int64_t nStart = s.m_nStartFrame, nEnd = s.m_nEndFrame;
    // A range running backwards animates nothing: the light stays constant.
    if (nStart == -1 || nEnd == -1 || nEnd <= nStart) {
        std::copy(s.m_Base, s.m_Base + 3, s.m_Current);
        return;
    }
    float f = 0.0f;
    if (s.m_nMode == kLightRamp) {
        // Rises from 0 at the start to 1 at the end and holds there: with a range of 1000 to 3000,
        // time 1500 gives 0.25.
        f = t < nStart ? 0.0f : float(std::min(t, nEnd) - nStart) * s.m_fSpeed;
    } else if (s.m_nMode == kLightFlicker && !m.m_Flicker.empty()) {
        // The range repeats, and each run crosses the whole table once. With 128 entries and a
        // range of 0 to 1280 ms, time 645 gives h = 64.5, halfway between entries 64 and 65.
        const int64_t d = std::llabs((t - nStart) % (nEnd - nStart));
        const float h = float(m.m_Flicker.size()) * s.m_fSpeed * float(d);
        const size_t i = std::min(size_t(std::floor(h)), m.m_Flicker.size() - 1);
        f = m.m_Flicker[i] + (h - float(i)) * m.m_Slopes[i];
    }
    for (int k = 0; k < 3; ++k)
        s.m_Current[k] = s.m_Base[k] + s.m_Second[k] * f;
}

int UpdateAll(int32_t nGameTime, int32_t nClockTime, const float* pEnv1, const float* pEnv2)
{
    // A scene colour whose channels sum to less than 0.05 counts as absent, which AnimateColor
    // turns into a dark light.
    auto none = [](const float* p) { return !p || p[0] + p[1] + p[2] < 0.05f; };
    pEnv1 = none(pEnv1) ? nullptr : pEnv1;
    pEnv2 = none(pEnv2) ? nullptr : pEnv2;
    int n = 0;
    for (int i = 0; i < int(M().m_Slots.size()); ++i) {
        n += UpdateFromObject(i);
        AnimateColor(i, nGameTime, nClockTime, pEnv1, pEnv2);
    }
    return n;
}

int CollectNearPoint(const float p[3], int nMax, std::vector<int>& out, float fMargin)
{
    LightModule& m = M();
    std::vector<Candidate>& c = m.m_NearPoint;
    c.clear();
    for (size_t i = 0; i < m.m_Slots.size(); ++i) {
        const LightSlot& s = m.m_Slots[i];
        if (s.m_nDark)
            continue;
        const float dx = s.m_Pos[0] - p[0], dy = s.m_Pos[1] - p[1], dz = s.m_Pos[2] - p[2];
        const float d2 = dx * dx + dy * dy + dz * dz, r = s.m_fRadius + fMargin;
        if (d2 > r * r)
            continue;
        const float d = std::sqrt(d2);
        // Full weight inside the inner radius, then a linear fade. With no margin, inner 2, outer
        // 6 and weight 1, a light 4 m away gets (6 - 4) * 1 * 0.25 = 0.5.
        c.push_back({int(i), d <= s.m_fInnerRadius ? s.m_fWeight : (r - d) * s.m_fWeight * s.m_fFalloff});
    }
    return Keep(c, nMax, out);
}

int CollectInRect(const float centre[2], int nMax, std::vector<int>& out, float fHalf)
{
    LightModule& m = M();
    std::vector<Candidate>& c = m.m_InRect;
    c.clear();
    for (size_t i = 0; i < m.m_Slots.size(); ++i) {
        const LightSlot& s = m.m_Slots[i];
        if (s.m_nDark)
            continue;
        // Distance from the light to the square's nearest edge, zero inside it; height plays no
        // part.
        const float dx = std::max(0.0f, std::fabs(s.m_Pos[0] - centre[0]) - fHalf);
        const float dy = std::max(0.0f, std::fabs(s.m_Pos[1] - centre[1]) - fHalf);
        const float fWeight = s.m_fRadius * s.m_fPriority;
        if (dx * dx + dy * dy > s.m_fRadius * s.m_fRadius || !(fWeight > 0.01f))
            continue;
        c.push_back({int(i), fWeight});
    }
    return Keep(c, nMax, out);
}

int CollectForBox(const int32_t box[6], int nMax, std::vector<int>& out)
{
    // The 64-bit sums cannot overflow. The half size comes from the x extent alone: x from 0 to
    // 2000 cm gives centre 10 m and half size 10 m.
    const float centre[2] = {float((int64_t(box[0]) + box[3]) / 2) * 0.01f, float((int64_t(box[1]) + box[4]) / 2) * 0.01f};
    return CollectInRect(centre, nMax, out, float(int64_t(box[3]) - box[0]) * 0.01f * 0.5f);
}

void GetShaderParams(int nSlot, gfx::Vec4& position, gfx::Vec4& colour)
{
    const LightSlot* s = GetSlot(nSlot);
    if (!s) {
        position = colour = gfx::Vec4();
        return;
    }
    // The fourth values form a linear fade, position's plus distance times colour's: inner 2 and
    // outer 6 give 1.5 and -0.25, so 1 at distance 2 and 0 at distance 6.
    position = {s->m_Pos[0], s->m_Pos[1], s->m_Pos[2], s->m_fRadius * s->m_fFalloff};
    colour = {s->m_Current[0], s->m_Current[1], s->m_Current[2], -s->m_fFalloff};
}

void InitFlickerTable()
{
    LightModule& m = M();
    for (int i = 0; i < 128; ++i)
        m.m_Flicker.push_back(float(std::rand() % 1024) / 1024.0f);
    const size_t n = m.m_Flicker.size();
    m.m_Slopes.resize(n);
    // The last slope leads back to the first entry, so the flicker repeats without a jump.
    for (size_t i = 0; i < n; ++i)
        m.m_Slopes[i] = m.m_Flicker[(i + 1) % n] - m.m_Flicker[i];
}

int32_t GetTick() { return M().m_nTick; }
void AddTick(int32_t n) { M().m_nTick += n; }

// The pointer is good only until Allocate grows the table or Reset clears it.
const LightSlot* GetSlot(int nSlot)
{
    const LightModule& m = M();
    return nSlot >= 0 && size_t(nSlot) < m.m_Slots.size() ? &m.m_Slots[size_t(nSlot)] : nullptr;
}

int GetSlotCount() { return int(M().m_Slots.size()); }

// The source function stays installed. The flicker table is gone, so flicker lights show m_Base
// until InitFlickerTable runs again.
void Reset()
{
    LightModule& m = M();
    m.m_Slots.clear();
    m.m_Flicker.clear();
    m.m_Slopes.clear();
    m.m_nTick = 0;
}

} // namespace Lights

} // namespace ZAD
