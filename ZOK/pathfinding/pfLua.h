// The scripts' side of pathfinding: the global table "pf" with the path
// functions of objects (start, step, read and clear a path; ask for one
// without giving it to anyone), the formation placement functions, and the
// status constants const.pfNotStarted .. const.pfFailed.
//
// An object keeps its current path in its extension. Object queries go to
// the current realm's grid pathfinder, or to its destination-lock
// pathfinder when the object's pathfinding class locks its destination.
//
// Formation placement works on the 50-unit cells with a bit mask over a
// rectangle of cells (CellMask), filled by a breadth-first flood from the
// requested position over cells passable for a class. Every mask is clipped
// to the terrain's cell grid, so no script value sizes one beyond it.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/pathfinding/pfPath.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

class GameObject;
class Terrain;

// The "pf" table, then the constants.
int RegisterPathfindingLua(lua_State* L);

// Gives the object a path of the pathfinder to the destinations, unless
// its current path in progress already answers the same query (then that
// one is kept). True when the object has a path afterwards; an object
// waiting for collection never takes one (true when one could be made).
bool StartObjectPath(GameObject* pObject, IPathfinder* pPathfinder, const std::vector<ZUB::Point>& destinations,
                     int32_t nOuterRadius, int32_t nInnerRadius);
// The object's query values: position at its own clock, step length, step
// time, radius and pathfinding class.
void GetObjectQuery(GameObject* pObject, ZUB::Point& start, PathQuery& query);
// The current realm's grid pathfinder, or its destination-lock pathfinder
// when the class locks its destination; null without a realm.
IPathfinder* GetObjectQueryPathfinder(int32_t nPFClass);

// One bit per 50-unit cell of a rectangle of cells; cells outside answer
// the outside value. The rectangle asked for is clipped to the terrain's
// cell grid (cells beyond it are never passable, so nothing is lost).
class CellMask {
public:
    CellMask(int64_t nOriginX, int64_t nOriginY, int64_t nWidth, int64_t nHeight, bool bOutside,
             const Terrain* pTerrain);

    bool Test(int64_t x, int64_t y) const;
    // False for a cell outside the rectangle.
    bool Set(int64_t x, int64_t y);
    bool TestPoint(const ZUB::Point& p) const { return Test(p.x / kPFCellSize, p.y / kPFCellSize); }
    // The rectangle kept: origin and size in cells of the grid.
    int32_t GetOriginX() const { return m_nOriginX; }
    int32_t GetOriginY() const { return m_nOriginY; }
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }

private:
    int32_t m_nOriginX = 0, m_nOriginY = 0;
    int32_t m_nWidth = 0, m_nHeight = 0;
    int32_t m_nRowBytes = 0;
    bool m_bOutside = false;
    std::vector<uint8_t> m_Bits;
};

// The farthest point from start towards end, stepping back 50 units at a
// time, whose cell is set; start when none is.
ZUB::Point LastMarkedPointOnSegment(const ZUB::Point& start, const ZUB::Point& end, const CellMask& mask);
// Sets every cell of the mask reachable from the point's cell over cells
// passable for the class (4-neighbour steps, inside the mask).
void FloodFillReachableCells(const Terrain& terrain, const ZUB::Point& point, int32_t nPFClass, CellMask& mask);

} // namespace ZOK
