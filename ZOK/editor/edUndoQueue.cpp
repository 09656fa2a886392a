/*
 * Moves edit operations between two stacks and runs them against the realm current at that moment.
 * In Undo and Redo the operation is already on its new stack when it runs, and its dirty flags are
 * read after that.
 */
#include "ZOK/editor/edUndoQueue.h"

#include <new>

#include "ZOK/world/geSession.h"

namespace EDIT {

namespace {

ZOK::Realm* CurrentRealm() { return ::g_pGameSession ? ::g_pGameSession->GetRealm() : nullptr; }

// Pops one by one because the order in which a deque's destructor destroys its elements is not
// specified.
void ReleaseFromBack(std::deque<ZUB::RCPtr<IEditOp>>& stack)
{
    while (!stack.empty())
        stack.pop_back();
}

} // namespace

UndoQueue::~UndoQueue()
{
    ReleaseFromBack(m_UndoStack);
    ReleaseFromBack(m_RedoStack);
}

void UndoQueue::Push(ZUB::RCPtr<IEditOp> pOp)
{
    if (!pOp)
        return;
    ReleaseFromBack(m_RedoStack);
    m_nDirtyFlags |= pOp->GetDirtyFlags();
    m_UndoStack.push_back(std::move(pOp));
}

void UndoQueue::Undo()
{
    if (m_UndoStack.empty())
        return;
    ZUB::RCPtr<IEditOp> pOp = m_UndoStack.back();
    m_UndoStack.pop_back();
    m_RedoStack.push_back(pOp);
    pOp->Undo(CurrentRealm());
    m_nDirtyFlags |= pOp->GetDirtyFlags();
}

void UndoQueue::Redo()
{
    if (m_RedoStack.empty())
        return;
    ZUB::RCPtr<IEditOp> pOp = m_RedoStack.back();
    m_RedoStack.pop_back();
    m_UndoStack.push_back(pOp);
    pOp->Redo(CurrentRealm());
    m_nDirtyFlags |= pOp->GetDirtyFlags();
}

IUndoQueue* CreateUndoQueue() { return new (std::nothrow) UndoQueue(); }

} // namespace EDIT
