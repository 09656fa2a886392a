// Appearance behaviours: size, colour, alpha, spin and texture-sheet frame
// over a particle's life.
//
// Every division by a setting from a file is guarded: a fade-out of zero
// frames, a sheet of fewer than one frame (counted as one) and a texture
// animation rate of zero never divide by zero. Rotate changes the angular
// speed by e - s over the life, so that it ends at the end speed e.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/particles/parBehaviors.h"
#include "ZAD/particles/parRenderObj.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/core/crString.h"
#include "ZUB/core/crXml.h"

namespace ZAD::Particles {

namespace {

// Changes how a particle looks as it ages: its size, colour, alpha, spin and texture-sheet frame.
// Each behaviour takes its settings from XML elements, one element per ReadXml call. PostLoad,
// where a behaviour has one, then clamps or converts them into the form the per-frame code divides
// by, so it has to run after reading and before particles exist. InitParticle draws the random
// birth values and stores them in the particle, and UpdateParticle works from those values, the
// age and the lifetime. The behaviours meet in the particle's own fields: colour and fade share
// one packed color, with RGB in the low 24 bits and alpha in the top byte.
uint32_t ReadRgb(ZUB::IXmlElement* e)
{
    // Clamping each channel to a byte keeps an oversized value from spilling into the neighbouring
    // channel once shifted: 300 becomes 255, and -5 becomes 0.
    auto c = [&](ZUB::InternedStr n) { return static_cast<uint32_t>(std::clamp(e->GetAttributeInt(n), 0, 255)); };
    return 0xFF000000u | (c(N().r) << 16) | (c(N().g) << 8) | c(N().b);
}

TextureAnim ReadAnim(ZUB::IXmlElement* e)
{
    const char* sz = e->GetAttribute(N().value);
    // A missing attribute has to be caught before strcmp, which may not be given null. It gives
    // Random, as does a word that matches none of the names below.
    if (!sz)
        return TextureAnim::Random;
    if (std::strcmp(sz, "cycle") == 0)
        return TextureAnim::Cycle;
    if (std::strcmp(sz, "pingpong") == 0)
        return TextureAnim::PingPong;
    if (std::strcmp(sz, "cycleonce") == 0)
        return TextureAnim::CycleOnce;
    return TextureAnim::Random;
}

// Frames across and down of the particle's emitter, each at least 1.
void SheetOf(const Particle& p, RenderObj* pOwner, int32_t& across, int32_t& down)
{
    across = down = 1;
    // Without an owner, a valid emitter index or render settings, the sheet stays 1 by 1, so
    // callers can divide by the results and always have frame 0.
    if (!pOwner || p.emitterIndex < 0 || p.emitterIndex >= pOwner->GetBehaviorCount())
        return;
    if (const EmitterRenderSettings* s = pOwner->GetBehavior(p.emitterIndex)->GetRenderSettings()) {
        // With at most 256 frames each way, the highest column and row are 255, which still fits
        // the particle's uint8_t fields.
        across = std::clamp(s->framesAcross, 1, 256);
        down = std::clamp(s->framesDown, 1, 256);
    }
}

// Frames are numbered row by row from 0. On a sheet 4 across, frame 6 is column 2, row 1. The
// caller must keep k below across times down.
void SetFrame(Particle& p, int32_t k, int32_t across)
{
    p.frameColumn = static_cast<uint8_t>(k % across);
    p.frameRow = static_cast<uint8_t>(k / across);
}

} // namespace

// Value of the curve at age a in a life of L frames, starting from the particle's own birth value
// s0. A midPos of exactly -1 means one straight line from s0 to end; otherwise the curve runs from
// s0 to mid, then from mid to end. With L 100, midPos 0.25, s0 10, mid 20 and end 0, the turn e is
// frame 25: age 10 gives 14 and age 40 gives 16.
float Resize::Curve::At(float s0, int32_t a, int32_t L) const
{
    if (midPos == -1.0f)
        return L == 0 ? s0 : s0 + (end - s0) * static_cast<float>(a) / static_cast<float>(L);
    if (L == 0)
        return mid;
    int32_t e = static_cast<int32_t>(static_cast<float>(L) * midPos);
    if (e == 0)
        e = 1;
    // Runs after the raise to 1, so a life of one frame brings e back to 0. Ages from 0 up then
    // skip the first stage and its division by e.
    if (e >= L)
        e = L - 1;
    if (a < e)
        return s0 + (mid - s0) * static_cast<float>(a) / static_cast<float>(e);
    if (L - e <= 0) // a life of one frame
        return end;
    return mid + (end - mid) * static_cast<float>(a - e) / static_cast<float>(L - e);
}

void Resize::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    // Start sizes are a min and max pair that InitParticle draws between; the mid, end and
    // position settings are single values.
    auto range = [&](Curve& c) {
        c.startMin = e->GetAttributeFloat(n.min);
        c.startMax = e->GetAttributeFloat(n.max);
    };
    if (id == n.startSize)
        range(m_Width);
    else if (id == n.midSize)
        m_Width.mid = ReadFloat(e);
    else if (id == n.endSize)
        m_Width.end = ReadFloat(e);
    else if (id == n.midSpos)
        m_Width.midPos = ReadFloat(e);
    else if (id == n.startSize2)
        range(m_Height);
    else if (id == n.midSize2)
        m_Height.mid = ReadFloat(e);
    else if (id == n.endSize2)
        m_Height.end = ReadFloat(e);
    else if (id == n.midSpos2)
        m_Height.midPos = ReadFloat(e);
    else if (id == n.nonSquareSize)
        m_NonSquare = ReadInt(e);
}

void Resize::PostLoad()
{
    for (Curve* c : {&m_Width, &m_Height}) {
        if (!std::isfinite(c->startMin) || !std::isfinite(c->startMax))
            c->startMin = c->startMax = 0.0f;
        // The exact -1 must survive the clamp, because At tests for it to choose the one-stage
        // curve.
        if (c->midPos != -1.0f)
            c->midPos = std::clamp(c->midPos, 0.01f, 0.99f);
    }
}

void Resize::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    // The birth size is kept apart from the current size because UpdateParticle computes each size
    // afresh from it, so rounding does not build up over the life.
    p.width = p.birthWidth = m_Width.startMin + (m_Width.startMax - m_Width.startMin) * RandU01();
    // A non-square particle draws its height with a second random number, so width and height vary
    // independently. Otherwise the height settings are ignored.
    if (m_NonSquare)
        p.height = p.birthHeight = m_Height.startMin + (m_Height.startMax - m_Height.startMin) * RandU01();
    else
        p.height = p.birthHeight = p.width;
}

void Resize::UpdateParticle(Particle& p, RenderObj& inst)
{
    p.width = m_Width.At(p.birthWidth, p.age, p.lifetime);
    if (!m_NonSquare) {
        p.height = p.width;
        return;
    }
    p.height = m_Height.At(p.birthHeight, p.age, p.lifetime);
    // Rain replaces the height just computed and sets the angle from the global rain values.
    // Square particles have returned by now, so this affects only non-square ones.
    if (inst.IsRain()) {
        p.angle = static_cast<float>(g_RainAngle);
        p.height = m_Height.startMin * g_RainTilt;
    }
}

void Colorize::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    if (id == n.startColorMin)
        m_StartMin = ReadRgb(e);
    else if (id == n.startColorMax)
        m_StartMax = ReadRgb(e);
    else if (id == n.midColor)
        m_Mid = ReadRgb(e);
    else if (id == n.endColor)
        m_End = ReadRgb(e);
    else if (id == n.colorType)
        m_Type = ReadInt(e);
    else if (id == n.midPos)
        m_MidPosRead = ReadFloat(e);
}

void Colorize::PostLoad()
{
    // Type 1 fades straight from start to end and type 2 goes through the middle colour. Any other
    // value becomes 0, which keeps the birth colour.
    if (m_Type != 1 && m_Type != 2)
        m_Type = 0;
    m_P = static_cast<int32_t>(std::clamp(m_MidPosRead, 0.0f, 1.0f) * 2048.0f);
    // The middle position is held in 2048ths of the life. Keeping m_P within 1 to 2047 keeps m_Q
    // there too, and both are divisors in UpdateParticle. A position of 0.25 gives 512 and 1536.
    m_P = std::clamp(m_P, 1, 2047);
    m_Q = 2048 - m_P;
}

void Colorize::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    // One 24-bit draw supplies a separate random byte for each channel, so red, green and blue
    // vary independently between the two start colours.
    const uint32_t bits = static_cast<uint32_t>(ZUB::RandomBelow(0x1000000));
    uint32_t rgb = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const int32_t lo = (m_StartMin >> shift) & 0xFF, hi = (m_StartMax >> shift) & 0xFF;
        // Dividing by 255 lets the byte reach both ends. From 100 to 200, a byte of 51 gives 120
        // and 255 gives 200. A min above the max also works, as the difference is then negative.
        const int32_t c = lo + (hi - lo) * static_cast<int32_t>((bits >> shift) & 0xFF) / 255;
        rgb |= static_cast<uint32_t>(std::clamp(c, 0, 255)) << shift;
    }
    p.baseColor = 0xFF000000u | rgb;
    // Only the RGB bits are replaced; the top byte is the alpha that FadeInOut writes.
    p.color = (p.color & 0xFF000000u) | rgb;
}

void Colorize::UpdateParticle(Particle& p, RenderObj& /*inst*/)
{
    const int32_t L = p.lifetime, a = p.age;
    if (L == 0 || m_Type == 0) {
        p.color = (p.color & 0xFF000000u) | (p.baseColor & 0x00FFFFFFu);
        return;
    }
    // Life elapsed in 2048ths. The 64-bit product matters because a 32-bit one would overflow from
    // age 1,048,576.
    const int64_t f = int64_t(a) * 2048 / L;
    uint32_t rgb = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const int64_t base = (p.baseColor >> shift) & 0xFF, mid = (m_Mid >> shift) & 0xFF,
                      end = (m_End >> shift) & 0xFF;
        int64_t c;
        // With m_P 1024, L 100, base 0, mid 200 and end 40, age 25 gives f 512 and a channel of
        // 100; age 75 gives f 1536 and 120.
        if (m_Type == 1)
            c = base + (end - base) * f / 2048;
        else if (int64_t(a) * 2048 < int64_t(m_P) * L)
            c = base + (mid - base) * f / m_P;
        else
            c = mid + (end - mid) * (f - m_P) / m_Q;
        rgb |= static_cast<uint32_t>(std::clamp<int64_t>(c, 0, 255)) << shift;
    }
    p.color = (p.color & 0xFF000000u) | rgb;
}

// Packs three 10-bit fields: hue at bit 20, saturation at bit 10, brightness at bit 0. Hue wraps
// round the circle, so -90 counts as 270 and is stored as 767, while saturation and brightness are
// clamped, 50 being stored as 511.
uint32_t PackHsb(int32_t hue, int32_t sat, int32_t bri)
{
    const uint32_t h = static_cast<uint32_t>(((hue % 360) + 360) % 360 * 1023 / 360);
    const uint32_t s = static_cast<uint32_t>(std::clamp(sat, 0, 100) * 1023 / 100);
    const uint32_t b = static_cast<uint32_t>(std::clamp(bri, 0, 100) * 1023 / 100);
    return (h << 20) | (s << 10) | b;
}

namespace {
uint32_t ReadHsb(ZUB::IXmlElement* e)
{
    // The r, g and b attributes carry hue in degrees, then saturation and brightness in percent.
    return PackHsb(e->GetAttributeInt(N().r), e->GetAttributeInt(N().g), e->GetAttributeInt(N().b));
}
int32_t Field(uint32_t packed, int shift) { return static_cast<int32_t>((packed >> shift) & 0x3FF); }
uint32_t ToRgb(int32_t h, int32_t s, int32_t b)
{
    h = std::clamp(h, 0, 1023);
    s = std::clamp(s, 0, 1023);
    b = std::clamp(b, 0, 1023);
    // A colour without saturation gets hue 4095, which no real hue can equal because those stop at
    // 1023.
    const uint32_t hue = s == 0 ? 4095u : static_cast<uint32_t>(h);
    return ZUB::HSBToRGB((hue << 20) | (static_cast<uint32_t>(s) << 10) | static_cast<uint32_t>(b));
}
} // namespace

void ColorizeHsb::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    if (id == n.startColorMin)
        m_StartMin = ReadHsb(e);
    else if (id == n.startColorMax)
        m_StartMax = ReadHsb(e);
    else if (id == n.midColor)
        m_Mid = ReadHsb(e);
    else if (id == n.endColor)
        m_End = ReadHsb(e);
    else if (id == n.colorType)
        m_Type = ReadInt(e);
    else if (id == n.midPos)
        m_MidPos = ReadFloat(e);
}

void ColorizeHsb::PostLoad()
{
    if (m_Type != 1 && m_Type != 2)
        m_Type = 0;
    // Neither stage of a two-stage fade may be empty.
    m_MidPos = std::clamp(m_MidPos, 1.0f / 2048.0f, 2047.0f / 2048.0f);
}

void ColorizeHsb::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    auto draw = [&](int shift) {
        const int32_t lo = Field(m_StartMin, shift), hi = Field(m_StartMax, shift);
        return static_cast<uint32_t>(lo + static_cast<int32_t>(int64_t(hi - lo) * Rand20() / 0x100000));
    };
    // Each field takes its own random number, brightness first. Reordering the calls would give
    // the same random sequence different colours.
    const uint32_t b = draw(0), s = draw(10), h = draw(20);
    // Here baseColor holds packed HSB, while Colorize keeps RGB in the same field, so the two
    // behaviours cannot both work on one particle.
    p.baseColor = (h << 20) | (s << 10) | b;
    p.color = (p.color & 0xFF000000u) | (ToRgb(Field(p.baseColor, 20), Field(p.baseColor, 10), Field(p.baseColor, 0)) & 0x00FFFFFFu);
}

void ColorizeHsb::UpdateParticle(Particle& p, RenderObj& /*inst*/)
{
    int32_t c[3];
    const int shifts[3] = {20, 10, 0};
    for (int i = 0; i < 3; ++i) {
        const float base = static_cast<float>(Field(p.baseColor, shifts[i]));
        float v = base;
        if (p.lifetime != 0 && m_Type != 0) {
            const float life = static_cast<float>(p.age) / static_cast<float>(p.lifetime);
            const float mid = static_cast<float>(Field(m_Mid, shifts[i])), end = static_cast<float>(Field(m_End, shifts[i]));
            // Fields are blended as plain numbers, so hue does not take the short way round the
            // circle: from 1000 to 20, half way is 510.
            if (m_Type == 1)
                v = base + (end - base) * life;
            else if (life < m_MidPos)
                v = base + (mid - base) * life / m_MidPos;
            else
                v = mid + (end - mid) * (life - m_MidPos) / (1.0f - m_MidPos);
        }
        c[i] = static_cast<int32_t>(v);
    }
    p.color = (p.color & 0xFF000000u) | (ToRgb(c[0], c[1], c[2]) & 0x00FFFFFFu);
}

void FadeInOut::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    if (id == n.fadeInTime)
        m_InTime = ReadFloat(e);
    else if (id == n.fadeOutTime)
        m_OutTime = ReadFloat(e);
    else if (id == n.fadeInAlpha)
        m_InAlpha = ReadInt(e);
    else if (id == n.fadeOutAlpha)
        m_OutAlpha = ReadInt(e);
}

void FadeInOut::PostLoad()
{
    const float fps = static_cast<float>(g_ParticlesFPS.m_nValue);
    // Seconds become whole frames, so 0.5 s at 30 frames per second is 15. Clamping first turns
    // negative times into 0 and bounds huge ones before the conversion to int.
    m_Fi = static_cast<int32_t>(fps * std::clamp(m_InTime, 0.0f, 1.0e6f));
    m_Fo = static_cast<int32_t>(fps * std::clamp(m_OutTime, 0.0f, 1.0e6f));
    m_Fi = std::max(m_Fi, 0);
    m_Fo = std::max(m_Fo, 0);
    m_InAlpha = std::clamp(m_InAlpha, 0, 255);
    m_OutAlpha = std::clamp(m_OutAlpha, 0, 255);
}

void FadeInOut::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    // Matches what AlphaAt gives at age 0 of a normal life: 0 when there is a fade-in, otherwise
    // the full fade-in alpha.
    const uint32_t alpha = m_Fi == 0 ? static_cast<uint32_t>(m_InAlpha) : 0u;
    p.color = (p.color & 0x00FFFFFFu) | (alpha << 24);
}

// Alpha rises from 0 to m_InAlpha over m_Fi frames, drifts to m_OutAlpha, then falls to 0 over the
// last m_Fo frames. With L 100, m_Fi 10, m_Fo 20 and alphas 200 and 100, age 5 gives 100, age 45
// gives 150 and age 90 gives 50. The fade-in is tested first, so it wins where a short life makes
// the two overlap.
int32_t FadeInOut::AlphaAt(int32_t a, int32_t L) const
{
    if (L == 0)
        return m_InAlpha;
    int64_t alpha;
    auto fadeOut = [&]() -> int64_t { return m_Fo == 0 ? 0 : int64_t(L - a) * m_OutAlpha / m_Fo; };
    if (a < m_Fi)
        alpha = int64_t(m_InAlpha) * a / m_Fi;
    else if (int64_t(L) - m_Fo < a)
        alpha = fadeOut();
    else if (int64_t(m_Fi) + m_Fo < L)
        alpha = m_InAlpha + int64_t(a - m_Fi) * (m_OutAlpha - m_InAlpha) / (int64_t(L) - m_Fi - m_Fo);
    else
        alpha = fadeOut();
    return static_cast<int32_t>(std::clamp<int64_t>(alpha, 0, 255));
}

void FadeInOut::UpdateParticle(Particle& p, RenderObj& /*inst*/)
{
    p.color = (p.color & 0x00FFFFFFu) | (static_cast<uint32_t>(AlphaAt(p.age, p.lifetime)) << 24);
}

void Rotate::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    const Names& n = N();
    const ZUB::InternedStr id = e->GetNameID();
    if (id == n.startRpm) {
        m_StartMin = e->GetAttributeFloat(n.min);
        m_StartMax = e->GetAttributeFloat(n.max);
    } else if (id == n.endRpm) {
        m_EndMin = e->GetAttributeFloat(n.min);
        m_EndMax = e->GetAttributeFloat(n.max);
    }
}

void Rotate::PostLoad()
{
    // Turns revolutions per minute into degrees per second, so 10 becomes 60. It scales the fields
    // in place, so a second call would multiply them again.
    for (float* f : {&m_StartMin, &m_StartMax, &m_EndMin, &m_EndMax})
        *f = std::isfinite(*f) ? *f * 6.0f : 0.0f;
}

void Rotate::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    const float s = m_StartMin + (m_StartMax - m_StartMin) * RandU01();
    const float e = m_EndMin + (m_EndMax - m_EndMin) * RandU01();
    // Adds to the speed instead of setting it, so spin the particle already has is kept.
    p.angularSpeed += s;
    p.rotationChange = e - s;
}

void Rotate::UpdateParticle(Particle& p, RenderObj& /*inst*/)
{
    // Each update adds an equal share of the change: from 60 to 0 over 120 frames is -0.5 a time.
    if (p.lifetime != 0)
        p.angularSpeed += p.rotationChange / static_cast<float>(p.lifetime);
}

void TexturePickFrame::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    if (e->GetNameID() == N().textureAnim)
        m_Mode = ReadAnim(e);
}

void TexturePickFrame::InitParticle(Particle& p, std::vector<Particle>& /*particles*/, Behavior* /*emitter*/)
{
    int32_t across, down;
    SheetOf(p, m_pOwner, across, down);
    const int32_t n = across * down;
    switch (m_Mode) {
    case TextureAnim::Random: SetFrame(p, ZUB::RandomBelow(n), across); break;
    case TextureAnim::Cycle:
        // m_Counter belongs to the behaviour, not the particle, so successive births get
        // successive frames.
        p.frameColumn = static_cast<uint8_t>(m_Counter % across);
        p.frameRow = static_cast<uint8_t>((m_Counter / across) % down);
        m_Counter = (m_Counter + 1) % n;
        break;
    case TextureAnim::PingPong: {
        // The counter runs over 2n steps and its second half is folded back. With 4 frames the
        // births get 0, 1, 2, 3, 3, 3, 2, 1; the min is needed because k can equal n.
        int32_t k = m_Counter % (2 * n);
        if (k > n)
            k = 2 * n - k;
        k = std::min(k, n - 1);
        SetFrame(p, k, across);
        m_Counter = (m_Counter + 1) % (2 * n);
        break;
    }
    // Leaves the particle's frame and the counter as they are.
    case TextureAnim::CycleOnce: break;
    }
}

void TextureAnimate::ReadXml(ZUB::IXmlElement* e)
{
    Behavior::ReadXml(e);
    if (e->GetNameID() == N().textureAnim)
        m_Mode = ReadAnim(e);
    else if (e->GetNameID() == N().textureFps)
        m_Fps = ReadInt(e);
}

void TextureAnimate::PostLoad() { m_Fps = std::clamp(m_Fps, 0, 1000); }

void TextureAnimate::UpdateParticle(Particle& p, RenderObj& inst)
{
    const int32_t R = inst.GetSimulFps();
    // d counts the texture steps reached by this age. The frame changes only when d differs from
    // that of the previous age: at 10 steps and 30 updates per second, age 2 gives 0 and age 3
    // gives 1. Without this test, Random would pick a new frame on each update. A rate of 0 leaves
    // the frame alone.
    int32_t d = p.age * m_Fps / R;
    if (d == m_Fps * (p.age - 1) / R)
        return;
    int32_t across, down;
    SheetOf(p, &inst, across, down);
    const int32_t n = across * down;
    switch (m_Mode) {
    case TextureAnim::Random: SetFrame(p, ZUB::RandomBelow(n), across); break;
    case TextureAnim::Cycle:
        p.frameColumn = static_cast<uint8_t>(d % across);
        p.frameRow = static_cast<uint8_t>((d / across) % down);
        break;
    case TextureAnim::PingPong:
        d %= 2 * n;
        if (d > n)
            d = 2 * n - d;
        SetFrame(p, std::min(d, n - 1), across);
        break;
    case TextureAnim::CycleOnce:
        // Holding d at the last frame makes the animation stop there instead of starting over.
        d = std::min(d, n - 1);
        p.frameColumn = static_cast<uint8_t>(d % across);
        p.frameRow = static_cast<uint8_t>((d / across) % down);
        break;
    }
}

void RegisterAppearanceBehaviors()
{
    // Each name is tied to a factory that returns a new object on each call. The casts give the
    // lambdas the common return type Behavior*.
    RegisterBehavior("resize", [] { return static_cast<Behavior*>(new Resize); });
    RegisterBehavior("colorize", [] { return static_cast<Behavior*>(new Colorize); });
    RegisterBehavior("fade-in-out", [] { return static_cast<Behavior*>(new FadeInOut); });
    RegisterBehavior("rotate", [] { return static_cast<Behavior*>(new Rotate); });
    RegisterBehavior("texture-pick-frame", [] { return static_cast<Behavior*>(new TexturePickFrame); });
    RegisterBehavior("texture-animation", [] { return static_cast<Behavior*>(new TextureAnimate); });
    RegisterBehavior("colorize-hsb", [] { return static_cast<Behavior*>(new ColorizeHsb); });
}

} // namespace ZAD::Particles
