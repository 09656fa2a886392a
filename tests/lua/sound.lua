-- The sound functions as the engine registers them, in a host without a
-- sound system: every one is there and harmless.
for _, name in ipairs({"ShowListener", "AttachSound", "IsSoundAttached", "PlayAttachedSound", "StopAttachedSound",
    "SetAttachedSoundVolume", "IsAttachedSoundPlaying", "PlaySound", "PlaySample", "GetSoundTypes", "GetTypeVolume",
    "GetTypeDefaultVolume", "SetTypeVolume", "SetChannelVolume", "StopChannel", "StopType", "IsChannelPlaying",
    "IsSoundValid", "GetSampleLength"}) do
  assert(type(_G[name]) == "function", name)
end
for _, name in ipairs({"TestSound", "IsSoundLooping", "ReloadSounds", "GetReverbParameters", "SetReverbParameters"}) do
  assert(type(game[name]) == "function", name)
end
assert(const.SoundMaxVolume == 100 and const.MAX_SOUND_MOMENTS == 12)

assert(PlaySound("tone") == -1 and PlaySample("tone.wav", "UI") == -1)
assert(IsChannelPlaying(-1) == false and IsSoundValid("silence") == false and game.IsSoundLooping("tone") == false)
assert(GetSampleLength("tone.wav") == 0 and GetTypeVolume("UI") == 0 and #GetSoundTypes() == 0)
AttachSound("wind", 0, 0, 0)
assert(IsSoundAttached("wind") == false and IsAttachedSoundPlaying("wind") == false)
StopChannel(3)
SetTypeVolume("UI", 50)
game.ReloadSounds()
assert(select("#", game.GetReverbParameters()) == 0, "no realm: a bad call")
assert(select("#", PlaySound()) == 0 and StopChannel() == false, "bad calls are reported")
