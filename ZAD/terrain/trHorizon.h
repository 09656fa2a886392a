// Horizon occlusion: a one-dimensional span buffer holding, per screen
// column, the highest projected height reached so far by the occluders
// drawn front to back (terrain patch edges, the top edges of walls). An
// object whose silhouette stays below that horizon in every column it
// covers is hidden.
//
// The buffer has 2048 columns over three screen widths: column c covers
// u in [c / 2048, (c + 1) / 2048) with u = x / 3 + 0.5, x the projected
// horizontal coordinate (-1 and +1 are the screen edges). A height is a
// projected vertical coordinate (+1 = top of the screen); -10000000 marks
// an empty column.
//
// The horizon camera is the view camera, or with the levelled option a
// camera turned to look horizontally along the view's heading, so that
// tilting the view does not tilt the horizon. Its two axes are scaled by
// the reciprocal of their squared length; occluders and tested objects
// are scaled alike, so the comparison is unchanged.
//
// Segment and Span answer 3 when the segment lies wholly outside the buffer
// (behind the near plane, left or right of it, or both ends below -300);
// in test mode 1 = some column is above the horizon (visible), 0 = none
// (also for a segment narrower than one column); in insert mode 1 = some
// column was raised, 0 = none.
//
// Matrices are row-major with row vectors (p x M). Used only by the thread
// that prepares views, under the game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gfx/gfxMath.h"

namespace ZAD {

struct HorizonBuffer {
    static constexpr int kColumns = 2048;
    static constexpr float kEmpty = -10000000.0f;
    enum : uint32_t { kCameraSpace = 1, kInsert = 2 };
    enum : int { kHidden = 0, kVisible = 1, kOutside = 3 };

    std::vector<float> m_Heights;
    int32_t m_nColumns = kColumns;
    int32_t m_nTests = 0;
    int32_t m_nInserts = 0;

    // Every column empty, both counters 0; null does nothing.
    static void Reset(HorizonBuffer* pBuffer);
    static int Span(HorizonBuffer* pBuffer, float xA, float xB, float yA, float yB, uint32_t nFlags);
};

HorizonBuffer* CreateHorizonBuffer();
void DestroyHorizonBuffer(HorizonBuffer* pBuffer);

struct HorizonView {
    HorizonBuffer* m_pBuffer = nullptr;
    gfx::Mat4 m_View = gfx::Mat4::Identity();
    gfx::Mat4 m_ViewProjection = gfx::Mat4::Identity();
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    float m_fNear = 0.0f;
    gfx::Vec3 m_Eye;
    int32_t m_nSetups = 0;

    // Resets the buffer and places the horizon camera; true when the view
    // looks within 45 degrees of the horizontal. Null returns false.
    static bool Setup(HorizonView* pView, const gfx::Mat4& view, const gfx::Mat4& projection, bool bLevelled);
    static int Segment(const gfx::Vec3& a, HorizonView* pView, const gfx::Vec3& b, uint32_t nFlags);
    static bool IsPolylineHidden(HorizonView* pView, const gfx::Vec3* pPoints, int nCount);
    // Four top corners in order around the face; d = eye minus box centre.
    static bool IsBoxTopHidden(const gfx::Vec3 (&corners)[4], const gfx::Vec3& d, HorizonView* pView);
    static bool IsSphereHidden(const gfx::Vec3& eye, const gfx::Vec3& centre, float fRadius, HorizonView* pView);
};

// With identity matrices and a new buffer of its own.
HorizonView* CreateHorizonView();
// Frees the view and its buffer.
void DestroyHorizonView(HorizonView* pView);

} // namespace ZAD
