/*
 * Hands out rectangles from one box by cutting up the free leaves of a tree kept in a vector,
 * where nodes refer to their children by index. Allocate has Find pick a leaf, Split shrink it to
 * the requested size and hang the leftovers under it, and then records the owner. The returned
 * index keeps naming that rectangle until Reset. TryAll runs the same path on a copy, so the real
 * tree is untouched.
 */
#include "ZAD/ui/uiRectPacker.h"

namespace ZAD {

RectPacker::RectPacker(const ZUB::Box& area) : m_Area(area) { Reset(); }

void RectPacker::Reset()
{
    m_Nodes.clear();
    m_Nodes.reserve(128);
    Node root;
    root.x = m_Area.min.x;
    root.y = m_Area.min.y;
    root.width = m_Area.max.x - m_Area.min.x - 1;
    root.height = m_Area.max.y - m_Area.min.y - 1;
    // With -1 even a zero-sized request fails in Find, so a box without room hands out nothing.
    if (root.width < 0)
        root.width = -1;
    if (root.height < 0)
        root.height = -1;
    m_Nodes.push_back(root);
    m_nTotalArea = root.width * root.height;
    m_nUsedArea = 0;
}

int32_t RectPacker::Find(int32_t w, int32_t h, int32_t n) const
{
    // The full-span strip (first child) is walked in a loop and the part
    // beside each allocated rectangle (second child) searched first, so the
    // space nearest the allocations fills before the long strips.
    while (n >= 0) {
        const Node& node = m_Nodes[static_cast<size_t>(n)];
        // An exactly filled node stays a leaf, so the owner test is what stops it from being
        // handed out twice.
        if (node.state == kLeaf)
            return node.owner == -1 && node.width >= w && node.height >= h ? n : -1;
        if (node.state == kTwoChildren) {
            const int32_t hit = Find(w, h, node.second);
            if (hit >= 0)
                return hit;
        }
        n = node.first;
    }
    return -1;
}

void RectPacker::Split(int32_t n, int32_t w, int32_t h)
{
    // A copy, not a reference: the push_back calls below may move the vector's storage.
    const Node node = m_Nodes[static_cast<size_t>(n)];
    if (w == node.width && h == node.height)
        return;
    // A 100x50 node asked for 30x20 has 70 left across and 30 down, so the strip goes to the right
    // as 70x50 and the second part, under the rectangle, is 30x30. A tie cuts below.
    const bool bBelow = node.height - h >= node.width - w;
    Node strip;
    if (bBelow) {
        strip.x = node.x;
        strip.y = node.y + h;
        strip.width = node.width;
        strip.height = node.height - h;
    } else {
        strip.x = node.x + w;
        strip.y = node.y;
        strip.width = node.width - w;
        strip.height = node.height;
    }
    m_Nodes.push_back(strip);
    const int32_t nFirst = NodeCount() - 1;
    int32_t nSecond = -1;
    int32_t state = kOneChild;
    if (w != node.width && h != node.height) {
        Node beside;
        if (bBelow) {
            beside.x = node.x + w;
            beside.y = node.y;
            beside.width = node.width - w;
            beside.height = h;
        } else {
            beside.x = node.x;
            beside.y = node.y + h;
            beside.width = w;
            beside.height = node.height - h;
        }
        m_Nodes.push_back(beside);
        nSecond = NodeCount() - 1;
        state = kTwoChildren;
    }
    Node& changed = m_Nodes[static_cast<size_t>(n)];
    changed.first = nFirst;
    changed.second = nSecond;
    changed.width = w;
    changed.height = h;
    changed.state = state;
}

int32_t RectPacker::Allocate(int32_t w, int32_t h, int32_t owner)
{
    if (m_Nodes.empty() || w < 0 || h < 0)
        return -1;
    const int32_t n = Find(w, h, 0);
    if (n < 0)
        return -1;
    Split(n, w, h);
    // Find takes owner -1 for a free leaf, so callers must pass some other value.
    m_Nodes[static_cast<size_t>(n)].owner = owner;
    m_nUsedArea += w * h;
    return n;
}

bool RectPacker::TryAll(const std::vector<ZUB::Point>& sizes) const
{
    RectPacker trial(*this);
    for (const ZUB::Point& s : sizes)
        if (trial.Allocate(s.x, s.y, kReservedOwner) < 0)
            return false;
    return true;
}

ZUB::Box RectPacker::GetSlotRect(int32_t n) const
{
    const Node& node = m_Nodes[static_cast<size_t>(n)];
    return ZUB::Box(ZUB::Point(node.x, node.y), ZUB::Point(node.x + node.width, node.y + node.height));
}

ZUB::Point RectPacker::GetSlotPosition(int32_t n) const
{
    const Node& node = m_Nodes[static_cast<size_t>(n)];
    return ZUB::Point(node.x, node.y);
}

} // namespace ZAD
