// Brush patterns: grey images the terrain type brush samples to choose,
// cell by cell, between the primary and the secondary type, so painted
// areas get a textured edge and mixture.
//
// A pattern holds one weight 0..255 per pixel, rotated by its angle
// (degrees) and magnified by its scale when sampled; sampling wraps with
// the masks width - 1 and height - 1 (pattern images have power-of-two
// sides) and interpolates bilinearly. The editor's setting
// EditorState.BrushPattern selects one, 1 being the first of the list.
//
// A selection that names no pattern (0, past the list, or a pattern whose
// image failed to load) samples as 255 everywhere: the brush paints at
// full weight, as without a pattern.
//
// Threads: under the game lock.
#pragma once

#include <cstdint>
#include <vector>

namespace EDIT {

struct BrushPattern {
    std::vector<uint8_t> m_Weights; // width x height, row by row
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    float m_fAngle = 0.0f;
    float m_fScale = 1.0f;

    bool IsLoaded() const { return !m_Weights.empty() && m_nWidth && m_nHeight; }
    // 0..255 at (x, y) in pattern pixels before rotation and scaling; 255
    // for a pattern without weights.
    int Sample(float x, float y) const;
};

// The editor's pattern list.
std::vector<BrushPattern>& GetBrushPatterns();
// The pattern EditorState.BrushPattern selects (1-based), or null.
const BrushPattern* SelectedBrushPattern(int32_t nSetting);

} // namespace EDIT
