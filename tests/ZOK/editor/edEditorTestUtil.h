// The editor over the object fixtures' realm: editing on, brush type ids
// given distinct values as the scripts give them, the select brush
// current.
#pragma once

#include <string>
#include <vector>

#include "../objects/luaObjectCallTestUtil.h"
#include "ZOK/editor/edConfigVars.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/editor/edSelectObjectsBrush.h"
#include "ZOK/objects/luaWorldUtil.h"
#include "ZUB/core/crTerminal.h"

namespace EDITTest {

// Every brush type id, in order of creation.
inline std::vector<ZOK::LuaInt*> BrushTypeIds()
{
    using namespace EDIT;
    return {&g_ebtTerrainType,         &g_ebtRoadType,        &g_ebtTerrainSetHeight,  &g_ebtTerrainChangeHeight,
            &g_ebtTerrainSmoothHeight, &g_ebtAddWater,        &g_ebtRemoveWater,       &g_ebtObjects,
            &g_ebtDeleteObjects,       &g_ebtPlaceObjects,    &g_ebtPlaceSingleObject, &g_ebtGizmoMove,
            &g_ebtGizmoScale,          &g_ebtGizmoRotate,     &g_ebtSelectPrefab,      &g_ebtEnrichTerrain,
            &g_ebtVertexPushHeight,    &g_ebtTerrainMakePath, &g_ebtTerrainRamp};
}

// Puts the editor state variables and brush type ids back to their
// defaults.
inline void ResetEditorVariables()
{
    for (ZOK::LuaInt* p : BrushTypeIds())
        p->m_nValue = 0;
    for (ZOK::LuaInt* p : {&EDIT::g_StateActive, &EDIT::g_StateMode, &EDIT::g_StateBrushType, &EDIT::g_StateBrushSize})
        p->m_nValue = 0;
    for (ZOK::LuaStr* p : {&EDIT::g_StateObjClassList, &EDIT::g_StateStatusText1, &EDIT::g_StateStatusText2,
                           &EDIT::g_StateStatusText3, &EDIT::g_StateStatusIcon1, &EDIT::g_StateStatusIcon2})
        p->m_sValue.clear();
}

class EditorTest : public ZOKTest::ObjectCallTest {
protected:
    void SetUp() override
    {
        ObjectCallTest::SetUp();
        ResetEditorVariables();
        int n = 1;
        for (ZOK::LuaInt* p : BrushTypeIds())
            p->m_nValue = n++;
        EDIT::g_StateActive.m_nValue = 1;
        EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtObjects.m_nValue;
        m_pEditor->Reload(false);
        ASSERT_NE(m_pEditor->GetSelectBrush(), nullptr);
    }
    void TearDown() override
    {
        ResetEditorVariables();
        ObjectCallTest::TearDown();
    }

    // The live objects of the class in the map, in the map's order.
    std::vector<ZOK::GameObject*> InMap(const char* szClass)
    {
        struct Collect : ZOK::IMapEnum {
            int OnObject(ZOK::GameObject* p) override
            {
                if (p->GetClassName() == m_Class && !(p->GetFlags() & ZOK::gofWaitingGC))
                    m_Found.push_back(p);
                return 1;
            }
            ZUB::InternedStr m_Class;
            std::vector<ZOK::GameObject*> m_Found;
        } collect;
        collect.m_Class = ZUB::InternedStr(szClass);
        const ZUB::Box all(ZUB::Point(0, 0, ZUB::kNoZ), ZUB::Point(16000, 16000, ZUB::kNoZ));
        m_pMap->EnumBox(all, &collect);
        return collect.m_Found;
    }
    std::vector<ZOK::GameObject*> Selection()
    {
        std::vector<ZOK::GameObject*> out;
        for (ZOK::GameObject* p : *m_pEditor->GetSelection())
            out.push_back(p);
        return out;
    }
    EDIT::UndoQueue& Queue() { return *static_cast<EDIT::UndoQueue*>(m_pEditor->GetUndoQueue()); }
};

// The editor driven by mouse events through the terminal, picking through
// a picker the fixture gives.
class TerminalEditorTest : public EditorTest {
protected:
    // Called from SetUp after EditorTest::SetUp.
    void ConnectTerminal(ZOK::IWorldPicker* pPicker)
    {
        ZOK::SetWorldPicker(pPicker);
        ZUB::Terminal::AddTarget(m_pEditor);
        ZUB::Terminal::SetActive(true);
    }
    void TearDown() override
    {
        ZUB::Terminal::SetCaptureTarget(nullptr);
        ZUB::Terminal::RemoveTarget(m_pEditor);
        ZUB::Terminal::SetActive(false);
        ZOK::SetWorldPicker(nullptr);
        EditorTest::TearDown();
    }
    void Mouse(int nKind, int nX, int nY) { ZUB::Terminal::DispatchMouseEvent(nKind, nX, nY, 0); }
    // Button down, a move half-way and to the end, button up.
    void Drag(int nX0, int nY0, int nX1, int nY1)
    {
        Mouse(ZUB::Terminal::kMouseLButtonDown, nX0, nY0);
        Mouse(ZUB::Terminal::kMousePosition, (nX0 + nX1) / 2, (nY0 + nY1) / 2);
        Mouse(ZUB::Terminal::kMousePosition, nX1, nY1);
        Mouse(ZUB::Terminal::kMouseLButtonUp, nX1, nY1);
    }
};

} // namespace EDITTest
