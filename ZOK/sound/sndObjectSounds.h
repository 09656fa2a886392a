// Object sounds and the listener: the bridge between the world and the
// sound system.
//
// Once per game-update tick (at most once per minimum update period) the
// manager places the 3-D listener beside the camera, applies the realm's
// reverb, scales the rolloff with the camera's height above the ground,
// plays the scripts' ambient attached sounds, and gives sound to the game
// objects around the listener: each object's own sound (its sound state)
// and the one-shot sounds of its animation moments. The hearing radius is
// the straight line through (height1, radius1) and (height2, radius2) of
// the sound configuration. The manager keeps one entry per sound channel
// recording which object plays what on it.
//
// The world is reached only through ISoundWorld, so the manager runs the
// same over the game's objects and over the stand-ins of tests and
// benchmarks. Objects are named by their handles: a handle of a destroyed
// object no longer resolves, so a reused pool slot is never mistaken for
// the object that sounded before; ForgetObject drops what the manager
// keeps of a destroyed object.
//
// Threads: Update runs on the game update thread under the game lock; the
// script functions reach the attached sounds under the same lock. Every
// sound-system call takes the sound lock itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ZUB/core/crPoint.h"
#include "ZUB/core/crString.h"
#include "ZUB/snd/sndSystem.h"

namespace ZOK {

using SoundObject = uint32_t; // an object handle; 0 = none

// An object's current sound as the object reports it.
struct PlayingSound {
    ZUB::InternedStr m_Name;        // "silence" when none
    ZUB::InternedStr m_Type;        // empty: the sound's own type
    int m_nStart = 0;
    int m_nLoopStart = -1;
    int m_nLoopEnd = -1;
    ZUB::InternedStr m_MomentSound; // "silence" when none
    ZUB::InternedStr m_MomentType;
    int m_nMomentStart = 0;
    int m_nMomentIndex = -1;        // -1: no moment
};

// Map flags the manager reads.
constexpr uint32_t kSoundEfVisible = 8;
constexpr uint32_t kSoundEfESO = 0x400;
constexpr uint32_t kSoundEfTemplate = 0x80000;

// What the manager needs of the session, the camera, the realm and the
// objects. Object queries on a handle that no longer resolves answer
// neutrally (no parent, no flags, "silence") and change nothing.
class ISoundWorld {
public:
    virtual ~ISoundWorld() = default;

    // The session's real time, game time, pause and speed (1000 = normal).
    virtual uint32_t GetRealTime() = 0;
    virtual int GetGameTime() = 0;
    virtual bool IsPaused() = 0;
    virtual int GetTimeFactor() = 0;
    // The current camera in renderer units: position, first axis and view
    // direction; false while the camera has no valid position.
    virtual bool GetCamera(float* pPosition, float* pAxis, float* pDirection) = 0;
    // The current realm's reverb at a game time (ZUB::ReverbProperty order);
    // false without a realm.
    virtual bool GetReverbProperties(int nGameTime, float* pValues) = 0;
    // The current realm's fifteen reverb ramps (ZUB::ReverbProperty order,
    // the scripts' integer units) read at a game time; or those with a
    // target restarted toward it over a duration. Each takes the scene lock
    // once around all fifteen; false without a realm.
    virtual bool GetReverbParameters(int nGameTime, int (&out)[ZUB::kReverbPropertyCount]) = 0;
    virtual bool SetReverbParameters(int nNow, const std::optional<int> (&targets)[ZUB::kReverbPropertyCount],
                                     int nDuration) = 0;
    // The larger of the terrain and the water height (world units); 0
    // without a realm.
    virtual int GetSurfaceHeight(const ZUB::Point& point) = 0;
    // Appends the objects of the realm's map within the radius of the point
    // whose map flags have any of efESO and efVisible.
    virtual void CollectAudible(const ZUB::Point& center, int nRadius, std::vector<SoundObject>& out) = 0;

    virtual SoundObject GetParent(SoundObject obj) = 0;
    virtual void GetAttaches(SoundObject obj, std::vector<SoundObject>& out) = 0;
    // The object's flags in the map (kSoundEf*).
    virtual uint32_t GetMapMask(SoundObject obj) = 0;
    // The object's class never sounds (cfSilent).
    virtual bool IsSilentClass(SoundObject obj) = 0;
    // "silence" (start = the object's time) without gofAudible.
    virtual void GetPlayingSound(SoundObject obj, PlayingSound& out) = 0;
    // The object's clock: visual time with gofRealTimeAnim, else game time.
    virtual int GetTime(SoundObject obj) = 0;
    // gofIdleSound: the object's sound is the idle sound of its entity.
    virtual bool HasIdleSound(SoundObject obj) = 0;
    virtual void SetIdleSound(SoundObject obj, bool bOn) = 0;
    // The idle sound its entity names; the empty name when none.
    virtual ZUB::InternedStr GetEntitySound(SoundObject obj) = 0;
    // The current state repeats its sound with each animation loop; the
    // loop's duration in ms.
    virtual bool GetStateSoundLoop(SoundObject obj, int& nAnimDuration) = 0;
    // The object shows a particle file.
    virtual bool HasParticleFile(SoundObject obj) = 0;
    // Gives the object the sound state {name, type, start, no loop points}.
    virtual void PlaySound(SoundObject obj, const ZUB::InternedStr& name, const ZUB::InternedStr& type,
                           int nStart) = 0;
    virtual void SetSoundStartTime(SoundObject obj, int nTime) = 0;
    // Frees the object's sound state and queues its channel for stopping
    // (ObjectSoundManager::QueueStop).
    virtual void StopSound(SoundObject obj) = 0;
    // Frees the object's sound state only.
    virtual void FreeSoundState(SoundObject obj) = 0;
    virtual bool IsAtInvalidPos(SoundObject obj) = 0;
    // The position of the parent's spot the object is attached to, in
    // renderer units; false when it has no parent with a render object.
    virtual bool GetAttachSpotPos(SoundObject obj, float* pPosition) = 0;
    // The interpolated world position at a time of the object's clock.
    virtual void GetVisualPos(SoundObject obj, int nTime, ZUB::Point& out) = 0;
    // Shows a marker at a renderer-unit position with a scale percentage,
    // for a moment (the listener as a particle object).
    virtual void ShowMarker(const float* pPosition, int nScale) = 0;
};

struct ObjectSoundChannel {
    bool m_bActive = false;
    SoundObject m_Object = 0;
    ZUB::InternedStr m_Sound; // empty when free
    int m_nStart = 0;
    int m_nLoopStart = -1;
    int m_nLoopEnd = -1;
    int m_nMoment = -1; // -1: the object's own sound
    bool m_bPausable = true;
};

struct AttachedSound {
    ZUB::InternedStr m_Name;
    std::string m_File;
    float m_fHeight = 0;
    float m_fRange = 0;
    int m_nDelay = 0;
    int m_nFadeTime = 5000;
    int m_nChannel = -1;
    int m_nTime = 0;
    bool m_bStopping = false;
    int m_nVolume = 100;
};

class ObjectSoundManager {
public:
    // The channel table is as large as the sound system's channel count
    // (empty without a sound system).
    explicit ObjectSoundManager(ISoundWorld* pWorld);

    // Listener settings from the sound configuration (camera_distance,
    // height1, radius1, height2, radius2) and the rolloff base.
    void LoadConfig();
    // One tick; see the file comment.
    void Update();
    // Stops every channel (realm unload).
    void StopAll();
    // The object's own sound stops at the next tick unless it sounds again.
    void QueueStop(SoundObject obj);
    // Drops the channel entries and the moment record of a destroyed object.
    void ForgetObject(SoundObject obj);

    void AttachSound(const ZUB::InternedStr& name, float fHeight, float fRange, int nDelay);
    void PlayAttached(const ZUB::InternedStr& name);
    void PlayAttachedFile(const ZUB::InternedStr& name, const char* szFile);
    void StopAttached(const ZUB::InternedStr& name, int nFadeTime);
    bool IsAttached(const ZUB::InternedStr& name) const;
    bool IsAttachedPlaying(const ZUB::InternedStr& name) const;
    void SetAttachedVolume(const ZUB::InternedStr& name, int nVolume);
    void ShowListener();
    // Sets the pausable flag of a channel a script started (PlaySample).
    void SetChannelPausable(int nChannel, bool bPausable);

    void SetMinUpdatePeriod(int nMs) { m_nMinUpdatePeriod = nMs; }
    ISoundWorld* GetWorld() const { return m_pWorld; }
    float GetCurrentRadius() const { return m_fCurrentRadius; }
    const float* GetListenerPosition() const { return m_ListenerPos; }
    const std::vector<ObjectSoundChannel>& GetChannels() const { return m_Channels; }
    const std::vector<AttachedSound>& GetAttached() const { return m_Attached; }

private:
    // An object that sounds this tick: its sound, the type it plays on and
    // its start offset; taken out once a channel already plays it.
    struct Candidate {
        SoundObject m_Object = 0;
        PlayingSound m_Sound;
        ZUB::InternedStr m_Type;
        int m_nOffset = 0;
        int m_nTime = 0;
        bool m_bLive = true;
    };
    // Per tick: each object's places in the two candidate lists. An open
    // hash table cleared by a generation count, so a tick allocates nothing
    // once the table has grown to the scene.
    class TickIndex {
    public:
        struct Slot {
            SoundObject m_Key = 0;
            uint32_t m_nGen = 0;
            int m_nSound = -1;
            int m_nMoment = -1;
            bool m_bSeen = false;
        };
        void Clear();
        Slot& Get(SoundObject key);
        Slot* Find(SoundObject key);

    private:
        void Grow();

        std::vector<Slot> m_Slots;
        uint32_t m_nGen = 1;
        size_t m_nUsed = 0;
    };

    // A definition's facts as ZUB::Sound::GetSoundInfo gives them, looked up
    // once per tick and name: a scene holds many objects and few names, and
    // each look-up takes the sound lock.
    struct CachedInfo {
        ZUB::InternedStr m_Name;
        bool m_bDefined = false;
        ZUB::Sound::SoundInfo m_Info;
    };
    bool GetSoundInfo(const ZUB::InternedStr& name, ZUB::Sound::SoundInfo& info);

    Candidate& AddCandidate(std::vector<Candidate>& list, size_t& nCount);
    Candidate* FindSound(SoundObject obj);

    void Classify(SoundObject obj);
    void ClassifyOne(SoundObject obj, bool bESO);
    void UpdateChannels();
    void StartObjectSounds();
    void StartMomentSounds();
    void FinishSound(SoundObject obj);
    void PositionChannel(int nChannel, SoundObject obj, int nTime);
    void UpdateAttached(uint32_t nNow, float fHeight);
    void StartAttached(AttachedSound& sound, int nVolume, float fFactor, bool bFromNoChannel);
    void SetPaused(bool bPause);
    AttachedSound* FindAttached(const ZUB::InternedStr& name);
    bool IsAttachedChannel(int nChannel) const;
    void FreeEntry(int nChannel);

    ISoundWorld* m_pWorld;
    uint32_t m_nLastUpdate = 0;
    bool m_bUpdated = false;
    bool m_bPaused = false;
    float m_ListenerPos[3] = {};
    float m_ListenerLookAt[3] = {};
    float m_fCurrentRadius = 50.0f;
    float m_fBaseRadius = 50.0f;
    float m_fBaseRolloff = 0.0f;
    float m_fCameraDistance = 0;
    float m_fRadiusSlope = 0;
    float m_fRadiusIntercept = 50.0f;
    std::vector<ObjectSoundChannel> m_Channels;
    std::vector<AttachedSound> m_Attached;
    std::vector<int> m_StopQueue;
    std::map<SoundObject, int> m_Moments;
    int m_nMinUpdatePeriod = 10;

    // Per-tick work lists, kept to reuse their storage.
    std::vector<SoundObject> m_Gathered;
    std::vector<SoundObject> m_Pending;
    std::vector<Candidate> m_SoundSet;
    size_t m_nSoundSet = 0;
    std::vector<Candidate> m_MomentSet;
    size_t m_nMomentSet = 0;
    TickIndex m_Index;
    ZUB::Sound::SoundInfo m_Info;
    std::vector<CachedInfo> m_InfoCache;
    std::unordered_set<const char*> m_FailedTypes;
};

// The game's manager, made at start-up (null before and after).
extern ObjectSoundManager* g_pObjectSounds;

} // namespace ZOK
