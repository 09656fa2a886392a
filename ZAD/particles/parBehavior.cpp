// The behaviour base: common settings, the activity window, the registry
// of behaviour types and the helpers every family shares.
#include "ZAD/particles/parBehavior.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "ZUB/core/crRandom.h"
#include "ZUB/core/crXml.h"

namespace ZAD::Particles {

// These hold one value for the whole process, not one per particle system, so a write here reaches
// every system that reads them. The function pointer and the terrain start null and the shutdown
// time starts at 1500.
float g_RainOffset = 0.0f;
int32_t g_RainAngle = 0;
float g_RainTilt = 0.0f;
float g_RainIntensity = 0.0f;
bool (*g_CanShareDrawGroup)(Behavior* a, Behavior* b) = nullptr;
int32_t g_PartShutdownTime = 1500;
const ZOK::Terrain* g_pTerrain = nullptr;
int32_t g_FrameClock = 0;

// Shifting the bits right halves the exponent and subtracting from the constant negates it, which
// gives a first guess near l to the power -1/2. The last line is one Newton step on that guess.
// For l = 4 the result is close to 0.5. For l = 0 it is large but finite, about 2e19, so
// multiplying a zero vector by it still gives zero.
float FastInvSqrt(float l)
{
    uint32_t bits;
    // Copying the bytes reads the float's bits without breaking the aliasing rules, which a
    // pointer cast would do.
    std::memcpy(&bits, &l, 4);
    bits = 0x5F375A86u - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, 4);
    return y * (1.5f - 0.5f * l * y * y);
}

// The fourth column is ignored and there is no divide by w, so this suits affine matrices, not
// projections.
Vec3 Mat4::TransformPoint(Vec3 p) const
{
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

// Leaves out row 3, so translation has no effect on directions. Any scale in the matrix stays in
// the result, and a unit vector may come back with another length.
Vec3 Mat4::Rotate(Vec3 v) const
{
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// With row vectors, a * b applies a first and b second. The sum goes into a separate matrix, so
// assigning the product back to either operand works.
Mat4 Mat4::operator*(const Mat4& b) const
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// Floats are compared exactly. Textures, frame counts, softness, view-dependent opacity and the
// simulation rate take no part, so two emitters can match here and still differ in those.
bool EmitterRenderSettings::SameRenderState(const EmitterRenderSettings& o) const
{
    return blendMode == o.blendMode && global == o.global && fixedFacing == o.fixedFacing &&
           depthWrite == o.depthWrite && alphaTest == o.alphaTest && fixedFacingDir.x == o.fixedFacingDir.x &&
           fixedFacingDir.y == o.fixedFacingDir.y && fixedFacingDir.z == o.fixedFacingDir.z &&
           drawOrder == o.drawOrder;
}

int32_t Rand20() { return ZUB::RandomRange(0, 0x100000); }
float RandU01() { return static_cast<float>(Rand20()) * (1.0f / 1048576.0f); }
// A draw of 0 gives -1 and a draw of 0x80000 gives 0. Integers up to 2^20 fit a float exactly, so
// the conversion loses nothing.
float RandU11() { return -1.0f + 2.0f * static_cast<float>(Rand20()) * (1.0f / 1048576.0f); }

// Setting bit 0x20 folds upper case to lower, so "a,C" gives 1 | 4 = 5. Repeated letters change
// nothing, and null or empty text gives 0, which shares a bin with no particle.
uint32_t ParseBins(const char* sz)
{
    uint32_t n = 0;
    for (; sz && *sz; ++sz) {
        char c = static_cast<char>(*sz | 0x20);
        if (c >= 'a' && c <= 'i')
            n |= 1u << (c - 'a');
    }
    return n;
}

namespace {

// Seconds from a file to milliseconds: -1 keeps "none"; values are held to
// a million seconds so that the frame conversion cannot overflow.
int32_t SecondsToMs(float f)
{
    // This test has to come before the next one, which would turn -1 into 0.
    if (f == -1.0f)
        return -1;
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(f > 0.0f))
        return 0;
    return static_cast<int32_t>(std::min(f, 1.0e6f) * 1000.0f);
}

// The product needs 64 bits: the largest time, 1e9 ms, times a rate of 20 is 2e10. Division
// truncates, so 1500 ms at 20 is 30 frames and 49 ms is 0.
int32_t MsToFrames(int32_t ms, int32_t rate) { return static_cast<int32_t>(int64_t(ms) * rate / 1000); }

// Returns the pointer by reference so that callers can both fill it and reset it to null.
std::map<std::string, BehaviorCreator>*& RegistryPtr()
{
    static std::map<std::string, BehaviorCreator>* s_p = nullptr;
    return s_p;
}

} // namespace

// Each family registers its types in its own source file. They are called
// from here rather than from static initialisers: the library is static, and
// the linker drops a file that nothing references.
void RegisterEmitterBehaviors();
void RegisterForceBehaviors();
void RegisterDisplacerBehaviors();
void RegisterAppearanceBehaviors();
void RegisterFacingBehaviors();

namespace {

std::map<std::string, BehaviorCreator>* Registry()
{
    auto*& p = RegistryPtr();
    if (!p) {
        // The pointer is set before the families register, because RegisterBehavior calls Registry
        // again. With the pointer still null, that call would start building another map and
        // recurse.
        p = new std::map<std::string, BehaviorCreator>;
        RegisterEmitterBehaviors();
        RegisterForceBehaviors();
        RegisterDisplacerBehaviors();
        RegisterAppearanceBehaviors();
        RegisterFacingBehaviors();
    }
    return p;
}

} // namespace

// A new name needs a line here as well as a member in the struct. The "my:" prefix is part of the
// string, and some members are shorter than their element, such as copyPos for
// "my:emanate-copy-pos".
Names::Names()
{
    auto I = [](const char* sz) { return ZUB::InternedStr(sz); };
    behavior = I("my:behavior"), type = I("my:type"), bins = I("my:bins"), targetBins = I("my:target-bins");
    removeBins = I("my:remove-bins"), addBins = I("my:add-bins"), enabled = I("my:enabled"), pos = I("my:pos");
    pos1 = I("my:pos1"), pos2 = I("my:pos2"), normal = I("my:normal"), direction = I("my:direction");
    lodModifier = I("my:lod-modifier"), startSize = I("my:start-size"), midSize = I("my:mid-size");
    endSize = I("my:end-size"), midSpos = I("my:mid-spos"), x = I("my:x"), y = I("my:y"), z = I("my:z");
    min = I("my:min"), max = I("my:max"), center = I("my:center"), radius = I("my:radius");
    radiusInner = I("my:radius-inner"), acceleration = I("my:acceleration"), maxVelocity = I("my:max-velocity");
    initialVelocity = I("my:initial-velocity"), velocity = I("my:velocity"), rpm = I("my:rpm");
    value = I("my:value"), timeStart = I("my:time-start"), timeStop = I("my:time-stop");
    timePeriod = I("my:time-period"), percentPeriod = I("my:percent-period"), partsPerSec = I("my:parts-per-sec");
    maxLiveCount = I("my:max-live-count"), lifetime = I("my:lifetime"), size = I("my:size"), alpha = I("my:alpha");
    texture = I("my:texture"), normalmap = I("my:normalmap"), shader = I("my:shader");
    startColorMin = I("my:start-color-min"), startColorMax = I("my:start-color-max"), midColor = I("my:mid-color");
    endColor = I("my:end-color"), r = I("my:r"), g = I("my:g"), b = I("my:b"), midPos = I("my:mid-pos");
    colorType = I("my:color-type"), fadeInTime = I("my:fade-in-time"), fadeOutTime = I("my:fade-out-time");
    fadeInAlpha = I("my:fade-in-alpha"), fadeOutAlpha = I("my:fade-out-alpha"), distance = I("my:distance");
    resetNewFlag = I("my:reset-new-flag"), startRpm = I("my:start-rpm"), endRpm = I("my:end-rpm");
    startAngle = I("my:start-angle"), texFramesX = I("my:tex-frames-x"), texFramesY = I("my:tex-frames-y");
    textureAnim = I("my:texture-anim"), textureFps = I("my:texture-fps"), copyPos = I("my:emanate-copy-pos");
    copyRot = I("my:emanate-copy-rot"), copySize = I("my:emanate-copy-size"), copyVel = I("my:emanate-copy-vel");
    copyRotvel = I("my:emanate-copy-rotvel"), copyColor = I("my:emanate-copy-color");
    copyAlpha = I("my:emanate-copy-alpha"), midRpm = I("my:mid-rpm"), finalRpm = I("my:final-rpm");
    global = I("my:global"), sprayAngle = I("my:spray-angle"), segments = I("my:segments");
    drawOrder = I("my:draw-order"), prevSpeedMul = I("my:prev-speed-mul"), gradSpeedMul = I("my:grad-speed-mul");
    viewDependentOpacity = I("my:view-dependent-opacity"), simulFps = I("my:simul-fps");
    depthWrite = I("my:depth-write"), alphaTestValue = I("my:alpha-test-value"), softness = I("my:softness");
    startSize2 = I("my:start-size2"), midSize2 = I("my:mid-size2"), endSize2 = I("my:end-size2");
    midSpos2 = I("my:mid-spos2"), nonSquareSize = I("my:non-square-size");
}

const Names& N()
{
    // Built on the first call, not during static initialisation, so it does not depend on the
    // order in which source files are initialised.
    static const Names s_Names;
    return s_Names;
}

// Each component is checked on its own: (1, inf, 2) becomes (1, 0, 2). This keeps infinities and
// NaN from spreading through later particle arithmetic.
Vec3 ReadVec(ZUB::IXmlElement* e)
{
    auto clean = [](float f) { return std::isfinite(f) ? f : 0.0f; };
    return {clean(e->GetAttributeFloat(N().x)), clean(e->GetAttributeFloat(N().y)), clean(e->GetAttributeFloat(N().z))};
}

float ReadFloat(ZUB::IXmlElement* e)
{
    float f = e->GetAttributeFloat(N().value);
    return std::isfinite(f) ? f : 0.0f;
}

int32_t ReadInt(ZUB::IXmlElement* e) { return e->GetAttributeInt(N().value); }

// Leaves out the owner, the period start and the jitter, so a running behaviour keeps its place in
// its period when its settings are replaced.
void Behavior::CopyFrom(const Behavior& o)
{
    m_Bins = o.m_Bins;
    m_TimeStart = o.m_TimeStart;
    m_TimeStop = o.m_TimeStop;
    m_TimePeriod = o.m_TimePeriod;
    m_PercentPeriod = o.m_PercentPeriod;
    m_Index = o.m_Index;
    m_DrawGroup = o.m_DrawGroup;
}

// Handles one child element per call and ignores names it does not know, so a derived class can
// pass on whatever it does not read itself.
void Behavior::ReadXml(ZUB::IXmlElement* e)
{
    const ZUB::InternedStr id = e->GetNameID();
    if (id == N().timeStart)
        m_TimeStart = SecondsToMs(ReadFloat(e));
    else if (id == N().timeStop)
        m_TimeStop = SecondsToMs(ReadFloat(e));
    else if (id == N().timePeriod)
        m_TimePeriod = std::max(0, SecondsToMs(ReadFloat(e)));
    else if (id == N().percentPeriod)
        m_PercentPeriod = std::clamp(ReadInt(e), 0, 100);
    else if (id == N().bins)
        m_Bins = ParseBins(e->GetAttribute(N().value));
}

// Must run exactly once, after reading and before IsActive. A second run would treat frames as
// milliseconds: 1500 ms becomes 30 frames at rate 20, then 0.
void Behavior::ScaleTimes(int32_t rate)
{
    m_TimeStart = MsToFrames(m_TimeStart, rate);
    // -1 means no end. Converted at rate 20 it would truncate to 0 and close the window from the
    // start.
    if (m_TimeStop != -1)
        m_TimeStop = MsToFrames(m_TimeStop, rate);
    // A period shorter than one frame becomes 0, which turns repetition off.
    m_TimePeriod = MsToFrames(m_TimePeriod, rate);
}

// Changes the period state, so calls should come with frame counts that do not go backwards. With
// period 100, start 10 and stop 30, the behaviour acts on frames 10 to 29, then again from 110
// once frame 100 has opened a new period.
bool Behavior::IsActive(int32_t f)
{
    if (m_TimePeriod != 0) {
        int32_t next = m_PeriodStart + m_PeriodJitter + m_TimePeriod;
        // One call moves on by one period at most, so after a jump in f later calls catch up.
        if (f >= next) {
            m_PeriodStart = next;
            // The jitter is a random share of the given percentage of the period, rounded to a
            // frame. With period 100, 50 percent and a draw of 0x80000 it is 25, which delays the
            // next period start from 200 to 225.
            m_PeriodJitter = static_cast<int32_t>(static_cast<double>(Rand20()) * (m_PercentPeriod * 0.01) *
                                                      m_TimePeriod * (1.0 / 1048576.0) +
                                                  0.5);
        }
        f -= m_PeriodStart;
    }
    return f >= m_TimeStart && (m_TimeStop == -1 || f < m_TimeStop);
}

// Registering a name again replaces the earlier creator.
void RegisterBehavior(const char* szName, BehaviorCreator pfnCreate)
{
    (*Registry())[szName] = pfnCreate;
}

Behavior* CreateBehavior(const char* szName)
{
    auto* p = Registry();
    if (!szName)
        return nullptr;
    auto it = p->find(szName);
    return it == p->end() ? nullptr : it->second();
}

// The strings are copies, so the list stays valid after the registry is destroyed.
std::vector<std::string> GetRegisteredBehaviors()
{
    std::vector<std::string> out;
    if (auto* p = Registry())
        for (auto& [name, fn] : *p)
            out.push_back(name);
    return out;
}

// Resetting the pointer lets the next lookup build the map again from the five families. Names
// added separately through RegisterBehavior are lost and have to be registered again. A second
// call in a row does nothing.
void DestroyBehaviorRegistry()
{
    delete RegistryPtr();
    RegistryPtr() = nullptr;
}

} // namespace ZAD::Particles
