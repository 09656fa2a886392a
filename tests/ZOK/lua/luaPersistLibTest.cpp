#include "ZOK/lua/luaPersistLib.h"

#include "extern/lua/lua.hpp"
#include "tests/ZOK/lua/luaTestState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A state whose allocations are capped, as the engine's heap caps them, so
// hostile images that claim huge sizes meet a memory error.
void* CappedAlloc(void* ud, void* p, size_t nOld, size_t nNew)
{
    size_t& nUsed = *static_cast<size_t*>(ud);
    if (nNew == 0) {
        nUsed -= p ? nOld : 0;
        std::free(p);
        return nullptr;
    }
    size_t nAfter = nUsed - (p ? nOld : 0) + nNew;
    if (nAfter > (64u << 20))
        return nullptr;
    void* q = std::realloc(p, nNew);
    if (q)
        nUsed = nAfter;
    return q;
}

struct Image {
    std::string bytes;
    size_t pos = 0;
};

int Write(void* ud, const void* p, size_t n)
{
    static_cast<Image*>(ud)->bytes.append(static_cast<const char*>(p), n);
    return 0;
}

bool Read(void* ud, void* p, size_t n)
{
    Image* img = static_cast<Image*>(ud);
    if (img->bytes.size() - img->pos < n)
        return false;
    std::memcpy(p, img->bytes.data() + img->pos, n);
    img->pos += n;
    return true;
}

class PersistLib : public testing::Test {
protected:
    void SetUp() override
    {
        L = ZOKTest::NewBareState(lua_newstate(CappedAlloc, &m_nUsed));
    }
    void TearDown() override { lua_close(L); }

    void Run(const char* szScript) { EXPECT_EQ(ZOKTest::TryLua(L, szScript), ""); }

    // Persists global ROOT with global SAVEPERMS; true on success.
    bool Save(Image* img, std::string* pError = nullptr)
    {
        lua_getglobal(L, "SAVEPERMS");
        lua_getglobal(L, "ROOT");
        std::string err;
        bool bOk = ZOK::PersistLua(L, Write, img, &err, nullptr);
        lua_settop(L, 0);
        if (pError)
            *pError = err;
        return bOk;
    }
    // Restores the image into global LOADED with global LOADPERMS.
    bool Load(Image* img, std::string* pError = nullptr)
    {
        lua_getglobal(L, "LOADPERMS");
        std::string err;
        bool bOk = ZOK::UnpersistLua(L, Read, img, &err);
        if (bOk) {
            EXPECT_EQ(lua_gettop(L), 2);
            lua_setglobal(L, "LOADED");
        }
        EXPECT_EQ(lua_gettop(L), 1);
        lua_settop(L, 0);
        if (pError)
            *pError = err;
        return bOk;
    }

    size_t m_nUsed = 0;
    lua_State* L = nullptr;
};

TEST_F(PersistLib, EveryValueKindRoundTrips)
{
    Run(R"(
        local shared = 10
        local function inc() shared = shared + 1 return shared end
        local function get() return shared end
        local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
        local mt = {__index = function(t, k) return k .. "!" end}
        local cyc = {}
        cyc.self = cyc
        local env = setmetatable({}, {__index = _G})
        local withEnv = setfenv(function() return marker end, env)
        env.marker = "in env"
        local blob = newproxy(true)
        ROOT = {
            n = 42, neg = -7, s = "text", e = "", t = true, f = false,
            [1] = "one", [2] = {nested = {deeper = {1, 2, 3}}},
            meta = setmetatable({}, mt), cyc = cyc, inc = inc, get = get, fact = fact,
            withEnv = withEnv, twice = inc, print = print, G = _G, blob = blob,
        }
        SAVEPERMS = {[print] = "print", [_G] = "_G"}
        LOADPERMS = {print = print, _G = _G}
    )");
    Image img;
    std::string err;
    ASSERT_TRUE(Save(&img, &err)) << err;
    ASSERT_TRUE(Load(&img, &err)) << err;
    Run(R"(
        local r = LOADED
        assert(r ~= ROOT)
        assert(r.n == 42 and r.neg == -7 and r.s == "text" and r.e == "" and r.t == true and r.f == false)
        assert(r[1] == "one" and r[2].nested.deeper[3] == 3)
        assert(r.meta.foo == "foo!")
        assert(r.cyc.self == r.cyc)
        assert(r.print == print and r.G == _G)
        assert(r.twice == r.inc)
        -- shared upvalues stay shared, and apart from the originals
        assert(r.get() == 10 and r.inc() == 11 and r.get() == 11)
        assert(ROOT.get() == 10)
        assert(r.fact(5) == 120)
        assert(r.withEnv() == "in env")
        assert(type(r.blob) == "userdata")
    )");
}

TEST_F(PersistLib, UserdataFollowTheirPersistField)
{
    Run(R"(
        local made = newproxy(true)
        getmetatable(made).__persist = function(u) return function() return "remade" end end
        local refused = newproxy(true)
        getmetatable(refused).__persist = false
        ROOT = {made = made}
        SAVEPERMS, LOADPERMS = {[_G] = "_G"}, {_G = _G}
        REFUSED = {refused}
    )");
    Image img;
    std::string err;
    ASSERT_TRUE(Save(&img, &err)) << err;
    ASSERT_TRUE(Load(&img, &err)) << err;
    Run(R"(assert(LOADED.made == "remade"))");
    Run("ROOT = REFUSED");
    Image bad;
    EXPECT_FALSE(Save(&bad, &err));
    EXPECT_NE(err.find("refuses"), std::string::npos) << err;
}

TEST_F(PersistLib, WhatCannotTravelIsRefusedOnSaving)
{
    struct Case {
        const char* setup;
        const char* error;
    } cases[] = {
        {"ROOT = {print}", "C function"},
        {"ROOT = {coroutine.create(function() end)}", "thread"},
        {"ROOT = {} local t = ROOT for i = 1, 3000 do t[1] = {} t = t[1] end", "too deeply"},
    };
    for (const Case& c : cases) {
        Run("SAVEPERMS = {}");
        Run(c.setup);
        Image img;
        std::string err;
        EXPECT_FALSE(Save(&img, &err)) << c.setup;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
}

TEST_F(PersistLib, WriterErrorsStopTheSave)
{
    Run("SAVEPERMS = {} ROOT = {string.rep('x', 200000)}");
    lua_getglobal(L, "SAVEPERMS");
    lua_getglobal(L, "ROOT");
    std::string err;
    bool bWriterFailed = false;
    int nCalls = 0;
    auto failing = [](void* ud, const void*, size_t) {
        return ++*static_cast<int*>(ud) >= 2 ? 1 : 0;
    };
    EXPECT_FALSE(ZOK::PersistLua(L, failing, &nCalls, &err, &bWriterFailed));
    EXPECT_TRUE(bWriterFailed);
    EXPECT_EQ(nCalls, 2);
    EXPECT_EQ(lua_gettop(L), 2);
}

TEST_F(PersistLib, DamagedImagesAreRefused)
{
    Run(R"(
        local up = {}
        local function f() return up end
        ROOT = {f = f, g = f, s = "abc", t = {1, 2, {3}}, p = print}
        SAVEPERMS = {[print] = "print", [_G] = "_G"}
        LOADPERMS = {print = print, _G = _G}
    )");
    Image good;
    ASSERT_TRUE(Save(&good));
    // Every truncation fails cleanly.
    for (size_t n = 0; n < good.bytes.size(); ++n) {
        Image cut{good.bytes.substr(0, n)};
        EXPECT_FALSE(Load(&cut)) << n;
    }
    // Every single-byte change either loads or fails cleanly.
    for (size_t i = 0; i < good.bytes.size(); ++i) {
        for (uint8_t x : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            Image bad{good.bytes};
            bad.bytes[i] = char(bad.bytes[i] ^ x);
            Load(&bad);
        }
    }
    // An unknown permanent, and a missing load table entry.
    Run("LOADPERMS = {_G = _G}");
    Image noPerm{good.bytes};
    std::string err;
    EXPECT_FALSE(Load(&noPerm, &err));
    EXPECT_NE(err.find("unknown permanent"), std::string::npos) << err;
}

} // namespace
