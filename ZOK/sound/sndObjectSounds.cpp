// Object sounds and the listener; the design is described in
// sndObjectSounds.h.
#include "ZOK/sound/sndObjectSounds.h"

#include <algorithm>
#include <cmath>

#include "Platform/ptSync.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/core/crWrap.h"
#include "ZUB/snd/sndSystem.h"

namespace ZOK {

// Turns the sound states of the objects near the listener into playing channels, and fades named
// ambient sounds with the camera's height. A tick places the listener, gathers candidates into two
// lists, takes out those a channel already plays, and then starts the rest. These steps share the
// channel table, the per-tick index and the stop queue, so their order matters: starting before
// the channels are checked would play a sound twice. An object's stop request is queued and
// carried out in a later tick, once it is known whether the object sounds again. LoadConfig has to
// run before the first Update, since the rolloff is scaled from the base it stores.
ObjectSoundManager* g_pObjectSounds = nullptr;

namespace {

// The smallest hearing radius (renderer units): the rolloff is scaled by
// the radius, so it must never reach 0.
constexpr float kMinRadius = 1.0f;
// The largest: it covers any world, and its world units (100 to the
// renderer's unit) still fit the world's 32-bit coordinates.
constexpr float kMaxRadius = 1.0e7f;

// A hearing radius held between the two; NaN gives the smallest.
float HeldRadius(float f) { return f > kMaxRadius ? kMaxRadius : (f >= kMinRadius ? f : kMinRadius); }

// Names whose definitions one tick remembers (ObjectSoundManager::GetSoundInfo).
constexpr size_t kInfoCacheSize = 16;

// Game milliseconds as real ones at the world's time factor (1000: real
// time); the common factor skips the 64-bit division.
int ToRealTime(int nGameTime, int nFactor)
{
    // At factor 2000 the world runs twice as fast, so 3000 game milliseconds are 1500 real ones.
    if (nFactor == 1000)
        return nGameTime;
    // The product is taken in 64 bits because a game time above 2147483 ms (about 36 minutes)
    // times 1000 overflows an int. The factor must not be 0; ClassifyOne raises it to at least 1.
    return static_cast<int>(int64_t(nGameTime) * 1000 / nFactor);
}

// A value worked out in floating point held to the int range, NaN giving 0:
// world units of a far camera, a channel volume from a script's volume
// percent (any integer).
int ToInt(double d) { return std::isnan(d) ? 0 : static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0)); }

// World units of a renderer position. A camera far beyond the world (a
// script can put it anywhere) is held at the edge of the world's 32-bit
// coordinates; NaN gives 0.
int ToWorld(float f)
{
    // The cast in ToInt truncates toward zero, and the added 0.1 keeps a float that lies just
    // under a whole unit from losing it: 0.29f gives 28.999999, which becomes 29 instead of 28.
    const double d = static_cast<double>(f) * 100.0 + 0.1;
    return ToInt(d);
}

// Built on the first call and then shared, so the many comparisons with the empty name intern
// nothing again.
const ZUB::InternedStr& NoName()
{
    static const ZUB::InternedStr s;
    return s;
}

bool IsSilence(const ZUB::InternedStr& name)
{
    static const ZUB::InternedStr s = ZUB::Sound::Silence();
    return name == s;
}

} // namespace

// The channel table gets its size here and keeps it, so channel numbers index it directly. The
// sound system must therefore have its channels before the manager is made. A negative count is
// taken as 0.
ObjectSoundManager::ObjectSoundManager(ISoundWorld* pWorld) : m_pWorld(pWorld)
{
    m_Channels.resize(std::max(ZUB::Sound::GetMaxChannels(), 0));
    m_StopQueue.reserve(m_Channels.size());
}

void ObjectSoundManager::LoadConfig()
{
    ZUB::ISoundConfig* pConfig = ZUB::GetSoundConfig();
    // A missing configuration gives 0 for each value, which leads to the equal-heights case below.
    auto value = [pConfig](const char* szExpression) {
        float f = 0.0f;
        if (pConfig)
            pConfig->GetFloat(szExpression, f);
        return f;
    };
    m_fCameraDistance = value("sound.config.camera_distance");
    const float h1 = value("sound.config.height1");
    const float r1 = value("sound.config.radius1");
    const float h2 = value("sound.config.height2");
    const float r2 = value("sound.config.radius2");
    if (h1 != h2) {
        // Slope and intercept of the line through the two points. With (10, 50) and (110, 250) the
        // slope is 200 / 100 = 2 and the intercept (50 * 110 - 10 * 250) / 100 = 30, so a height
        // of 20 hears 70 units far.
        m_fRadiusSlope = (r2 - r1) / (h2 - h1);
        m_fRadiusIntercept = (r1 * h2 - h1 * r2) / (h2 - h1);
        m_fCurrentRadius = r1;
    } else {
        // Equal heights define no line and would divide by 0; the radius is then 50 at any height.
        m_fRadiusSlope = 0.0f;
        m_fRadiusIntercept = 50.0f;
        m_fCurrentRadius = 50.0f;
    }
    // Update divides by the base radius taken from this value, so it has to be held at 1 or more
    // first.
    m_fCurrentRadius = HeldRadius(m_fCurrentRadius);
    // The configured rolloff belongs to this radius; later rolloffs are
    // scaled from that pair, never from the last result.
    m_fBaseRadius = m_fCurrentRadius;
    m_fBaseRolloff = ZUB::Sound::GetRolloff();
}

void ObjectSoundManager::Update()
{
    const uint32_t nNow = m_pWorld->GetRealTime();
    // The unsigned difference stays right when the millisecond counter wraps. m_bUpdated lets the
    // very first call through, when m_nLastUpdate means nothing yet.
    if (m_bUpdated && static_cast<int>(nNow - m_nLastUpdate) < m_nMinUpdatePeriod)
        return;
    float aCamera[3], aAxis[3], aDirection[3];
    // Leaves m_nLastUpdate alone, so the next call tries again at once instead of waiting out the
    // period.
    if (!m_pWorld->GetCamera(aCamera, aAxis, aDirection) || std::isnan(aCamera[0]))
        return;

    // The horizontal vector at right angles to the camera's first axis. An axis of (3, 4, z) gives
    // (4, -3), of length 5, and so (0.8, -0.6); a camera distance of 2 then moves the listener by
    // (1.6, -1.2). A vertical axis gives length 0, and the listener stays at the camera.
    float aSide[3] = {aAxis[1], -aAxis[0], 0.0f};
    const float fSide = std::sqrt(aSide[0] * aSide[0] + aSide[1] * aSide[1]);
    if (fSide > 0.0f)
        aSide[0] /= fSide, aSide[1] /= fSide;
    for (int i = 0; i < 3; ++i) {
        m_ListenerPos[i] = aCamera[i] + aSide[i] * m_fCameraDistance;
        m_ListenerLookAt[i] = m_ListenerPos[i] + aDirection[i];
    }
    ZUB::Sound::SetListener(m_ListenerPos, m_ListenerLookAt);

    float aReverb[ZUB::kReverbPropertyCount];
    if (m_pWorld->GetReverbProperties(m_pWorld->GetGameTime(), aReverb))
        ZUB::Sound::SetReverbProperties(aReverb);

    const ZUB::Point listener(ToWorld(m_ListenerPos[0]), ToWorld(m_ListenerPos[1]), ToWorld(m_ListenerPos[2]));
    // The surface height comes in world units, 100 to a renderer unit. The listener's own height
    // is used unrounded.
    const float fHeight = m_ListenerPos[2] - m_pWorld->GetSurfaceHeight(listener) * 0.01f;
    const float fRadius = HeldRadius(m_fRadiusSlope * fHeight + m_fRadiusIntercept);
    // Scaled from the configured pair: with a base radius of 50, a radius of 70 sets 1.4 times the
    // base rolloff.
    ZUB::Sound::SetRolloff(m_fBaseRolloff * fRadius / m_fBaseRadius);
    m_fCurrentRadius = fRadius;

    // Runs ahead of the pause check, so the ambient sounds go on starting, fading and stopping
    // while the game is paused.
    UpdateAttached(nNow, fHeight);

    // The channels are paused once, on the change into the pause. The later steps are skipped for
    // as long as it lasts, so no object sound is started, finished or moved.
    if (m_pWorld->IsPaused()) {
        if (!m_bPaused)
            SetPaused(true);
        m_bPaused = true;
        m_nLastUpdate = nNow;
        m_bUpdated = true;
        return;
    }
    if (m_bPaused) {
        SetPaused(false);
        m_bPaused = false;
    }

    // The lists are emptied by their counts alone. Their elements stay constructed, so a later
    // tick reuses the storage, and entries past the count are stale.
    m_nSoundSet = 0;
    m_nMomentSet = 0;
    m_Index.Clear();
    m_InfoCache.clear();
    m_Gathered.clear();
    m_pWorld->CollectAudible(listener, static_cast<int>(fRadius * 100.0f), m_Gathered);
    for (SoundObject obj : m_Gathered)
        Classify(obj);

    m_FailedTypes.clear();
    // Must come before the two start steps: it clears m_bLive on candidates that a channel already
    // plays and ends the sounds that have changed.
    UpdateChannels();
    StartObjectSounds();
    StartMomentSounds();
    m_nLastUpdate = nNow;
    m_bUpdated = true;
}

// The object and everything attached to it, when its root may sound.
void ObjectSoundManager::Classify(SoundObject obj)
{
    // The flags and class of the topmost parent decide for the whole group, so an attached object
    // sounds or stays silent with its root. The walk down begins at obj itself, not at the root.
    SoundObject root = obj;
    for (SoundObject parent = m_pWorld->GetParent(root); parent; parent = m_pWorld->GetParent(root))
        root = parent;
    const uint32_t nMask = m_pWorld->GetMapMask(root);
    const bool bESO = (nMask & kSoundEfESO) != 0;
    const bool bVisible = (nMask & kSoundEfVisible) && !(nMask & kSoundEfTemplate);
    if ((!bESO && !bVisible) || m_pWorld->IsSilentClass(root))
        return;
    m_Pending.clear();
    m_Pending.push_back(obj);
    // An explicit stack instead of recursion. The root's efESO flag is handed to each attached
    // object in place of its own.
    while (!m_Pending.empty()) {
        const SoundObject next = m_Pending.back();
        m_Pending.pop_back();
        ClassifyOne(next, bESO);
        m_pWorld->GetAttaches(next, m_Pending);
    }
}

void ObjectSoundManager::ClassifyOne(SoundObject obj, bool bESO)
{
    // The reference stays valid to the end because nothing below adds to the index; another Get
    // could grow the table and move the slots. An object both gathered and reached through its
    // parent is handled once, by m_bSeen.
    TickIndex::Slot& slot = m_Index.Get(obj);
    if (slot.m_bSeen)
        return;
    slot.m_bSeen = true;
    // The candidate is written in place; it counts only once added.
    if (m_nSoundSet == m_SoundSet.size())
        m_SoundSet.emplace_back();
    Candidate& c = m_SoundSet[m_nSoundSet];
    c.m_Object = obj;
    c.m_bLive = true;
    // The candidate may still hold values of an earlier tick, so the world has to fill in the
    // whole sound here.
    m_pWorld->GetPlayingSound(obj, c.m_Sound);
    const int t = m_pWorld->GetTime(obj);
    c.m_nTime = t;
    int nDuration = 0;
    // Moves the start to the beginning of the current animation loop: start 1000, duration 400 and
    // time 1900 give 1000 + 400 * 2 = 1800. UpdateChannels sees the new start as a change, and so
    // the sound begins again with the loop.
    if (!m_pWorld->HasIdleSound(obj) && m_pWorld->GetStateSoundLoop(obj, nDuration) && nDuration > 0)
        c.m_Sound.m_nStart += nDuration * ((t - c.m_Sound.m_nStart) / nDuration);
    const int nFactor = std::max(m_pWorld->GetTimeFactor(), 1);
    ZUB::Sound::SoundInfo& info = m_Info;

    if (c.m_Sound.m_nMomentIndex != -1) {
        const int nMomentOffset = GetSoundInfo(c.m_Sound.m_MomentSound, info) ? info.m_nOffset : 0;
        // The definition's offset delays the moment's sound. With a start of 5000 and an offset of
        // 200, time 5100 gives -100 and no candidate yet; time 5300 at factor 2000 gives 100 game
        // ms, so playing begins 50 ms into the sound.
        const int nOffset = ToRealTime(t - nMomentOffset - c.m_Sound.m_nMomentStart, nFactor);
        if (nOffset >= 0) {
            slot.m_nMoment = static_cast<int>(m_nMomentSet);
            Candidate& moment = AddCandidate(m_MomentSet, m_nMomentSet);
            // Copies the object, sound and time prepared so far. The reference c survives
            // AddCandidate because the moments are kept in a separate vector.
            moment = c;
            moment.m_nOffset = nOffset;
            moment.m_Type = c.m_Sound.m_MomentType != NoName() ? c.m_Sound.m_MomentType
                                                               : ZUB::Sound::GetSoundType(c.m_Sound.m_MomentSound);
        }
    }

    const PlayingSound& s = c.m_Sound;
    // Nothing of its own to hear now, so the entity's idle sound is given to the object, its start
    // put off by a random part of the sound's delay. No candidate is added here; the idle sound is
    // taken up in a later tick.
    if (IsSilence(s.m_Name) || t < s.m_nStart) {
        const ZUB::InternedStr idle = m_pWorld->GetEntitySound(obj);
        if (idle != NoName()) {
            m_pWorld->SetIdleSound(obj, true);
            const int nDelay = ZUB::Sound::GetSoundDelay(idle);
            const int r = ZUB::g_pRandom && nDelay > 0 ? ZUB::g_pRandom->Below(nDelay) : 0;
            m_pWorld->PlaySound(obj, idle, NoName(), t + r);
        }
        return;
    }
    // A name with an explicit type is a file played on that type; any other
    // name must be a definition (an unknown one would only be refused).
    const bool bDefined = GetSoundInfo(s.m_Name, info);
    const bool bExplicit = s.m_Type != NoName();
    if (!bDefined && !bExplicit)
        return;
    const int nLength = bDefined ? info.m_nLength : ZUB::Sound::GetFileLength(s.m_Name);
    // Past its end, unless the definition loops. A file without a definition has no looping flag,
    // so its length alone decides.
    if (t - s.m_nStart >= nLength && !(bDefined && info.m_bLooping))
        return;
    // An efESO object starts from the beginning whenever it gets a channel; the definition's
    // offset is neither subtracted nor waited for.
    if (bESO) {
        c.m_nOffset = 0;
    } else {
        c.m_nOffset = ToRealTime(t - (bDefined ? info.m_nOffset : 0) - s.m_nStart, nFactor);
        if (c.m_nOffset < 0)
            return;
    }
    // For an undefined name, info may still hold the facts of the moment's sound. That does no
    // harm: such a name got this far through its explicit type, which is used instead.
    c.m_Type = bExplicit ? s.m_Type : info.m_Type;
    // Only here does the candidate count. The early returns above leave m_nSoundSet unchanged, and
    // the next object overwrites the same element.
    slot.m_nSound = static_cast<int>(m_nSoundSet);
    ++m_nSoundSet;
}

// Unknown names are remembered too, so they are not looked up again within the tick. When a
// remembered name is unknown, info is left as it was; callers must test the result before reading
// it.
bool ObjectSoundManager::GetSoundInfo(const ZUB::InternedStr& name, ZUB::Sound::SoundInfo& info)
{
    for (const CachedInfo& cached : m_InfoCache)
        if (cached.m_Name == name) {
            if (cached.m_bDefined)
                info = cached.m_Info;
            return cached.m_bDefined;
        }
    // A scene of many names is looked up directly past the first few.
    if (m_InfoCache.size() >= kInfoCacheSize)
        return ZUB::Sound::GetSoundInfo(name, info);
    CachedInfo& cached = m_InfoCache.emplace_back();
    cached.m_Name = name;
    cached.m_bDefined = ZUB::Sound::GetSoundInfo(name, cached.m_Info);
    if (cached.m_bDefined)
        info = cached.m_Info;
    return cached.m_bDefined;
}

// Returns the next element with whatever an earlier tick left in it, so the caller has to
// overwrite it. Growing the list invalidates references into it.
ObjectSoundManager::Candidate& ObjectSoundManager::AddCandidate(std::vector<Candidate>& list, size_t& nCount)
{
    if (nCount == list.size())
        list.emplace_back();
    return list[nCount++];
}

// Null also when the candidate has been taken out, so a second look-up after m_bLive is cleared
// finds nothing.
ObjectSoundManager::Candidate* ObjectSoundManager::FindSound(SoundObject obj)
{
    TickIndex::Slot* pSlot = m_Index.Find(obj);
    if (!pSlot || pSlot->m_nSound < 0 || !m_SoundSet[pSlot->m_nSound].m_bLive)
        return nullptr;
    return &m_SoundSet[pSlot->m_nSound];
}

void ObjectSoundManager::TickIndex::Clear()
{
    // Raising the generation makes all slots stale without touching them. When the counter wraps
    // to 0, the slots are reset, since an old mark could otherwise match a coming generation; 0
    // itself is kept for slots never filled.
    if (++m_nGen == 0) {
        for (Slot& slot : m_Slots)
            slot.m_nGen = 0;
        m_nGen = 1;
    }
    m_nUsed = 0;
}

ObjectSoundManager::TickIndex::Slot* ObjectSoundManager::TickIndex::Find(SoundObject key)
{
    if (m_Slots.empty())
        return nullptr;
    // The mask works because the size is a power of two: 64 at first, then doubled.
    const size_t nMask = m_Slots.size() - 1;
    for (size_t i = (key * 2654435761u) & nMask;; i = (i + 1) & nMask) {
        Slot& slot = m_Slots[i];
        // A stale slot ends the probe. Get keeps at least half the table free, so the loop always
        // reaches one.
        if (slot.m_nGen != m_nGen)
            return nullptr;
        if (slot.m_Key == key)
            return &slot;
    }
}

ObjectSoundManager::TickIndex::Slot& ObjectSoundManager::TickIndex::Get(SoundObject key)
{
    // Checked before the search, so it may grow even for a key already present. With 64 slots, 32
    // entries fit (32 * 2 = 64); the next makes 66 and doubles the table.
    if ((m_nUsed + 1) * 2 > m_Slots.size())
        Grow();
    const size_t nMask = m_Slots.size() - 1;
    for (size_t i = (key * 2654435761u) & nMask;; i = (i + 1) & nMask) {
        Slot& slot = m_Slots[i];
        if (slot.m_nGen != m_nGen) {
            slot = Slot{key, m_nGen, -1, -1, false};
            ++m_nUsed;
            return slot;
        }
        if (slot.m_Key == key)
            return slot;
    }
}

void ObjectSoundManager::TickIndex::Grow()
{
    std::vector<Slot> old = std::move(m_Slots);
    m_Slots.assign(std::max<size_t>(64, old.size() * 2), Slot());
    const uint32_t nGen = m_nGen;
    // Get counts the entries again as they are put back. It cannot call Grow in turn, because the
    // new table is twice as large. The whole slot is then copied over, to keep the list positions
    // and the seen mark.
    m_nUsed = 0;
    for (const Slot& slot : old)
        if (slot.m_nGen == nGen) {
            Slot& copy = Get(slot.m_Key);
            copy = slot;
        }
}

void ObjectSoundManager::UpdateChannels()
{
    for (int nChannel : m_StopQueue) {
        const ObjectSoundChannel& entry = m_Channels[nChannel];
        // No candidate is taken out yet at this point, so a queued object that sounds in this tick
        // keeps its channel here; the loop below then decides whether the sound is still the same.
        if (!FindSound(entry.m_Object)) {
            ZUB::Sound::StopChannel(nChannel);
            FreeEntry(nChannel);
        }
    }
    m_StopQueue.clear();

    // Copied for each channel: a default sound interns its empty names.
    const PlayingSound none;
    for (int i = 0; i < static_cast<int>(m_Channels.size()); ++i) {
        ObjectSoundChannel& entry = m_Channels[i];
        if (!entry.m_bActive)
            continue;
        Candidate* pCandidate = FindSound(entry.m_Object);
        PlayingSound current = none;
        int t;
        if (pCandidate) {
            // The candidate's start may have been moved to the current animation loop, so it is
            // preferred over asking the object again. An object out of hearing has no candidate
            // and is asked directly.
            current = pCandidate->m_Sound;
            t = pCandidate->m_nTime;
        } else {
            m_pWorld->GetPlayingSound(entry.m_Object, current);
            t = m_pWorld->GetTime(entry.m_Object);
        }
        const bool bChanged = current.m_Name != entry.m_Sound || current.m_nStart != entry.m_nStart;
        const bool bOwn = entry.m_nMoment == -1;
        if (ZUB::Sound::IsChannelPlaying(i)) {
            // A moment's sound plays to its end where it was started; it is neither moved nor
            // compared with the object's state.
            if (!bOwn)
                continue;
            if (bChanged) {
                // The object sounds something else now: its old sound ends
                // here and the new one starts on a channel of its own.
                ZUB::Sound::StopChannel(i);
                FreeEntry(i);
                continue;
            }
            if (!m_pWorld->IsAtInvalidPos(entry.m_Object)) {
                PositionChannel(i, entry.m_Object, t);
                if (current.m_nLoopStart != entry.m_nLoopStart || current.m_nLoopEnd != entry.m_nLoopEnd) {
                    ZUB::Sound::SwitchSound(i, current.m_nLoopStart, current.m_nLoopEnd);
                    entry.m_nLoopStart = current.m_nLoopStart;
                    entry.m_nLoopEnd = current.m_nLoopEnd;
                }
            }
            if (pCandidate) {
                // Already heard on this channel, so StartObjectSounds must pass over it.
                pCandidate->m_bLive = false;
            } else if (ZUB::Sound::IsSoundLooping(entry.m_Sound) || entry.m_nLoopStart != -1) {
                // Out of hearing, and a loop would never end by itself. The stop comes at the next
                // tick, unless the object is a candidate again by then; a one-shot sound simply
                // plays out.
                m_StopQueue.push_back(i);
            }
            continue;
        }
        // The channel has run out while the object still names the same sound, so that sound is
        // over. An efESO object is left out: its candidate stays live and can start again in this
        // tick.
        if (bOwn && !bChanged && !(m_pWorld->GetMapMask(entry.m_Object) & kSoundEfESO)) {
            if (pCandidate)
                pCandidate->m_bLive = false;
            FinishSound(entry.m_Object);
        }
        entry.m_bActive = false;
    }
}

void ObjectSoundManager::StartObjectSounds()
{
    for (size_t i = 0; i < m_nSoundSet; ++i) {
        const Candidate& c = m_SoundSet[i];
        if (!c.m_bLive)
            continue;
        const SoundObject obj = c.m_Object;
        const PlayingSound& s = c.m_Sound;
        const ZUB::InternedStr& type = c.m_Type;
        // Once a type finds no channel or is disabled, its other sounds are skipped for this tick.
        // The set compares pointers, not text, so it relies on equal interned names sharing one
        // c_str().
        if (m_FailedTypes.count(type.c_str()))
            continue;
        int nChannel = -1;
        int nResult;
        // An explicit type means the name is a file to play on that type; otherwise the name is
        // looked up as a definition.
        if (s.m_Type != NoName())
            nResult = ZUB::Sound::Play(nullptr, s.m_Name.c_str(), s.m_Type, c.m_nOffset, false, nChannel,
                                       s.m_nLoopStart, s.m_nLoopEnd, -1);
        else
            nResult = ZUB::Sound::PlaySound(s.m_Name, c.m_nOffset, nChannel, s.m_nLoopStart, s.m_nLoopEnd, -1);
        switch (nResult) {
        case ZUB::kSoundOk:
            if (nChannel >= 0 && nChannel < static_cast<int>(m_Channels.size())) {
                m_Channels[nChannel] = {true, obj, s.m_Name, s.m_nStart, s.m_nLoopStart, s.m_nLoopEnd, -1,
                                        ZUB::Sound::IsTypePausable(type)};
                PositionChannel(nChannel, obj, c.m_nTime);
            } else if (nChannel < 0) {
                // Accepted, but without a channel. For a particle object or a looping state the
                // start is moved ahead, at time 8000 to 9000 or by one loop, and FinishSound then
                // leaves the state in place. Other sounds are ended there.
                int nDuration = 0;
                if (m_pWorld->HasParticleFile(obj))
                    m_pWorld->SetSoundStartTime(obj, c.m_nTime + 1000);
                else if (m_pWorld->GetStateSoundLoop(obj, nDuration))
                    m_pWorld->SetSoundStartTime(obj, c.m_nTime + nDuration);
                FinishSound(obj);
            }
            break;
        // The sound state is kept, so the object tries again next tick, further into its sound.
        case ZUB::kSoundNoChannel:
        case ZUB::kSoundDisabled:
            m_FailedTypes.insert(type.c_str());
            break;
        case ZUB::kSoundPastEnd:
            FinishSound(obj);
            break;
        default:
            break;
        }
    }
}

void ObjectSoundManager::StartMomentSounds()
{
    for (size_t i = 0; i < m_nMomentSet; ++i) {
        const Candidate& c = m_MomentSet[i];
        const SoundObject obj = c.m_Object;
        const PlayingSound& s = c.m_Sound;
        auto it = m_Moments.find(obj);
        // The last moment handled for the object. The same index stays reported over many ticks,
        // and this keeps its sound from starting in each of them.
        if (it != m_Moments.end() && it->second == s.m_nMomentIndex)
            continue;
        if (IsSilence(s.m_MomentSound)) {
            // A silent moment is recorded as well, so a moment that comes round again after it
            // counts as new: 3, then silent 5, then 3 plays 3 twice.
            m_Moments[obj] = s.m_nMomentIndex;
            continue;
        }
        const ZUB::InternedStr& type = c.m_Type;
        if (m_FailedTypes.count(type.c_str()))
            continue;
        int nChannel = -1;
        const int nResult = ZUB::Sound::PlaySound(s.m_MomentSound, c.m_nOffset, nChannel, -1, -1, 500);
        if (nResult == ZUB::kSoundOk) {
            if (nChannel >= 0 && nChannel < static_cast<int>(m_Channels.size())) {
                m_Channels[nChannel] = {true, obj, s.m_MomentSound, s.m_nMomentStart, -1, -1, s.m_nMomentIndex,
                                        ZUB::Sound::IsTypePausable(type)};
                PositionChannel(nChannel, obj, c.m_nTime);
            }
            // Recorded only when the sound system accepts the sound; otherwise the moment is tried
            // again at the next tick while the object still reports it.
            m_Moments[obj] = s.m_nMomentIndex;
        } else if (nResult == ZUB::kSoundNoChannel || nResult == ZUB::kSoundDisabled) {
            m_FailedTypes.insert(type.c_str());
        }
    }
}

// Ends the object's state after its sound is over. An idle sound gives up its flag and state,
// which lets ClassifyOne choose a new one. Particle objects and states that repeat their sound
// keep the state, because it is needed for the next round.
void ObjectSoundManager::FinishSound(SoundObject obj)
{
    if (m_pWorld->HasIdleSound(obj)) {
        m_pWorld->SetIdleSound(obj, false);
        m_pWorld->FreeSoundState(obj);
        QueueStop(obj);
        return;
    }
    int nDuration = 0;
    if (!m_pWorld->HasParticleFile(obj) && !m_pWorld->GetStateSoundLoop(obj, nDuration))
        m_pWorld->StopSound(obj);
}

void ObjectSoundManager::PositionChannel(int nChannel, SoundObject obj, int nTime)
{
    float aPos[3];
    // An attached object sounds from its spot on the parent. Otherwise its world position is
    // scaled to renderer units, with height 0 for a point that has no z.
    if (!m_pWorld->GetAttachSpotPos(obj, aPos)) {
        ZUB::Point p;
        m_pWorld->GetVisualPos(obj, nTime, p);
        aPos[0] = p.x * 0.01f;
        aPos[1] = p.y * 0.01f;
        aPos[2] = p.HasZ() ? p.z * 0.01f : 0.0f;
    }
    ZUB::Sound::SetChannel3D(nChannel, aPos);
}

// Resets the table entry alone; the channel itself goes on playing unless the caller stops it.
void ObjectSoundManager::FreeEntry(int nChannel)
{
    m_Channels[nChannel] = ObjectSoundChannel();
}

// The attached sounds stay in their list, so UpdateAttached can start them again afterwards.
void ObjectSoundManager::StopAll()
{
    for (int i = 0; i < static_cast<int>(m_Channels.size()); ++i) {
        ZUB::Sound::StopChannel(i);
        FreeEntry(i);
    }
    m_StopQueue.clear();
}

void ObjectSoundManager::QueueStop(SoundObject obj)
{
    for (int i = 0; i < static_cast<int>(m_Channels.size()); ++i)
        if (m_Channels[i].m_bActive && m_Channels[i].m_Object == obj) {
            m_StopQueue.push_back(i);
            return;
        }
}

void ObjectSoundManager::ForgetObject(SoundObject obj)
{
    // The one place where moment records are removed; without it the map would grow with every
    // object that ever had a moment.
    m_Moments.erase(obj);
    for (int i = 0; i < static_cast<int>(m_Channels.size()); ++i)
        if (m_Channels[i].m_Object == obj) {
            // The stop queue holds only live objects' channels from now on.
            m_StopQueue.erase(std::remove(m_StopQueue.begin(), m_StopQueue.end(), i), m_StopQueue.end());
            // A looping sound would play on without end once its entry is gone. One-shot and
            // moment sounds are left to finish where they are.
            if (m_Channels[i].m_bActive && m_Channels[i].m_nMoment == -1 &&
                (ZUB::Sound::IsSoundLooping(m_Channels[i].m_Sound) || m_Channels[i].m_nLoopStart != -1))
                ZUB::Sound::StopChannel(i);
            FreeEntry(i);
        }
}

// Also used for channels with no object entry, so the flag counts even while m_bActive is false.
void ObjectSoundManager::SetChannelPausable(int nChannel, bool bPausable)
{
    if (nChannel >= 0 && nChannel < static_cast<int>(m_Channels.size()))
        m_Channels[nChannel].m_bPausable = bPausable;
}

bool ObjectSoundManager::IsAttachedChannel(int nChannel) const
{
    for (const AttachedSound& sound : m_Attached)
        if (sound.m_nChannel == nChannel)
            return true;
    return false;
}

void ObjectSoundManager::SetPaused(bool bPause)
{
    for (int i = 0; i < static_cast<int>(m_Channels.size()); ++i) {
        // Attached sounds are run by UpdateAttached, which continues during the pause.
        if (IsAttachedChannel(i))
            continue;
        auto it = std::find(m_StopQueue.begin(), m_StopQueue.end(), i);
        // A channel waiting to be stopped is stopped now, as the stop queue is not worked through
        // while the game is paused.
        if (it != m_StopQueue.end()) {
            ZUB::Sound::StopChannel(i);
            FreeEntry(i);
            m_StopQueue.erase(it);
        } else if (m_Channels[i].m_bPausable) {
            ZUB::Sound::SetChannelPaused(i, bPause);
        }
    }
}

// ---------------------------------------------------------------------------
// Attached sounds

AttachedSound* ObjectSoundManager::FindAttached(const ZUB::InternedStr& name)
{
    for (AttachedSound& sound : m_Attached)
        if (sound.m_Name == name)
            return &sound;
    return nullptr;
}

// A known name gets the new settings and is started again if it was stopping; one that is already
// playing just carries on with them. The append may move the list, so pointers from FindAttached
// must not be kept across it.
void ObjectSoundManager::AttachSound(const ZUB::InternedStr& name, float fHeight, float fRange, int nDelay)
{
    if (AttachedSound* p = FindAttached(name)) {
        p->m_fHeight = fHeight;
        p->m_fRange = fRange;
        p->m_nDelay = nDelay;
        PlayAttached(name);
        return;
    }
    AttachedSound sound;
    sound.m_Name = name;
    sound.m_fHeight = fHeight;
    sound.m_fRange = fRange;
    sound.m_nDelay = nDelay;
    m_Attached.push_back(sound);
}

void ObjectSoundManager::PlayAttached(const ZUB::InternedStr& name)
{
    AttachedSound* p = FindAttached(name);
    if (!p || !p->m_bStopping)
        return;
    p->m_bStopping = false;
    // Due from now on, so the next UpdateAttached starts it.
    p->m_nTime = static_cast<int>(m_pWorld->GetRealTime());
    p->m_nChannel = -1;
}

void ObjectSoundManager::PlayAttachedFile(const ZUB::InternedStr& name, const char* szFile)
{
    AttachedSound* p = FindAttached(name);
    // Tested here too because PlayAttached clears the flag. For a sound that is not stopping, the
    // file is ignored.
    if (!p || !p->m_bStopping)
        return;
    PlayAttached(name);
    p->m_File = szFile ? szFile : "";
}

void ObjectSoundManager::StopAttached(const ZUB::InternedStr& name, int nFadeTime)
{
    AttachedSound* p = FindAttached(name);
    if (!p || p->m_bStopping)
        return;
    p->m_bStopping = true;
    p->m_nFadeTime = nFadeTime;
    // While stopping, m_nTime is the end of the fade; while playing, it is the earliest next
    // start.
    p->m_nTime = ZUB::WrapAdd(static_cast<int>(m_pWorld->GetRealTime()), nFadeTime);
    if (nFadeTime <= 0) {
        ZUB::Sound::StopChannel(p->m_nChannel);
        p->m_nChannel = -1;
    }
}

bool ObjectSoundManager::IsAttached(const ZUB::InternedStr& name) const
{
    return std::any_of(m_Attached.begin(), m_Attached.end(), [&](const AttachedSound& s) { return s.m_Name == name; });
}

bool ObjectSoundManager::IsAttachedPlaying(const ZUB::InternedStr& name) const
{
    return std::any_of(m_Attached.begin(), m_Attached.end(),
                       [&](const AttachedSound& s) { return s.m_Name == name && !s.m_bStopping; });
}

void ObjectSoundManager::SetAttachedVolume(const ZUB::InternedStr& name, int nVolume)
{
    if (AttachedSound* p = FindAttached(name))
        p->m_nVolume = nVolume;
}

void ObjectSoundManager::ShowListener()
{
    m_pWorld->ShowMarker(m_ListenerPos, static_cast<int>(m_fCurrentRadius));
}

void ObjectSoundManager::StartAttached(AttachedSound& sound, int nVolume, float fFactor, bool bFromNoChannel)
{
    const ZUB::InternedStr type = ZUB::Sound::GetSoundType(sound.m_Name);
    int nChannel = -1;
    if (!sound.m_File.empty()) {
        ZUB::Sound::Play(nullptr, sound.m_File.c_str(), type, 0, false, nChannel, -1, -1, -1);
        // The file is played once. Later repeats play the definition of the sound's name, whose
        // type the file used as well.
        sound.m_File.clear();
    } else {
        ZUB::Sound::PlaySound(sound.m_Name, 0, nChannel, -1, -1, -1);
    }
    sound.m_nChannel = nChannel;
    // With m_nChannel at -1, UpdateAttached tries again at its next pass.
    if (nChannel < 0)
        return;
    ZUB::Sound::SetChannelVolume(nChannel, bFromNoChannel ? ToInt(nVolume * static_cast<double>(fFactor)) : nVolume);
    SetChannelPausable(nChannel, ZUB::Sound::IsTypePausable(type));
}

void ObjectSoundManager::UpdateAttached(uint32_t nNow, float fHeight)
{
    const int now = static_cast<int>(nNow);
    for (AttachedSound& sound : m_Attached) {
        const int nTypeVolume = ZUB::Sound::GetTypeVolume(ZUB::Sound::GetSoundType(sound.m_Name));
        if (sound.m_bStopping) {
            if (sound.m_nChannel < 0)
                continue;
            int nVolume = 0;
            // The volume falls in a straight line with the time left: 2000 of 5000 ms left, volume
            // 100 and type volume 600 give 0.4 * 100 * 600 * 0.01 = 240. A fade time of 0 or less
            // skips the division and ends the sound.
            if (sound.m_nFadeTime > 0)
                nVolume = ToInt(static_cast<double>(std::clamp(ZUB::WrapSub(sound.m_nTime, now), 0, sound.m_nFadeTime)) /
                                sound.m_nFadeTime * sound.m_nVolume * nTypeVolume * 0.01);
            if (ZUB::Sound::IsChannelPlaying(sound.m_nChannel) && nVolume > 0) {
                ZUB::Sound::SetChannelVolume(sound.m_nChannel, nVolume);
            } else {
                ZUB::Sound::StopChannel(sound.m_nChannel);
                sound.m_nChannel = -1;
            }
            continue;
        }
        // The times follow the real time's millisecond counter and wrap with
        // it; a script's delay or fade time may be any integer.
        if (ZUB::WrapSub(now, sound.m_nTime) < 0)
            continue;
        // Full volume at the sound's own height, falling to 0 at the edge of its range: height 100
        // and range 40 give 0.75 at 110 and 0 from 140 up. A range of 0 or less means the same
        // volume at any height.
        const float f = sound.m_fRange <= 0.0f
                            ? 1.0f
                            : 1.0f - std::min(std::fabs(fHeight - sound.m_fHeight), sound.m_fRange) / sound.m_fRange;
        // Worked out in double because a script's volume times the type volume may exceed an int.
        // Volume 80, type volume 500 and a factor of 0.75 give 300.
        const int v = ToInt(static_cast<double>(sound.m_nVolume) * nTypeVolume * f * 0.01);
        if (sound.m_nChannel < 0) {
            StartAttached(sound, v, f, true);
        } else if (ZUB::Sound::IsChannelPlaying(sound.m_nChannel)) {
            ZUB::Sound::SetChannelVolume(sound.m_nChannel, v);
        } else {
            // The sound has run out. Its next start waits the delay, counted from the tick that
            // noticed the end; a delay of 0 starts it again in this same pass.
            sound.m_nChannel = -1;
            sound.m_nTime = ZUB::WrapAdd(now, sound.m_nDelay);
            if (sound.m_nDelay == 0) {
                StartAttached(sound, ToInt(nTypeVolume * static_cast<double>(f)), 1.0f, false);
                ZUB::Sound::SetChannelPaused(sound.m_nChannel, false);
            }
        }
    }
}

} // namespace ZOK
