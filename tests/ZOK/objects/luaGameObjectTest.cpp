/*
 * Checks how engine objects and their Lua twins stay tied together, from construction through
 * member access to release. The fixture writes the script side in the game table: PlaceObject
 * files each twin in g_LuaObjRefs under the object's address, and the engine finds it there later.
 * Data flows both ways through the twin's fields; engine reads and writes that pass through
 * metamethods run under a time limit, so a failing script is logged and a read gives a default.
 * The tests delete the objects they make, and many compare the Lua stack top before and after a
 * call.
 */
#include "ZOK/objects/luaGameObject.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ZOK/lua/luaPoint.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/objects/geObjList.h"
#include "ZOK/objects/geObject.h"
#include "geObjectTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

// Script objects over a running realm: the point type, the object
// interface, and the scripts' side of twins as a game would write it
// (PlaceObject files the twin, DoneObject and CopyObj leave a trace in
// game.log).
class LuaObjects : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        ZOK::RegisterPointLua(L);
        ZOK::RegisterBoxLua(L);
        // The table exists with a key of its own before registration, so a test can tell whether
        // registering adds to game or replaces it.
        RunScript("game = { Kept = 1 }");
        // Must come before the script below, which reads g_CObjectFuncs while it builds the twins'
        // metatable.
        ZOK::RegisterLuaGameObject(L);
        // PlaceObject only files the twin and DoneObject only logs: taking the entry out of
        // g_LuaObjRefs and setting __cobject to false is left to the engine, and the tests check
        // that it does both. late is false for a twin made at construction and true for one made
        // on first use.
        RunScript(R"(
            game.g_LuaObjRefs = {}
            game.log = {}
            local Object = { __index = g_CObjectFuncs }
            function game.PlaceObject(class, t, ptr, late)
                local o = setmetatable({ __cobject = ptr, class = class }, Object)
                game.g_LuaObjRefs[ptr] = o
                table.insert(game.log, "place " .. class .. " " .. tostring(late))
                return o
            end
            function game.DoneObject(o, b)
                table.insert(game.log, "done " .. o.class .. " " .. tostring(b))
            end
            function game.CopyObj(to, from) to.copied = from.value end
            game.objlist = {}
            function game.objlist.new(self) return { userdatatype__ = "objlist" } end
            function twin(ptr) return game.g_LuaObjRefs[ptr] end
        )");
        // Plain has no cfLuaObject and so gets its twin on first use, Scripted gets it at
        // construction, and Owned adds the flag that changes what game.IsValid says after
        // Done(true).
        ZOKTest::DefineClass("Plain");
        ZOKTest::DefineClass("Scripted", ZOK::cfLuaObject);
        ZOKTest::DefineClass("Owned", ZOK::cfLuaObject | ZOK::cfOwned);
    }

    // game.log joined by "; ", then emptied.
    std::string TakeLog()
    {
        RunScript("_log = table.concat(game.log, '; ') game.log = {}");
        lua_getglobal(L, "_log");
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
    // Stores the bare address as light userdata. Lua neither owns nor checks it, so the global may
    // outlive the object, which the tests for released and invented addresses depend on.
    void SetGlobalObject(const char* szName, void* p)
    {
        lua_pushlightuserdata(L, p);
        lua_setglobal(L, szName);
    }
    // The console lines since the last call, joined.
    std::string TakeConsole()
    {
        std::string text;
        for (const std::string& line : ZOKTest::Console())
            text += line + "\n";
        ZOKTest::Console().clear();
        return text;
    }
};

TEST_F(LuaObjects, TwinsAreMadeByThePlaceObjectScriptAndEndedWithTheObject)
{
    GameObject* pScripted = Make("Scripted");
    EXPECT_EQ(TakeLog(), "place Scripted false") << "a cfLuaObject class gets its twin at construction";
    GameObject* pPlain = Make("Plain");
    EXPECT_EQ(TakeLog(), "") << "other classes wait for the first use";

    const int nTop = lua_gettop(L);
    // PushLuaObject returns the stack top from before its push, which a caller can hand to
    // lua_settop to drop the twin again.
    EXPECT_EQ(ZOK::PushLuaObject(L, pPlain), nTop);
    EXPECT_EQ(TakeLog(), "place Plain true");
    ZOK::PushLuaObject(L, pPlain);
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the same twin again, without a second PlaceObject";
    EXPECT_EQ(TakeLog(), "");
    lua_settop(L, nTop);

    SetGlobalObject("plain", pPlain);
    SetGlobalObject("scripted", pScripted);
    // kept holds the twin from the Lua side, so it is still there to be inspected after the engine
    // object is gone.
    RunScript("kept = twin(plain) assert(kept.__cobject == plain) kept.value = 7\n"
              "assert(twin(scripted):GetFlags(0) == 0)");

    // Copying script state goes through CopyObj with both twins.
    ZOK::CopyLuaObject(pScripted, pPlain);
    // The target comes first in the call, so the 7 set on the twin of pPlain arrives as copied on
    // that of pScripted.
    RunScript("assert(twin(scripted).copied == 7)");

    delete pPlain;
    EXPECT_EQ(TakeLog(), "done Plain true");
    RunScript("assert(kept.__cobject == false and twin(plain) == nil)");
    TakeConsole();
    RunScript("assert(kept:GetFlags() == 0)");
    EXPECT_NE(TakeConsole().find("'luaGameObject' expected, got 'table'"), std::string::npos)
        << "a released object is no object";
    EXPECT_EQ(lua_gettop(L), nTop);
    delete pScripted;
    EXPECT_EQ(TakeLog(), "done Scripted true");
}

TEST_F(LuaObjects, ScriptErrorsInTwinCallsAreLoggedAndTheEngineGoesOn)
{
    RunScript("game.PlaceObject = function() error('no place') end\n"
              "game.DoneObject = function() error('no done') end\n"
              "game.CopyObj = nil");
    GameObject* pScripted = Make("Scripted");
    EXPECT_EQ(LogCount("Error creating game object - couldn't call 'PlaceObject' Lua function:"), 1);
    const int nTop = lua_gettop(L);
    ZOK::PushLuaObject(L, pScripted);
    EXPECT_TRUE(lua_isnil(L, -1)) << "no twin: nil in its place";
    lua_settop(L, nTop);
    // One failure is from the construction and one from the push, which tries PlaceObject again
    // because no twin was filed.
    EXPECT_EQ(LogCount("no place"), 2);

    ZOK::CopyLuaObject(pScripted, pScripted);
    EXPECT_EQ(LogCount("Error while copying objects - couldn't call 'CopyObj()' Lua function:"), 1);

    // A twin made by hand still ends, and is cleared, when DoneObject fails.
    SetGlobalObject("p", pScripted);
    // Filing the table under the address is what makes it the twin; it needs no metatable and did
    // not come from PlaceObject.
    RunScript("t = { __cobject = p, class = 'Scripted' } game.g_LuaObjRefs[p] = t");
    delete pScripted;
    EXPECT_EQ(LogCount("Error destructing game object - couldn't call 'DoneObject' Lua function:"), 1);
    RunScript("assert(t.__cobject == false and game.g_LuaObjRefs[p] == nil)");
    EXPECT_EQ(lua_gettop(L), nTop);
}

// A method called on a table whose "__cobject" is not a live object reports
// 'luaGameObject' and changes nothing; the check holds for records from
// the pool and for records made without one.
TEST_F(LuaObjects, ForgedObjectsAreRejected)
{
    for (const bool bPooled : {false, true}) {
        // The vectors own the pool's memory, so they must live until DestroyAllocators has run at
        // the end of the pass, and the objects must be deleted before that.
        std::vector<uint8_t> objects(GameObject::GetObjectBlockSize(4));
        std::vector<uint8_t> extensions(GameObject::GetExtensionBlockSize(4));
        if (bPooled)
            GameObject::CreateAllocators(4, 4, GameObject::GetPoolStart(objects.data()),
                                         GameObject::GetPoolStart(extensions.data()));
        GameObject* pLive = Make("Plain");
        GameObject* pGone = Make("Plain");
        SetGlobalObject("live", pLive);
        SetGlobalObject("gone", pGone);
        // An address 8 bytes into a live object: it lies in valid memory but is no object's start,
        // so a range check alone would accept it.
        SetGlobalObject("inside", reinterpret_cast<char*>(pLive) + 8);
        delete pGone;
        pLive->Done(true);
        RunScript("pt = point(1, 2)");

        TakeConsole();
        RunScript("assert(g_CObjectFuncs.GetFlags({ __cobject = live }) ~= 0)");
        EXPECT_EQ(TakeConsole(), "") << "an ended object not yet released still serves";
        // Each entry is Lua source placed after "__cobject =". They cover a userdata of another
        // type, a released address, an address inside an object, a number, the false a released
        // twin holds, a blank userdata and a missing field.
        const char* const aForged[] = {"pt", "gone", "inside", "5", "false", "newproxy()", "nil"};
        for (const char* szValue : aForged) {
            RunScript((std::string("assert(g_CObjectFuncs.GetFlags({ __cobject = ") + szValue + " }) == 0)").c_str());
            EXPECT_NE(TakeConsole().find("arg 1 - 'luaGameObject' expected, got 'table'"), std::string::npos)
                << szValue << (bPooled ? " (pooled)" : "");
        }
        delete pLive;
        if (bPooled)
            GameObject::DestroyAllocators();
    }
}

TEST_F(LuaObjects, IsValidAnswersWithoutReports)
{
    GameObject* pObject = Make("Scripted");
    GameObject* pOwned = Make("Owned");
    GameObject* pChildEnded = Make("Scripted");
    SetGlobalObject("o", pObject);
    SetGlobalObject("owned", pOwned);
    SetGlobalObject("child", pChildEnded);
    TakeConsole();
    RunScript("assert(not game.IsValid() and not game.IsValid(nil) and not game.IsValid(5))\n"
              "assert(not game.IsValid({}) and not game.IsValid({ __cobject = 5 }))\n"
              "assert(game.IsValid(twin(o)) and game.IsValid(twin(owned)))");
    EXPECT_EQ(TakeConsole(), "");

    // Done marks the object and leaves releasing it to the deletes below. Only the first of the
    // three becomes invalid: Done(true) on a class without cfOwned. Owned outlasts Done(true), and
    // Done(false) leaves a Scripted object valid.
    pObject->Done(true);
    pOwned->Done(true);
    pChildEnded->Done(false);
    RunScript("assert(not game.IsValid(twin(o)), 'ended by the scripts')\n"
              "assert(game.IsValid(twin(owned)), 'an owned class only waits')\n"
              "assert(game.IsValid(twin(child)), 'ended with a parent')\n"
              "assert(twin(o):GetFlags(const.gofPermanent) == 0)");
    EXPECT_EQ(TakeConsole(), "") << "methods still work on an ended object";
    delete pObject;
    delete pOwned;
    delete pChildEnded;
}

TEST_F(LuaObjects, RegistrationKeepsTheGameTableAndWritesTheConstants)
{
    // The five flags in asAllPass are separate bits, so their sum equals their union: 15392 is
    // 0x3C20, which has exactly five bits set. asAll is -1, all bits set. gofWaitingGC is expected
    // to be absent from const.
    RunScript("assert(game.Kept == 1 and type(game.IsValid) == 'function')\n"
              "assert(type(g_CObjectFuncs.SetPlayer) == 'function')\n"
              "assert(const.asAllPass == const.asGate + const.asBlockPass + const.asWalk + const.asSail + const.asRoad)\n"
              "assert(const.asAllPass == 15392 and const.asAll == -1 and const.asHeight == 16)\n"
              "assert(const.gofAlwaysRenderable == 8 and const.gofWaitingGC == nil)\n"
              "assert(const.efWalkable == 0x4000 and const.cfOwned == 0x400)\n"
              "assert(const.eReverse == 1 and const.eKeepWeight == 64)");
}

TEST_F(LuaObjects, MembersOfTheTwinAreReadAndWrittenWithTheStackRestored)
{
    GameObject* pObject = Make("Scripted");
    SetGlobalObject("o", pObject);
    // The members differ in type so that a reader can be tried on the right one and on a wrong
    // one. In ints the string '2' converts to a number and is kept, 'x' does not and is skipped,
    // which leaves 1, 2, 4.
    RunScript("local t = twin(o) t.n = 5 t.yes = true t.no = false t.s = 'text' t.p = point(1, 2, 3)\n"
              "t.pts = { point(1, 1), point(2, 2) } t.ints = { 1, '2', 'x', 4 } t.bad = { point(1, 1), 5 }");
    const int nTop = lua_gettop(L);
    struct IntCase {
        const char* m_szName;
        int32_t m_nInt;
        bool m_bBool;
    };
    // 0x80000001 is the integer default, one above INT_MIN, and stands for no number; the string
    // 'text' and a missing member both give it. The boolean reader takes only a real true, so 5
    // reads as false although Lua would treat it as true.
    const IntCase aCases[] = {{"n", 5, false},
                              {"yes", 1, true},
                              {"no", 0, false},
                              {"s", static_cast<int32_t>(0x80000001u), false},
                              {"missing", static_cast<int32_t>(0x80000001u), false}};
    for (const IntCase& c : aCases) {
        EXPECT_EQ(pObject->GetLuaMemberInt(c.m_szName), c.m_nInt) << c.m_szName;
        EXPECT_EQ(pObject->GetLuaMemberBool(c.m_szName), c.m_bBool) << c.m_szName;
    }
    EXPECT_STREQ(pObject->GetLuaMemberString("s"), "text");
    EXPECT_EQ(pObject->GetLuaMemberString("n"), nullptr);
    EXPECT_EQ(pObject->GetLuaMemberPoint("p"), Point(1, 2, 3));
    EXPECT_EQ(pObject->GetLuaMemberPoint("n"), Point(INT_MIN, INT_MIN, INT_MAX));
    std::vector<Point> points = {Point(9, 9)};
    pObject->GetLuaMemberPointList("pts", points);
    EXPECT_EQ(points, (std::vector<Point>{Point(1, 1), Point(2, 2)}));
    pObject->GetLuaMemberPointList("missing", points);
    EXPECT_TRUE(points.empty());
    std::vector<int> ints;
    pObject->GetLuaMemberIntList("ints", ints);
    EXPECT_EQ(ints, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(lua_gettop(L), nTop);

    // A list holding something else than points raises a script error.
    lua_pushcfunction(L, [](lua_State* pState) -> int {
        // Runs inside lua_pcall, so the reader is within a script call and may raise its error to
        // that caller.
        std::vector<Point> out;
        static_cast<GameObject*>(lua_touserdata(pState, 1))->GetLuaMemberPointList("bad", out);
        return 0;
    });
    lua_pushlightuserdata(L, pObject);
    ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("'point' expected"), std::string::npos);
    lua_settop(L, nTop);
    // Read by the engine outside any script call, where an error would end
    // the game, the list is logged and read as empty.
    points = {Point(9, 9)};
    // The same list as above, now with no script call around it to catch an error. The good first
    // point is dropped with the bad element, so a caller sees no half-read list.
    pObject->GetLuaMemberPointList("bad", points);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(LogCount("Member 'bad' of a 'Scripted' object: element 2 is no point"), 1);
    EXPECT_EQ(lua_gettop(L), nTop);

    pObject->SetLuaMemberFalse("yes");
    pObject->SetLuaCurrentClass("Other");
    RunScript("assert(twin(o).yes == false and twin(o).current_class == 'Other')");

    // Object lists: only live objects go into the script list; a script
    // list reads back as the handles of its objects.
    GameObject* pOther = Make("Plain");
    GameObject* pGone = Make("Plain");
    ZOK::ObjList list;
    list.push_back(pOther->GetHandle());
    list.push_back(pGone->GetHandle());
    // Deleted after its handle went into the list, so the handle no longer leads to an object and
    // the script list ends up with one entry.
    delete pGone;
    pObject->SetLuaMemberObjList("friends", &list);
    // The empty table has no object behind it and is left out when the list is read back, so three
    // entries give two handles.
    RunScript("local l = twin(o).friends assert(l.userdatatype__ == 'objlist' and #l == 1 and l[1].class == 'Plain')\n"
              "table.insert(l, {}) table.insert(l, twin(o))");
    // GetLuaMemberObjList hands over a new list that the caller must delete; a member that is no
    // list gives nullptr.
    ZOK::ObjList* pRead = pObject->GetLuaMemberObjList("friends");
    ASSERT_NE(pRead, nullptr);
    ASSERT_EQ(pRead->size(), 2u);
    EXPECT_EQ((*pRead)[0], pOther->GetHandle());
    EXPECT_EQ((*pRead)[1], pObject->GetHandle());
    delete pRead;
    EXPECT_EQ(pObject->GetLuaMemberObjList("n"), nullptr);
    EXPECT_EQ(lua_gettop(L), nTop);
    delete pOther;
    delete pObject;
}

// A member read through the twin's __index runs protected under the
// watchdog: an __index that loops for ever is stopped, one that raises an
// error is caught; either is logged naming class and member, every reader
// gives its default, and the next read through the same __index works.
TEST_F(LuaObjects, MemberReadsThroughALoopingOrFailingIndexGiveTheDefaultAndTheNextReadWorks)
{
    // A short limit, since each looping read runs until it is stopped: seven readers at 100 ms
    // take about 0.7 seconds. The setting outlasts the object and is put back at the end.
    ZOK::SetScriptTimeLimit(100);
    GameObject* pObject = Make("Scripted");
    SetGlobalObject("o", pObject);
    const int nTop = lua_gettop(L);
    const struct {
        const char* m_szBad;     // what __index does for the member "bad"
        const char* m_szMessage; // the error text on the log line
    } aCases[] = {
        {"while true do end", "the script watchdog stopped Scripted.bad: it ran longer than 100 ms"},
        {"error('no such member here')", "no such member here"},
    };
    // Each reader's default for the member read as nil.
    const std::function<bool()> aDefaults[] = {
        [&] { return pObject->GetLuaMemberInt("bad") == static_cast<int32_t>(0x80000001u); },
        [&] { return !pObject->GetLuaMemberBool("bad"); },
        [&] { return pObject->GetLuaMemberString("bad") == nullptr; },
        [&] { return pObject->GetLuaMemberPoint("bad") == Point(INT_MIN, INT_MIN, INT_MAX); },
        [&] {
            std::vector<Point> points = {Point(1, 1)};
            pObject->GetLuaMemberPointList("bad", points);
            return points.empty();
        },
        [&] {
            std::vector<int> ints = {1};
            pObject->GetLuaMemberIntList("bad", ints);
            return ints.empty();
        },
        [&] { return pObject->GetLuaMemberObjList("bad") == nullptr; },
    };
    for (const auto& c : aCases) {
        // The new metatable replaces the one with the object methods, so a read that the twin's
        // own fields can't answer goes to this function. good and where are answered normally, to
        // show that the same function still works after a failure.
        RunScript((std::string("setmetatable(twin(o), { __index = function(t, k)\n"
                               "  if k == 'bad' then ") +
                   c.m_szBad + " end\n"
                               "  if k == 'good' then return 7 end\n"
                               "  if k == 'where' then return point(4, 5) end\n"
                               "end })")
                      .c_str());
        // Both cases log this same prefix, so the second must subtract the lines left by the
        // first; the message texts differ by case and can be counted whole.
        const int nBefore = LogCount(std::string("Error reading member 'bad' of a 'Scripted' object: "));
        for (size_t i = 0; i < std::size(aDefaults); ++i) {
            EXPECT_TRUE(aDefaults[i]()) << c.m_szBad << ", reader " << i;
            EXPECT_EQ(lua_gettop(L), nTop) << c.m_szBad << ", reader " << i;
            EXPECT_EQ(lua_gethook(L), nullptr) << c.m_szBad << ": the hook goes with the watch";
            EXPECT_EQ(pObject->GetLuaMemberInt("good"), 7) << c.m_szBad << ": the next read works";
            EXPECT_EQ(pObject->GetLuaMemberPoint("where"), Point(4, 5)) << c.m_szBad;
        }
        EXPECT_EQ(LogCount(c.m_szMessage), static_cast<int>(std::size(aDefaults))) << c.m_szBad;
        EXPECT_EQ(LogCount("Error reading member 'bad' of a 'Scripted' object: ") - nBefore,
                  static_cast<int>(std::size(aDefaults)))
            << c.m_szBad;
    }
    // The engine goes on calling the scripts.
    RunScript("assert(twin(o).good == 7)");
    ZOK::SetScriptTimeLimit(ZOK::kDefaultScriptTimeLimitMs);
    delete pObject;
}

// A member a class table or its base holds (a chain of __index tables)
// reads as that table's value; a function at the chain's end is still
// watched for the members the tables lack.
TEST_F(LuaObjects, MemberReadsFollowTheClassTablesAndWatchAFunctionAtTheirEnd)
{
    ZOK::SetScriptTimeLimit(100);
    GameObject* pObject = Make("Scripted");
    SetGlobalObject("o", pObject);
    const int nTop = lua_gettop(L);
    // A lookup goes from the twin to Base and then to Root. radius is in both, and Base is met
    // first, so 30 hides 5; text and where are found only in Root.
    RunScript("Root = {text = 'root', where = point(1, 2), radius = 5}\n"
              "Base = setmetatable({radius = 30}, {__index = Root})\n"
              "setmetatable(twin(o), {__index = Base})");
    const auto expectClassValues = [&](const char* szWhen) {
        EXPECT_EQ(pObject->GetLuaMemberInt("radius"), 30) << szWhen << ": the nearest table's value";
        EXPECT_STREQ(pObject->GetLuaMemberString("text"), "root") << szWhen;
        EXPECT_EQ(pObject->GetLuaMemberPoint("where"), Point(1, 2)) << szWhen;
        EXPECT_EQ(lua_gettop(L), nTop) << szWhen;
    };
    const std::string errorAt = "Error reading member 'bad' of a 'Scripted' object: ";
    expectClassValues("tables only");
    EXPECT_EQ(pObject->GetLuaMemberInt("bad"), static_cast<int32_t>(0x80000001u)) << "missing everywhere";
    EXPECT_EQ(LogCount(errorAt), 0);

    // Root now passes unknown names to a function, which loops for bad alone. Members the tables
    // hold do not reach it.
    RunScript("setmetatable(Root, {__index = function(t, k) if k == 'bad' then while true do end end end})");
    expectClassValues("a function after the tables");
    EXPECT_EQ(pObject->GetLuaMemberInt("bad"), static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(LogCount(errorAt + "the script watchdog stopped Scripted.bad"), 1);
    EXPECT_EQ(lua_gettop(L), nTop);
    ZOK::SetScriptTimeLimit(ZOK::kDefaultScriptTimeLimitMs);
    delete pObject;
}

// A member write through the twin's __newindex runs protected under the
// watchdog as well: a looping or failing __newindex is logged naming class
// and member, the engine goes on, and the next write through it works.
TEST_F(LuaObjects, MemberWritesThroughALoopingOrFailingNewIndexAreStoppedAndTheNextWriteWorks)
{
    ZOK::SetScriptTimeLimit(100);
    GameObject* pObject = Make("Scripted");
    SetGlobalObject("o", pObject);
    const int nTop = lua_gettop(L);
    const struct {
        const char* m_szBad;
        const char* m_szMessage;
    } aCases[] = {
        {"while true do end", "the script watchdog stopped Scripted.%s: it ran longer than 100 ms"},
        {"error('no writing here')", "no writing here"},
    };
    ZOK::ObjList list;
    list.push_back(pObject->GetHandle());
    // Each writer, the member it writes and what the twin holds after a
    // write through __newindex that works.
    const struct {
        const char* m_szMember;
        std::function<void()> m_Write;
        const char* m_szWritten;
    } aWriters[] = {
        {"flag", [&] { pObject->SetLuaMemberFalse("flag"); }, "t.flag == false"},
        {"current_class", [&] { pObject->SetLuaCurrentClass("Other"); }, "t.current_class == 'Other'"},
        {"friends", [&] { pObject->SetLuaMemberObjList("friends", &list); }, "t.friends[1] == twin(o)"},
    };
    for (const auto& c : aCases) {
        for (const auto& w : aWriters) {
            // __newindex runs only for a key the table lacks, so the three fields are cleared
            // first or the writes would bypass it. The clearing must come before bad = true,
            // because on later passes the twin still has the previous __newindex, and with bad set
            // it would loop or raise here. rawset stores the value without calling __newindex
            // again.
            RunScript((std::string("local t = twin(o) t.flag, t.current_class, t.friends = nil\n"
                                   "bad = true\n"
                                   "setmetatable(t, { __newindex = function(t, k, v)\n"
                                   "  if bad then ") +
                       c.m_szBad + " end\n"
                                   "  rawset(t, k, v)\n"
                                   "end })")
                          .c_str());
            char szMessage[200];
            std::snprintf(szMessage, sizeof szMessage, c.m_szMessage, w.m_szMember);
            const std::string line = std::string("Error writing member '") + w.m_szMember + "' of a 'Scripted' object: ";
            const int nBefore = LogCount(line), nMessages = LogCount(szMessage);
            w.m_Write();
            EXPECT_EQ(LogCount(line) - nBefore, 1) << c.m_szBad << ", " << w.m_szMember;
            EXPECT_EQ(LogCount(szMessage) - nMessages, 1) << c.m_szBad << ", " << w.m_szMember;
            EXPECT_EQ(lua_gettop(L), nTop);
            EXPECT_EQ(lua_gethook(L), nullptr) << "the hook goes with the watch";
            // The metatable stays and only the flag changes, so the second write goes through the
            // very function that just failed.
            RunScript("bad = false");
            w.m_Write();
            RunScript((std::string("local t = twin(o) assert(") + w.m_szWritten + ", 'the next write works')").c_str());
        }
    }
    ZOK::SetScriptTimeLimit(ZOK::kDefaultScriptTimeLimitMs);
    delete pObject;
}

TEST_F(LuaObjects, ObjectListsAreMadeByTheScripts)
{
    GameObject* a = Make("Plain");
    GameObject* b = Make("Scripted");
    const int nTop = lua_gettop(L);
    EXPECT_EQ(ZOK::ReturnObjList(L, {a, b}), 1);
    lua_setglobal(L, "l");
    RunScript("assert(l.userdatatype__ == 'objlist' and #l == 2 and l[1].class == 'Plain' and l[2].class == 'Scripted')");
    // Without objlist the list can't be made: a nil takes its place, so the stack still grows by
    // one value.
    RunScript("game.objlist = nil");
    ZOK::PushObjList(L, {a});
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(LogCount("Error creating objlist - couldn't call 'objlist:new' Lua function:"), 1);
    lua_settop(L, nTop);
    delete a;
    delete b;
}

} // namespace
