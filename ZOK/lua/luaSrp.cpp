// The "srp" script table: thin wrappers around the SRP-6 sessions of
// ZUB/core/crSrp.h. Byte strings (keys, proofs, salts, verifiers, group
// numbers) travel as Lua strings of raw bytes.
//
// A session is a full userdata holding the session pointer; done_client and
// done_server free the session and null the pointer, and collection frees a
// session the script forgot to close. Every function that takes a session
// treats anything else (a closed session, a foreign value) as no session:
// the getters then return nothing and the setters do nothing.
//
// set_account_data and generate_account_data use the default group: the
// first entry of "srp-tpasswd.conf" in the current folder, read once. A
// failed read is not repeated for the rest of the run.
#include "ZOK/lua/luaSrp.h"

#include "ZUB/core/crSha1.h"
#include "ZUB/core/crSrp.h"
#include "extern/lua/lua.hpp"

#include <cstdint>
#include <string>

namespace ZOK {

namespace {

using ZUB::Srp::CSession;

const char s_szSessionMeta[] = "ZOK.srp.session";
const char s_szConfFile[] = "srp-tpasswd.conf";
constexpr int kMaxRandomKeyBytes = 1024;

struct DefaultParams {
    bool m_bLoaded = false;
    bool m_bTried = false;
    std::string m_N;
    std::string m_g;
};

DefaultParams s_defaults;

bool LoadDefaultParams()
{
    if (s_defaults.m_bLoaded)
        return true;
    if (s_defaults.m_bTried)
        return false;
    s_defaults.m_bTried = true;
    ZUB::Srp::ConfEntry entry;
    if (!ZUB::Srp::ReadFirstConfEntry(s_szConfFile, &entry))
        return false;
    s_defaults.m_N = entry.m_N;
    s_defaults.m_g = entry.m_g;
    s_defaults.m_bLoaded = true;
    return true;
}

struct SessionBox {
    CSession* m_pSession;
};

// The session box at the index when the value is one of ours, else null.
SessionBox* ToBox(lua_State* L, int nIndex)
{
    SessionBox* pBox = static_cast<SessionBox*>(lua_touserdata(L, nIndex));
    if (!pBox || lua_type(L, nIndex) != LUA_TUSERDATA || !lua_getmetatable(L, nIndex))
        return nullptr;
    luaL_getmetatable(L, s_szSessionMeta);
    bool bOurs = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return bOurs ? pBox : nullptr;
}

// The open session at the index, or null.
CSession* ToSession(lua_State* L, int nIndex)
{
    SessionBox* pBox = ToBox(L, nIndex);
    return pBox ? pBox->m_pSession : nullptr;
}

// A string or number argument as bytes; false for any other value.
bool ToBytes(lua_State* L, int nIndex, std::string* pOut)
{
    if (!lua_isstring(L, nIndex))
        return false;
    size_t nLength = 0;
    const char* p = lua_tolstring(L, nIndex, &nLength);
    pOut->assign(p, nLength);
    return true;
}

void PushBytes(lua_State* L, const std::string& bytes)
{
    lua_pushlstring(L, bytes.data(), bytes.size());
}

void PushHex(lua_State* L, const uint8_t* p, size_t n)
{
    static const char s_szDigits[] = "0123456789abcdef";
    std::string text(2 * n, '0');
    for (size_t i = 0; i < n; ++i) {
        text[2 * i] = s_szDigits[p[i] >> 4];
        text[2 * i + 1] = s_szDigits[p[i] & 15];
    }
    PushBytes(L, text);
}

int NewSession(lua_State* L, CSession::Side side)
{
    SessionBox* pBox = static_cast<SessionBox*>(lua_newuserdata(L, sizeof(SessionBox)));
    pBox->m_pSession = nullptr;
    luaL_getmetatable(L, s_szSessionMeta);
    lua_setmetatable(L, -2);
    pBox->m_pSession = new CSession(side);
    return 1;
}

int InitClient(lua_State* L)
{
    return NewSession(L, CSession::Side::kClient);
}

int InitServer(lua_State* L)
{
    return NewSession(L, CSession::Side::kServer);
}

// done_client and done_server, and the collector of a forgotten session.
int Done(lua_State* L)
{
    if (SessionBox* pBox = ToBox(L, 1)) {
        delete pBox->m_pSession;
        pBox->m_pSession = nullptr;
    }
    return 0;
}

int SetUsername(lua_State* L)
{
    CSession* pSession = ToSession(L, 1);
    const char* szName = lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr;
    if (pSession && szName)
        pSession->SetUsername(szName);
    return 0;
}

int SetPassword(lua_State* L)
{
    CSession* pSession = ToSession(L, 1);
    const char* szPassword = lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr;
    if (pSession && szPassword)
        pSession->SetPassword(szPassword);
    return 0;
}

int SetParams(lua_State* L)
{
    CSession* pSession = ToSession(L, 1);
    std::string N, g, salt;
    if (pSession && ToBytes(L, 2, &N) && ToBytes(L, 3, &g) && ToBytes(L, 4, &salt))
        pSession->SetParams(N, g, salt);
    return 0;
}

int GetParams(lua_State* L)
{
    CSession* pSession = ToSession(L, 1);
    if (!pSession)
        return 0;
    std::string N, g;
    pSession->GetParams(&N, &g);
    PushBytes(L, N);
    PushBytes(L, g);
    return 2;
}

int SetAccountData(lua_State* L)
{
    CSession* pSession = ToSession(L, 1);
    std::string user, verifier, salt;
    bool bResult = false;
    // Missing credentials are a failure: a login must not proceed on a
    // session that holds no account.
    if (pSession && LoadDefaultParams() && ToBytes(L, 2, &user) && ToBytes(L, 3, &verifier) &&
        ToBytes(L, 4, &salt)) {
        pSession->SetUsername(user.c_str());
        bResult = pSession->SetParams(s_defaults.m_N, s_defaults.m_g, salt) &&
                  pSession->SetAuthenticator(verifier);
    }
    lua_pushboolean(L, bResult);
    return 1;
}

int GenerateAccountData(lua_State* L)
{
    if (!LoadDefaultParams())
        return 0;
    const char* szUser = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
    const char* szPassword = lua_isstring(L, 3) ? lua_tostring(L, 3) : "";
    std::string verifier, salt;
    if (!ZUB::Srp::MakePasswordEntry(szUser, szPassword, s_defaults.m_N, s_defaults.m_g, &verifier, &salt))
        return 0;
    PushBytes(L, verifier);
    PushBytes(L, salt);
    return 2;
}

int GenerateKeys(lua_State* L)
{
    CSession* pSession = ToSession(L, 1);
    std::string pub;
    if (!pSession || !pSession->GenPub(&pub))
        return 0;
    PushBytes(L, pub);
    return 1;
}

int GetSessionKey(lua_State* L)
{
    CSession* pSession = ToSession(L, 1);
    std::string peer, key;
    if (!pSession || !ToBytes(L, 2, &peer) || !pSession->ComputeKey(peer, &key))
        return 0;
    PushBytes(L, key);
    return 1;
}

int GetKeyVerifier(lua_State* L)
{
    CSession* pSession = ToSession(L, 1);
    std::string proof;
    if (!pSession || !pSession->Respond(&proof))
        return 0;
    PushBytes(L, proof);
    return 1;
}

int VerifyKey(lua_State* L)
{
    CSession* pSession = ToSession(L, 1);
    if (!pSession)
        return 0;
    std::string proof;
    lua_pushboolean(L, ToBytes(L, 2, &proof) && pSession->Verify(proof));
    return 1;
}

void Digest(lua_State* L, uint8_t* pDigest)
{
    size_t nLength = 0;
    const char* p = lua_isstring(L, 1) ? lua_tolstring(L, 1, &nLength) : "";
    ZUB::Sha1::Digest(p, nLength, pDigest);
}

int Hash(lua_State* L)
{
    uint8_t d[ZUB::Sha1::kDigestSize];
    Digest(L, d);
    PushHex(L, d, sizeof d);
    return 1;
}

int HashBin(lua_State* L)
{
    uint8_t d[ZUB::Sha1::kDigestSize];
    Digest(L, d);
    lua_pushlstring(L, reinterpret_cast<const char*>(d), sizeof d);
    return 1;
}

int RandomKey(lua_State* L)
{
    int nBits = lua_isnumber(L, 1) ? int(lua_tointeger(L, 1)) : 0;
    long long nBytes = (static_cast<long long>(nBits) + 4) / 8;
    if (nBytes < 0)
        nBytes = 0;
    if (nBytes > kMaxRandomKeyBytes)
        nBytes = kMaxRandomKeyBytes;
    uint8_t aBytes[kMaxRandomKeyBytes];
    if (!ZUB::Srp::RandomBytes(aBytes, size_t(nBytes)))
        return 0;
    PushHex(L, aBytes, size_t(nBytes));
    return 1;
}

const luaL_Reg s_aSrpFuncs[] = {
    {"init_client", InitClient},
    {"init_server", InitServer},
    {"done_client", Done},
    {"done_server", Done},
    {"set_username", SetUsername},
    {"set_password", SetPassword},
    {"set_params", SetParams},
    {"get_params", GetParams},
    {"set_account_data", SetAccountData},
    {"generate_account_data", GenerateAccountData},
    {"generate_keys", GenerateKeys},
    {"get_session_key", GetSessionKey},
    {"get_key_verifier", GetKeyVerifier},
    {"verify_key", VerifyKey},
    {"hash", Hash},
    {"hash_bin", HashBin},
    {"random_key", RandomKey},
    {nullptr, nullptr},
};

} // namespace

int OpenSrpModule(lua_State* L)
{
    if (luaL_newmetatable(L, s_szSessionMeta)) {
        lua_pushcfunction(L, Done);
        lua_setfield(L, -2, "__gc");
        // Scripts cannot reach or replace the metatable of a session.
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_pop(L, 1);
    luaL_register(L, "srp", s_aSrpFuncs);
    return 1;
}

void ResetSrpDefaultsForTest()
{
    s_defaults = DefaultParams();
}

} // namespace ZOK
