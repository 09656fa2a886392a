// A guillotine rectangle packer over one box of the interface page.
//
// Free space is a tree of nodes. Allocating takes the first free leaf (in
// the search order below) that is large enough, keeps the requested
// rectangle at its top-left corner and cuts the rest along the longer
// leftover into one full-width (or full-height) strip and, when both
// leftovers remain, a second part beside the rectangle. Allocated nodes
// are never freed; space comes back only with Reset.
//
// No lock of its own: the interface uses it under the interface lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ZUB/core/crBox.h"

namespace ZAD {

class RectPacker {
public:
    enum : int32_t { kLeaf = 0, kOneChild = 1, kTwoChildren = 2 };
    static constexpr int32_t kReservedOwner = 0x12345678;

    struct Node {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t state = kLeaf;
        int32_t owner = -1;
        int32_t first = -1;
        int32_t second = -1;
    };

    explicit RectPacker(const ZUB::Box& area);

    // Drops every node and makes the root: the box's min corner, its width
    // and height less one (-1 for a negative size).
    void Reset();
    // A free leaf of at least w x h below node n, or -1.
    int32_t Find(int32_t w, int32_t h, int32_t n) const;
    void Split(int32_t n, int32_t w, int32_t h);
    // The node holding a new w x h rectangle, or -1.
    int32_t Allocate(int32_t w, int32_t h, int32_t owner);
    // Whether every size fits, trying them in order on a copy.
    bool TryAll(const std::vector<ZUB::Point>& sizes) const;

    ZUB::Box GetSlotRect(int32_t n) const;
    ZUB::Point GetSlotPosition(int32_t n) const;
    int32_t NodeCount() const { return static_cast<int32_t>(m_Nodes.size()); }
    const Node& GetNode(int32_t n) const { return m_Nodes[static_cast<size_t>(n)]; }
    int32_t TotalArea() const { return m_nTotalArea; }
    int32_t UsedArea() const { return m_nUsedArea; }
    const ZUB::Box& Area() const { return m_Area; }

private:
    ZUB::Box m_Area;
    std::vector<Node> m_Nodes;
    int32_t m_nTotalArea = 0;
    int32_t m_nUsedArea = 0;
};

} // namespace ZAD
