// Socket sets and select over poll().
//
// A socket is any value with a method getfd returning its descriptor; one
// without it, or whose getfd returns no number, has descriptor -1 and is
// left out of the waits. A socket may have a method dirty that is true when
// it already holds buffered input: such sockets are reported readable at
// once and the wait does not block.
//
// Each wait collects up to 2,048 read and 2,048 write descriptors (further
// ones are left out, duplicates are kept) and waits with poll(), so any
// descriptor number works, not only those below FD_SETSIZE. The timeout
// clock is LuaSocket's. select takes its timeout in seconds as text (so this
// integer-number build can give fractions) and returns LuaSocket's
// association tables; select_ms takes milliseconds and returns arrays. On
// timeout or failure both return two empty tables and "timeout" or "error".
//
// The read and write lists of add_read and friends persist between calls;
// nothing in the program waits on them.
#include "ZOK/lua/luaSocketSelect.h"

#include "ZOK/lua/luaWatchdog.h"
#include "extern/lua/lua.hpp"

extern "C" {
#include "timeout.h"
int luaopen_socket_core(lua_State* L);
}

#include <poll.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ZOK {

namespace {

constexpr int kSetSize = 2048;

struct SocketList {
    int m_nCount = 0;
    int m_aFds[kSetSize];
};

SocketList s_readList;
SocketList s_writeList;

// Calls the value's getfd (unprotected: its errors reach the script).
int GetFd(lua_State* L, int nIndex)
{
    lua_getfield(L, nIndex, "getfd");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return -1;
    }
    lua_pushvalue(L, nIndex);
    lua_call(L, 1, 1);
    int fd = lua_isnumber(L, -1) ? int(lua_tointeger(L, -1)) : -1;
    lua_pop(L, 1);
    return fd;
}

bool IsDirty(lua_State* L, int nIndex)
{
    lua_getfield(L, nIndex, "dirty");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, nIndex);
    lua_call(L, 1, 1);
    bool bDirty = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return bDirty;
}

// Appends the descriptors of the sockets of the array at nSet to the set and
// maps each descriptor to its socket in the index table.
void CollectSet(lua_State* L, int nSet, int nIndexTable, std::vector<int>& set)
{
    if (lua_isnil(L, nSet))
        return;
    for (int i = 1;; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, nSet);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        int fd = GetFd(L, lua_gettop(L));
        if (fd != -1) {
            if (int(set.size()) < kSetSize)
                set.push_back(fd);
            lua_pushinteger(L, fd);
            lua_pushvalue(L, -2);
            lua_settable(L, nIndexTable);
        }
        lua_pop(L, 1);
    }
}

// Moves the sockets of recvt that hold buffered input into the read result
// and out of the read set; returns their number.
int CollectDirty(lua_State* L, int nSet, int nResult, std::vector<int>& set)
{
    if (lua_isnil(L, nSet))
        return 0;
    int nDirty = 0;
    for (int i = 1;; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, nSet);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return nDirty;
        }
        int nSocket = lua_gettop(L);
        int fd = GetFd(L, nSocket);
        if (fd != -1 && IsDirty(L, nSocket)) {
            lua_pushinteger(L, ++nDirty);
            lua_pushvalue(L, nSocket);
            lua_settable(L, nResult);
            for (size_t k = 0; k < set.size(); ++k) {
                if (set[k] == fd) {
                    set.erase(set.begin() + long(k));
                    break;
                }
            }
        }
        lua_pop(L, 1);
    }
}

// The time left in whole milliseconds for poll: -1 (no limit) for a negative
// time, none for one that is not a number, and a script's time beyond the
// int range (a text such as "1e300") as the longest wait poll takes.
int PollMs(double t)
{
    if (std::isnan(t))
        return 0;
    if (t < 0)
        return -1;
    const double fMs = std::ceil(t * 1000.0);
    return fMs >= INT_MAX ? INT_MAX : static_cast<int>(fMs);
}

// Waits until a descriptor is ready or the clock runs out. The sets keep
// only their ready descriptors. Returns the number of ready entries, 0 on
// timeout, -1 on failure.
int Wait(std::vector<int>& readSet, std::vector<int>& writeSet, p_timeout tm)
{
    std::vector<pollfd> fds;
    fds.reserve(readSet.size() + writeSet.size());
    for (int fd : readSet)
        fds.push_back({fd, POLLIN, 0});
    for (int fd : writeSet)
        fds.push_back({fd, POLLOUT, 0});
    int ret;
    do {
        // Under the script watchdog the wait ends with the call's time: the
        // watchdog then stops the script at its next step.
        int nMs = PollMs(timeout_getretry(tm));
        if (const int64_t nLeft = ScriptTimeLeftMs(); nLeft >= 0 && (nMs < 0 || nMs > nLeft))
            nMs = static_cast<int>(nLeft);
        ret = poll(fds.data(), nfds_t(fds.size()), nMs);
    } while (ret < 0 && errno == EINTR);
    if (ret <= 0)
        return ret < 0 ? -1 : 0;
    size_t nRead = readSet.size();
    std::vector<int> readyRead, readyWrite;
    for (size_t i = 0; i < fds.size(); ++i) {
        short ev = fds[i].revents;
        // A descriptor that is not open fails the whole wait, as select does.
        if (ev & POLLNVAL)
            return -1;
        if (i < nRead && (ev & (POLLIN | POLLHUP | POLLERR)))
            readyRead.push_back(fds[i].fd);
        else if (i >= nRead && (ev & (POLLOUT | POLLHUP | POLLERR)))
            readyWrite.push_back(fds[i].fd);
    }
    readSet.swap(readyRead);
    writeSet.swap(readyWrite);
    return int(readSet.size() + writeSet.size());
}

// Appends index[fd] for every descriptor of the set to the array at nResult,
// after its first nFirst entries.
void AppendResults(lua_State* L, int nIndexTable, int nResult, const std::vector<int>& set, int nFirst)
{
    int n = nFirst;
    for (int fd : set) {
        lua_pushinteger(L, fd);
        lua_gettable(L, nIndexTable);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushinteger(L, ++n);
        lua_insert(L, -2);
        lua_settable(L, nResult);
    }
}

// Replaces the array at nIndex by its association table: t[i] = s, t[s] = i.
void MakeAssociation(lua_State* L, int nIndex)
{
    lua_newtable(L);
    for (int i = 1;; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, nIndex);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        lua_pushinteger(L, i);
        lua_pushvalue(L, -2);
        lua_settable(L, -4);
        lua_pushinteger(L, i);
        lua_settable(L, -3);
    }
    lua_replace(L, nIndex);
}

int DoSelect(lua_State* L, double dTimeout, bool bAssociation)
{
    lua_settop(L, 3);
    lua_newtable(L);  // 4: descriptor -> socket
    lua_newtable(L);  // 5: read result
    lua_newtable(L);  // 6: write result
    const int nRecv = 1, nSend = 2, nIndex = 4, nReadResult = 5, nWriteResult = 6;

    std::vector<int> readSet, writeSet;
    CollectSet(L, nRecv, nIndex, readSet);
    int nDirty = CollectDirty(L, nRecv, nReadResult, readSet);
    if (nDirty > 0)
        dTimeout = 0.0;
    t_timeout tm;
    timeout_init(&tm, dTimeout, -1.0);
    timeout_markstart(&tm);
    CollectSet(L, nSend, nIndex, writeSet);

    int ret = Wait(readSet, writeSet, &tm);
    if (ret <= 0 && nDirty == 0) {
        lua_pushstring(L, ret == 0 ? "timeout" : "error");
        return 3;
    }
    if (ret <= 0) {
        readSet.clear();
        writeSet.clear();
    }
    AppendResults(L, nIndex, nReadResult, readSet, nDirty);
    AppendResults(L, nIndex, nWriteResult, writeSet, 0);
    if (bAssociation) {
        MakeAssociation(L, nReadResult);
        MakeAssociation(L, nWriteResult);
    }
    return 2;
}

int Select(lua_State* L)
{
    double dTimeout = -1.0;
    int t = lua_type(L, 3);
    if (t == LUA_TSTRING || t == LUA_TNUMBER)
        dTimeout = std::strtod(lua_tostring(L, 3), nullptr);
    return DoSelect(L, dTimeout, true);
}

int SelectMs(lua_State* L)
{
    double dTimeout = -1.0;
    if (lua_isnumber(L, 3))
        dTimeout = double(lua_tointeger(L, 3)) * 0.001;
    return DoSelect(L, dTimeout, false);
}

int ClearSets(lua_State* L)
{
    s_readList.m_nCount = 0;
    s_writeList.m_nCount = 0;
    return 0;
}

int AddTo(lua_State* L, SocketList& list)
{
    int fd = GetFd(L, lua_gettop(L));
    if (list.m_nCount < kSetSize)
        list.m_aFds[list.m_nCount++] = fd;
    return 0;
}

int RemoveFrom(lua_State* L, SocketList& list)
{
    int fd = GetFd(L, lua_gettop(L));
    for (int i = 0; i < list.m_nCount; ++i) {
        if (list.m_aFds[i] == fd) {
            for (int k = i + 1; k < list.m_nCount; ++k)
                list.m_aFds[k - 1] = list.m_aFds[k];
            --list.m_nCount;
            break;
        }
    }
    return 0;
}

int AddRead(lua_State* L) { return AddTo(L, s_readList); }
int RemoveRead(lua_State* L) { return RemoveFrom(L, s_readList); }
int AddWrite(lua_State* L) { return AddTo(L, s_writeList); }
int RemoveWrite(lua_State* L) { return RemoveFrom(L, s_writeList); }

const luaL_Reg s_aSelectFuncs[] = {
    {"select", Select},
    {"select_ms", SelectMs},
    {"clearsets", ClearSets},
    {"add_read", AddRead},
    {"remove_read", RemoveRead},
    {"add_write", AddWrite},
    {"remove_write", RemoveWrite},
    {nullptr, nullptr},
};

} // namespace

void RegisterSocketSelect(lua_State* L, int nTableIndex)
{
    if (nTableIndex < 0)
        nTableIndex = lua_gettop(L) + nTableIndex + 1;
    for (const luaL_Reg* r = s_aSelectFuncs; r->name; ++r) {
        lua_pushcfunction(L, r->func);
        lua_setfield(L, nTableIndex, r->name);
    }
}

const int* GetSocketList(bool bWrite, int* pCount)
{
    const SocketList& list = bWrite ? s_writeList : s_readList;
    *pCount = list.m_nCount;
    return list.m_aFds;
}

int OpenSocketCore(lua_State* L)
{
    lua_pushcfunction(L, luaopen_socket_core);
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    RegisterSocketSelect(L, -1);
    return 1;
}

} // namespace ZOK
