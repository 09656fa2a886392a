// The visible terrain patches of a render view: one record per patch the
// terrain's patch tree (ZAD/terrain/trPatchTree.h) drew or keeps as a
// neighbour, which the terrain, the shadow map and the lights read from
// the view; and the patch geometry they share.
#pragma once

#include <cstdint>
#include <vector>

namespace ZAD {

// One visible terrain patch of a view.
struct VisiblePatch {
    enum : uint8_t { kDrawn = 1, kNear = 2 };

    int32_t m_nColumn = 0;
    int32_t m_nRow = 0;
    float m_fLowest = 0.0f;
    float m_fHighest = 0.0f;
    // Squared 2-D distance (square metres) from the view's eye to the
    // patch square.
    float m_fDistanceSq = 0.0f;
    // The frustum planes the node still straddles; all planes for
    // neighbour records.
    uint32_t m_nClipMask = 0;
    // Edge in patches: 1, 2, 4, 8 or 16.
    int32_t m_nSize = 1;
    // Light-slot indices, filled by the terrain renderer.
    std::vector<int32_t> m_Lights;
    uint8_t m_nFlags = 0;
};

// Patch geometry: 16 height intervals (3200 units, 32 m) a side.
constexpr int kPatchSamples = 16;
constexpr int kPatchUnits = 3200;
constexpr float kPatchMetres = 32.0f;

} // namespace ZAD
