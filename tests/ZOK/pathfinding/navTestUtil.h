// Helpers of the navigation-mesh tests: polygons from point lists.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "ZOK/pathfinding/navGeometry.h"
#include "ZOK/pathfinding/navMesh.h"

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

// The summed signed areas of the polygons.
inline float TotalArea(const ZOK::VertexStore& store, const std::vector<ZOK::PathPolygon>& polygons)
{
    float fArea = 0.0f;
    for (const ZOK::PathPolygon& polygon : polygons)
        fArea += ZOK::PolygonArea(store, polygon);
    return fArea;
}

// Every polygon has 3 or more vertices, is convex and runs counter-clockwise.
inline void ExpectConvexCounterClockwise(const ZOK::VertexStore& store, const std::vector<ZOK::PathPolygon>& polygons)
{
    for (const ZOK::PathPolygon& polygon : polygons) {
        EXPECT_GE(polygon.m_Outline.size(), 3u);
        EXPECT_TRUE(ZOK::IsConvex(store, polygon));
        EXPECT_GT(ZOK::PolygonSignedArea2(store, polygon), 0.0f);
    }
}

// Every list of the navigation-mesh module emptied and the vertex store
// cleared, so that no test sees another's mesh.
inline void ClearNavModule()
{
    for (int32_t n = 0; n < ZOK::kNavMeshCount; ++n) {
        ZOK::NavMesh& mesh = ZOK::GetNavMesh(n);
        for (ZOK::PolygonList& list : mesh.m_CurrentLists)
            list.clear();
        for (ZOK::PolygonList& list : mesh.m_BaseLists)
            list.clear();
        mesh.m_NodeMap.clear();
        mesh.m_IdTable.clear();
        mesh.m_ObstacleOutlines.clear();
        mesh.m_SurfaceRecords.clear();
    }
    ZOK::GetNavWorldOutline() = ZOK::PathPolygon();
    ZOK::GetNavSectorOutlines().clear();
    ZOK::GetNavObjectSurfaces().clear();
    ZOK::GetNavObjectBoxes().clear();
    ZOK::GetNavVertexStore().Clear();
    ZOK::MarkNavNeighbourhoodFresh();
}

} // namespace ZOKTest
