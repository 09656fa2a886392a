/*
 * Checks the Lua functions that wait on sockets, select with a timeout in seconds and select_ms in
 * milliseconds, and the persistent lists that scripts fill through add_read and add_write. One
 * test uses real TCP connections; the others pass tables made by the script function fake, mostly
 * around the read end of a pipe the fixture opens. Writing one byte to the pipe makes that
 * descriptor ready, and it stays so because no test reads the byte. The persistent lists are read
 * from C++ through GetSocketList.
 */
#include "ZOK/lua/luaSocketSelect.h"

#include "ZOK/lua/luaWatchdog.h"
#include "extern/lua/lua.hpp"
#include "tests/ZOK/lua/luaTestState.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

class SocketSelect : public testing::Test {
protected:
    void SetUp() override
    {
        L = ZOKTest::NewBareState();
        lua_pushcfunction(L, ZOK::OpenSocketCore);
        lua_call(L, 0, 1);
        lua_setglobal(L, "socket");
        ASSERT_EQ(pipe(m_aPipe), 0);
        SetInt("READ_FD", m_aPipe[0]);
        SetInt("WRITE_FD", m_aPipe[1]);
        // A table with these two functions passes for a socket. Without the second argument dirty
        // returns nil, which counts as not dirty.
        Run(R"(
            function fake(fd, dirty)
                return {getfd = function() return fd end, dirty = function() return dirty end}
            end
        )");
    }
    void TearDown() override
    {
        lua_close(L);
        for (int fd : m_extra)
            close(fd);
        close(m_aPipe[0]);
        close(m_aPipe[1]);
    }

    void SetInt(const char* szName, int n)
    {
        lua_pushinteger(L, n);
        lua_setglobal(L, szName);
    }

    std::string Try(const char* szScript) { return ZOKTest::TryLua(L, szScript); }
    void Run(const char* szScript) { EXPECT_EQ(Try(szScript), ""); }

    lua_State* L = nullptr;
    int m_aPipe[2];
    // Descriptors opened by a test are listed here at once, so TearDown closes them even after a
    // failed ASSERT.
    std::vector<int> m_extra;
};

TEST_F(SocketSelect, RealTcpSocketsBecomeReadableAndWritable)
{
    // Port 0 lets the system choose a free port, which getsockname then tells. In the result of
    // select a socket is both an array entry and a key to its index; select_ms gives the array
    // entries alone. In the last call the server is not readable, as its one connection was
    // already accepted, while conn still has its unread byte.
    Run(R"(
        local server = assert(socket.tcp())
        assert(server:bind("127.0.0.1", 0))
        assert(server:listen(4))
        local _, port = server:getsockname()
        local client = assert(socket.tcp())
        assert(client:connect("127.0.0.1", port))
        local conn = assert(server:accept())

        local r, w, err = socket.select({conn}, nil, 0)
        assert(next(r) == nil and next(w) == nil and err == "timeout")
        local r, w, err = socket.select_ms({conn}, nil, 0)
        assert(next(r) == nil and err == "timeout")

        assert(client:send("x"))
        local r, w = socket.select({conn}, {client}, "0.5")
        assert(r[1] == conn and r[conn] == 1 and w[1] == client and w[client] == 1)
        local r, w = socket.select_ms({server, conn}, nil, 500)
        assert(#r == 1 and r[1] == conn and r[conn] == nil)
        conn:close() client:close() server:close()
    )");
}

// Script numbers are integers here, so the waits are timed from outside.
TEST_F(SocketSelect, TimeoutsAsTextSecondsAndMilliseconds)
{
    // The lower bounds lie a little under the requested waits, 40 for 50 ms and 25 for 30 ms, to
    // leave room for timer rounding.
    struct Case {
        const char* script;
        int minMs;
    } cases[] = {
        {"local r, w, err = socket.select({fake(READ_FD)}, nil, '0.05') assert(err == 'timeout')", 40},
        {"local r, w, err = socket.select_ms({fake(READ_FD)}, nil, 30) assert(err == 'timeout')", 25},
        {"local r, w, err = socket.select({fake(READ_FD)}, nil, 0) assert(err == 'timeout')", 0},
    };
    for (const Case& c : cases) {
        auto t0 = std::chrono::steady_clock::now();
        Run(c.script);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        EXPECT_GE(ms.count(), c.minMs) << c.script;
    }
}

// A timeout text of any size, or one that is no number, is taken: a ready
// descriptor answers at once.
TEST_F(SocketSelect, TimeoutTextsOfAnySizeAreTaken)
{
    ASSERT_EQ(write(m_aPipe[1], "x", 1), 1);
    // 2147483.648 seconds are 2147483648 ms, one more than a signed 32-bit integer holds.
    for (const char* szTimeout : {"1e300", "inf", "nan", "-1e300", "2147483.648"}) {
        lua_pushstring(L, szTimeout);
        lua_setglobal(L, "T");
        Run("local r, w, err = socket.select({fake(READ_FD)}, nil, T) assert(#r == 1 and err == nil, T)");
    }
}

// A wait longer than the script watchdog's limit ends with the call's time,
// and the watchdog stops the script: the game does not wait the script's 3 s.
TEST_F(SocketSelect, AWaitUnderTheWatchdogEndsWithTheCallsTime)
{
    ZOK::SetScriptTimeLimit(100);
    // The pipe is empty, so select waits as long as it is allowed to. The endless loop after it
    // gives the watchdog a running script to stop.
    Run("function Waits() socket.select({fake(READ_FD)}, nil, 3) while true do end end");
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    {
        ZOK::ScriptCallWatch watch(L, "Waits");
        lua_getglobal(L, "Waits");
        // lua_tostring gives null for an error value that is neither string nor number, and a
        // std::string must not be built from null.
        if (lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    // The limit is not tied to this Lua state, so it is put back for the tests that follow.
    ZOK::SetScriptTimeLimit(ZOK::kDefaultScriptTimeLimitMs);
    EXPECT_NE(error.find("the script watchdog stopped Waits"), std::string::npos) << error;
    EXPECT_LT(ms.count(), 1500);
}

TEST_F(SocketSelect, DirtySocketsAreReadableWithoutWaiting)
{
    // The pipe is still empty and the wait has no limit, so the call returns only because buffered
    // is dirty. quiet shares the descriptor but is left out.
    Run(R"(
        local buffered, quiet = fake(READ_FD, true), fake(READ_FD, false)
        -- a table as timeout means no limit; the dirty socket ends the wait
        local r, w, err = socket.select({quiet, buffered}, nil, {})
        assert(err == nil and r[1] == buffered and r[buffered] == 1 and r[2] == nil)
    )");
    ASSERT_EQ(write(m_aPipe[1], "x", 1), 1);
    Run(R"(
        local buffered, ready = fake(READ_FD, true), fake(READ_FD)
        local r = socket.select_ms({buffered, ready}, nil)
        -- both share the descriptor: the dirty one first, then the index entry
        assert(r[1] == buffered and r[2] ~= nil)
    )");
}

TEST_F(SocketSelect, SocketsWithoutDescriptorsAreIgnoredAndErrorsPropagate)
{
    // Tables that give no descriptor and nil lists leave nothing to wait on, so the call times
    // out.
    Run(R"(
        local r, w, err = socket.select_ms({{}, {getfd = function() return "x" end}}, nil, 0)
        assert(err == "timeout")
        local r, w, err = socket.select_ms(nil, nil, 0)
        assert(err == "timeout")
    )");
    EXPECT_NE(Try(R"(socket.select({{getfd = function() error("boom") end}}, nil, 0))").find("boom"),
              std::string::npos);
    EXPECT_NE(Try(R"(socket.select(5, nil, 0))"), "");
    // A descriptor that is not open makes the wait fail.
    Run(R"(
        local r, w, err = socket.select_ms({fake(999999)}, nil, 0)
        assert(err == "error" and next(r) == nil)
    )");
}

TEST_F(SocketSelect, WaitsOnDescriptorsBeyondTheClassicSetSizeUpTo2048)
{
    // The test holds 2100 duplicates open at once, and 2300 leaves room for the other descriptors
    // of the process. The soft limit can be raised up to the hard one; if that is too low, the
    // test is skipped.
    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 2300) {
        lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 2300);
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur < 2300)
        GTEST_SKIP() << "not enough descriptors allowed";
    // The duplicates refer to the same pipe end, so this one byte makes them all readable.
    ASSERT_EQ(write(m_aPipe[1], "x", 1), 1);
    lua_newtable(L);
    for (int i = 1; i <= 2100; ++i) {
        int fd = dup(m_aPipe[0]);
        ASSERT_GE(fd, 0);
        m_extra.push_back(fd);
        lua_pushinteger(L, fd);
        lua_rawseti(L, -2, i);
    }
    lua_setglobal(L, "FDS");
    SetInt("HIGH_FD", m_extra.back());
    Run(R"(
        assert(HIGH_FD > 2048)
        local socks = {}
        for i, fd in ipairs(FDS) do socks[i] = fake(fd) end
        local r = socket.select_ms(socks, nil, 1000)
        -- the first 2,048 take part, in order; the rest are left out
        assert(#r == 2048, #r)
        assert(r[1] == socks[1] and r[2048] == socks[2048])
    )");
}

TEST_F(SocketSelect, PersistentListsKeepDuplicatesAndRemoveOneAtATime)
{
    // The lists are reached without a Lua state and can hold earlier entries, so they are cleared
    // first. The read list becomes 7, 7, 9, and one removal leaves 7, 9. Removing a descriptor
    // that is not listed changes nothing.
    Run(R"(
        socket.clearsets()
        local a, b = fake(7), fake(9)
        socket.add_read(a) socket.add_read(a) socket.add_read(b)
        socket.add_write({})
        socket.remove_read(a)
        socket.remove_read(fake(12345))
    )");
    int n = 0;
    const int* pRead = ZOK::GetSocketList(false, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(pRead[0], 7);
    EXPECT_EQ(pRead[1], 9);
    const int* pWrite = ZOK::GetSocketList(true, &n);
    ASSERT_EQ(n, 1);
    // A table without getfd is still added, as -1.
    EXPECT_EQ(pWrite[0], -1);
    Run("socket.clearsets()");
    ZOK::GetSocketList(false, &n);
    EXPECT_EQ(n, 0);
}

} // namespace
