// Animation channels, the object's state and its sounds.
//
// The object core animates nothing itself: per channel it keeps the state
// that plays, since when, from which base phase, and the speed and weight
// ramps, and answers for any time where in its animation a channel is.
// Every setter writes the object's own extension (made first, with the
// channel array for channels 1..7), never the shared default.
#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <utility>

#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/geObjectInternal.h"
#include "ZOK/sound/sndObjectSounds.h"
#include "ZUB/snd/sndSystem.h"

namespace ZOK {

namespace {

// Saturates instead of wrapping, so a phase or time too large for 32 bits sticks at the limit and
// keeps its sign.
int32_t ToInt32(int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)); }

// The lower bound is 0 because this stores start speeds and weights, which are not negative. Ramp
// changes can be negative, so the setters clamp those separately to the full 16-bit range.
int16_t ToInt16(int n) { return static_cast<int16_t>(std::clamp(n, 0, 32767)); }

// Linear ramp from nStartValue to nStartValue + nChange, holding the end value once tLength has
// elapsed. With start 100, change 50 and length 200, 50 ms in gives 100 + 50 * 50 / 200 = 112. A
// zero length yields the start value alone and ignores nChange, so an immediate change must put
// its target in the start value.
int64_t Ramp(int t, int16_t nStartValue, int16_t nChange, int32_t tStart, int32_t tLength)
{
    if (tLength == 0 || t < tStart)
        return nStartValue;
    const int64_t e = std::min<int64_t>(int64_t{t} - tStart, tLength);
    return nStartValue + int64_t{nChange} * e / tLength;
}

// Compares the surfaces of one kind in two states, by value and three points each. The comparison
// goes index by index, so the same surfaces in another order count as different. Two states with
// no surfaces of the kind are equal.
bool SameSurfaces(const Entity& e, int nOld, int nNew, int nKind)
{
    const int nCount = e.GetSurfaceCount(nOld, nKind);
    if (nCount != e.GetSurfaceCount(nNew, nKind))
        return false;
    const Entity::Surface* a = e.GetSurfaces(nOld, nKind);
    const Entity::Surface* b = e.GetSurfaces(nNew, nKind);
    for (int i = 0; i < nCount; ++i) {
        if (a[i].m_nValue != b[i].m_nValue)
            return false;
        for (int j = 0; j < 3; ++j)
            if (a[i].m_Points[j] != b[i].m_Points[j])
                return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Ramps and phases

int AnimChannel::GetSpeed(int t, const AnimChannel& c)
{
    return ToInt32(Ramp(t, c.m_nSpeed[0], c.m_nSpeed[1], c.m_tSpeed[0], c.m_tSpeed[1]));
}

int AnimChannel::GetWeight(int t, const AnimChannel& c)
{
    return ToInt32(Ramp(t, c.m_nWeight[0], c.m_nWeight[1], c.m_tWeight[0], c.m_tWeight[1]));
}

// Integrates speed over the time since m_tSpeed[0] and adds the result to the base phase. Speeds
// and the modifier m are percentages, so 100 and 100 advance one phase unit per millisecond. The
// result is progress in playing order; GetDirectedPhase turns it into a position for reversed
// channels.
int AnimChannel::GetPhase(int t, const AnimChannel& c, int D, int m)
{
    if (D == 0)
        return 0;
    const int64_t e = int64_t{t} - c.m_tSpeed[0];
    const int64_t r = e - c.m_tSpeed[1];
    int64_t a;
    // Inside the ramp the distance is elapsed time times the mean of start and current speed,
    // hence the 200. For 100 rising to 200 over 1000 ms, at 500 ms the speed is 150 and the
    // distance 500 * 250 / 200 = 625. After the ramp, its whole area is added to the rest at final
    // speed: at 1500 ms that is 1500 + 1000 = 2500.
    if (r < 0)
        a = e * (GetSpeed(t, c) + c.m_nSpeed[0]) / 200;
    else
        a = ((c.m_nSpeed[0] + c.m_nSpeed[1] / 2) * int64_t{c.m_tSpeed[1]} + r * (c.m_nSpeed[0] + c.m_nSpeed[1])) / 100;
    a = m * a / 100;
    const int64_t nPhase = c.m_nPhase;
    // A one-shot animation that has crossed a multiple of D holds its last phase. With D 1000,
    // base phase 200 and an advance of 900, the quotient goes from 0 to 1 and the result is 999.
    if ((c.m_nFlags & kChannelNoLoop) && nPhase / D < (a + nPhase) / D)
        return D - 1;
    // A time before the phase's base would give a negative remainder: the
    // phase stays within [0, D).
    int64_t p = (a + nPhase) % D;
    if (p < 0)
        p += D < 0 ? -D : D;
    return static_cast<int>(p);
}

int AnimChannel::GetDirectedPhase(int D, const AnimChannel& c, int t, int m)
{
    if (D == 0)
        return 0;
    const int p = GetPhase(t, c, D, m);
    if (!(c.m_nFlags & eReverse))
        return p;
    // A reversed one-shot channel runs from D - 1 down to 0 and holds there. A reversed looping
    // one runs from D down to 1, so callers can receive D itself.
    return (c.m_nFlags & kChannelNoLoop) ? D - p - 1 : D - p;
}

// ---------------------------------------------------------------------------
// Channel access

void GameObject::TakeChannelMasks(uint8_t& nRestarted, uint8_t& nChanged)
{
    // Reads and clears the pending change bits, one per channel. SetAnimOn and ClearAnim raise the
    // restarted bits; the speed, weight, phase and modifier setters raise the changed bits.
    nRestarted = m_pEx->m_ChannelMajorMask;
    nChanged = m_pEx->m_ChannelMinorMask;
    // The shared default extension never carries changes.
    if (HasExtension())
        m_pEx->m_ChannelMajorMask = m_pEx->m_ChannelMinorMask = 0;
}

// Read access that never allocates. Channels above 0 give null until the array exists, so callers
// must handle null even for a valid k.
const AnimChannel* GameObject::GetChannel(int k) const
{
    if (k == 0)
        return &m_pEx->m_BaseChannel;
    if (k < 1 || k >= kAnimChannels || !m_pEx->m_pChannels)
        return nullptr;
    return &m_pEx->m_pChannels[k - 1];
}

// Write access. It does not check k, so callers must have done so. The array comes into being as a
// whole on first use, and channel k sits at index k - 1 because channel 0 lives in the extension
// itself.
AnimChannel* GameObject::EnsureChannels(int k)
{
    MakeExtension();
    if (k == 0)
        return &m_pEx->m_BaseChannel;
    if (!m_pEx->m_pChannels)
        m_pEx->m_pChannels = new AnimChannel[kAnimChannels - 1];
    return &m_pEx->m_pChannels[k - 1];
}

// Returns 0 both for a missing entity and for a state without duration, so callers must test for 0
// before dividing by the result.
int GameObject::StateLength(int nState) const
{
    const Entity* pEntity = GetEntity();
    return pEntity ? pEntity->GetStateAnimDuration(nState) : 0;
}

// Inverse of the phase advance at a constant speed: both factors are percentages, hence 10000. A
// phase distance of 500 at speed 200 and modifier 100 takes 500 * 10000 / 20000 = 250 ms. A
// stopped channel never gets there and yields kNeverMs.
int32_t GameObject::MsFromPhase(int64_t nPhase, int nSpeed) const
{
    const int64_t nProduct = int64_t{m_pEx->m_animSpeedModifier} * nSpeed;
    if (nProduct == 0)
        return kNeverMs;
    return ToInt32(nPhase * 10000 / nProduct);
}

// ---------------------------------------------------------------------------
// Channel operations

void GameObject::SetAnim(int k, int nState, uint32_t nFlags, int nSpeed, int nWeight, const char* szSound)
{
    // The cast makes a negative k a large number, so one comparison rejects both ends of the
    // range.
    if (static_cast<unsigned>(k) >= kAnimChannels) {
        ZUB_LOG_INFO(g_dcGO, "object::SetAnim: channel out of range");
        return;
    }
    if (nSpeed < 0) {
        ZUB_LOG_INFO(g_dcGO, "object::SetAnim: speed < 0, setting to default");
        nSpeed = 100;
    }
    if (nWeight < 0) {
        ZUB_LOG_INFO(g_dcGO, "object::SetAnim: weight < 0, setting to default");
        nWeight = 100;
    }
    const Entity* pEntity = GetEntity();
    // A bad speed or weight falls back to 100, but a bad state leaves the channel as it was.
    // Without an entity the state cannot be checked and passes through.
    if (pEntity && (nState < 0 || !pEntity->IsValidState(nState))) {
        ReportInvalidState(nState);
        return;
    }
    SetAnimOn(k, nState, nFlags, nSpeed, nWeight, szSound);
}

void GameObject::SetAnimOn(int k, int nState, uint32_t nFlags, int nSpeed, int nWeight, const char* szSound)
{
    bool bRestart = false;
    // Only channel 0 mirrors its state in m_nState. The restart is detected by comparing with the
    // old value, so a caller must not store the new state before coming here.
    if (k == 0 && nState != m_nState) {
        m_nState = static_cast<int16_t>(nState);
        bRestart = true;
    }
    if ((m_nFlags & gofSyncState) && !(nFlags & eIgnoreSyncState)) {
        // The loop walks a copy, so it stays valid if one of the calls changes m_attaches.
        // Children get a null sound and therefore use the sound of their own entity's state. Each
        // passes the call on to its own synced children.
        const std::vector<GameObject*> children = m_pEx->m_attaches;
        for (GameObject* pChild : children)
            if (pChild->m_nFlags & gofSyncState)
                pChild->SetAnim(k, nState, nFlags, nSpeed, nWeight, nullptr);
    }
    const Entity* pEntity = GetEntity();
    if (!pEntity)
        return;
    const int32_t nNow = GetTime();
    if (k == 0) {
        ZUB::InternedStr sound;
        // A null szSound selects the state's own sound, while an empty string selects none. With
        // no sound chosen the current one is stopped, unless kGofSoundSet marks it as explicitly
        // set.
        if (!szSound)
            sound = pEntity->GetStateSound(nState);
        else if (*szSound)
            sound = ZUB::InternedStr(szSound);
        if (sound != ZUB::InternedStr())
            PlaySound(sound, ZUB::InternedStr(), nNow);
        else if (!(m_nFlags & kGofSoundSet))
            StopSound();
        SetMomentSounds(nState, pEntity);
    }
    const bool bLoops = pEntity->IsStateLooping(nState);
    // Default looping playback of the unchanged base state at time 0 needs no record, so this
    // returns before EnsureChannels would create an extension.
    if (!bRestart && k == 0 && nFlags == 0 && nSpeed == 100 && nWeight == 100 && bLoops && nNow == 0)
        return;
    AnimChannel& c = *EnsureChannels(k);
    c.m_nStart = nNow;
    const int m = m_pEx->m_animSpeedModifier;
    int64_t h = 0;
    // Carries the relative progress over to the new state: phase 250 of 1000 becomes 100 in a
    // state of length 400. It reads the channel's old state, flags and speed ramp, so it must run
    // before they are overwritten below. A channel at state -1 has no progress to keep.
    if ((nFlags & eKeepPhase) && c.m_nState != -1) {
        const int L0 = StateLength(c.m_nState), L1 = StateLength(nState);
        if (L0 != 0 && L1 != 0) {
            h = int64_t{L1} * AnimChannel::GetPhase(nNow, c, L0, m) / L0;
            if ((nFlags & kChannelNoLoop) && h >= L1)
                h = L1 - 1;
            // When the direction changes, progress is mirrored so that the visible position stays
            // about the same. Progress 100 of 400 becomes 299.
            if ((nFlags ^ c.m_nFlags) & eReverse)
                h = L1 - h - 1;
        }
    }
    c.m_nPhase = ToInt32(h);
    // Cuts the running ramp at the current time while keeping its end value and end time. A ramp
    // from 100 to 200 over 1000 ms, cut at 400 ms, becomes start 140, change 60, length 600.
    if (nFlags & eKeepSpeed) {
        const int o = AnimChannel::GetSpeed(nNow, c);
        c.m_nSpeed[1] = static_cast<int16_t>(c.m_nSpeed[1] + c.m_nSpeed[0] - o);
        c.m_nSpeed[0] = static_cast<int16_t>(o);
        // Needs the old m_tSpeed[0], which is replaced only afterwards. For a ramp that has
        // already ended the length turns negative, but the change is then 0 and the length cancels
        // out in GetPhase.
        c.m_tSpeed[1] = ToInt32(int64_t{c.m_tSpeed[1]} + c.m_tSpeed[0] - nNow);
    } else {
        c.m_nSpeed[0] = ToInt16(nSpeed);
        c.m_nSpeed[1] = 0;
        c.m_tSpeed[1] = 0;
    }
    c.m_tSpeed[0] = nNow;
    // A kept weight ramp needs no re-basing, since it has its own start time and simply runs on.
    // Otherwise the zero length makes Ramp ignore whatever change is left in m_nWeight[1].
    if (!(nFlags & eKeepWeight)) {
        c.m_nWeight[0] = ToInt16(nWeight);
        c.m_tWeight[1] = 0;
    }
    c.m_nState = static_cast<int16_t>(nState);
    // Only the low eight bits of the request are stored. Whether the channel stops at its end is
    // taken from the entity's state here, so later phase queries need no entity lookup for it.
    c.m_nFlags = static_cast<uint16_t>((nFlags & 0xFF) | (bLoops ? 0 : kChannelNoLoop));
    m_pEx->m_ChannelMajorMask |= static_cast<uint8_t>(1u << k);
}

void GameObject::SetMomentSounds(int nState, const Entity* pEntity)
{
    // Drops the previous state's sounds by resetting the count; the array stays allocated for
    // reuse. Without an own extension there is nothing to reset, and the shared default must not
    // be written.
    if (HasExtension())
        m_pEx->m_nMomentSounds = 0;
    int nCount = 0;
    const Entity::Moment* pMoments = pEntity->GetMoments(nState, nCount);
    if (nCount == 0)
        return;
    MakeExtension();
    if (!m_pEx->m_pMomentSounds)
        m_pEx->m_pMomentSounds = new ObjectSoundState[kMaxMomentSounds];
    // Moments without a sound take up no slot. Once kMaxMomentSounds slots are filled, the
    // remaining moments are ignored.
    for (int i = 0; i < nCount && m_pEx->m_nMomentSounds < kMaxMomentSounds; ++i) {
        const ZUB::InternedStr& sound = pMoments[i].m_Sound;
        if (sound == ZUB::InternedStr())
            continue;
        ZUB::InternedStr type;
        if (const ZUB::CSoundSystem* pSystem = ZUB::g_pSoundSystem) {
            const ZUB::CSound* pSound = pSystem->FindSound(sound);
            type = pSound ? pSound->m_Type : ZUB::g_NullString();
        }
        ObjectSoundState& s = m_pEx->m_pMomentSounds[m_pEx->m_nMomentSounds++];
        s.m_Name = sound;
        s.m_Type = type;
        // Here m_nLoopStart holds the moment's index within the state, not a loop point.
        // GetPlayingSound matches it against the index of the last moment passed.
        s.m_nLoopStart = i;
        s.m_nLoopEnd = -1;
    }
}

void GameObject::SetAnimSpeed(int k, int nSpeed, int nTime)
{
    if (nSpeed < 0) {
        ZUB_LOG_INFO(g_dcGO, "object::SetAnimSpeed: speed < 0, ignoring");
        return;
    }
    if (nTime < 0) {
        ZUB_LOG_INFO(g_dcGO, "object::SetAnimSpeed: time < 0, ignoring");
        return;
    }
    if (static_cast<unsigned>(k) >= kAnimChannels) {
        ZUB_LOG_INFO(g_dcGO, "object::SetAnimSpeed: channel out of range");
        return;
    }
    AnimChannel& c = *EnsureChannels(k);
    const int D = GetEntity() ? StateLength(c.m_nState) : 10;
    const int32_t nNow = GetTime();
    // Banks the progress made so far as the new base phase. This must happen before the speed
    // fields change, because GetPhase would otherwise apply the new speed to time already played.
    c.m_nPhase = AnimChannel::GetPhase(nNow, c, D, m_pEx->m_animSpeedModifier);
    // With a zero nTime the target becomes the start value and the change is 0, so it applies at
    // once. Going from 100 to 40 over 500 ms stores start 100 and change -60.
    const int f = nTime != 0 ? AnimChannel::GetSpeed(nNow, c) : nSpeed;
    c.m_nSpeed[0] = ToInt16(f);
    c.m_nSpeed[1] = static_cast<int16_t>(std::clamp(nSpeed - f, -32768, 32767));
    c.m_tSpeed[0] = nNow;
    c.m_tSpeed[1] = nTime;
    m_pEx->m_ChannelMinorMask |= static_cast<uint8_t>(1u << k);
    if ((m_nFlags & gofSyncState) && !(c.m_nFlags & eIgnoreSyncState)) {
        const std::vector<GameObject*> children = m_pEx->m_attaches;
        for (GameObject* pChild : children)
            if (pChild->m_nFlags & gofSyncState)
                pChild->SetAnimSpeed(k, nSpeed, nTime);
    }
}

void GameObject::SetAnimWeight(int k, int nWeight, int nTime)
{
    if (nWeight < 0) {
        ZUB_LOG_INFO(g_dcGO, "object::SetAnimWeight: weight < 0, ignoring");
        return;
    }
    if (nTime < 0) {
        ZUB_LOG_INFO(g_dcGO, "object::SetAnimWeight: time < 0, ignoring");
        return;
    }
    if (static_cast<unsigned>(k) >= kAnimChannels) {
        ZUB_LOG_INFO(g_dcGO, "object::SetAnimWeight: channel out of range");
        return;
    }
    AnimChannel& c = *EnsureChannels(k);
    const int32_t nNow = GetTime();
    // Works like the speed ramp, but the phase needs no re-basing because weight plays no part in
    // GetPhase.
    const int f = nTime != 0 ? AnimChannel::GetWeight(nNow, c) : nWeight;
    c.m_nWeight[0] = ToInt16(f);
    c.m_nWeight[1] = static_cast<int16_t>(std::clamp(nWeight - f, -32768, 32767));
    c.m_tWeight[0] = nNow;
    c.m_tWeight[1] = nTime;
    m_pEx->m_ChannelMinorMask |= static_cast<uint8_t>(1u << k);
    if ((m_nFlags & gofSyncState) && !(c.m_nFlags & eIgnoreSyncState)) {
        const std::vector<GameObject*> children = m_pEx->m_attaches;
        for (GameObject* pChild : children)
            if (pChild->m_nFlags & gofSyncState)
                pChild->SetAnimWeight(k, nWeight, nTime);
    }
}

void GameObject::SetAnimPhase(int k, int nPhase)
{
    if (static_cast<unsigned>(k) >= kAnimChannels) {
        ZUB_LOG_INFO(g_dcGO, "object::SetAnimPhase: channel out of range");
        return;
    }
    if (!GetEntity())
        return;
    AnimChannel* pChannel = EnsureChannels(k);
    const int D = StateLength(pChannel->m_nState);
    // Re-bases the channel at the current time and ends any running speed ramp at its present
    // speed. From then on the phase counts from the value stored below.
    SetAnimSpeed(k, GetChannelSpeed(k), 0);
    AnimChannel& c = *EnsureChannels(k);
    int nAdjusted = 0;
    if (D != 0) {
        // Wraps the requested phase into [0, D): -50 with length 400 becomes 350.
        nAdjusted = nPhase % D;
        if (nAdjusted < 0)
            nAdjusted += D;
    }
    // The base phase is stored as progress, so a position on a reversed channel is mirrored.
    // Position 100 of 400 is stored as 299.
    if (c.m_nFlags & eReverse)
        nAdjusted = D - nAdjusted - 1;
    c.m_nPhase = nAdjusted;
    m_pEx->m_ChannelMinorMask |= static_cast<uint8_t>(1u << k);
    if ((m_nFlags & gofSyncState) && !(c.m_nFlags & eIgnoreSyncState)) {
        const std::vector<GameObject*> children = m_pEx->m_attaches;
        for (GameObject* pChild : children)
            if (pChild->m_nFlags & gofSyncState)
                pChild->SetAnimPhase(k, nAdjusted);
    }
}

void GameObject::ClearAnim(int k)
{
    if (k == 0) {
        ZUB_LOG_INFO(ZUB::g_dcDebug, "object::ClearAnim() can be used on channels > 0 only!");
        return;
    }
    if (static_cast<unsigned>(k) >= kAnimChannels)
        return;
    // Without the array no extra channel was ever set, so there is nothing to clear and nothing is
    // allocated. Synced children are still told below, as they may have channels of their own.
    if (m_pEx->m_pChannels) {
        m_pEx->m_pChannels[k - 1].m_nState = -1;
        m_pEx->m_ChannelMajorMask |= static_cast<uint8_t>(1u << k);
    }
    if (m_nFlags & gofSyncState) {
        const std::vector<GameObject*> children = m_pEx->m_attaches;
        for (GameObject* pChild : children)
            if (pChild->m_nFlags & gofSyncState)
                pChild->ClearAnim(k);
    }
}

void GameObject::SetAnimSpeedModifier(int nValue)
{
    MakeExtension();
    // The value must fit the 8-bit field and must not be 0, which would make MsFromPhase answer
    // kNeverMs at any speed.
    const int v = std::clamp(nValue, 1, 255);
    const int32_t nNow = GetTime();
    uint8_t nRebased = 0;
    for (int k = 0; k < kAnimChannels; ++k) {
        const AnimChannel* c = GetChannel(k);
        if (!c || c->m_nState == -1)
            continue;
        // Each active channel is re-based with its ramp's target and remaining time, so a running
        // ramp still ends when planned. Synced children receive these SetAnimSpeed calls too, but
        // their own modifier stays unchanged.
        const int64_t nRemaining = int64_t{c->m_tSpeed[0]} + c->m_tSpeed[1] - nNow;
        // The re-basing below runs under the old modifier, so the phase
        // does not jump.
        SetAnimSpeed(k, c->m_nSpeed[0] + c->m_nSpeed[1], nRemaining < 1 ? 0 : ToInt32(nRemaining));
        nRebased |= static_cast<uint8_t>(1u << k);
    }
    m_pEx->m_animSpeedModifier = static_cast<uint8_t>(v);
    m_pEx->m_ChannelMinorMask |= nRebased;
}

// ---------------------------------------------------------------------------
// Channel queries

int GameObject::GetAnimPhase(int k)
{
    if (!GetEntity())
        return 0;
    if (static_cast<unsigned>(k) >= kAnimChannels) {
        ZUB_LOG_INFO(g_dcGO, "object::GetAnimPhase: channel out of range");
        return 0;
    }
    const AnimChannel* c = GetChannel(k);
    if (!c)
        return 0;
    // For channel 0 the state comes from m_nState, because the channel record may not hold it:
    // SetAnimOn can return without writing the record.
    return AnimChannel::GetDirectedPhase(StateLength(k == 0 ? m_nState : c->m_nState), *c, GetTime(),
                                         m_pEx->m_animSpeedModifier);
}

int32_t GameObject::GetAnimStartTime(int k)
{
    if (static_cast<unsigned>(k) >= kAnimChannels) {
        ZUB_LOG_INFO(g_dcGO, "object::GetAnimStartTime: channel out of range");
        return 0;
    }
    const AnimChannel* c = GetChannel(k);
    return c ? c->m_nStart : 0;
}

int GameObject::GetChannelSpeed(int k)
{
    // A missing channel reports speed 0, which MsFromPhase in turn converts to kNeverMs.
    const AnimChannel* c = static_cast<unsigned>(k) < kAnimChannels ? GetChannel(k) : nullptr;
    return c ? AnimChannel::GetSpeed(GetTime(), *c) : 0;
}

int GameObject::GetChannelWeight(int k)
{
    const AnimChannel* c = static_cast<unsigned>(k) < kAnimChannels ? GetChannel(k) : nullptr;
    return c ? AnimChannel::GetWeight(GetTime(), *c) : 0;
}

int GameObject::FindAnimChannel(int nState) const
{
    // Cleared channels hold -1, so without this test a search for -1 would match one of them. If
    // several channels play the state, the lowest wins.
    if (nState == -1)
        return -1;
    if (m_nState == nState)
        return 0;
    for (int k = 1; k < kAnimChannels; ++k) {
        const AnimChannel* c = GetChannel(k);
        if (c && c->m_nState == nState)
            return k;
    }
    return -1;
}

int GameObject::GetAnim(int k) const
{
    if (k == 0)
        return m_nState;
    const AnimChannel* c = GetChannel(k);
    return c ? c->m_nState : -1;
}

int GameObject::GetAnimFlags(int k) const
{
    const AnimChannel* c = GetChannel(k);
    // The -1 for a missing channel has all bits set, so callers must check for it before testing
    // single flags.
    return c ? c->m_nFlags : -1;
}

bool GameObject::IsStaticAnim() const { return StateLength(m_nState) == 0; }

bool GameObject::IsAnimLooping(int k) const
{
    const Entity* pEntity = GetEntity();
    if (!pEntity || !GetChannel(k))
        return false;
    return pEntity->IsStateLooping(GetAnim(k));
}

int GameObject::GetStateAnimDuration(int nState, bool bReal)
{
    const int L = StateLength(nState);
    // The real duration assumes channel 0's present speed throughout, even if that channel plays
    // another state or its speed is still ramping.
    return bReal ? MsFromPhase(L, GetChannelSpeed(0)) : L;
}

int32_t GameObject::TimeToAnimEnd(int k)
{
    int64_t p = GetAnimPhase(k);
    const AnimChannel* c = static_cast<unsigned>(k) < kAnimChannels ? GetChannel(k) : nullptr;
    // The phase is already a position, so a reversed channel has exactly that much left, while a
    // forward one has the length minus it. A missing channel counts as reversed with phase 0.
    const bool bReversed = !c || (c->m_nFlags & eReverse);
    if (!bReversed)
        p = StateLength(GetAnim(k)) - p;
    const int32_t nMs = MsFromPhase(p, GetChannelSpeed(k));
    // Rounding can turn a short remainder into 0: one phase unit at speed 300 and modifier 100
    // gives 10000 / 30000 = 0. A looping animation then reports 1, so that 0 does not hide time
    // still left.
    if (nMs == 0 && p != 0 && IsAnimLooping(k))
        return 1;
    return nMs;
}

int32_t GameObject::TimeOfActionMoment(int nState)
{
    const Entity* pEntity = GetEntity();
    if (!pEntity)
        return 0;
    return MsFromPhase(pEntity->GetStateActionMoment(nState), GetChannelSpeed(0));
}

// The time until channel 0 next reaches the state's action moment: in the
// current cycle when channel 0 plays the state (the next cycle's for a
// looping state whose moment has passed, 0 for a one-shot state that is
// past it), else the whole way from the animation's start; -1 when the
// state has no action moment.
int32_t GameObject::TimeToActionMoment(int nState)
{
    const Entity* pEntity = GetEntity();
    if (!pEntity)
        return 0;
    const int nAction = pEntity->GetStateActionMoment(nState);
    if (nAction < 0)
        return -1;
    int64_t d = nAction;
    const bool bLoops = pEntity->IsStateLooping(nState);
    if (m_nState == nState) {
        // With length 1000, action moment 300 and phase 700 the difference is -400. A looping
        // state then waits -400 + 1000 = 600 phase units.
        d = int64_t{nAction} - GetAnimPhase(0);
        if (d < 0)
            d = bLoops ? d + StateLength(nState) : 0;
    }
    const int32_t nMs = MsFromPhase(d, GetChannelSpeed(0));
    return nMs == 0 && d != 0 && bLoops ? 1 : nMs;
}

int GameObject::GetAnimMomentsCount(int nState, ZUB::InternedStr name) const
{
    const Entity* pEntity = GetEntity();
    if (!pEntity)
        return 0;
    return name == ZUB::InternedStr() ? pEntity->GetMomentCount(nState) : pEntity->CountMomentsOfType(nState, name);
}

int GameObject::GetAnimMoment(int nState, ZUB::InternedStr name, int k) const
{
    const Entity* pEntity = GetEntity();
    // Searches forward from phase 0, so the answer does not depend on what the object is playing.
    return pEntity ? pEntity->FindMomentTime(0, nState, false, k, name) : -1;
}

namespace {

// The search direction and skip count of a moment query.
void MomentSearch(const AnimChannel* c, int k, bool& bBackward, int& nSkip)
{
    // A k of 0 or more looks ahead in playing direction, a negative k looks back; reversed
    // playback swaps the two. The complement maps -1 to skip 0 and -2 to skip 1, so -1 is the
    // moment passed most recently.
    const bool bReversed = !c || (c->m_nFlags & eReverse);
    bBackward = (k < 0) != bReversed;
    nSkip = k < 0 ? ~k : k;
}

} // namespace

ZUB::InternedStr GameObject::TypeOfMoment(int nChannel, int k)
{
    const Entity* pEntity = GetEntity();
    if (!pEntity || static_cast<unsigned>(nChannel) >= kAnimChannels)
        return ZUB::InternedStr();
    bool bBackward;
    int nSkip;
    MomentSearch(GetChannel(nChannel), k, bBackward, nSkip);
    return pEntity->FindMomentType(GetAnimPhase(nChannel), m_nState, bBackward, nSkip);
}

int32_t GameObject::TimeToMoment(int nChannel, ZUB::InternedStr name, int k)
{
    const Entity* pEntity = GetEntity();
    if (!pEntity || static_cast<unsigned>(nChannel) >= kAnimChannels)
        return -1;
    bool bBackward;
    int nSkip;
    MomentSearch(GetChannel(nChannel), k, bBackward, nSkip);
    const int nState = GetAnim(nChannel);
    const int d = pEntity->FindMomentTime(GetAnimPhase(nChannel), nState, bBackward, nSkip, name);
    if (d < 0)
        return -1;
    const int32_t nMs = MsFromPhase(d, GetChannelSpeed(nChannel));
    return nMs == 0 && d != 0 && pEntity->IsStateLooping(nState) ? 1 : nMs;
}

void GameObject::GetLastMoment(int32_t& nTime, ZUB::InternedStr& name, int& nIndex)
{
    // The outputs are preset to "no moment", so callers can rely on nIndex being -1 after an early
    // return.
    nTime = -1;
    nIndex = -1;
    name = ZUB::InternedStr();
    const Entity* pEntity = GetEntity();
    if (!pEntity)
        return;
    const bool bReversed = (m_pEx->m_BaseChannel.m_nFlags & eReverse) != 0;
    // Searches against the playing direction, so it finds the moment already passed. The resulting
    // nTime is the time elapsed since then, at the current speed.
    const Entity::Moment m =
        pEntity->FindMoment(GetAnimPhase(0), m_nState, !bReversed, 0, ZUB::InternedStr(), &nIndex);
    if (nIndex < 0 || m.m_nTime < 0)
        return;
    name = m.m_Type;
    nTime = MsFromPhase(m.m_nTime, GetChannelSpeed(0));
    if (nTime == 0 && m.m_nTime != 0 && pEntity->IsStateLooping(m_nState))
        nTime = 1;
}

// ---------------------------------------------------------------------------
// State

void GameObject::SetState(int nState, uint32_t nFlags, int nSpeed, const char* szSound)
{
    const Entity* pEntity = GetEntity();
    if (!pEntity) {
        m_nState = static_cast<int16_t>(nState);
        return;
    }
    if (nState < 0 || nState >= GetStateCount() || !pEntity->IsValidState(nState)) {
        ReportInvalidState(nState);
        // An invalid state is replaced by the entity's first choice, which can itself be -1; the
        // code below allows for that.
        nState = pEntity->GetNextState(-1);
    }
    // Children take the plain state first, including their surfaces and attach spots. The SetAnim
    // call further down then forwards the real flags and speed, unless eIgnoreSyncState is set.
    if (m_nFlags & gofSyncState) {
        const std::vector<GameObject*> children = m_pEx->m_attaches;
        for (GameObject* pChild : children)
            if (pChild->m_nFlags & gofSyncState)
                pChild->SetState(nState, 0, 100, nullptr);
    }
    // With the same state, surfaces and attach spots stay valid and only the animation is set
    // again.
    if (nState == m_nState) {
        SetAnim(0, nState, nFlags, nSpeed, 100, nullptr);
        return;
    }
    // Collects the surface kinds that differ between the two states, so that unchanged kinds are
    // neither removed nor applied again.
    uint32_t nKinds = 0;
    for (int i = 0; i < kSurfaceTypeCount; ++i)
        if (!SameSurfaces(*pEntity, m_nState, nState, i))
            nKinds |= 1u << i;
    // Removal runs while m_nState is still the old state, application only after the new one is
    // stored. Moving the state assignment above this would break that order.
    if (nKinds)
        GetTopmostAncestor()->RemoveSurfaces(nKinds);
    // A state the entity cannot play (none at all: -1) is set without a
    // channel change.
    if (nState >= 0)
        SetAnim(0, nState, nFlags, nSpeed, 100, szSound);
    // SetAnim normally has stored this already; the assignment is needed for -1, where SetAnim is
    // not called.
    m_nState = static_cast<int16_t>(nState);
    if (nKinds)
        GetTopmostAncestor()->ApplySurfaces(nKinds);
    ReassignAttachSpots(nState, pEntity, nullptr);
}

void GameObject::ReportInvalidState(int nState)
{
    // Shared by all objects and never emptied, so each pair of class and state is logged only
    // once.
    static std::set<std::pair<std::string, int>> s_Reported;
    if (!s_Reported.emplace(GetClassName().c_str(), nState).second)
        return;
    ZUB_LOG_INFO(g_dcSetStateDbg, "Invalid state %s set for object [%s@%d]", GetStateName(nState),
                 GetClassName().c_str(), m_Handle.m_nValue >> 8);
}

// ---------------------------------------------------------------------------
// Sounds

void GameObject::PlaySound(ZUB::InternedStr name, ZUB::InternedStr type, int32_t nStart)
{
    MakeExtension();
    if (!m_pEx->m_pSoundState) {
        m_pEx->m_pSoundState = new ObjectSoundState();
        m_pEx->m_pSoundState->m_Name = ZUB::Sound::Silence();
    }
    // Only records what should sound and since when. The loop points are reset, so
    // SetSoundLoopPoints has to be called after this, not before.
    ObjectSoundState& s = *m_pEx->m_pSoundState;
    s.m_Name = name;
    s.m_Type = type;
    s.m_nStart = nStart;
    s.m_nLoopStart = s.m_nLoopEnd = -1;
}

void GameObject::PlaySoundNow(ZUB::InternedStr name, ZUB::InternedStr type, bool bExplicit)
{
    // The flag keeps SetAnimOn from stopping this sound when the next state has none. A state with
    // its own sound still replaces it.
    if (bExplicit)
        SetFlags(kGofSoundSet);
    PlaySound(name, type, GetTime());
}

void GameObject::StopSound()
{
    // Clears the object's record first, then queues the stop under the object's handle value. An
    // object without a handle has no key to queue it under.
    FreeSoundState();
    if (g_pObjectSounds && !m_Handle.IsNone())
        g_pObjectSounds->QueueStop(static_cast<SoundObject>(m_Handle.m_nValue));
}

void GameObject::FreeSoundState()
{
    if (HasExtension()) {
        delete m_pEx->m_pSoundState;
        m_pEx->m_pSoundState = nullptr;
    }
}

void GameObject::SetSoundStartTime(int32_t nTime)
{
    MakeExtension();
    if (m_pEx->m_pSoundState)
        m_pEx->m_pSoundState->m_nStart = nTime;
}

void GameObject::SetSoundLoopPoints(int32_t nStart, int32_t nEnd)
{
    MakeExtension();
    // Without a sound record the loop points are dropped, not kept for a later sound.
    if (ObjectSoundState* s = m_pEx->m_pSoundState) {
        s->m_nLoopStart = nStart;
        s->m_nLoopEnd = nEnd;
    }
}

void GameObject::GetSoundLoopPoints(int32_t& nStart, int32_t& nEnd) const
{
    const ObjectSoundState* s = m_pEx->m_pSoundState;
    nStart = s ? s->m_nLoopStart : -1;
    nEnd = s ? s->m_nLoopEnd : -1;
}

void GameObject::SetBaseAnimStartTime(int32_t nTime)
{
    // A zero time on an object without its own extension changes nothing and must not create one.
    if (nTime != 0)
        MakeExtension();
    if (!HasExtension())
        return;
    // Moves the reported start and the sound's start together. The phase is unaffected, since
    // GetPhase counts from m_tSpeed[0].
    m_pEx->m_BaseChannel.m_nStart = nTime;
    if (m_pEx->m_pSoundState)
        m_pEx->m_pSoundState->m_nStart = nTime;
}

void GameObject::GetPlayingSound(PlayingObjectSound& out)
{
    const int32_t nNow = GetTime();
    out = PlayingObjectSound();
    // The defaults describe silence starting now, which is also the whole answer for an object
    // that is not audible.
    out.m_Name = out.m_MomentName = ZUB::Sound::Silence();
    out.m_nStart = out.m_nMomentTime = nNow;
    if (!(m_nFlags & gofAudible))
        return;
    if (const ObjectSoundState* s = m_pEx->m_pSoundState) {
        out.m_Name = s->m_Name;
        out.m_Type = s->m_Type;
        out.m_nStart = s->m_nStart;
    }
    if (m_pEx->m_nMomentSounds == 0)
        return;
    int32_t nSince;
    ZUB::InternedStr name;
    int nIndex;
    GetLastMoment(nSince, name, nIndex);
    for (int i = 0; i < m_pEx->m_nMomentSounds && nIndex >= 0; ++i) {
        const ObjectSoundState& s = m_pEx->m_pMomentSounds[i];
        // Only the last moment passed can sound, and only if it has a slot in the list. With the
        // time at 5000 and the moment 120 ms ago, it is reported as started at 4880.
        if (s.m_nLoopStart == nIndex) {
            out.m_MomentName = s.m_Name;
            out.m_MomentType = s.m_Type;
            out.m_nMomentTime = nNow - nSince;
            out.m_nMomentIndex = nIndex;
            return;
        }
    }
}

} // namespace ZOK
