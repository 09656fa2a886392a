// Object script functions through the engine's script host: the objects'
// realm of ObjectTest (a 16000 x 16000 map over a flat terrain), the whole
// script interface registered, the scripts' object list class, and a small
// class tree built the way the class scripts build it:
//   Object
//   +- Unit (efUnit | efVisible)       +- Soldier
//   +- Building (efBuilding | efVisible)
//   +- Tree (efVisible)
//   +- Marker (cfOutsider)
//   +- Spirit (cfLuaObject)
#pragma once

#include <string>

#include "ZOK/lua/luaClasses.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZUB/core/crRandom.h"
#include "geObjectTestUtil.h"

namespace ZOKTest {

// The application's random generator (the engine's start makes one) for
// the life of a fixture; the one before comes back afterwards.
class ScopedAppRandom {
public:
    ScopedAppRandom() : m_pPrevious(ZUB::g_pRandom) { ZUB::g_pRandom = &m_Random; }
    ~ScopedAppRandom() { ZUB::g_pRandom = m_pPrevious; }
    ScopedAppRandom(const ScopedAppRandom&) = delete;
    ScopedAppRandom& operator=(const ScopedAppRandom&) = delete;

    ZUB::RandomGenMercenneTwister m_Random;

private:
    ZUB::IRandomGenerator* m_pPrevious;
};

class ObjectScriptTest : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        ZOK::RegisterEngineLua();
        RunScript(R"(
            game.objlist = {}
            function game.objlist.new(class) return {userdatatype__ = "objlist"} end
            -- Twins as the scripts make them; methods through g_CObjectFuncs.
            game.g_LuaObjRefs = {}
            local Methods = {__index = function(_, key) return g_CObjectFuncs[key] end}
            function game.PlaceObject(class, twin, object, late)
              twin = setmetatable(twin or {}, Methods)
              if not object then
                object = game.__PlaceObject(class, twin)
                if not object then return nil end
              end
              twin.__cobject, twin.class = object, class
              game.g_LuaObjRefs[object] = twin
              return twin
            end
            function game.DoneObject(twin, byEngine) if not byEngine then game.__DestroyObject(twin) end end
            function game.CopyObj(to, from) to.name = from.name end
            function objlist(...) local t = {...} t.userdatatype__ = "objlist" return t end
            game.g_Classes = {}
            local function define(name, parent, members)
              members.class, members.__parents, members.__ancestors = name, {parent}, {}
              -- The class scripts give every class all engine members.
              for _, k in ipairs{"__enumflags", "__gameflags", "__classflags", "pfclass"} do
                members[k] = members[k] or 0
              end
              local p = parent
              while p do members.__ancestors[p] = true p = game.g_Classes[p].__parents[1] end
              members.GetChildren = function() return {} end
              members.GetDescendents = function(self)
                local out = {}
                for n, c in pairs(game.g_Classes) do if c.__ancestors[self.class] then out[n] = true end end
                return out
              end
              game.g_Classes[name] = members
            end
            define("Object", nil, {})
            define("Unit", "Object", {__enumflags = 0x208})
            define("Soldier", "Unit", {__enumflags = 0x208})
            define("Building", "Object", {__enumflags = 0x108})
            define("Tree", "Object", {__enumflags = 0x8})
            define("Marker", "Object", {__classflags = 0x1000})
            define("Spirit", "Object", {__classflags = 0x1})
            -- The names of objects in the results, in order, joined by blanks.
            function names(list)
              local t = {}
              for i = 1, #list do t[i] = list[i].name or "?" end
              return table.concat(t, " ")
            end
        )");
        ZOK::ReloadClassTable();
        ZOK::SetStaticClassManager(ZOK::CreateStaticClassManager());
    }

    // Makes an object, binds its table to the global of that name and puts
    // the name into the table's field "name".
    ZOK::GameObject* Bind(const char* szGlobal, const char* szClass, const ZUB::Point& p = ZOK::g_InvalidPos)
    {
        ZOK::GameObject* pObject = Make(szClass, p);
        ZOK::PushLuaObject(L, pObject);
        lua_pushstring(L, szGlobal);
        lua_setfield(L, -2, "name");
        lua_setglobal(L, szGlobal);
        return pObject;
    }
    // How many console lines hold the text.
    static int Reported(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : Console())
            n += line.find(text) != std::string::npos;
        return n;
    }
};

} // namespace ZOKTest
