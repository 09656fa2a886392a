// Small fixtures of the terrain tests: terrains of a given size and shape,
// cameras and views over them, and a render object that only has bounds.
#pragma once

#include <algorithm>
#include <cmath>

#include "ZAD/scene/reRenderView.h"
#include "tests/ZAD/terrain/trBoundsObj.h"
#include "ZOK/world/geTerrain.h"

namespace terraintest {

// w x h samples, all at height v (units).
inline void MakeFlat(ZOK::Terrain& t, int w, int h, uint16_t v)
{
    ASSERT_TRUE(t.Allocate(w, h));
    std::fill_n(t.GetVisibleHeights(), (size_t)w * h, v);
    std::fill_n(t.GetBaseHeights(), (size_t)w * h, v);
}

// A view whose camera stands at eye (metres) looking at target.
inline void PlaceView(ZAD::RenderView& view, const gfx::Vec3& eye, const gfx::Vec3& target, float fFar = 2047.0f)
{
    view.m_Camera.Init();
    view.m_Camera.m_fFar = fFar;
    ZAD::Frame::LookAt(target, view.m_Camera.m_Frame, eye, gfx::Vec3(0, 0, 1));
    view.m_Camera.Update();
    view.m_Camera.UpdateDistanceFactor();
    ZAD::ComputeFrustum(view.m_Camera, view.m_Frustum);
    view.m_Eye = eye;
    view.m_RealEye = eye;
    view.m_State.SetMatrix(ZAD::kMatView, view.m_Camera.m_View);
    view.m_State.SetMatrix(ZAD::kMatProjection, view.m_Camera.m_Projection);
}

} // namespace terraintest
