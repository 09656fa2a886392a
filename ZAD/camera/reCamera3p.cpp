/*
 * Turns timed targets into a camera frame. Setters start a ramp from the value reached at that
 * moment, getters evaluate the ramp at the current clock, and Update adds each base value to its
 * offset and writes rotation, position and scale to the frame. No value is stepped from frame to
 * frame, so the path does not depend on the frame rate. Persist stores the ends of each ramp with
 * its clock times, so a move saved halfway goes on from wherever the clock stands after loading.
 */
#include "ZAD/camera/reCamera3p.h"

#include <cmath>
#include <numbers>

#include "ZOK/app/appGame.h"

namespace ZAD {

namespace {

int32_t GameNow()
{
    int32_t g = 0, r = 0;
    GetCameraClocks(g, r);
    return g;
}

int32_t RealNow()
{
    int32_t g = 0, r = 0;
    GetCameraClocks(g, r);
    return r;
}

// The fraction of the ramp reached at now, as 64-bit numerator and
// denominator; 1/1 at or after the end, 0/1 at or before the start.
void Progress(int32_t now, int32_t start, int32_t end, int64_t& num, int64_t& den)
{
    // The end is tested first, so a ramp of no length (start equal to end) is finished at once and
    // the denominator is never zero. From 1000 to 3000, a clock of 1500 gives 500/2000.
    if (now >= end) {
        num = den = 1;
    } else if (now > start) {
        // Widened before subtracting, because the difference of two 32-bit times may not fit in 32
        // bits.
        num = static_cast<int64_t>(now) - start;
        den = static_cast<int64_t>(end) - start;
    } else {
        num = 0;
        den = 1;
    }
}

ZUB::ErrorCategory PersistInts(ZUB::IPersistStream* pStream, int32_t* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (ZUB::ErrorCategory err = pStream->PersistInt32(p[i]))
            return err;
    return nullptr;
}

// At scale 10 a coordinate of 12 is stored as 120. Only z can carry the "no height" mark, and it
// bypasses the multiplication, which would overflow and lose the mark.
void ToArray(const ZUB::Point& p, int32_t nScale, int32_t out[3])
{
    out[0] = p.x * nScale;
    out[1] = p.y * nScale;
    out[2] = p.z == INT_MAX ? INT_MAX : p.z * nScale;
}

// Integer division drops the last digit towards zero: a stored 1239 reads as 123 and -1239 as
// -123, so points set through the precise setters come back rounded.
ZUB::Point Div10(const int32_t v[3])
{
    return ZUB::Point(v[0] / 10, v[1] / 10, v[2] == INT_MAX ? INT_MAX : v[2] / 10);
}

// A point in game units moves, over the duration, to its stored form:
// tenths of a unit (scale 10) or whole units (scale 1).
void SetPoint(TimedPoint& t, int32_t nNow, const ZUB::Point& p, int32_t nScale, int32_t nDuration)
{
    int32_t v[3];
    ToArray(p, nScale, v);
    t.Set(nNow, v, nDuration);
}

} // namespace

// Timed values ----------------------------------------------------------------

float TimedFloat::Get(int32_t now) const
{
    if (now >= end)
        return to;
    if (now > start)
        return from + (to - from) * static_cast<float>(static_cast<int64_t>(now) - start) /
                          static_cast<float>(static_cast<int64_t>(end) - start);
    return from;
}

void TimedFloat::Set(int32_t now, float target, int32_t duration)
{
    // Get must run before the other fields change, since it reads the old ramp. If 0 to 10 runs
    // from 1000 to 2000 and a new target of 20 arrives at 1500, the new ramp starts from 5 without
    // a jump. A duration of 0 makes both ends the target, so it holds whatever the clock says.
    from = duration ? Get(now) : target;
    to = target;
    start = now;
    end = static_cast<int32_t>(static_cast<int64_t>(now) + duration);
}

// The order of the fields is the stored format, shared by reading and writing. A null result means
// success, and the first error ends the sequence.
ZUB::ErrorCategory TimedFloat::Persist(ZUB::IPersistStream* pStream)
{
    if (ZUB::ErrorCategory err = pStream->PersistFloat(from))
        return err;
    if (ZUB::ErrorCategory err = pStream->PersistFloat(to))
        return err;
    if (ZUB::ErrorCategory err = pStream->PersistInt32(start))
        return err;
    return pStream->PersistInt32(end);
}

void TimedPoint::Get(int32_t now, int32_t out[3]) const
{
    int64_t num = 0, den = 1;
    Progress(now, start, end, num, den);
    for (int i = 0; i < 3; ++i) {
        // A mark cannot be interpolated, so this component keeps its old value for the whole ramp
        // and switches to the new one at the end, the only time num equals den.
        if (from[i] == INT_MAX || to[i] == INT_MAX) {
            out[i] = num == den ? to[i] : from[i];
            continue;
        }
        // Multiplying before dividing keeps the fraction: from 100 to 200 at 500/2000 gives 100 +
        // 50000/2000 = 125, where 500/2000 alone would be 0 in integers.
        out[i] = static_cast<int32_t>(from[i] + (static_cast<int64_t>(to[i]) - from[i]) * num / den);
    }
}

void TimedPoint::Set(int32_t now, const int32_t target[3], int32_t duration)
{
    // The current point is copied out first, because the loop overwrites the ends it is computed
    // from.
    int32_t cur[3];
    Get(now, cur);
    for (int i = 0; i < 3; ++i) {
        from[i] = duration ? cur[i] : target[i];
        to[i] = target[i];
    }
    start = now;
    end = static_cast<int32_t>(static_cast<int64_t>(now) + duration);
}

ZUB::ErrorCategory TimedPoint::Persist(ZUB::IPersistStream* pStream)
{
    if (ZUB::ErrorCategory err = PersistInts(pStream, from, 3))
        return err;
    if (ZUB::ErrorCategory err = PersistInts(pStream, to, 3))
        return err;
    if (ZUB::ErrorCategory err = pStream->PersistInt32(start))
        return err;
    return pStream->PersistInt32(end);
}

// The camera -------------------------------------------------------------------

ThirdPersonCam* ThirdPersonCam::CreateForLoad()
{
    auto* p = new ThirdPersonCam();
    // Both ends get the mark, so the height reads as absent at any clock value; x and y stay zero.
    for (TimedPoint* t : {&p->m_LookAt, &p->m_Eye, &p->m_LookAtOffset, &p->m_EyeOffset})
        t->from[2] = t->to[2] = INT_MAX;
    return p;
}

ZUB::ErrorCategory ThirdPersonCam::Persist(ZUB::IPersistStream* pStream)
{
    // Base class data, the two rolls, then the four points: the sequence must stay the same for
    // saving and loading, as each value is found only by its place in the stream.
    if (ZUB::ErrorCategory err = FrameController::Persist(pStream))
        return err;
    if (ZUB::ErrorCategory err = m_Roll.Persist(pStream))
        return err;
    if (ZUB::ErrorCategory err = m_RollOffset.Persist(pStream))
        return err;
    for (TimedPoint* t : {&m_LookAt, &m_Eye, &m_LookAtOffset, &m_EyeOffset})
        if (ZUB::ErrorCategory err = t->Persist(pStream))
            return err;
    return nullptr;
}

void ThirdPersonCam::SetEye(const ZUB::Point& p, int32_t nDuration) { SetPoint(m_Eye, GameNow(), p, 10, nDuration); }

void ThirdPersonCam::SetLookAt(const ZUB::Point& p, int32_t nDuration)
{
    SetPoint(m_LookAt, GameNow(), p, 10, nDuration);
}

void ThirdPersonCam::SetEyePrecise(const ZUB::Point& p, int32_t nDuration)
{
    SetPoint(m_Eye, GameNow(), p, 1, nDuration);
}

void ThirdPersonCam::SetLookAtPrecise(const ZUB::Point& p, int32_t nDuration)
{
    SetPoint(m_LookAt, GameNow(), p, 1, nDuration);
}

void ThirdPersonCam::SetEyeOffset(const ZUB::Point& p, int32_t nDuration)
{
    // An offset must be read with the clock it was set by, as its getter and Update do. Its start
    // and end mean nothing on the game clock.
    SetPoint(m_EyeOffset, RealNow(), p, 10, nDuration);
}

void ThirdPersonCam::SetLookAtOffset(const ZUB::Point& p, int32_t nDuration)
{
    SetPoint(m_LookAtOffset, RealNow(), p, 10, nDuration);
}

void ThirdPersonCam::SetRoll(float fDegrees, int32_t nDuration) { m_Roll.Set(GameNow(), fDegrees, nDuration); }

void ThirdPersonCam::SetRollOffset(float fDegrees, int32_t nDuration)
{
    m_RollOffset.Set(RealNow(), fDegrees, nDuration);
}

ZUB::Point ThirdPersonCam::GetEye() const
{
    int32_t v[3];
    m_Eye.Get(GameNow(), v);
    return Div10(v);
}

ZUB::Point ThirdPersonCam::GetLookAt() const
{
    int32_t v[3];
    m_LookAt.Get(GameNow(), v);
    return Div10(v);
}

ZUB::Point ThirdPersonCam::GetEyeOffset() const
{
    int32_t v[3];
    m_EyeOffset.Get(RealNow(), v);
    return Div10(v);
}

ZUB::Point ThirdPersonCam::GetLookAtOffset() const
{
    int32_t v[3];
    m_LookAtOffset.Get(RealNow(), v);
    return Div10(v);
}

float ThirdPersonCam::GetRoll() const { return m_Roll.Get(GameNow()); }
float ThirdPersonCam::GetRollOffset() const { return m_RollOffset.Get(RealNow()); }

float ThirdPersonCam::GetYaw() const
{
    // Zero looks along +x and 90 along +y: an eye at (0, 0) looking at (0, 100) gives 90. Eye and
    // target at the same x and y give 0.
    const ZUB::Point e = GetEye(), l = GetLookAt();
    return std::atan2(static_cast<float>(l.y - e.y), static_cast<float>(l.x - e.x)) * 180.0f /
           std::numbers::pi_v<float>;
}

float ThirdPersonCam::GetPitch() const
{
    const ZUB::Point e = GetEye(), l = GetLookAt();
    // 64 bits, because the squares of ordinary distances already pass the 32-bit range.
    const int64_t dx = static_cast<int64_t>(l.x) - e.x, dy = static_cast<int64_t>(l.y) - e.y;
    const int64_t h = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    // Eye minus target, so looking down is positive: an eye 100 above its target and 100 away
    // horizontally gives 45.
    return std::atan2(static_cast<float>(static_cast<int64_t>(e.z) - l.z), static_cast<float>(h)) * 180.0f /
           std::numbers::pi_v<float>;
}

void ThirdPersonCam::Update(float)
{
    if (!m_pFrame)
        return;
    // Both clocks are read once, so all six values belong to the same moment.
    int32_t nGame = 0, nReal = 0;
    GetCameraClocks(nGame, nReal);
    const float r = (m_Roll.Get(nGame) + m_RollOffset.Get(nReal)) * std::numbers::pi_v<float> / 180.0f;
    int32_t la[3], lo[3], ey[3], eo[3];
    m_LookAt.Get(nGame, la);
    m_LookAtOffset.Get(nReal, lo);
    m_Eye.Get(nGame, ey);
    m_EyeOffset.Get(nReal, eo);
    // Adds in 64 bits and converts thousandths to metres: 1500 + 500 gives 2.0. If either part has
    // no height, the sum is the mark itself in metres, not the mark plus the other part.
    auto sum = [](const int32_t* a, const int32_t* b, int i) {
        if (a[i] == INT_MAX || b[i] == INT_MAX)
            return static_cast<float>(INT_MAX) * 0.001f;
        return static_cast<float>(static_cast<int64_t>(a[i]) + b[i]) * 0.001f;
    };
    const gfx::Vec3 A(sum(la, lo, 0), sum(la, lo, 1), sum(la, lo, 2));
    const gfx::Vec3 B(sum(ey, eo, 0), sum(ey, eo, 1), sum(ey, eo, 2));
    // With eye and target in one place there is no direction to normalise, so the frame moves but
    // keeps its previous rotation.
    if (gfx::Length(A - B) == 0.0f) {
        SetFramePosition(*m_pFrame, B);
        return;
    }
    const gfx::Vec3 forward = gfx::Normalize(A - B);
    // The up hint, tilted by the roll in the world's YZ plane: 0 degrees gives (0, 0, 1), 90 gives
    // (0, 1, 0).
    const gfx::Vec3 a(0.0f, std::sin(r), std::cos(r));
    gfx::Vec3 side = gfx::Cross(a, forward);
    if (gfx::Length(side) < 1e-6f) {
        // Looking along the up axis: any side row across the view will do.
        side = gfx::Cross(gfx::Vec3(0.0f, 1.0f, 0.0f), forward);
    }
    // Once side has unit length, up needs no normalising, being the cross product of two
    // perpendicular unit vectors.
    side = gfx::Normalize(side);
    const gfx::Vec3 up = gfx::Cross(forward, side);
    // The frame's rows are right, up and forward in this order; swapping two would mirror the
    // view.
    const gfx::Vec3 rows[3] = {side, up, forward};
    for (int i = 0; i < 3; ++i) {
        m_pFrame->m_Rotation[i * 3] = rows[i].x;
        m_pFrame->m_Rotation[i * 3 + 1] = rows[i].y;
        m_pFrame->m_Rotation[i * 3 + 2] = rows[i].z;
    }
    SetFramePosition(*m_pFrame, B);
    m_pFrame->m_fScale = 1.0f;
}

} // namespace ZAD
