// Interface transitions and animated images.
//
// A transition is a timed interpolation of a rectangle, a colour and an
// alpha value. The table has 2048 slots; slot 0 is never used, so index 0
// means none. Every command added while a transition is current carries
// it, and each batch build moves, recolours and fades those commands. When
// a transition ends without the keep flag it is finished: its commands
// lose it (they are drawn as they were added) and it keeps its slot until
// cancelled.
//
// Creation, change, pause and resume read the scripts' clock; the update
// pass reads the game session's script clock, which counts the same
// milliseconds. Animated images follow the session's real time.
#include <algorithm>
#include <cmath>

#include "ZAD/ui/uiUILInternal.h"
#include "ZUB/core/crString.h"
#include "ZUB/core/crSystem.h"

namespace ZAD::UIL {

namespace {

// Turns clock readings into positions between two boxes, and into frame numbers for animated
// images. The script-side calls look up a slot by index under InterfaceLock and rewrite its
// record. UpdateTransitions then stores the progress of the running records, and ApplyTransition
// reads that stored value, not a clock, to alter a command's boxes and colour. Commands and the
// current transition hold raw pointers into the table, so a record has to be detached before it is
// freed.
Transition* Slot(int n)
{
    if (n <= 0 || n >= kTransitionSlots)
        return nullptr;
    return S().m_Transitions[n].get();
}

// The cast truncates towards zero: halfway from 10 to 21 is 15.5, which gives 15.
int Lerp(int a, int b, float p) { return int(float(a) + float(b - a) * p); }

ZUB::Box LerpBox(const ZUB::Box& a, const ZUB::Box& b, float p)
{
    return ZUB::Box(ZUB::Point(Lerp(a.min.x, b.min.x, p), Lerp(a.min.y, b.min.y, p)),
                    ZUB::Point(Lerp(a.max.x, b.max.x, p), Lerp(a.max.y, b.max.y, p)));
}

} // namespace

// Clears the raw pointers to this record, the current one included. It must run before the slot is
// reset, or commands would be left pointing at freed memory.
void DetachTransition(const Transition* pTransition)
{
    State& s = S();
    for (Command& c : s.m_Commands)
        if (c.m_pTransition == pTransition)
            c.m_pTransition = nullptr;
    if (s.m_pCurrentTransition == pTransition)
        s.m_pCurrentTransition = nullptr;
}

void ResetTransitionTable()
{
    State& s = S();
    for (auto& p : s.m_Transitions) {
        if (p)
            DetachTransition(p.get());
        p.reset();
    }
    s.m_nFreeHint = 1;
    s.m_nHighestLive = 0;
    s.m_pCurrentTransition = nullptr;
}

// Returns 0 to 1. A zero duration counts as complete, which also avoids the division, and a paused
// record uses the elapsed time frozen at the pause. With 250 ms gone of 1000 the result is 0.25;
// past the end it stays at 1.
float TransitionProgress(uint32_t nTime, const Transition& t)
{
    if (t.m_nDuration == 0)
        return 1.0f;
    const uint32_t nElapsed = t.m_nPaused != -1 ? uint32_t(t.m_nPaused) : nTime - t.m_nStart;
    return float(std::min(nElapsed, t.m_nDuration)) / float(t.m_nDuration);
}

int CreateTransition(Transition* pRecord)
{
    // Ownership is taken at once, so a record that finds no free slot is freed when the function
    // returns 0.
    std::unique_ptr<Transition> record(pRecord);
    Platform::CSLock lock(InterfaceLock());
    State& s = S();
    for (int i = std::max(1, s.m_nFreeHint); i < kTransitionSlots; ++i) {
        if (s.m_Transitions[i])
            continue;
        // The record arrives with its start as a delay from now: a delay of 200 at clock 1000
        // becomes the absolute time 1200.
        record->m_nStart += ScriptNow();
        record->m_nPaused = -1;
        s.m_Transitions[i] = std::move(record);
        // Every slot below the hint is occupied, so the next search can start here. Freeing a slot
        // breaks that, which is why cancelling puts the hint back to 1.
        s.m_nFreeHint = i + 1;
        s.m_nHighestLive = std::max(s.m_nHighestLive, i);
        return i;
    }
    return 0;
}

void CancelTransition(int nIndex)
{
    Platform::CSLock lock(InterfaceLock());
    State& s = S();
    Transition* t = Slot(nIndex);
    if (!t)
        return;
    DetachTransition(t);
    s.m_Transitions[nIndex].reset();
    s.m_nFreeHint = 1;
    // If the top slot went, step down to the next occupied one, or to 0 when the table is empty,
    // so that the update pass scans no further than it needs.
    if (s.m_nHighestLive == nIndex) {
        int n = nIndex - 1;
        while (n > 0 && !s.m_Transitions[n])
            --n;
        s.m_nHighestLive = n;
    }
    s.m_bChanged = true;
}

void SetCurrentTransition(int nIndex)
{
    Platform::CSLock lock(InterfaceLock());
    Transition* t = Slot(nIndex);
    if (!t) {
        S().m_pCurrentTransition = nullptr;
        return;
    }
    // A finished transition cannot become current; the previous current one then stays in place.
    if (!(t->m_nFlags & kTrFinished))
        S().m_pCurrentTransition = t;
}

void PauseTransition(int nIndex)
{
    Platform::CSLock lock(InterfaceLock());
    // Stores the elapsed milliseconds, not the time of the pause; -1 is kept for a running
    // transition.
    if (Transition* t = Slot(nIndex))
        t->m_nPaused = int32_t(ScriptNow() - t->m_nStart);
}

void ResumeTransition(int nIndex)
{
    Platform::CSLock lock(InterfaceLock());
    if (Transition* t = Slot(nIndex)) {
        // Moves the start so that the elapsed time carries on: paused 300 ms in and resumed at
        // clock 5000, the start becomes 4700.
        t->m_nStart = ScriptNow() - uint32_t(t->m_nPaused);
        t->m_nPaused = -1;
    }
}

void ChangeTransition(int nIndex, const Transition& n)
{
    Platform::CSLock lock(InterfaceLock());
    Transition* t = Slot(nIndex);
    if (!t)
        return;
    const uint32_t now = ScriptNow();
    // Must be read before the duration and start are overwritten below, as it says how far the old
    // movement had come.
    const float p = TransitionProgress(now, *t);
    t->m_nFlags &= ~kTrFinished;
    t->m_nDuration = n.m_nDuration;
    t->m_nStart = now;
    if (n.m_nFlags & kTrRect) {
        t->m_LayoutRect = n.m_FromRect;
        t->m_nFlags |= kTrRect;
    }
    // The new movement begins where the old one stands: a quarter of the way from 0 to 100, it
    // starts at 25.
    t->m_FromRect = LerpBox(t->m_FromRect, t->m_ToRect, p);
    if (n.m_nFlags & kTrDestRect) {
        t->m_ToRect = n.m_ToRect;
        t->m_nFlags |= kTrRect | kTrDestRect;
    } else if (t->m_nFlags & kTrDestRect) {
        // With no new destination the box stops where it is.
        t->m_ToRect = t->m_FromRect;
    }
    if (n.m_nFlags & kTrClipRect) {
        t->m_ClipRect = n.m_ClipRect;
        t->m_nFlags |= kTrClipRect;
    }
    // The script's colour replaces the transition's and marks it coloured.
    if (n.m_nFlags & kTrColor) {
        t->m_nToColor = n.m_nToColor;
        t->m_nFlags |= kTrColor;
    }
    if (n.m_nFlags & kTrKeep)
        t->m_nFlags |= kTrKeep;
    if (n.m_nFlags & kTrAlpha) {
        if (t->m_nFlags & kTrAlpha) {
            if (t->m_nAlphaFrom != -1)
                t->m_nAlphaFrom = int16_t(Lerp(t->m_nAlphaFrom, t->m_nAlphaTo, p));
        } else {
            t->m_nAlphaFrom = n.m_nAlphaFrom;
        }
        t->m_nAlphaTo = n.m_nAlphaTo;
        t->m_nFlags |= kTrAlpha;
    }
    t->m_fProgress = t->m_nDuration == 0 ? 1.0f : 0.0f;
    S().m_bChanged = true;
}

// Works from the time passed in, not from the progress stored by the last update.
bool GetTransitionRect(int nIndex, ZUB::Box* pOut, uint32_t nTime)
{
    Platform::CSLock lock(InterfaceLock());
    Transition* t = Slot(nIndex);
    if (!t)
        return false;
    *pOut = LerpBox(t->m_FromRect, t->m_ToRect, TransitionProgress(nTime, *t));
    return true;
}

int CountFreeTransitions()
{
    Platform::CSLock lock(InterfaceLock());
    int n = 0;
    // Starting at the hint misses nothing, as no slot below it is free.
    for (int i = std::max(1, S().m_nFreeHint); i < kTransitionSlots; ++i)
        n += S().m_Transitions[i] ? 0 : 1;
    return n;
}

void UpdateTransitions()
{
    State& s = S();
    const uint32_t now = SessionClock();
    int nLast = 0;
    for (int i = 1; i <= s.m_nHighestLive && i < kTransitionSlots; ++i) {
        Transition* t = s.m_Transitions[i].get();
        if (!t)
            continue;
        // The signed difference keeps the comparison right when the 32-bit clock wraps. Paused
        // records skip the end test but still refresh their progress below.
        if (t->m_nPaused == -1 && int32_t(now - t->m_nStart) >= 0) {
            t->m_bStarted = 1;
            // The end tick itself still counts as running: with start 1000 and duration 500, clock
            // 1500 gives progress 1 and 1501 finishes it. A zero duration never counts as running.
            if (int32_t(now - (t->m_nStart + t->m_nDuration)) <= 0 && t->m_nDuration != 0) {
                s.m_bChanged = true;
            } else if (!(t->m_nFlags & kTrKeep)) {
                DetachTransition(t);
                t->m_nFlags |= kTrFinished;
                s.m_bChanged = true;
                continue;
            }
        }
        t->m_fProgress = TransitionProgress(now, *t);
        nLast = i;
    }
    s.m_nHighestLive = nLast;
    if (nLast != 0)
        s.m_bChanged = true;
}

// Carries b from the frame f into the frame c by offset and scale. With f spanning 0 to 100 and c
// spanning 50 to 100, an edge at 20 lands on 50 + 0.5 x 20 = 60. A frame without width or height
// would divide by zero, so b comes back unchanged.
ZUB::Box MapRect(const ZUB::Box& c, const ZUB::Box& f, const ZUB::Box& b)
{
    if (f.max.x == f.min.x || f.max.y == f.min.y)
        return b;
    ZUB::Box r = b;
    const float sx = float(c.max.x - c.min.x) / float(f.max.x - f.min.x);
    const float sy = float(c.max.y - c.min.y) / float(f.max.y - f.min.y);
    r.min.x = int(float(c.min.x) + sx * float(b.min.x - f.min.x));
    r.min.y = int(float(c.min.y) + sy * float(b.min.y - f.min.y));
    r.max.x = int(float(c.min.x) + sx * float(b.max.x - f.min.x));
    r.max.y = int(float(c.min.y) + sy * float(b.max.y - f.min.y));
    return r;
}

void ApplyTransition(const Transition& t, ZUB::Box& dest, ZUB::Box& clip, uint32_t& nColor)
{
    if (!t.m_bStarted)
        return;
    const float p = t.m_fProgress;
    if (t.m_nFlags & kTrColor)
        nColor = ZUB::LerpColor(t.m_nToColor, t.m_nFromColor, p); // from + (to - from) x p
    bool bMoved = false;
    if (t.m_nFlags & kTrRect) {
        const ZUB::Box r = LerpBox(t.m_FromRect, t.m_ToRect, p);
        // Box and clip go through the same mapping, so the clip keeps its place relative to the
        // image.
        dest = MapRect(r, t.m_LayoutRect, dest);
        clip = MapRect(r, t.m_LayoutRect, clip);
        bMoved = true;
    } else if (t.m_nFlags & kTrDestRect) {
        dest = LerpBox(dest, t.m_ToRect, p);
        bMoved = true;
    }
    if (bMoved && (t.m_nFlags & kTrClipRect))
        clip.IntersectWith(t.m_ClipRect);
    if (t.m_nFlags & kTrAlpha) {
        const int a = int(nColor >> 24);
        int m;
        // A start of -1 takes the command's own alpha as the value to interpolate from.
        if (t.m_nAlphaFrom == -1)
            m = int(float(a) + float(t.m_nAlphaTo - a) * p) % 256;
        else
            m = (a * int16_t(int(float(t.m_nAlphaFrom) + float(t.m_nAlphaTo - t.m_nAlphaFrom) * p))) / 256;
        nColor = (nColor & 0x00FFFFFFu) | (uint32_t(a * m / 255) & 0xFF) << 24;
    }
}

// Needs at least one row and one column, as their product is a divisor. With 8 frames at 10 per
// second, 1300 ms gives step 13: cycle 1, frame 5. In reverse mode odd cycles run backwards, so
// that becomes 8 - 1 - 5 = 2.
int AnimationFrame(const ImageAnimation& a, uint32_t nClock)
{
    const uint32_t v = uint32_t(a.m_nStartFrame) + ((nClock - a.m_nStartTime) * a.m_nFramesPerSecond) / 1000u;
    const uint32_t n = uint32_t(a.Rows() * a.Columns());
    const uint32_t nCycle = v / n;
    uint32_t nFrame = v % n;
    // Zero loops means endless. Otherwise the image rests on the frame where its last cycle ended:
    // frame 0 after an even number of loops in reverse mode, else the last frame.
    if (a.m_nLoops != 0 && nCycle >= a.m_nLoops)
        nFrame = (a.m_nFlags & kAnimReverse) && a.m_nLoops % 2 == 0 ? 0 : n - 1;
    else if ((a.m_nFlags & kAnimReverse) && nCycle % 2 == 1)
        nFrame = n - 1 - nFrame;
    return int(nFrame);
}

void AdvanceAnimations()
{
    State& s = S();
    const uint32_t now = RealTime();
    for (Command& c : s.m_Commands) {
        if (c.m_nKind != kCmdImage || !c.m_pAnimation)
            continue;
        ImageAnimation& a = *c.m_pAnimation;
        // A start time taken from the tick count (after the session's real
        // time) is measured against the tick count.
        const uint32_t nClock = int32_t(a.m_nStartTime - now) > 0 ? ZUB::GetTickCount() : now;
        const int f = AnimationFrame(a, nClock);
        // Only a new frame number marks the interface changed, so an image resting on one frame
        // does not.
        if (f != a.m_nCurrentFrame) {
            a.m_nCurrentFrame = int16_t(f);
            s.m_bChanged = true;
        }
    }
}

} // namespace ZAD::UIL
