// The path brush: levels the ground across a path the user drags.
//
// Every height sample near the path is pulled towards the ground height at
// its projection onto the path line, so the path gets a flat cross-section
// that still follows the terrain along its length. The brush follows the
// stroke protocol of the height brushes (edHeightBrush.h: snapshot at drag
// start, per-sample data, heights recomputed from the snapshot, one
// HeightEditOp per drag), but instead of an accumulated weight it keeps,
// per sample, the data of the nearest path segment: its distance, its
// falloff weight (1 within R/2 of the segment, falling linearly to 0 at
// R = EditorState.BrushSize) and the target height, the visible height at
// drag start at the sample's projection onto the segment's line. A sample
// becomes truncate((target - old) x weight + old) in both layers.
//
// The path advances in steps of at least 500 units: a drag step closer
// than that to the previous point does nothing. Like the other strokes,
// the release applies a last step at the release point.
//
// Threads: under the game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/editor/edHeightBrush.h"

namespace EDIT {

class MakePathBrush : public HeightBrushBase {
public:
    // Steps closer than this to the previous point do nothing.
    static constexpr int64_t kMinStepSq = 250000;

    MakePathBrush() { Init(nullptr); }
    void Init(ZOK::Terrain* pTerrain) override;
    void Done() override;
    void BeginDrag(const ZUB::Point& cursor) override;
    void UpdateDirty() override;

    const std::vector<float>& GetNearest() const { return m_Nearest; }
    const std::vector<int32_t>& GetTargets() const { return m_Targets; }

protected:
    void Step(const ZUB::Point& q) override;

private:
    // The segment p..q painted into the per-sample data.
    void PaintSegment(const ZUB::Point& p, const ZUB::Point& q);

    std::vector<float> m_Nearest;
    std::vector<int32_t> m_Targets;
};

IEditBrush* CreateMakePathBrush();

} // namespace EDIT
