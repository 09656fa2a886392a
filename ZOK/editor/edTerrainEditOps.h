// Undoable edits of the terrain grids.
//
// Every terrain brush ends its drag by recording what it changed:
// HeightEditOp keeps one rectangle of both height layers and of the water
// grid as they were before and after the edit, TypeEditOp one rectangle of
// the terrain-type map. The rectangles are cut out of whole grids (the
// brush's snapshots and the terrain's current grids) over the drag's box
// in world units, clipped to the terrain:
// - heights: samples x = min.x / 200 .. max.x / 200, both ends inclusive
//   (likewise y), row stride w;
// - water: nodes x = min.x / 800 .. max.x / 800, both ends inclusive, row
//   stride w2;
// - types: cells x = min.x / 200 up to but excluding max.x / 200, plus one
//   when max.x is not a multiple of 200 or the box is one unit wide, row
//   stride w - 1.
// A box with max below min (x, y, or a set z range) is empty: the
// operation keeps nothing and does nothing.
//
// Redo writes the after-state, Undo the before-state, into the terrain of
// the realm the undo queue passes. Both then mark the box dirty, refresh
// the ground under objects and, since heights, water and types decide
// passability and where object surfaces lie, rebuild passability and
// re-stamp the surfaces over the box with the mask of the brush that made
// the edit (-1 heights, 0x400 water, 1 types).
//
// An operation made for a terrain of one size does nothing on a terrain of
// another size (the undo queue is replaced at every realm start, so this
// only guards against misuse).
//
// Threads: under the game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/editor/edEditOps.h"
#include "ZUB/core/crBox.h"

namespace ZOK {
class Realm;
class Terrain;
} // namespace ZOK

namespace EDIT {

// Surface masks passed to ZOK::Realm::ReapplySurfaces after terrain edits.
constexpr uint32_t kSurfacesHeights = 0xFFFFFFFFu;
constexpr uint32_t kSurfacesTypes = 0x1;
constexpr uint32_t kSurfacesWater = 0x400;
// The object filter of those calls: every stamp order.
constexpr int32_t kEveryStamp = INT32_MIN;

class HeightEditOp : public IEditOp, public ZUB::CRefCounted {
public:
    HeightEditOp(const uint16_t* pLogicBefore, const uint16_t* pVisibleBefore, const uint16_t* pWaterBefore,
                 const uint16_t* pLogicAfter, const uint16_t* pVisibleAfter, const uint16_t* pWaterAfter,
                 const ZUB::Box& box, int nWorldWidth, int nWorldHeight, uint32_t nSurfaceMask);
    void Redo(ZOK::Realm* pRealm) override { Apply(pRealm, m_LogicAfter, m_VisibleAfter, m_WaterAfter); }
    void Undo(ZOK::Realm* pRealm) override { Apply(pRealm, m_LogicBefore, m_VisibleBefore, m_WaterBefore); }

    const ZUB::Box& GetBox() const { return m_Box; }
    bool IsEmpty() const { return m_LogicBefore.empty(); }
    bool HasVisible() const { return !m_VisibleBefore.empty(); }
    bool HasWater() const { return !m_WaterBefore.empty(); }

private:
    void Apply(ZOK::Realm* pRealm, const std::vector<uint16_t>& logic, const std::vector<uint16_t>& visible,
               const std::vector<uint16_t>& water);

    ZUB::Box m_Box;
    int m_nWorldWidth;
    int m_nWorldHeight;
    uint32_t m_nSurfaceMask;
    // Sample and node rectangles: first column and row, column and row
    // counts.
    int m_nX0 = 0, m_nY0 = 0, m_nW = 0, m_nH = 0;
    int m_nWX0 = 0, m_nWY0 = 0, m_nWW = 0, m_nWH = 0;
    std::vector<uint16_t> m_LogicBefore, m_LogicAfter;
    std::vector<uint16_t> m_VisibleBefore, m_VisibleAfter;
    std::vector<uint16_t> m_WaterBefore, m_WaterAfter;
};

class TypeEditOp : public IEditOp, public ZUB::CRefCounted {
public:
    TypeEditOp(const uint8_t* pBefore, const uint8_t* pAfter, const ZUB::Box& box, int nWorldWidth,
               int nWorldHeight);
    void Redo(ZOK::Realm* pRealm) override { Apply(pRealm, m_After); }
    void Undo(ZOK::Realm* pRealm) override { Apply(pRealm, m_Before); }

    const ZUB::Box& GetBox() const { return m_Box; }
    bool IsEmpty() const { return m_Before.empty(); }

private:
    void Apply(ZOK::Realm* pRealm, const std::vector<uint8_t>& types);

    ZUB::Box m_Box;
    int m_nWorldWidth;
    int m_nWorldHeight;
    int m_nX0 = 0, m_nY0 = 0, m_nW = 0, m_nH = 0;
    std::vector<uint8_t> m_Before, m_After;
};

// Whole grids of the terrain whose world extent is given. The visible
// rectangles are kept only when both visible grids are given, the water
// rectangles only when both water grids are.
ZUB::RCPtr<IEditOp> CreateHeightEditOp(const uint16_t* pLogicBefore, const uint16_t* pVisibleBefore,
                                       const uint16_t* pWaterBefore, const uint16_t* pLogicAfter,
                                       const uint16_t* pVisibleAfter, const uint16_t* pWaterAfter,
                                       const ZUB::Box& box, int nWorldWidth, int nWorldHeight,
                                       uint32_t nSurfaceMask = kSurfacesHeights);
// The brush's snapshot of the loaded type map and the terrain's current
// loaded type map.
ZUB::RCPtr<IEditOp> CreateTypeEditOp(const uint8_t* pBefore, const uint8_t* pAfter, const ZUB::Box& box,
                                     int nWorldWidth, int nWorldHeight);

// After heights changed in a box (world units) of the realm (the current
// one when null): the packed grass of the box becomes objects, every
// object of the box standing on the ground (no z) forgets its cached
// ground height, and the grass is packed again.
void RefreshGroundInBox(const ZUB::Box& box, ZOK::Realm* pRealm = nullptr);

// The session's current realm, null without one.
ZOK::Realm* CurrentEditRealm();

} // namespace EDIT
