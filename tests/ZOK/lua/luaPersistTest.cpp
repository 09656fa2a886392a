/*
 * Saves the script table game together with an engine object into a memory block, loads both back,
 * and checks what returns as a copy, what as the live value and what makes the call fail. Save
 * writes the object first and the script section second, and Load must read them in that order.
 * The tables made by InitPlutoPermanents have to exist before either call can succeed. Hooks in
 * the scripts leave their results in globals such as RESTORED and PREPARED, which later scripts
 * assert on.
 */
#include "ZOK/lua/luaPersist.h"

#include "ZOK/lua/luaPoint.h"

#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"
#include "extern/lua/lua.hpp"
#include "tests/ZOK/lua/luaTestState.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A plain engine object the world part of a save stores before the script
// section.
class Thing : public ZUB::IPersistent {
public:
    static constexpr uint32_t kTag = ZUB::MakePersistTag("tthg");
    static ZUB::IPersistent* Create() { return new Thing; }
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* s) override { return s->PersistInt32(m_nValue); }
    uint32_t GetClassTag() override { return kTag; }
    int32_t m_nValue = 0;
};

// Registers Thing during static initialisation, before a test runs, so that a reading stream can
// create one from its tag.
struct Registration {
    Registration() { ZUB::CPersistFactory::Get()->Register(Thing::kTag, &Thing::Create); }
} s_Registration;

class ScriptState : public testing::Test {
protected:
    void SetUp() override
    {
        L = ZOKTest::NewBareState();
        ASSERT_EQ(ZUB::CreateMemBlock(m_pBlock, 4096), nullptr);
    }
    void TearDown() override
    {
        // The state closes first because its globals still hold pointers to the restored objects.
        // Light userdata owns nothing, so the objects have to be deleted here.
        lua_close(L);
        for (ZUB::IPersistent* p : m_restored)
            delete p;
    }

    void Run(const char* szScript) { EXPECT_EQ(ZOKTest::TryLua(L, szScript), ""); }

    // The world's part: one stored object; then the script section.
    ZUB::ErrorCategory Save()
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        EXPECT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, m_pBlock, pStream), nullptr);
        // PersistPointer takes a reference, since a reading stream fills the pointer in; hence the
        // local variable.
        ZUB::IPersistent* p = &m_stored;
        EXPECT_EQ(pStream->PersistPointer(p), nullptr);
        return ZOK::LuaSaveStateOf(L, pStream.Get());
    }
    ZUB::ErrorCategory Load()
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        EXPECT_EQ(ZUB::CreatePersistStream(ZUB::kPersistRead, m_pBlock, pStream), nullptr);
        ZUB::IPersistent* p = nullptr;
        EXPECT_EQ(pStream->PersistPointer(p), nullptr);
        m_restored.push_back(p);
        // The restored object has a new address, so scripts get it under this name to compare with
        // what the image resolves to.
        lua_pushlightuserdata(L, p);
        lua_setglobal(L, "RESTORED_THING");
        return ZOK::LuaLoadStateOf(L, pStream.Get());
    }

    lua_State* L = nullptr;
    ZUB::RCPtr<ZUB::IBlock> m_pBlock;
    Thing m_stored;
    // Save does not write this object, so a reference to it from the game table has nothing to
    // resolve to on load.
    Thing m_other;
    std::vector<ZUB::IPersistent*> m_restored;
};

TEST_F(ScriptState, SavesAndRestoresTheGameTableWithItsPermanents)
{
    lua_pushlightuserdata(L, &m_stored);
    lua_setglobal(L, "STORED");
    lua_pushlightuserdata(L, &m_other);
    lua_setglobal(L, "OTHER");
    // Unit is a class before the permanents are built, Late only afterwards; both have to come
    // back as the live tables.
    Run(R"(
        game = {g_Classes = {Unit = {name = "Unit"}}, NonPersistable = {}}
        ZOK_PERMANENTS_BUILT = true
    )");
    ZOK::InitPlutoPermanents(L);
    // bump and peek share the local counter, which is 1 when saved. The restored pair must give 1,
    // then 2, then 2, which holds only if both closures still share one variable. OnSave and
    // PostLoadHook set a global before raising, which shows that they ran and that their errors
    // fail neither the save nor the load.
    Run(R"(
        local counter = 0
        local function bump() counter = counter + 1 return counter end
        local function peek() return counter end
        game.Late = {name = "Late"}
        game.g_Classes.Late = game.Late
        game.data = {n = 5, s = "x", list = {1, 2, 3}, unit = setmetatable({hp = 3}, game.g_Classes.Unit)}
        game.bump, game.peek = bump, peek
        game.fmt, game.pr = string.format, print
        game.iter, game.nxt = ipairs({}), next
        game.G = _G
        game.self = game
        game.obj, game.gone = STORED, OTHER
        game.OnSave = function() SAVED = true error("dropped") end
        game.OnLoad = function() LOADED_HOOK = true end
        function PrepareForLoadGame(perms) PREPARED = perms end
        function PostLoadHook(t) RESTORED = t error("also dropped") end
        bump()
    )");
    ASSERT_EQ(Save(), nullptr) << ZUB::GetLastErrorText();
    // With data and bump gone from the live table, the values checked below can come only from the
    // image.
    Run("assert(SAVED) game.data = nil game.bump = nil");
    ASSERT_EQ(Load(), nullptr) << ZUB::GetLastErrorText();
    Run(R"(
        local r = RESTORED
        assert(PREPARED == PlutoPermanentTableLoad and LOADED_HOOK)
        assert(r ~= game and r.data.n == 5 and r.data.list[3] == 3)
        -- class tables and engine functions come back as the live ones
        assert(getmetatable(r.data.unit) == game.g_Classes.Unit and r.Late == game.Late)
        assert(r.fmt == string.format and r.pr == print and r.G == _G and r.nxt == next)
        assert(r.iter == ipairs({}))
        -- inner references to the root name the live game table
        assert(r.self == game)
        assert(r.peek() == 1 and r.bump() == 2 and r.peek() == 2)
        assert(r.obj == RESTORED_THING and r.gone ~= nil and r.gone ~= RESTORED_THING)
    )");
}

TEST_F(ScriptState, WrongTagAndDamagedImagesFailTheLoadAndChangeNothing)
{
    // PrepareForLoadGame takes the running game down for the loaded one: it
    // must not run for an image that cannot be loaded.
    Run("game = {v = 1, deep = {x = {y = 'z'}}} function PostLoadHook(t) HOOKED = true end "
        "function PrepareForLoadGame(perms) PREPARED = true game.v = nil end");
    ZOK::InitPlutoPermanents(L);
    // A section without the tag.
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ASSERT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, m_pBlock, pStream), nullptr);
        uint8_t junk[16] = {'N', 'O', 'P', 'E'};
        ASSERT_EQ(pStream->PersistBytes(junk, sizeof junk), nullptr);
    }
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ASSERT_EQ(ZUB::CreatePersistStream(ZUB::kPersistRead, m_pBlock, pStream), nullptr);
        EXPECT_EQ(ZOK::LuaLoadStateOf(L, pStream.Get()), ZUB::g_szPersistError);
    }
    // A good save, then its script image cut short, and one whose last
    // record (the end of the table game) is damaged.
    ASSERT_EQ(Save(), nullptr);
    uint32_t nFull = m_pBlock->GetSize();
    // Four zero bytes follow the image, as in the section built by hand in the next test. Cutting
    // three leaves the image whole but its ending incomplete.
    ASSERT_EQ(m_pBlock->SetSize(nFull - 3), nullptr);
    EXPECT_NE(Load(), nullptr);
    Run("assert(not PREPARED and not HOOKED and game.v == 1 and game.deep.x.y == 'z')");
    ASSERT_EQ(m_pBlock->SetSize(nFull), nullptr);
    uint8_t nLast = 0;
    // Skipping the four closing bytes, this is the last byte of the image. In a block of 100 bytes
    // the ending takes 96 to 99 and the nil key is at 95.
    ASSERT_EQ(m_pBlock->Read(nFull - 5, &nLast, 1), nullptr);
    EXPECT_EQ(nLast, 0) << "the nil key that ends the table";
    const uint8_t nBad = 0xEE;
    ASSERT_EQ(m_pBlock->Write(nFull - 5, &nBad, 1), nullptr);
    // The damage sits at the very end, so the whole image must be decoded before a hook runs;
    // otherwise PrepareForLoadGame would already have cleared game.v.
    EXPECT_EQ(Load(), ZUB::g_szPersistError);
    EXPECT_NE(std::string(ZUB::GetLastErrorText()).find("bad tag"), std::string::npos) << ZUB::GetLastErrorText();
    Run("assert(not PREPARED and not HOOKED and game.v == 1 and game.deep.x.y == 'z')");
    // The same save whole loads, and only then the hooks run.
    ASSERT_EQ(m_pBlock->Write(nFull - 5, &nLast, 1), nullptr);
    EXPECT_EQ(Load(), nullptr);
    Run("assert(PREPARED and HOOKED)");
}

TEST_F(ScriptState, PermanentsAndStreamErrors)
{
    Run("game = {v = {1, 2, 3}}");
    // Without the permanents tables nothing is saved or loaded.
    EXPECT_EQ(Save(), ZUB::g_szPersistError);
    EXPECT_NE(std::string(ZUB::GetLastErrorText()).find("the save permanents table is missing"), std::string::npos);
    ZOK::InitPlutoPermanents(L);
    ASSERT_EQ(Save(), nullptr);
    Run("PlutoPermanentTableLoad = nil");
    EXPECT_EQ(Load(), ZUB::g_szPersistError);
    EXPECT_NE(std::string(ZUB::GetLastErrorText()).find("the load permanents table is missing"), std::string::npos);
    ZOK::InitPlutoPermanents(L);

    // An engine object index one past the stored list comes back as a null
    // pointer; the last one as the object.
    ASSERT_EQ(m_pBlock->SetSize(0), nullptr);
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ASSERT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, m_pBlock, pStream), nullptr);
        // With one stored object, index 0 is the last valid one and index 1 is the first past the
        // end.
        ZUB::IPersistent* p = &m_stored;
        ASSERT_EQ(pStream->PersistPointer(p), nullptr);
        // Tag, reserved word, then an image of {[1] = permanent 0, [2] =
        // permanent 1} in one chunk.
        const std::string image = std::string("ZPL1\x07\x00\x03\x01\x00\x00\x00\x06\x03\x00\x00\x00\x00"
                                              "\x03\x02\x00\x00\x00\x06\x03\x01\x00\x00\x00\x00", 29);
        // Explicit lengths keep the zero bytes in the literals, which would otherwise end the
        // strings early. The image has 29 bytes, so its length fits one char and the other three
        // bytes of the little-endian count are zero.
        std::string section = std::string("LUA\0\0\0\0\0", 8) + char(image.size()) + std::string(3, '\0') + image +
                              std::string(4, '\0');
        ASSERT_EQ(pStream->PersistBytes(section.data(), uint32_t(section.size())), nullptr);
    }
    Run("function PostLoadHook(t) OBJECTS = t end");
    ASSERT_EQ(Load(), nullptr) << ZUB::GetLastErrorText();
    lua_pushlightuserdata(L, nullptr);
    lua_setglobal(L, "NULL_POINTER");
    Run("assert(OBJECTS[1] == RESTORED_THING and OBJECTS[2] == NULL_POINTER)");

    // A stream that cannot grow fails the save with its own error.
    uint8_t aRoom[8];
    // Eight bytes hold no more than the tag and the reserved word, which leaves no room for the
    // image.
    ZUB::RCPtr<ZUB::IBlock> pFixed;
    ASSERT_EQ(ZUB::CreateStaticMemBlock(pFixed, aRoom, sizeof aRoom), nullptr);
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    ASSERT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, pFixed, pStream), nullptr);
    EXPECT_EQ(ZOK::LuaSaveStateOf(L, pStream.Get()), ZUB::g_szMemBlockNotSizable);
}

// Points and boxes kept in script tables (a trail's history, a unit's
// target) are saved as values and come back with their methods.
TEST_F(ScriptState, PointsAndBoxesInTheGameTableAreSavedAndRestored)
{
    // The point and box metatables are registered before the permanents are built, so that
    // restored values can carry the live ones.
    ZOK::RegisterPointLua(L);
    ZOK::RegisterBoxLua(L);
    ZOK::InitPlutoPermanents(L);
    Run("game = {history = {point(1, 2, 3), point(-4, 5)}, area = box(0, 0, 10, 20)} "
        "function PostLoadHook(t) RESTORED = t end");
    ASSERT_EQ(Save(), nullptr) << ZUB::GetLastErrorText();
    Run("game.history = nil");
    ASSERT_EQ(Load(), nullptr) << ZUB::GetLastErrorText();
    Run(R"(
        local h = RESTORED.history
        assert(#h == 2 and h[1]:x() == 1 and h[1]:z() == 3 and h[2]:y() == 5, tostring(h[1]))
        assert(getmetatable(h[1]) == getmetatable(point(0, 0)))
        assert(getmetatable(RESTORED.area) == getmetatable(box(0, 0, 1, 1)) and RESTORED.area:maxy() == 20)
    )");
}

TEST_F(ScriptState, WhatCannotBeSavedFailsTheSave)
{
    // resume returns the coroutine's error instead of raising it, so the script passes and leaves
    // a dead coroutine in the table. Even a dead one cannot be saved.
    Run("local co = coroutine.create(function() error('x') end) coroutine.resume(co) game = {co = co}");
    ZOK::InitPlutoPermanents(L);
    EXPECT_EQ(Save(), ZUB::g_szPersistError);
    EXPECT_NE(std::string(ZUB::GetLastErrorText()).find("coroutine"), std::string::npos);
}

} // namespace
