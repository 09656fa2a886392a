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
        {"SAVEPERMS = {[_G] = 1} local co = coroutine.create(function() error('x') end) coroutine.resume(co) ROOT = {co}",
         "not suspended"},
        {"SAVEPERMS = {[_G] = 1} local co = coroutine.create(function() local x = 1 F = function() return x end "
         "coroutine.yield() end) coroutine.resume(co) ROOT = {F, co}",
         "saved before the coroutine"},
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

// A coroutine suspended two Lua calls deep, with locals, varargs and
// functions sharing its locals; one not yet started; one finished.
const char* const s_szCoroutines = R"(
    SAVEPERMS, LOADPERMS = {[_G] = "_G"}, {_G = _G}
    function BODY(a, b)
        local acc = a
        local function add(x) acc = acc + x return acc end
        local function get() return acc end
        local function inner(n, ...)
            local here = n * 2
            add(coroutine.yield(here, get()))
            local t = {coroutine.yield(select("#", ...), ...)}
            return add(here) + #t, get
        end
        local r, g = inner(b, "x", "y")
        for i = 1, 2 do add(coroutine.yield(r + i)) end
        return get(), g == get
    end
    -- Resumes with each argument list in turn; the results as one text.
    function DRIVE(co, steps)
        local out = {}
        for _, args in ipairs(steps) do
            local res = {coroutine.resume(co, unpack(args))}
            for i = 1, #res do res[i] = tostring(res[i]) end
            out[#out + 1] = table.concat(res, ",") .. ";" .. coroutine.status(co)
        end
        return table.concat(out, " ")
    end
    STEPS = {{10}, {"p", "q", "r"}, {1}, {2}, {}}
)";

TEST_F(PersistLib, CoroutinesResumeWhereTheyStopped)
{
    Run(s_szCoroutines);
    Run(R"(
        local co = coroutine.create(BODY)
        assert(DRIVE(co, {{5, 3}}) == "true,6,5;suspended")
        local dead = coroutine.create(function() end)
        coroutine.resume(dead)
        ROOT = {co = co, fresh = coroutine.create(BODY), dead = dead}
    )");
    Image img;
    std::string err;
    ASSERT_TRUE(Save(&img, &err)) << err;
    Run("EXPECTED = DRIVE(ROOT.co, STEPS) EXPECTED_FRESH = DRIVE(ROOT.fresh, {{5, 3}}) .. ' ' .. DRIVE(ROOT.fresh, STEPS)");
    lua_getglobal(L, "EXPECTED");
    std::string sExpected = lua_tostring(L, -1);
    lua_getglobal(L, "EXPECTED_FRESH");
    std::string sExpectedFresh = lua_tostring(L, -1);
    lua_settop(L, 0);
    EXPECT_EQ(sExpected, "true,2,x,y;suspended true,25;suspended true,26;suspended true,24,true;dead "
                         "false,cannot resume dead coroutine;dead");

    // Into a fresh state.
    size_t nUsed = 0;
    lua_State* L2 = ZOKTest::NewBareState(lua_newstate(CappedAlloc, &nUsed));
    std::swap(L, L2);
    Run(s_szCoroutines);
    ASSERT_TRUE(Load(&img, &err)) << err;
    Run(R"(
        assert(coroutine.status(LOADED.co) == "suspended")
        assert(coroutine.status(LOADED.fresh) == "suspended")
        assert(coroutine.status(LOADED.dead) == "dead")
        GOT = DRIVE(LOADED.co, STEPS)
        GOT_FRESH = DRIVE(LOADED.fresh, {{5, 3}}) .. ' ' .. DRIVE(LOADED.fresh, STEPS)
    )");
    lua_getglobal(L, "GOT");
    EXPECT_EQ(sExpected, lua_tostring(L, -1));
    lua_getglobal(L, "GOT_FRESH");
    EXPECT_EQ(sExpectedFresh, lua_tostring(L, -1));
    std::swap(L, L2);
    lua_close(L2);
}

TEST_F(PersistLib, DamagedCoroutinesAreRefused)
{
    Run(s_szCoroutines);
    Run("local co = coroutine.create(BODY) DRIVE(co, {{5, 3}, {10}}) ROOT = {co}");
    Image good;
    std::string err;
    ASSERT_TRUE(Save(&good, &err)) << err;
    for (size_t n = 0; n < good.bytes.size(); ++n) {
        Image cut{good.bytes.substr(0, n)};
        EXPECT_FALSE(Load(&cut)) << n;
    }
    // A changed offset, count or instruction either is refused or gives a
    // coroutine that runs under the interpreter's own checks.
    for (size_t i = 0; i < good.bytes.size(); ++i) {
        for (uint8_t x : {uint8_t(0x01), uint8_t(0xFF)}) {
            Image bad{good.bytes};
            bad.bytes[i] = char(bad.bytes[i] ^ x);
            if (Load(&bad))
                Run("pcall(DRIVE, LOADED[1], STEPS)");
        }
    }
    // The image ends with the three call records (six u32 fields each), the
    // root table's end mark and the empty chunk.
    struct Case {
        int nRecord;
        int nField;
        uint32_t nValue;
        const char* error;
    } cases[] = {
        {1, 3, 0x7FFF, "bad saved instruction offset"},
        {1, 3, 1, "does not match the calling code"},
        {1, 0, 0xFFFFFFF0, "bad call record"},
        {2, 0, 1000, "bad call record"},
        {0, 2, 3, "bad call record top"},
        {1, 4, 5, "does not match the calling code"},
    };
    for (const Case& c : cases) {
        Image bad{good.bytes};
        size_t nAt = bad.bytes.size() - 5 - 24 * (3 - c.nRecord) + 4 * c.nField;
        for (int k = 0; k < 4; ++k)
            bad.bytes[nAt + k] = char(c.nValue >> (8 * k));
        EXPECT_FALSE(Load(&bad, &err)) << c.nRecord << "." << c.nField;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
}

} // namespace
