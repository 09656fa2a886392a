// Edit operations, the undo queue's script functions and the script undo
// entries, over objects of the fixtures' realm.
#include "ZOK/editor/edEditOps.h"

#include <gtest/gtest.h>

#include <functional>

#include "ZOK/objects/geGroup.h"
#include "edEditorTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

// Checks edit operations in two ways: made with the Create functions and undone or redone by
// direct calls, or through the editor script functions and the undo queue. Three trees stand on
// the line y = 1000, each bound to a script variable of the same name as its member. Undoing a
// deletion creates new objects, so after one the tests find the results with InMap and not through
// the old pointers.
class EditOps : public EDITTest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        a = Bind("a", "Tree", Point(1000, 1000));
        b = Bind("b", "Tree", Point(2000, 1000));
        c = Bind("c", "Tree", Point(3000, 1000));
    }
    GameObject *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(EditOps, UndoingADeleteOfAGroupRecreatesOneGroup)
{
    ZOK::ObjList list;
    for (GameObject* p : {a, b, c})
        list.push_back(p->GetHandle());
    ZOK::GroupObjects(list);
    RunScript("editor.ChangeSelWithUndoRedo(objlist(a))"); // a and its group
    ASSERT_EQ(Selection().size(), 3u);
    RunScript("editor.DelSelWithUndoRedo()");
    EXPECT_TRUE(InMap("Tree").empty());
    EXPECT_TRUE(Selection().empty());
    // -1 has every bit set: a deletion marks all dirty flags, where a selection change marks none.
    EXPECT_EQ(Queue().GetDirtyFlags(), -1);
    RunScript("editor.Undo()");
    const std::vector<GameObject*> trees = InMap("Tree");
    ASSERT_EQ(trees.size(), 3u);
    for (GameObject* p : trees) {
        ZUB::RCPtr<GameObject::IGroupEnum> pEnum;
        p->GetGroupEnum(pEnum);
        // Counts the members of the group as seen from this tree, itself included. One group of
        // three gives 3 from each of them; trees regrouped apart would give less.
        int n = 0;
        while (pEnum->Next())
            ++n;
        EXPECT_EQ(n, 3);
    }
    // Each one that was selected is selected again, once.
    EXPECT_EQ(Selection().size(), 3u);
    // The objects deleted first are gone; this redo has to find the ones the undo created, and the
    // next undo must make three again, not more.
    RunScript("editor.Redo()");
    EXPECT_TRUE(InMap("Tree").empty());
    RunScript("editor.Undo()");
    EXPECT_EQ(InMap("Tree").size(), 3u);
}

TEST_F(EditOps, AGroupPartnerLeftBehindIsNotRegrouped)
{
    ZOK::ObjList list;
    for (GameObject* p : {a, b})
        list.push_back(p->GetHandle());
    ZOK::GroupObjects(list);
    ZOK::ObjList doomed;
    doomed.push_back(a->GetHandle());
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    EDIT::CreateDeleteObjectsEditOp(pOp, &doomed);
    // Creating the operation only records the objects; the test ends a itself, and does so after
    // the recording, which needs the live object.
    a->Done(false);
    pOp->Undo(nullptr);
    for (GameObject* p : InMap("Tree")) {
        if (p != b && p != c) {
            EXPECT_FALSE(p->IsGrouped());
        }
    }
}

TEST_F(EditOps, ObjectsAtTheSameXAndYMatchDistinctRecords)
{
    GameObject* d = Bind("d", "Tree", Point(2000, 1000));
    ZOK::ObjList both;
    both.push_back(b->GetHandle());
    both.push_back(d->GetHandle());
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    EDIT::CreateDeleteObjectsEditOp(pOp, &both);
    // Position alone can't tell b and d apart, yet each of the two records must find an object of
    // its own. Were both matched to the same tree, one of the pair would stay and the count would
    // be 3, not 2.
    pOp->Redo(g_pGameSession->GetRealm());
    EXPECT_EQ(InMap("Tree").size(), 2u); // a and c
    pOp->Undo(nullptr);
    EXPECT_EQ(InMap("Tree").size(), 4u);
}

TEST_F(EditOps, TwoEndOperationsAfterOneBeginDoNotShareTheBeforeSnapshot)
{
    // The script records a, ends the operation, then ends another that
    // placed b: undoing both takes b away and leaves exactly one a, where
    // it was.
    RunScript(R"(
        editor.BegOperation(objlist(a))
        editor.EndOperation(objlist(a))
        editor.EndOperation(objlist(b))
    )");
    EXPECT_EQ(Queue().GetUndoCount(), 2u);
    RunScript("editor.Undo() editor.Undo()");
    std::vector<GameObject*> trees = InMap("Tree");
    // a and c remain: the second entry has no objects before it, so undoing it just removes b. Had
    // it kept the first entry's snapshot of a, both undos would create one and nAtA would be 2.
    EXPECT_EQ(trees.size(), 2u);
    int nAtA = 0;
    for (GameObject* p : trees)
        nAtA += p->GetPos().x == 1000;
    EXPECT_EQ(nAtA, 1);
}

TEST_F(EditOps, ABracketedScriptChangeUndoesAndRedoes)
{
    RunScript("editor.BegOperation(objlist(a))");
    // Moved between the two calls: BegOperation has recorded a at (1000, 1000), and EndOperation
    // records it here for the redo.
    a->SetPos(Point(5000, 5000), 0, 0);
    RunScript("editor.EndOperation(objlist(a))");
    RunScript("editor.Undo()");
    std::vector<GameObject*> trees = InMap("Tree");
    ASSERT_EQ(trees.size(), 3u);
    EXPECT_EQ(trees[0]->GetPos().x == 1000 || trees[1]->GetPos().x == 1000 || trees[2]->GetPos().x == 1000, true);
    RunScript("editor.Redo()");
    int nMoved = 0;
    for (GameObject* p : InMap("Tree"))
        nMoved += p->GetPos() == Point(5000, 5000, p->GetPos().z);
    EXPECT_EQ(nMoved, 1);
    EXPECT_EQ(InMap("Tree").size(), 3u);
}

TEST_F(EditOps, SelectionChangesDirtyNothingAndUndo)
{
    // Each row is an expression, its expected results and the expected error text. The rows run in
    // order and build on each other: the flags are cleared first, so that the later GetDirtyFlag
    // rows see only what the selection changes did.
    CheckCalls({
        {"editor.ClearDirtyFlag(-1)", "{}", ""},
        {"editor.ChangeSelWithUndoRedo(objlist(a, b))", "{}", ""},
        {"editor.GetDirtyFlag(1)", "{false}", ""},
        {"names(editor.GetSel())", "{'a b'}", ""},
        {"editor.ClearSelWithUndoRedo()", "{}", ""},
        {"#editor.GetSel()", "{0}", ""},
        {"editor.Undo()", "{}", ""},
        {"names(editor.GetSel())", "{'a b'}", ""},
        {"editor.Redo()", "{}", ""},
        {"#editor.GetSel()", "{0}", ""},
        {"editor.GetDirtyFlag(-1)", "{false}", ""},
        {"editor.BegOperation(5)", "{0}", "arg 1 - 'objlist' expected, got 'number'"},
        {"editor.GetDirtyFlag()", "{0}", "Invalid number of arguments - 1 expected, got 0"},
    });
}

TEST_F(EditOps, OperationsOnTheSelectionApplyByPosition)
{
    RunScript("editor.AddToSel(objlist(a, b, c))");
    const std::vector<Point> old = {a->GetPos(), b->GetPos(), c->GetPos()};
    for (GameObject* p : {a, b, c})
        p->SetPos(Point(p->GetPos().x, p->GetPos().y + 500, p->GetPos().z), 0, 0);
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    // Made after the move: undo uses the positions passed in, with y = 1000, and redo the ones the
    // objects have by now, with y = 1500.
    EDIT::CreateGizmoMoveObjectsEditOp(pOp, m_pEditor->GetSelection(), old);
    pOp->Undo(nullptr);
    EXPECT_EQ(a->GetPos().y, 1000);
    EXPECT_EQ(c->GetPos().x, 3000);
    pOp->Redo(nullptr);
    EXPECT_EQ(b->GetPos().y, 1500);
    ZUB::RCPtr<EDIT::IEditOp> pScale;
    a->SetScale(150);
    EDIT::CreateScaleObjectsEditOp(pScale, m_pEditor->GetSelection(), {100, 100, 100});
    pScale->Undo(nullptr);
    EXPECT_EQ(a->GetScale(), 100);
    pScale->Redo(nullptr);
    EXPECT_EQ(a->GetScale(), 150);
}

// A map maker selects a soldier and a tree (the soldier first), moves
// them, then selects and deletes the soldier; undoing it all and redoing it
// all, twice, leaves each object where its own steps put it: the deleted and
// recreated soldier keeps its name in the history, whatever order the
// selection comes back in.
TEST_F(EditOps, UndoAndRedoPastADeletionMoveEveryObjectByItsOwnSteps)
{
    GameObject* u = Bind("u", "Soldier", Point(2000, 2000));
    RunScript("editor.ChangeSelWithUndoRedo(objlist(u, a))");
    // The order matters: the old positions below are listed as u, a, and go to the selected
    // objects by index.
    ASSERT_EQ(Selection(), (std::vector<GameObject*> {u, a}));
    const std::vector<Point> old = {u->GetPos(), a->GetPos()};
    u->SetPos(Point(2000, 2500, u->GetPos().z), 0, 0);
    a->SetPos(Point(1000, 1500, a->GetPos().z), 0, 0);
    ZUB::RCPtr<EDIT::IEditOp> pMove;
    EDIT::CreateGizmoMoveObjectsEditOp(pMove, m_pEditor->GetSelection(), old);
    Queue().Push(pMove);
    // With these two the queue holds four entries: select u and a, move, select u, delete. The
    // loops below undo and redo exactly those.
    RunScript("editor.ChangeSelWithUndoRedo(objlist(u)) editor.DelSelWithUndoRedo()");
    ASSERT_EQ(InMap("Soldier").size(), 0u);
    // The objects of the class at that place.
    const auto at = [this](const char* szClass, int nX, int nY) {
        // Counts by place, since u points to an object that has been deleted and the recreated
        // soldier is another one.
        int n = 0;
        for (GameObject* p : InMap(szClass))
            n += p->GetPos().x == nX && p->GetPos().y == nY;
        return n;
    };
    // The second round works on a soldier that the first one recreated, so the history must have
    // followed it through a whole cycle.
    for (int nRound = 0; nRound < 2; ++nRound) {
        SCOPED_TRACE(nRound);
        RunScript("for i = 1, 4 do editor.Undo() end");
        EXPECT_EQ(InMap("Tree").size(), 3u);
        EXPECT_EQ(at("Tree", 1000, 1000), 1) << "a back at its start";
        EXPECT_EQ(at("Soldier", 2000, 2000), 1) << "u back at its start";
        EXPECT_EQ(at("Tree", 2000, 1000), 1) << "b never touched";
        RunScript("for i = 1, 4 do editor.Redo() end");
        EXPECT_EQ(InMap("Soldier").size(), 0u);
        EXPECT_EQ(InMap("Tree").size(), 3u);
        EXPECT_EQ(at("Tree", 1000, 1500), 1) << "a moved again, by its own step";
        EXPECT_EQ(at("Tree", 2000, 1000), 1) << "b never touched";
    }
}

TEST_F(EditOps, UndoEntriesAreMadeAppliedAndFreedOnce)
{
    // The entries are 101, 102 and 103 in order of creation. ApplyUndoEntrty adds a ? if the
    // object it gets has no __cobject, so the plain '101 102 103' below also shows that real
    // objects were passed.
    RunScript(R"(
        created, freed, applied = 0, {}, {}
        function editor.CreateUndoEntrty(obj) created = created + 1 return 100 + created end
        function editor.CopyUndoEntry(e) return e end
        function editor.FreeUndoEntry(e) freed[#freed + 1] = e end
        function editor.ApplyUndoEntrty(obj, e) applied[#applied + 1] = e .. (obj.__cobject and "" or "?") end
    )");
    {
        // This block bounds the operation's life: inside it nothing has been freed yet, and when
        // pOp goes at its end each of the three entries is freed once.
        ZOK::ObjList list;
        for (GameObject* p : {a, b, c})
            list.push_back(p->GetHandle());
        ZUB::RCPtr<EDIT::IEditOp> pOp;
        EDIT::CreateDeleteObjectsEditOp(pOp, &list);
        for (GameObject* p : {a, b, c})
            p->Done(false);
        pOp->Undo(nullptr);
        CheckCalls({{"created, #freed, table.concat(applied, ' ')", "{3, 0, '101 102 103'}", ""}});
    }
    CheckCalls({{"table.concat(freed, ' ')", "{'101 102 103'}", ""}});
    // Without the functions everything still works, with entry 0.
    RunScript("editor.CreateUndoEntrty, editor.ApplyUndoEntrty, "
              "editor.FreeUndoEntry = nil, nil, nil");
    ZOK::ObjList none;
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    EDIT::CreatePlaceObjectsEditOp(pOp, &none);
    pOp->Undo(nullptr);
    pOp->Redo(nullptr);
}

TEST_F(EditOps, AnEntryThatIsNoNumberIsZero)
{
    RunScript("function editor.CreateUndoEntrty() return 'x' end "
              "function editor.ApplyUndoEntrty(obj, e) got = e end");
    ZOK::ObjList list;
    list.push_back(a->GetHandle());
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    EDIT::CreateDeleteObjectsEditOp(pOp, &list);
    a->Done(false);
    pOp->Undo(nullptr);
    CheckCalls({{"got", "{0}", ""}});
}

// An object out of the map (no position: never placed, or retired after
// its end) recorded with others: it keeps its record, and the box around
// the records holds the others only.
TEST_F(EditOps, AnObjectOutOfTheMapAddsNothingToTheRecordsBox)
{
    GameObject* pOff = Bind("off", "Tree");
    // Each expected box reaches one unit past the recorded positions: a at (1000, 1000) gives 999
    // to 1001, and b and c together give x from 1999 to 3001. For pOff alone the box stays a
    // default one.
    const struct {
        const char* m_szName;
        std::vector<GameObject*> m_Objects;
        ZUB::Box m_Box;
    } cases[] = {
        {"alone", {pOff}, ZUB::Box()},
        {"first", {pOff, a}, ZUB::Box(Point(999, 999, ZUB::kNoZ), Point(1001, 1001, ZUB::kNoZ))},
        {"last", {b, c, pOff}, ZUB::Box(Point(1999, 999, ZUB::kNoZ), Point(3001, 1001, ZUB::kNoZ))},
    };
    // Here c is the case and hides the member tree c, which the table above still uses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szName);
        ZOK::ObjList list;
        for (GameObject* p : c.m_Objects)
            list.push_back(p->GetHandle());
        EDIT::RecordVector records;
        ZUB::Box box;
        EDIT::CaptureObjectRecords(records, &list, box, false);
        // pOff is counted too: lacking a position keeps it out of the box, not out of the records.
        EXPECT_EQ(records.size(), c.m_Objects.size());
        EXPECT_EQ(box.min, c.m_Box.min);
        EXPECT_EQ(box.max, c.m_Box.max);
    }
    // The selection's undo records it the same way.
    CheckCalls({
        {"editor.ChangeSelWithUndoRedo(objlist(a, off))", "{}", ""},
        {"editor.ClearSelWithUndoRedo()", "{}", ""},
        {"editor.Undo()", "{}", ""},
        {"editor.Redo()", "{}", ""},
        {"#editor.GetSel()", "{0}", ""},
    });
}

TEST_F(EditOps, IgnoredClassesAreNotRecorded)
{
    GameObject* u = Bind("u", "Soldier", Point(4000, 1000));
    // Soldier is a kind of Unit, so naming Unit leaves u out of the operation.
    RunScript("editor.sBrushesIgnoreClasses = 'Unit'");
    ZOK::ObjList list;
    list.push_back(u->GetHandle());
    list.push_back(a->GetHandle());
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    EDIT::CreateDeleteObjectsEditOp(pOp, &list);
    u->Done(false);
    a->Done(false);
    pOp->Undo(nullptr);
    EXPECT_EQ(InMap("Soldier").size(), 0u);
    EXPECT_EQ(InMap("Tree").size(), 3u);
}

// Stored values fewer than the selected objects at undo time (a script
// made the operation with a short list, or objects joined the selection
// since): the objects past the stored values keep their own.
TEST_F(EditOps, ObjectsPastTheStoredValuesAreLeftAlone)
{
    RunScript("editor.AddToSel(objlist(a, b, c))");
    ZOK::ObjList* pSel = m_pEditor->GetSelection();
    const Point posB = b->GetPos(), posC = c->GetPos();
    for (GameObject* p : {a, b, c}) {
        p->SetScale(150);
        p->SetAngle(30 * 60, 0, 0);
    }
    // Each operation gets one stored value for three selected objects: index 0 serves a, while b
    // and c have none.
    const struct {
        const char* m_szName;
        std::function<void(ZUB::RCPtr<EDIT::IEditOp>&)> m_Make;
    } cases[] = {
        {"positions", [&](auto& op) { EDIT::CreateGizmoMoveObjectsEditOp(op, pSel, {Point(1500, 1500)}); }},
        {"orientations",
         [&](auto& op) { EDIT::CreateGizmoRotateObjectsEditOp(op, pSel, {Point(1500, 1500)}, {Point(0, 0, 4096)}, {90}); }},
        {"angles", [&](auto& op) { EDIT::CreateRotateObjectsEditOp(op, pSel, {90}); }},
        {"scales", [&](auto& op) { EDIT::CreateScaleObjectsEditOp(op, pSel, {120}); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.m_szName);
        ZUB::RCPtr<EDIT::IEditOp> pOp;
        k.m_Make(pOp);
        pOp->Undo(nullptr);
        for (GameObject* p : {b, c}) {
            EXPECT_EQ(p->GetScale(), 150);
            EXPECT_EQ(p->GetAngle(), 30 * 60);
        }
        EXPECT_EQ(b->GetPos(), posB);
        EXPECT_EQ(c->GetPos(), posC);
        pOp->Redo(nullptr);
    }
}

} // namespace
