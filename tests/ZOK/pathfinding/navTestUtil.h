// Helpers of the navigation-mesh tests: polygons from point lists.
#pragma once

#include <initializer_list>

#include "ZOK/pathfinding/navPolygon.h"

namespace ZOKTest {

// A polygon whose outline enters the points, in order, into the store.
inline ZOK::PathPolygon MakePolygon(ZOK::VertexStore& store, std::initializer_list<ZOK::NavVec3> points,
                                    int32_t nKind = 0)
{
    ZOK::PathPolygon polygon;
    polygon.m_nKind = nKind;
    for (const ZOK::NavVec3& p : points)
        polygon.m_Outline.push_back(store.FindOrAdd(p));
    return polygon;
}

} // namespace ZOKTest
