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
#include <string>
#include <vector>

#include "ZUB/core/crDebug.h"

namespace EDIT {

struct BrushPattern {
    std::vector<uint8_t> m_Weights; // width x height, row by row
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    float m_fAngle = 0.0f;
    float m_fScale = 1.0f;
    // The file it was loaded from.
    std::string m_Path;

    // Reads the image file (TGA or DDS) through the file system: weight =
    // (red + green + blue) / 3 per pixel. On failure the pattern is left
    // without weights and the error is returned.
    ZUB::ErrorCategory Load(const char* szPath);
    bool IsLoaded() const { return !m_Weights.empty() && m_nWidth && m_nHeight; }
    // 0..255 at (x, y) in pattern pixels before rotation and scaling; 255
    // for a pattern without weights.
    int Sample(float x, float y) const;
};

// The editor's pattern list.
std::vector<BrushPattern>& GetBrushPatterns();
// Fills the list with every "*.tga", then "*.dds" file below
// "Common/UI/Editor/TerrainBrushes", all sorted by byte value with the
// first "default.dds" (any case) moved to the front. A file that does not
// load keeps its place without weights ("Error loading brush patern %s" on
// the editor's log channel).
void LoadBrushPatterns(std::vector<BrushPattern>& list);
// Turns the pattern the setting selects (1-based; none for 0 or past the
// list) by nAngle degrees and magnifies it by nScalePercent / 100.
void ApplyPatternAngleScale(int32_t nAngle, int32_t nScalePercent, int32_t nSelected);
// The pattern EditorState.BrushPattern selects (1-based), or null.
const BrushPattern* SelectedBrushPattern(int32_t nSetting);

} // namespace EDIT
