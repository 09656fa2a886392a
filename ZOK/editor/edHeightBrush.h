// The terrain height brushes and the brush footprint.
//
// A stroke brush never accumulates onto the live terrain. At the start of
// a drag it copies both height layers and the water grid (the snapshot),
// clears a weight mask (one float 0..1 per height sample) and remembers
// the point. Each drag step paints weights along the stroke into the mask
// (PaintBrushStroke) and recomputes the heights of the region touched so
// far from the snapshot and the mask, so a sample's height depends only
// on its snapshot height and its accumulated weight. Both layers get the
// same value, clamped to 0..64999.
//
// The footprint of a stroke from a to b with radii r < R: weight 1 within
// r of the segment, falling linearly to 0 at R; each brush's callback
// turns a weight into the new mask value (strength S per mille per step;
// ten times faster for smoothing).
//
// - ChangeHeightBrush raises or lowers by Hc x mask (mode 1 raise only,
//   2 lower only);
// - SetHeightBrush blends towards the visible height under the first
//   click;
// - SmoothHeightBrush blends towards a Gaussian-smoothed copy of the
//   snapshot (7 x 7 samples). The smoothed heights are computed once per
//   drag, each the first time the stroke reaches it, for every sample but
//   the last row and column; with Shift held at drag start, samples under
//   water (level at or above the sample) are protected.
//
// Water follows the ground while it changes (ApplyHeightsKeepingWater):
// bodies of water touching the edited area are drained and poured again
// at their old level afterwards. Every step marks the terrain's height and
// passability boxes and refreshes the ground under objects. The release
// applies a last step at the release point, so the stroke ends where the
// button went up, and writes every sample the stroke reached; then the
// surfaces of the objects over the stroke are stamped again and the drag
// becomes one HeightEditOp.
//
// Threads: under the game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/editor/edEditor.h"
#include "ZUB/core/crBox.h"

namespace ZOK {
class Terrain;
}

namespace EDIT {

// The new mask value of a cell from its footprint weight and old value.
using StrokeCallback = float (*)(float fWeight, float fValue, const void* pContext);

// Paints the stroke from..to into a grid of nWidth x nHeight cells, 200
// world units apart (cell (x, y) at (200 x, 200 y)): every cell within the
// outer radius of the segment gets the callback's value, clamped to 0..1.
void PaintBrushStroke(float* pGrid, int nWidth, int nHeight, const ZUB::Point& from, const ZUB::Point& to,
                      int nInner, int nOuter, StrokeCallback pfnCallback, const void* pContext);

// The step box (world units) recomputed through the brush's UpdateDirty
// while bodies of water touching it are drained first and poured again at
// their old level afterwards; the box grows by every water change.
void ApplyHeightsKeepingWater(ZUB::Box& stepBox, ZOK::Terrain* pTerrain, IEditBrush* pBrush);

// The box enclosing the unit boxes at p - R and p + R for both points.
ZUB::Box StrokeStepBox(const ZUB::Point& p, const ZUB::Point& q, int nRadius);

// The state the three height brushes share.
class HeightBrushBase : public IEditBrush, public ZUB::CRefCounted {
public:
    ~HeightBrushBase() override { HeightBrushBase::Done(); }
    void Init(ZOK::Terrain* pTerrain) override;
    void Done() override;
    void Drag(const ZUB::Point& cursor) override { Step(cursor); }
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;

    const std::vector<float>& GetMask() const { return m_Mask; }
    const ZUB::Box& GetDirtyBox() const { return m_DirtyBox; }

protected:
    // Copies the grids, zeroes the mask, reads the settings and sets both
    // points and the dirty box around the point.
    void StartDrag(const ZUB::Point& p);
    virtual void Step(const ZUB::Point& q) = 0;
    // Whether the brush writes heights through ApplyHeightsKeepingWater.
    virtual bool KeepsWater() const { return true; }
    // The mask value a footprint weight gives.
    static float AddWeight(float fWeight, float fValue, const void* pContext);
    // The samples of the dirty box (inclusive), clipped to the grid; false
    // when none.
    bool DirtySamples(int& x0, int& y0, int& x1, int& y1) const;
    void WriteHeight(size_t i, int h);
    // Paints from the previous point to q; the step box.
    ZUB::Box PaintStep(const ZUB::Point& q);
    // The step box goes into the terrain's height and passability boxes.
    void MarkTerrain(const ZUB::Box& stepBox);
    // What every step ends with once its heights are written: the step box
    // marked on the terrain and added to the drag's box, and the ground's
    // objects and grass in it refreshed.
    void FinishStep(const ZUB::Box& stepBox);

    ZOK::Terrain* m_pTerrain = nullptr;
    std::vector<uint16_t> m_LogicSnapshot, m_VisibleSnapshot, m_WaterSnapshot;
    std::vector<float> m_Mask;
    ZUB::Point m_Previous {0, 0, ZUB::kNoZ};
    ZUB::Point m_Current {0, 0, ZUB::kNoZ};
    ZUB::Box m_DirtyBox;
    int32_t m_nInner = 0;
    int32_t m_nOuter = 0;
    // Per mille of weight per step (x 10 for smoothing), copied at drag
    // start.
    float m_fStrength = 0.0f;
    bool m_bDragging = false;
};

class ChangeHeightBrush : public HeightBrushBase {
public:
    enum Mode : int32_t { kModeSet = 0, kModeRaise = 1, kModeLower = 2 };
    ChangeHeightBrush() { Init(nullptr); }
    void Init(ZOK::Terrain* pTerrain) override;
    void BeginDrag(const ZUB::Point& cursor) override;
    void UpdateDirty() override;

    int32_t GetMode() const { return m_nMode; }
    void SetMode(int32_t nMode) { m_nMode = nMode; }

protected:
    void Step(const ZUB::Point& q) override;
    bool KeepsWater() const override { return m_nHeightChange <= 0; }

private:
    int32_t m_nHeightChange = 0;
    int32_t m_nMode = kModeSet;
};

class SetHeightBrush : public HeightBrushBase {
public:
    SetHeightBrush() { Init(nullptr); }
    void Init(ZOK::Terrain* pTerrain) override;
    void BeginDrag(const ZUB::Point& cursor) override;
    void UpdateDirty() override;

    int32_t GetTarget() const { return m_nTarget; }

protected:
    void Step(const ZUB::Point& q) override;

private:
    int32_t m_nTarget = -1;
};

class SmoothHeightBrush : public HeightBrushBase {
public:
    SmoothHeightBrush() { Init(nullptr); }
    void Init(ZOK::Terrain* pTerrain) override;
    void Done() override;
    void BeginDrag(const ZUB::Point& cursor) override;
    void UpdateDirty() override;

protected:
    void Step(const ZUB::Point& q) override;

private:
    // The Gaussian-weighted mean of the 7 x 7 snapshot samples around
    // (x, y), those inside the grid.
    uint16_t Smoothed(int x, int y) const;
    bool IsWet(int x, int y) const;

    static constexpr uint16_t kNotComputed = 0xFFFF;
    std::vector<uint16_t> m_Smoothed;
    bool m_bShift = false;
};

IEditBrush* CreateChangeHeightBrush();
IEditBrush* CreateSetHeightBrush();
IEditBrush* CreateSmoothHeightBrush();

} // namespace EDIT
