/*
 * Moves a realm's scene parameters through a persist stream and turns the reverb ramps into the
 * floats the sound library takes. The blank-record creator is registered under the class tag, so a
 * stream can make an empty record and then fill it through Persist. Persist serves both directions
 * with one sequence of calls, built from small helpers that break each ramp into four int32
 * values, and it stops at the first error. The reverb tables and m_Reverb share one index order.
 */
#include "ZOK/world/geSceneParams.h"

#include <cstring>
#include <vector>

#include "ZOK/world/geSaveGame.h"

namespace ZOK {

// The position is also the index into m_Reverb, kFolderReverb and kReverbConversions. An entry can
// move only together with the other tables, and moving it changes the saved record.
const char* const g_ReverbParameterNames[kReverbParameterCount] = {
    "DryLevel",   "Room",      "RoomHF",      "RoomRolloffFactor", "DecayTime", "DecayHFRatio", "ReflectionsLevel",
    "ReflectionsDelay", "ReverbLevel", "ReverbDelay", "Diffusion", "Density", "HFReference", "RoomLF",
    "LFReference"};

namespace {

ZUB::IPersistent* CreateBlankSceneParams() { return new SceneParams(SceneParams::kBlank); }

// A static object whose constructor does the registering, so no start-up code has to call it.
struct SceneParamsRegistration {
    SceneParamsRegistration() { ZUB::CPersistFactory::Get()->Register(SceneParams::kClassTag, &CreateBlankSceneParams); }
} s_SceneParamsRegistration;

// Reverb values of a realm loaded from its folder: the effect is off.
constexpr int32_t kFolderReverb[kReverbParameterCount] = {0,      -10000, -10000, 0, 100, 10,     -10000, 0,
                                                          -10000, 0,      0,      0, 5000, -10000, 250};

// The sound library's scale and range of each reverb value.
struct ReverbConversion {
    // Applied to the ramp's integer before clamping: with 0.001 a decay time of 1490 becomes 1.49.
    float fScale;
    // Both bounds are inclusive and in the scaled unit, not the ramp's.
    float fLower;
    float fUpper;
};
constexpr ReverbConversion kReverbConversions[kReverbParameterCount] = {
    {1.0f, -10000.0f, 0.0f},    {1.0f, -10000.0f, 0.0f},    {1.0f, -10000.0f, 0.0f},  {0.01f, 0.0f, 10.0f},
    {0.001f, 0.1f, 20.0f},      {0.1f, 0.1f, 2.0f},         {1.0f, -10000.0f, 1000.0f}, {0.001f, 0.0f, 0.3f},
    {1.0f, -10000.0f, 2000.0f}, {0.001f, 0.0f, 0.1f},       {1.0f, 0.0f, 100.0f},     {1.0f, 0.0f, 100.0f},
    {1.0f, 20.0f, 20000.0f},    {1.0f, -10000.0f, 0.0f},    {1.0f, 20.0f, 20000.0f}};

// Passes the ramp's raw fields rather than its present value, so a ramp still running when saved
// keeps its end points and times.
ZUB::ErrorCategory PersistValue(ZUB::IPersistStream* pStream, ZAD::TimedValue& v)
{
    for (int32_t* p : {&v.from, &v.to, &v.start, &v.end})
        if (ZUB::ErrorCategory err = pStream->PersistInt32(*p))
            return err;
    return nullptr;
}

// The count is not written, so writer and reader must agree on nCount; resizing one of the arrays
// changes the record format.
ZUB::ErrorCategory PersistValues(ZUB::IPersistStream* pStream, ZAD::TimedValue* pValues, int nCount)
{
    for (int i = 0; i < nCount; ++i)
        if (ZUB::ErrorCategory err = PersistValue(pStream, pValues[i]))
            return err;
    return nullptr;
}

ZUB::ErrorCategory PersistColor(ZUB::IPersistStream* pStream, ZAD::TimedColor& c)
{
    for (ZAD::TimedValue* p : {&c.r, &c.g, &c.b, &c.a})
        if (ZUB::ErrorCategory err = PersistValue(pStream, *p))
            return err;
    return nullptr;
}

// A uint32 length and the bytes, no terminator; read up to the first NUL.
ZUB::ErrorCategory PersistText(ZUB::IPersistStream* pStream, std::string& text)
{
    uint32_t nLength = static_cast<uint32_t>(text.size());
    if (ZUB::ErrorCategory err = pStream->PersistUInt32(nLength))
        return err;
    if (pStream->IsWriting())
        return pStream->PersistBytes(text.data(), nLength);
    // The length comes from the save, so it is checked against the bytes left before a buffer is
    // sized by it.
    if (ZUB::ErrorCategory err = ZUB::CheckPersistCount(pStream, nLength, 1, "scene parameters text"))
        return err;
    // The extra zero byte guarantees a terminator for the assign below, also when the length is 0.
    std::vector<char> buffer(static_cast<size_t>(nLength) + 1, 0);
    if (ZUB::ErrorCategory err = pStream->PersistBytes(buffer.data(), nLength))
        return err;
    text.assign(buffer.data());
    return nullptr;
}

} // namespace

// The match is case-sensitive. A null name skips the loop and gives -1.
int FindReverbParameter(const char* szName)
{
    for (int i = 0; szName && i < kReverbParameterCount; ++i)
        if (std::strcmp(g_ReverbParameterNames[i], szName) == 0)
            return i;
    return -1;
}

SceneParams::SceneParams(BlankValues)
    : m_FogColor(255), m_SunColor(255), m_SunBackColor(255), m_SkyColor(255), m_HeightFogColor(255),
      m_Env1Color(255), m_Env2Color(255)
{
}

// Starts from the blank values and replaces only those that differ in a realm loaded from its
// folder.
SceneParams::SceneParams() : SceneParams(kBlank)
{
    m_FogStart = ZAD::TimedValue(50);
    m_FogEnd = ZAD::TimedValue(200);
    m_ShadowDarkness = ZAD::TimedValue(50);
    // In thousandths, so this is a height of 70.
    m_SunHeight = ZAD::TimedValue(70000);
    m_HeightFogEnd = ZAD::TimedValue(100);
    m_HeightFogDensity = ZAD::TimedValue(50);
    m_Env1Color = ZAD::TimedColor(0);
    m_Env2Color = ZAD::TimedColor(0);
    for (int i = 0; i < kReverbParameterCount; ++i)
        m_Reverb[i] = ZAD::TimedValue(kFolderReverb[i]);
}

// The order: fog start, fog end, far plane, shadow darkness; sun width and
// height; the post-processing, bloom, ambient-occlusion and shader debug
// ramps; fog, sun, sun back, sky and both environment colours; height-fog
// start, end and density; height-fog colour; skybox name; cubemap name
// (only in saves of version 2 and later); the reverb ramps; diffuse
// desaturation.
ZUB::ErrorCategory SceneParams::Persist(ZUB::IPersistStream* pStream)
{
    ZAD::TimedValue* const aScalars[] = {&m_FogStart, &m_FogEnd, &m_FarZ, &m_ShadowDarkness, &m_SunWidth, &m_SunHeight};
    for (ZAD::TimedValue* p : aScalars)
        if (ZUB::ErrorCategory err = PersistValue(pStream, *p))
            return err;
    if (ZUB::ErrorCategory err = PersistValues(pStream, m_ppParams, 4))
        return err;
    // Bloom comes before ambient occlusion although the class declares them the other way round;
    // saves depend on the order here, not on the declarations.
    if (ZUB::ErrorCategory err = PersistValues(pStream, m_ppBloom, 12))
        return err;
    if (ZUB::ErrorCategory err = PersistValues(pStream, m_ppSSAO, 4))
        return err;
    if (ZUB::ErrorCategory err = PersistValues(pStream, m_ShaderDebugConsts, 4))
        return err;
    ZAD::TimedColor* const aColors[] = {&m_FogColor, &m_SunColor, &m_SunBackColor, &m_SkyColor, &m_Env1Color, &m_Env2Color};
    for (ZAD::TimedColor* p : aColors)
        if (ZUB::ErrorCategory err = PersistColor(pStream, *p))
            return err;
    for (ZAD::TimedValue* p : {&m_HeightFogStart, &m_HeightFogEnd, &m_HeightFogDensity})
        if (ZUB::ErrorCategory err = PersistValue(pStream, *p))
            return err;
    if (ZUB::ErrorCategory err = PersistColor(pStream, m_HeightFogColor))
        return err;
    if (ZUB::ErrorCategory err = PersistText(pStream, m_Skybox))
        return err;
    // The test must give the same answer for writer and reader, or every value after it shifts. A
    // version 1 save has no such text, and the fresh record keeps its empty cubemap name.
    if (g_nSaveVersion > 1)
        if (ZUB::ErrorCategory err = PersistText(pStream, m_Cubemap))
            return err;
    if (ZUB::ErrorCategory err = PersistValues(pStream, m_Reverb, kReverbParameterCount))
        return err;
    if (ZUB::ErrorCategory err = PersistColor(pStream, m_DiffuseDesat))
        return err;
    // These fields are not in the record. The changed flag makes the renderer take up the skybox
    // name just read.
    if (!pStream->IsWriting()) {
        m_SkyboxParam1 = 0;
        m_SkyboxParam2 = 255;
        m_bSkyboxChanged = 1;
        m_CubemapParam = 0;
    }
    return nullptr;
}

// The lock is held over the whole loop, so a script ramping several values under it cannot leave
// the result half old and half new.
void SceneParams::GetReverbProperties(int32_t t, float (&out)[kReverbParameterCount]) const
{
    Platform::CSLock lock(m_Lock);
    for (int i = 0; i < kReverbParameterCount; ++i) {
        const ReverbConversion& conv = kReverbConversions[i];
        // Scaled first, then clamped: a reflections delay of 500 becomes 0.5 and is cut to 0.3.
        float f = static_cast<float>(m_Reverb[i].Get(t)) * conv.fScale;
        if (f < conv.fLower)
            f = conv.fLower;
        else if (f > conv.fUpper)
            f = conv.fUpper;
        out[i] = f;
    }
}

} // namespace ZOK
