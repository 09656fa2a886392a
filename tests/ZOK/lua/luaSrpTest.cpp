/*
 * Drives the "srp" Lua table through complete logins and through its refusals, with client and
 * server sessions living in one Lua state. The checks are Lua asserts inside the scripts, and Run
 * turns a raised error into a test failure. The module reads its group from the current folder, so
 * a test that needs one calls WriteConf before its first script. The outcome of that read outlives
 * a script, so the fixture resets it before each test.
 */
#include "ZOK/lua/luaSrp.h"

#include "ZUB/core/crSrp.h"
#include "extern/lua/lua.hpp"
#include "tests/ZOK/lua/luaTestState.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fresh state with the "srp" table, run inside a temporary current
// folder (where the module looks for "srp-tpasswd.conf").
class SrpScript : public testing::Test {
protected:
    // The old folder is saved before the change so that TearDown can go back to it. The process id
    // in the name keeps test processes running side by side out of each other's folder.
    void SetUp() override
    {
        m_oldDir = fs::current_path();
        m_dir = fs::temp_directory_path() / ("srp-lua-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        ZOK::ResetSrpDefaultsForTest();
        L = ZOKTest::NewBareState();
        lua_pushcfunction(L, ZOK::OpenSrpModule);
        lua_call(L, 0, 0);
    }
    void TearDown() override
    {
        // Closing the state collects the sessions a script left open. The current folder is then
        // restored before the temporary one is deleted, so the process never stands in a removed
        // folder.
        lua_close(L);
        fs::current_path(m_oldDir);
        fs::remove_all(m_dir);
    }

    void WriteConf()
    {
        std::string N, g;
        ZUB::Srp::GetKnownGroup(4, &N, &g);
        // The line reads index, modulus, generator: 1, N in the T64 text form, and 2. A script
        // gets them back from get_params as a 128-byte N and the single byte "\2".
        std::ofstream("srp-tpasswd.conf") << "# test group\n1:" << ZUB::Srp::T64Encode(N) << ":2\n";
    }

    void Run(const char* szScript) { EXPECT_EQ(ZOKTest::TryLua(L, szScript), ""); }

    lua_State* L = nullptr;
    fs::path m_oldDir, m_dir;
};

// Each side needs its inputs before generate_keys: the server its account data, the client its
// name, parameters and password. The sides then swap A and B, and each derives the 40-byte key
// from the other's value. The client proves itself first, and the server's proof follows once m1
// is accepted.
TEST_F(SrpScript, ClientAndServerAgreeOnKeyAndProofs)
{
    WriteConf();
    Run(R"(
        local v, s = srp.generate_account_data(nil, "alice", "pw")
        assert(#s == 10 and #v > 100)
        local srv = srp.init_server()
        assert(srp.set_account_data(srv, "alice", v, s) == true)
        local N, g = srp.get_params(srv)
        assert(#N == 128 and g == "\2")
        local cli = srp.init_client()
        srp.set_username(cli, "alice")
        srp.set_params(cli, N, g, s)
        srp.set_password(cli, "pw")
        local A, B = srp.generate_keys(cli), srp.generate_keys(srv)
        local kc, ks = srp.get_session_key(cli, B), srp.get_session_key(srv, A)
        assert(#kc == 40 and kc == ks)
        local m1 = srp.get_key_verifier(cli)
        assert(srp.verify_key(srv, m1) == true)
        local m2 = srp.get_key_verifier(srv)
        assert(srp.verify_key(cli, m2) == true)
        -- the two done functions are interchangeable
        srp.done_client(srv)
        srp.done_server(cli)
    )");
}

// A wrong password still yields a key on both sides; it shows only when verify_key returns false.
// A tampered A is refused earlier: "\0" and N are both zero modulo N, which would make the
// server's secret zero whatever the password.
TEST_F(SrpScript, WrongPasswordAndZeroPublicValueAreRefused)
{
    WriteConf();
    Run(R"(
        local v, s = srp.generate_account_data(nil, "alice", "right")
        local function login(password, tamper)
            local srv, cli = srp.init_server(), srp.init_client()
            srp.set_account_data(srv, "alice", v, s)
            local N, g = srp.get_params(srv)
            srp.set_username(cli, "alice")
            srp.set_params(cli, N, g, s)
            srp.set_password(cli, password)
            local A, B = srp.generate_keys(cli), srp.generate_keys(srv)
            if tamper then A = tamper(N) end
            if not srp.get_session_key(srv, A) then return "no key" end
            srp.get_session_key(cli, B)
            return srp.verify_key(srv, srp.get_key_verifier(cli))
        end
        assert(login("right") == true)
        assert(login("wrong") == false)
        assert(login("right", function() return "\0" end) == "no key")
        assert(login("right", function(N) return N end) == "no key")
        assert(login("right", function() return "" end) == "no key")
    )");
}

// Counting results with select tells "no value" from a returned nil. The setters return nothing to
// check, so they pass by not raising an error. Closing a session twice is allowed, and the false
// from getmetatable shows that scripts cannot reach the session's metatable.
TEST_F(SrpScript, ClosedAndForeignSessionsCountAsNone)
{
    WriteConf();
    Run(R"(
        local cli = srp.init_client()
        assert(getmetatable(cli) == false)
        srp.done_client(cli)
        srp.done_client(cli)
        for _, bad in ipairs({cli, newproxy(true), {}, 5, "x"}) do
            assert(srp.generate_keys(bad) == nil)
            assert(select("#", srp.get_params(bad)) == 0)
            assert(select("#", srp.verify_key(bad, "x")) == 0)
            assert(select("#", srp.get_session_key(bad, "\1")) == 0)
            assert(select("#", srp.get_key_verifier(bad)) == 0)
            assert(srp.set_account_data(bad, "u", "v", "s") == false)
            srp.set_username(bad, "u")
            srp.set_params(bad, "n", "g", "s")
            srp.set_password(bad, "p")
        end
        -- a forgotten session is freed by the collector
        srp.init_server()
        collectgarbage()
    )");
}

// A missing name, verifier or salt gives false, not a Lua error, and so does a nil session.
TEST_F(SrpScript, SetAccountDataWithoutCredentialsFails)
{
    WriteConf();
    Run(R"(
        local srv = srp.init_server()
        assert(srp.set_account_data(srv, "alice") == false)
        assert(srp.set_account_data(srv, "alice", "v") == false)
        assert(srp.set_account_data(srv, nil, "v", "s") == false)
        assert(srp.set_account_data(srv, "alice", "\1\2", "salt") == true)
        assert(srp.set_account_data(nil, "alice", "\1\2", "salt") == false)
        srp.done_server(srv)
    )");
}

TEST_F(SrpScript, MissingConfigurationIsNotReadAgain)
{
    Run(R"(
        assert(select("#", srp.generate_account_data(nil, "a", "b")) == 0)
        assert(srp.set_account_data(srp.init_server(), "a", "v", "s") == false)
    )");
    // The file now exists, but the failed first lookup is remembered, so the same call still
    // returns nothing.
    WriteConf();
    Run(R"(assert(select("#", srp.generate_account_data(nil, "a", "b")) == 0))");
}

// Needs no configuration file. Key lengths are in hex digits: 128 bits give 32, 4 bits give one
// whole byte or 2 digits, 1 bit and negative counts give none, and 100000 bits stop at 2048
// digits. In the hash_bin check the comparison keeps just the first of gsub's two results.
TEST_F(SrpScript, HashesAndRandomKeys)
{
    Run(R"(
        assert(srp.hash("") == "da39a3ee5e6b4b0d3255bfef95601890afd80709")
        assert(srp.hash("abc") == "a9993e364706816aba3e25717850c26c9cd0d89d")
        local bin = srp.hash_bin("")
        assert(#bin == 20)
        assert(bin:gsub(".", function(c) return string.format("%02x", c:byte()) end) == srp.hash(""))
        for bits, len in pairs({[128] = 32, [1] = 0, [100000] = 2048, [-50] = 0, [4] = 2}) do
            local k = srp.random_key(bits)
            assert(#k == len and not k:find("[^0-9a-f]"), bits)
        end
        assert(srp.random_key("x") == "")
        assert(srp.random_key(128) ~= srp.random_key(128))
    )");
}

} // namespace
