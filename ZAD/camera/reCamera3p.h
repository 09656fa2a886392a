// The third-person camera: the scripts give it an eye point, a look-at
// point and a roll angle, each a target reached linearly over a time on the
// game clock, and an offset for each that moves the same way on the real
// clock (offsets keep moving while the game is paused). It reads no input
// and ignores the lock.
//
// Points are thousandths of a metre (game units x 10); a z of INT_MAX has
// no height and stays INT_MAX through sums. Ramps of points are computed in
// 64 bits, so long moves of far points do not overflow. The roll offset is
// added to the roll, as the eye and look-at offsets are added to their
// points. The clocks are the session's (GetCameraClocks in
// ZAD/scene/reEngineServices.h).
#pragma once

#include <climits>
#include <cstdint>

#include "ZAD/camera/reFrameController.h"
#include "ZAD/scene/reEngineServices.h"

namespace ZAD {

struct TimedFloat {
    float from = 0.0f;
    float to = 0.0f;
    int32_t start = 0;
    int32_t end = 0;
    float Get(int32_t now) const;
    void Set(int32_t now, float target, int32_t duration);
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream);
};

struct TimedPoint {
    int32_t from[3] = {0, 0, 0};
    int32_t to[3] = {0, 0, 0};
    int32_t start = 0;
    int32_t end = 0;
    void Get(int32_t now, int32_t out[3]) const;
    void Set(int32_t now, const int32_t target[3], int32_t duration);
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream);
};

class ThirdPersonCam : public FrameController {
public:
    // Every value zero.
    ThirdPersonCam() = default;
    // Points without height until Persist reads them.
    static ThirdPersonCam* CreateForLoad();

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kTagThirdPersonCam; }
    void SyncFromCamera() override {}
    void ResetInput() override {}
    void Update(float fElapsed) override;

    // Game points (x 10 inside; a z of INT_MAX stays), durations in ms.
    void SetEye(const ZUB::Point& p, int32_t nDuration);
    void SetLookAt(const ZUB::Point& p, int32_t nDuration);
    // Thousandths of a metre, used as they are.
    void SetEyePrecise(const ZUB::Point& p, int32_t nDuration);
    void SetLookAtPrecise(const ZUB::Point& p, int32_t nDuration);
    // Real-time durations.
    void SetEyeOffset(const ZUB::Point& p, int32_t nDuration);
    void SetLookAtOffset(const ZUB::Point& p, int32_t nDuration);
    void SetRoll(float fDegrees, int32_t nDuration);
    void SetRollOffset(float fDegrees, int32_t nDuration);
    // Game units (current value / 10).
    ZUB::Point GetEye() const;
    ZUB::Point GetLookAt() const;
    ZUB::Point GetEyeOffset() const;
    ZUB::Point GetLookAtOffset() const;
    float GetRoll() const;
    float GetRollOffset() const;
    // Degrees, from the eye and look-at point without offsets.
    float GetYaw() const;
    float GetPitch() const;

    TimedFloat m_Roll;
    TimedFloat m_RollOffset;
    TimedPoint m_LookAt;
    TimedPoint m_Eye;
    TimedPoint m_LookAtOffset;
    TimedPoint m_EyeOffset;
};

} // namespace ZAD
