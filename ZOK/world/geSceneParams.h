// The scene parameters of a realm: the look and sound of its scene.
//
// Fog, height fog, far plane, shadow darkness, sun position and colours,
// sky and environment colours, skybox and cubemap, desaturation,
// post-processing, bloom and ambient-occlusion parameters, shader debug
// constants and the audio reverb. Nearly every value is a time ramp
// (ZAD::TimedValue / TimedColor) on the session's game time, so scripts
// change the scene gradually.
//
// Two sets of initial values: a realm loaded from its folder starts with
// the folder values (fog 50..200, far plane 500, reverb off, environment
// colours transparent black); the persistence factory makes blank records
// (every ramp 0, the scene colours opaque white) before a saved realm's
// values are read into them.
//
// Threads: the scripts and the renderer read and ramp the fields under the
// record's re-entrant lock (GetLock); GetReverbProperties takes it too.
// Persist runs without it: saving holds the game lock, loading runs with
// the game threads stopped.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/ptSync.h"
#include "ZUB/core/crPersist.h"
#include "ZUB/core/crTimedValue.h"

namespace ZOK {

constexpr int kReverbParameterCount = 15;
// "DryLevel", "Room", ... "LFReference": the reverb ramps in record order.
extern const char* const g_ReverbParameterNames[kReverbParameterCount];
// The index of a reverb parameter by its exact name; -1 for none.
int FindReverbParameter(const char* szName);

class SceneParams : public ZUB::IPersistent {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("sprm");
    enum BlankValues { kBlank };

    // The folder values.
    SceneParams();
    // The blank values of the persistence factory.
    explicit SceneParams(BlankValues);

    // Writes or reads the record (see the .cpp for the order); reading
    // needs a freshly made record and resets the skybox parameters to 0 and
    // 255, marks the skybox changed and clears the cubemap switch time.
    // Texts longer than the bytes left fail with "Persist Error".
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    // The sound library's 15 reverb values at game time t: each ramp scaled
    // (0.01, 0.001 or 0.1 for the rolloff, times and ratio) and clamped to
    // the library's range. Takes the lock; changes nothing.
    void GetReverbProperties(int32_t t, float (&out)[kReverbParameterCount]) const;

    Platform::CriticalSection& GetLock() const { return m_Lock; }

    ZAD::TimedValue m_FogStart;
    ZAD::TimedValue m_FogEnd;
    ZAD::TimedValue m_FarZ;
    ZAD::TimedValue m_ShadowDarkness;
    // Thousandths.
    ZAD::TimedValue m_SunWidth;
    ZAD::TimedValue m_SunHeight;
    ZAD::TimedValue m_HeightFogStart;
    ZAD::TimedValue m_HeightFogEnd;
    ZAD::TimedValue m_HeightFogDensity;
    ZAD::TimedColor m_DiffuseDesat;
    ZAD::TimedValue m_ppParams[4];
    ZAD::TimedValue m_ppSSAO[4];
    ZAD::TimedValue m_ppBloom[12];
    ZAD::TimedValue m_ShaderDebugConsts[4];
    ZAD::TimedColor m_FogColor;
    ZAD::TimedColor m_SunColor;
    ZAD::TimedColor m_SunBackColor;
    ZAD::TimedColor m_SkyColor;
    ZAD::TimedColor m_HeightFogColor;
    ZAD::TimedColor m_Env1Color;
    ZAD::TimedColor m_Env2Color;
    std::string m_Skybox;
    int32_t m_SkyboxParam1 = 0;
    int32_t m_SkyboxParam2 = 255;
    // Set by the skybox setter and by loading; the renderer clears it.
    uint8_t m_bSkyboxChanged = 0;
    std::string m_Cubemap;
    // Game time at which the renderer switches to the cubemap.
    int32_t m_CubemapParam = 0;
    ZAD::TimedValue m_Reverb[kReverbParameterCount];

private:
    mutable Platform::CriticalSection m_Lock;
};

} // namespace ZOK
