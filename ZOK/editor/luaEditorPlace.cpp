// The placement brushes' script functions in the table "editor": class
// cycling of the single-object brush, the last placed objects, and the
// enrich table and randomize flags of the scatter brush. Every one does
// nothing, and returns nothing, while no editor exists.
#include "ZOK/editor/edPlaceBrush.h"
#include "ZOK/objects/luaGameObject.h"

namespace EDIT {

namespace {

Editor* TheEditor() { return Editor::s_pEditor; }

template <class Brush> Brush* Current(Editor* pEditor)
{
    return pEditor ? dynamic_cast<Brush*>(pEditor->GetCurrentBrush().Get()) : nullptr;
}

int l_SetNextObject(lua_State*)
{
    if (auto* pBrush = Current<PlaceSingleObjectBrush>(TheEditor()))
        pBrush->NextClass();
    return 0;
}

int l_SetPrevObject(lua_State*)
{
    if (auto* pBrush = Current<PlaceSingleObjectBrush>(TheEditor()))
        pBrush->PrevClass();
    return 0;
}

int l_GetLastPlacedObjects(lua_State* L)
{
    Editor* pEditor = TheEditor();
    if (!pEditor)
        return 0;
    std::vector<ZOK::GameObject*> objects;
    for (ZOK::GameObject* pObject : *pEditor->GetLastPlaced())
        objects.push_back(pObject);
    ZOK::PushObjList(L, objects);
    return 1;
}

int l_LoadEnrichTerrainTable(lua_State*)
{
    if (auto* pBrush = Current<PlaceObjectsBrush>(TheEditor()))
        pBrush->LoadEnrichTerrainTable();
    return 0;
}

template <bool PlaceObjectsBrush::*Flag> int l_GetFlag(lua_State* L)
{
    Editor* pEditor = TheEditor();
    if (!pEditor)
        return 0;
    auto* pBrush = Current<PlaceObjectsBrush>(pEditor);
    lua_pushboolean(L, pBrush ? pBrush->*Flag : true);
    return 1;
}

// A missing or wrong argument sets the flag to true.
template <bool PlaceObjectsBrush::*Flag> int l_SetFlag(lua_State* L)
{
    if (auto* pBrush = Current<PlaceObjectsBrush>(TheEditor()))
        pBrush->*Flag = lua_type(L, 1) == LUA_TBOOLEAN ? lua_toboolean(L, 1) != 0 : true;
    return 0;
}

const luaL_Reg s_aEditorPlaceFunctions[] = {
    {"SetNextObject", l_SetNextObject},
    {"SetPrevObject", l_SetPrevObject},
    {"GetLastPlacedObjects", l_GetLastPlacedObjects},
    {"LoadEnrichTerrainTable", l_LoadEnrichTerrainTable},
    {"GetRandomizeRotation", l_GetFlag<&PlaceObjectsBrush::m_bRandomizeRotation>},
    {"GetRandomizeSize", l_GetFlag<&PlaceObjectsBrush::m_bRandomizeSize>},
    {"SetRandomizeRotation", l_SetFlag<&PlaceObjectsBrush::m_bRandomizeRotation>},
    {"SetRandomizeSize", l_SetFlag<&PlaceObjectsBrush::m_bRandomizeSize>},
    {nullptr, nullptr},
};

} // namespace

void RegisterPlaceBrushLua(lua_State* L) { luaL_register(L, "editor", s_aEditorPlaceFunctions); }

} // namespace EDIT
