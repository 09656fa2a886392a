// The editor's undo queue: done operations on one stack, undone ones on
// the other, and dirty flags that tell the scripts something changed.
//
// Push records an operation whose change has already happened (Redo is not
// called) and discards everything that could have been redone. Undo and
// Redo move one operation between the stacks and run it against the
// session's current realm. Every push, undo and redo ORs the operation's
// dirty flags in (-1 for all but selection changes, which give 0).
//
// The history is not bounded: both stacks grow until the queue is deleted,
// which happens at every realm start (the editor makes a new queue).
//
// Threads: no lock of its own; its users hold the game lock.
#pragma once

#include <cstdint>
#include <deque>

#include "ZOK/editor/edEditOps.h"

namespace EDIT {

class IUndoQueue {
public:
    virtual ~IUndoQueue() = default;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    virtual void Push(ZUB::RCPtr<IEditOp> pOp) = 0;
    virtual int32_t GetDirtyFlags() = 0;
    virtual void ClearDirtyFlags(int32_t nMask) = 0;
};

class UndoQueue : public IUndoQueue {
public:
    // Releases the operations of both stacks, the newest first.
    ~UndoQueue() override;
    void Undo() override;
    void Redo() override;
    void Push(ZUB::RCPtr<IEditOp> pOp) override;
    int32_t GetDirtyFlags() override { return m_nDirtyFlags; }
    void ClearDirtyFlags(int32_t nMask) override { m_nDirtyFlags &= ~nMask; }

    size_t GetUndoCount() const { return m_UndoStack.size(); }
    size_t GetRedoCount() const { return m_RedoStack.size(); }

private:
    std::deque<ZUB::RCPtr<IEditOp>> m_UndoStack;
    std::deque<ZUB::RCPtr<IEditOp>> m_RedoStack;
    int32_t m_nDirtyFlags = 0;
};

// A new empty queue; null when it cannot be allocated.
IUndoQueue* CreateUndoQueue();

} // namespace EDIT
