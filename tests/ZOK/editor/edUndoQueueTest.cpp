/*
 * Checks the undo queue and the operation that bundles others, using operations that only append
 * their name to a string. The sign before each name tells redo from undo, so a single string
 * comparison proves which operations ran and in what order. Pushing leaves no entry, because the
 * queue takes an operation as already done. The queue tests share a fixture with one log and one
 * queue, while the bundle is driven directly.
 */
#include "ZOK/editor/edUndoQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes "+name" on redo and "-name" on undo into a shared log.
class LoggedOp : public EDIT::IEditOp, public ZUB::CRefCounted {
public:
    LoggedOp(std::string& log, const char* szName, int32_t nFlags) : m_Log(log), m_szName(szName), m_nFlags(nFlags) { }
    void Redo(ZOK::Realm*) override { m_Log += std::string("+") + m_szName; }
    void Undo(ZOK::Realm*) override { m_Log += std::string("-") + m_szName; }
    int32_t GetDirtyFlags() override { return m_nFlags; }

    std::string& m_Log;
    const char* m_szName;
    int32_t m_nFlags;
};

class UndoQueue : public testing::Test {
protected:
    ZUB::RCPtr<EDIT::IEditOp> Op(const char* szName, int32_t nFlags = -1)
    {
        return new LoggedOp(m_Log, szName, nFlags);
    }

    // Declared before the queue so that it is destroyed after it: the queued operations hold a
    // reference to this string.
    std::string m_Log;
    EDIT::UndoQueue m_Queue;
};

TEST_F(UndoQueue, PushAfterUndoDiscardsTheRedoStack)
{
    m_Queue.Push(Op("A"));
    m_Queue.Push(Op("B"));
    m_Queue.Undo();
    m_Queue.Push(Op("C"));
    EXPECT_EQ(m_Queue.GetRedoCount(), 0u);
    m_Queue.Redo(); // nothing to redo
    m_Queue.Undo();
    m_Queue.Undo();
    m_Queue.Undo(); // empty: nothing
    m_Queue.Redo();
    EXPECT_EQ(m_Log, "-B-C-A+A");
    m_Queue.Push(nullptr);
    EXPECT_EQ(m_Queue.GetUndoCount(), 1u);
    EXPECT_EQ(m_Queue.GetRedoCount(), 1u);
}

TEST_F(UndoQueue, DirtyFlagsCollectFromPushUndoAndRedo)
{
    m_Queue.Push(Op("selection", 0));
    EXPECT_EQ(m_Queue.GetDirtyFlags(), 0);
    m_Queue.Push(Op("place"));
    EXPECT_EQ(m_Queue.GetDirtyFlags(), -1);
    // Clearing takes a mask: bit 4 goes and the other bits stay set.
    m_Queue.ClearDirtyFlags(4);
    EXPECT_EQ(m_Queue.GetDirtyFlags(), ~4);
    m_Queue.ClearDirtyFlags(-1);
    m_Queue.Undo();
    EXPECT_EQ(m_Queue.GetDirtyFlags(), -1);
    m_Queue.ClearDirtyFlags(-1);
    m_Queue.Undo();
    m_Queue.Redo();
    EXPECT_EQ(m_Queue.GetDirtyFlags(), 0);
}

TEST(TupleEditOp, RedoesInOrderAndUndoesInReverse)
{
    std::string log;
    ZUB::RCPtr<EDIT::IEditOp> pTuple;
    // The empty middle slot is skipped in both directions.
    EDIT::CreateTupleEditOp(pTuple, new LoggedOp(log, "A", -1), nullptr, new LoggedOp(log, "C", -1));
    pTuple->Redo(nullptr);
    pTuple->Undo(nullptr);
    EXPECT_EQ(log, "+A+C-C-A");
}

} // namespace
