// The sound of the running game: start-up from the "Engine" section
// ("FmodMemory" sizes the sample memory, "SoundListenerMinUpdatePeriod" the
// listener's update period), the per-tick updates the game update thread
// makes, the stop at realm unload, and shut-down. The sound configuration
// "Data/sound.lua" is read through the script host (CLuaSoundConfig).
#pragma once

#include <cstdint>

#include "ZUB/snd/sndSystem.h"

namespace ZUB {
class IIni;
}

namespace ZOK {

// The sound configuration as values of the script state: the file is run
// in the globals, values are read by evaluating expressions. A value of
// the wrong type is logged with the file's name and read as missing.
class CLuaSoundConfig : public ZUB::ISoundConfig {
public:
    bool Run(const char* szPath) override;
    bool GetInt(const char* szExpression, int& out) override;
    bool GetFloat(const char* szExpression, float& out) override;
    bool GetString(const char* szExpression, std::string& out) override;

private:
    std::string m_Path = "Data/sound.lua";
};

// Creates the sound system over the device (the silent library when none
// opens) and the object-sound manager, under the game lock.
void CreateGameSound(ZUB::IIni* pConfig);
// Deletes the manager and then the sound system.
void DestroyGameSound();
// The game update thread's steps: the object sounds after a new frame, and
// the sound system's update (false: the device stalled).
void UpdateGameObjectSounds();
bool UpdateGameSoundSystem(uint32_t nRealTime);
// Realm unload: every object sound stops.
void StopAllGameObjectSounds();

} // namespace ZOK
