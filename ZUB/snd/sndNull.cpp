// The silent library: plays nothing, keeps the volumes it is given, and
// stands in when no device opens or the configuration switches sound off.
#include "ZUB/snd/sndLib.h"

#include <vector>

namespace ZUB {

namespace {

// Every start and loop change reports kSoundOk while IsPlaying stays false, so a caller sees each
// sound as accepted and already over.
class CNullSoundLib final : public ISoundLib {
public:
    int PlaySound(int, const char*, int, uint32_t, int, int, int) override { return kSoundOk; }
    bool IsPlaying(int) override { return false; }
    void StopChannel(int) override {}
    void SetPaused(int, bool) override {}
    void ClearSoundCache() override {}
    int GetNumChannels() override { return static_cast<int>(m_Volumes.size()); }
    int GetVolume(int nChannel) override { return Valid(nChannel) ? m_Volumes[nChannel] : 0; }
    void SetVolume(int nChannel, int nPercent) override
    {
        if (Valid(nChannel))
            m_Volumes[nChannel] = nPercent;
    }
    int SwitchSound(int, int, int) override { return kSoundOk; }
    // Every name gets this length, even a null or missing one, so kUnopenedSoundLength does not
    // come from here.
    int GetSoundLength(const char*) override { return 1000; }
    void SetChannel3D(int, const float*) override {}
    void SetListener(const float*, const float*) override {}
    void SetReverbProperties(const float*) override {}
    void SetCompressorParameters(const float*) override {}
    bool Init(int nChannels, void*) override
    {
        // The size of this vector is the channel count that Valid checks against, so before Init
        // every index is refused. A negative count gives no channels, and a repeated Init sets all
        // volumes back to 0.
        m_Volumes.assign(nChannels > 0 ? nChannels : 0, 0);
        return true;
    }
    void CreateEffects() override {}
    bool Update() override { return true; }
    // The percent is kept exactly as given, with no clamping, and GetMasterVolume hands it back.
    void SetMasterVolume(int nPercent) override { m_nMasterVolume = nPercent; }
    int GetMasterVolume() override { return m_nMasterVolume; }
    void Set3DSettings(float) override {}

private:
    bool Valid(int nChannel) const { return nChannel >= 0 && nChannel < static_cast<int>(m_Volumes.size()); }

    std::vector<int> m_Volumes;
    int m_nMasterVolume = 0;
};

} // namespace

ISoundLib* CreateNullSoundLib() { return new CNullSoundLib(); }

} // namespace ZUB
