/*
 * Gives scripts their io, os and utf8 functions, replaces assert, loadfile, dofile and the file
 * searcher of require, and puts the lfs functions that name paths behind the engine's path rule. A
 * script's file is a userdata around a counted block with its own position. The metatable of that
 * userdata supplies the methods and, as the upvalue of the io functions, also stores the default
 * input and output. Paths given to the file functions are checked before the file system sees
 * them. loadfile, dofile and require meet in LoadLuaFileFromFS, which streams a file into
 * lua_load. The Open functions change tables of the standard Lua libraries, so those libraries
 * have to be opened first.
 */
#include "ZOK/lua/luaLib.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Gfx/gfxSystem.h"
#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crDateTime.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crString.h"
#include "ZUB/core/crUtf8.h"
#include "ZUB/core/loc.h"
#include "ZUB/fs/fsConfine.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

// POSIX leaves the declaration of environ to the program; RunCommand passes it on so that a child
// gets the same environment as the game.
extern char** environ;
extern "C" int luaopen_lfs(lua_State* L);

namespace ZOK {

namespace {

// Registry name of the metatable that marks a userdata as a LuaFile. ToFile recognises a file by
// it, NewFile attaches it and OpenEngineOsIo creates it.
constexpr const char* kFileHandle = "TFileHandle";

// ---------------------------------------------------------------------------
// Files

// The payload of a file userdata: an owned block reference (null once
// closed), the position of the next read or write, and the text flag, which
// only changes how lines end.
struct LuaFile {
    // Raw pointer because Lua hands out and frees this memory without running constructors or
    // destructors. The reference is taken by AddRef in OpenFile and given back in CloseFile.
    ZUB::IBlock* m_pBlock;
    // May lie beyond the end of the block after a seek: reads then find nothing, and a write grows
    // the block up to it.
    uint32_t m_nPosition;
    // Set by a 't' in the mode of io.open and looked at by ReadLine alone; reading by count and
    // writing pass the bytes unchanged.
    uint8_t m_bText;
};

// Size of one read, for ReadBytes as well as for the pieces ChunkReader hands to the Lua compiler.
constexpr uint32_t kBytesPiece = 32768;
// One less than 32768, so that the buffer in ReadLine comes to 32768 bytes with the zero byte that
// the string searches need.
constexpr uint32_t kLinePiece = 32767;
constexpr uint32_t kNumberPiece = 128;

// Can be called repeatedly: the null pointer it leaves behind marks the file as closed and keeps a
// later __gc from releasing the block a second time.
void CloseFile(LuaFile* pFile)
{
    if (pFile->m_pBlock)
        pFile->m_pBlock->Release();
    pFile->m_pBlock = nullptr;
    pFile->m_nPosition = 0;
}

// Gives null for a value that is not a file, and raises no error itself. A closed file still comes
// back non-null, so callers test m_pBlock as well.
LuaFile* ToFile(lua_State* L, int nIndex)
{
    return static_cast<LuaFile*>(ToUserdataByMetatable(L, nIndex, kFileHandle));
}

// An open file, or the argument errors "bad file" and "attempt to use a
// closed file".
LuaFile* CheckFile(lua_State* L, int nIndex)
{
    // luaL_argerror does not return, so the second test never sees a null pFile and callers can
    // use the block without testing it.
    LuaFile* pFile = ToFile(L, nIndex);
    if (!pFile)
        luaL_argerror(L, nIndex, "bad file");
    if (!pFile->m_pBlock)
        luaL_argerror(L, nIndex, "attempt to use a closed file");
    return pFile;
}

// The failure form shared by the io and os functions: nil and a text. It returns the count 2, so a
// caller can write "return PushFailure(...)"; a null category falls back to the general file
// system error.
int PushFailure(lua_State* L, ZUB::ErrorCategory category)
{
    lua_pushnil(L);
    lua_pushstring(L, category ? category : ZUB::g_szFileSystemError);
    return 2;
}

// A path a script names goes through the engine's path rule: inside the
// game's mounts, "write" only below the user folders (fsEnginePath.h). The
// refusal is logged; its category (or null) comes back. The length form of
// the check sees a NUL byte that would otherwise cut the name short.
ZUB::ErrorCategory CheckScriptPath(lua_State* L, int nIndex)
{
    size_t nLength = 0;
    // lua_tolstring gives null for a value that is neither a string nor a number; such a value is
    // checked as the empty path, since a string_view must not be built from a null pointer.
    const char* szPath = lua_tolstring(L, nIndex, &nLength);
    return ZUB::CheckEnginePath(std::string_view(szPath ? szPath : "", szPath ? nLength : 0));
}

LuaFile* NewFile(lua_State* L)
{
    auto* pFile = static_cast<LuaFile*>(lua_newuserdata(L, sizeof(LuaFile)));
    // The memory from lua_newuserdata is not cleared. The fields are set before the metatable goes
    // on, because from then on the collector may call __gc, which would release whatever pointer
    // it found.
    pFile->m_pBlock = nullptr;
    pFile->m_nPosition = 0;
    pFile->m_bText = 0;
    luaL_getmetatable(L, kFileHandle);
    lua_setmetatable(L, -2);
    return pFile;
}

// Opens szPath into a new file userdata on the stack; the category on
// failure (the userdata stays on the stack for the collector).
ZUB::ErrorCategory OpenFile(lua_State* L, const char* szPath, uint32_t nFlags, bool bAppend, bool bText)
{
    // The userdata is made before the file is opened: if Lua runs out of memory here and raises,
    // there is no open block yet that could be lost.
    LuaFile* pFile = NewFile(L);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::ErrorCategory error = ZUB::FS::Open(pBlock, szPath, nFlags);
    if (error || !pBlock)
        return error ? error : ZUB::g_szFileSystemError;
    pFile->m_pBlock = pBlock.Get();
    // pBlock drops its own reference when this function returns; the extra one taken here belongs
    // to the userdata until CloseFile.
    pFile->m_pBlock->AddRef();
    // Append mode sets just the starting position. A later seek moves it like any other, so writes
    // then land where the script put them and not at the end.
    pFile->m_nPosition = bAppend ? pFile->m_pBlock->GetSize() : 0;
    pFile->m_bText = bText ? 1 : 0;
    return nullptr;
}

// io.open: gives the file, or nil and the error text. The mode is searched for its letters, and a
// '+' counts only directly after its letter: "r+b" opens for reading and writing, "rb+" for
// reading alone. For "a+t" on an existing file the flags become read and write, without create,
// the position starts at the file's size and lines end at "\r\n" first.
int FileOpen(lua_State* L)
{
    const char* szPath = luaL_checkstring(L, 1);
    const char* szMode = luaL_optstring(L, 2, "r");
    if (ZUB::ErrorCategory error = CheckScriptPath(L, 1))
        return PushFailure(L, error);
    uint32_t nFlags = 0;
    if (std::strstr(szMode, "r+"))
        nFlags = ZUB::FS::ofRead | ZUB::FS::ofWrite;
    else if (std::strchr(szMode, 'r'))
        nFlags = ZUB::FS::ofRead;
    if (std::strstr(szMode, "w+"))
        nFlags |= ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate;
    else if (std::strchr(szMode, 'w'))
        nFlags |= ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate;
    const bool bAppend = std::strchr(szMode, 'a') != nullptr;
    if (std::strstr(szMode, "a+"))
        nFlags |= ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate;
    else if (bAppend)
        nFlags |= ZUB::FS::ofWrite | ZUB::FS::ofCreate;
    // Appending opens an existing file as it is; only a missing file is
    // created (create without truncate refuses an existing file).
    if (bAppend && ZUB::FS::Exists(szPath))
        nFlags &= ~static_cast<uint32_t>(ZUB::FS::ofCreate);
    const bool bText = std::strchr(szMode, 't') != nullptr;
    if (ZUB::ErrorCategory error = OpenFile(L, szPath, nFlags, bAppend, bText))
        return PushFailure(L, error);
    return 1;
}

// Reads up to nCount bytes at the position into the buffer; the number read
// (0 at or past the end), -1 after a read error.
int64_t ReadAt(LuaFile* pFile, char* pBuffer, uint32_t nCount)
{
    // The position is not moved here; the callers add what they consumed, which lets TestEnd look
    // ahead and ReadLine stop in the middle of a piece.
    const uint32_t nSize = pFile->m_pBlock->GetSize();
    if (pFile->m_nPosition >= nSize)
        return 0;
    // The subtraction cannot wrap, because a position at or past the end has already returned.
    // With 10 bytes in the file, position 7 and nCount 8, n is 3.
    const uint32_t n = std::min(nCount, nSize - pFile->m_nPosition);
    if (pFile->m_pBlock->Read(pFile->m_nPosition, pBuffer, n))
        return -1;
    return n;
}

// Pushes up to nCount bytes as one string and moves the position past them. The result is false if
// nothing could be read; a shorter string, at the end or after a read error, still counts as
// success. The string is pushed in either case, and ReadFormats replaces it by nil on failure.
bool ReadBytes(lua_State* L, LuaFile* pFile, uint32_t nCount)
{
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    char aPiece[kBytesPiece];
    uint32_t nRead = 0;
    while (nRead < nCount) {
        // The last piece is cut to what is still wanted: for 40000 bytes the reads are 32768 and
        // 7232.
        const int64_t n = ReadAt(pFile, aPiece, std::min(kBytesPiece, nCount - nRead));
        if (n <= 0)
            break;
        luaL_addlstring(&buffer, aPiece, static_cast<size_t>(n));
        pFile->m_nPosition += static_cast<uint32_t>(n);
        nRead += static_cast<uint32_t>(n);
    }
    // luaL_Buffer may keep parts of its text on the Lua stack, so nothing else may be pushed
    // between luaL_buffinit and this call, which leaves exactly one string.
    luaL_pushresult(&buffer);
    return nRead == nCount || lua_objlen(L, -1) > 0;
}

// Serves read(0): an empty string while at least one byte is left, nil at the end. The byte is
// read into a local and the position stays, so the next read still gets it.
bool TestEnd(lua_State* L, LuaFile* pFile)
{
    char c;
    if (ReadAt(pFile, &c, 1) <= 0) {
        lua_pushnil(L);
        return false;
    }
    lua_pushliteral(L, "");
    return true;
}

// One line, the end mark consumed: with the text flag "\r\n", else "\n",
// else "\r"; without it "\n", else "\r". Each piece is searched up to its
// first zero byte.
bool ReadLine(lua_State* L, LuaFile* pFile)
{
    // Past this test at least one byte is left, so an empty result further down is a real empty
    // line and not the end of the file.
    if (pFile->m_nPosition >= pFile->m_pBlock->GetSize()) {
        lua_pushnil(L);
        return false;
    }
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    char aPiece[kLinePiece + 1];
    bool bGathered = false;
    for (;;) {
        const int64_t n = ReadAt(pFile, aPiece, kLinePiece);
        if (n < 0)
            break;
        // strstr and strchr stop at a zero byte; ReadAt does not write one, and this one keeps
        // them inside the bytes just read.
        aPiece[n] = 0;
        const char* pEnd = nullptr;
        uint32_t nMark = 1;
        // For "ab\r\ncd" with the text flag the line is "ab" and the position moves by 2 + 2 to
        // 'c'. Without the flag the '\n' at index 3 is the mark: the line is "ab\r" and the
        // position moves by 3 + 1 to the same place.
        if (pFile->m_bText && (pEnd = std::strstr(aPiece, "\r\n")) != nullptr)
            nMark = 2;
        else if ((pEnd = std::strchr(aPiece, '\n')) == nullptr)
            pEnd = std::strchr(aPiece, '\r');
        if (pEnd) {
            const auto nLength = static_cast<uint32_t>(pEnd - aPiece);
            luaL_addlstring(&buffer, aPiece, nLength);
            pFile->m_nPosition += nLength + nMark;
            bGathered = true;
            break;
        }
        luaL_addlstring(&buffer, aPiece, static_cast<size_t>(n));
        pFile->m_nPosition += static_cast<uint32_t>(n);
        bGathered = bGathered || n > 0;
        // A short piece means the file has ended: the last line needs no end mark and is returned
        // as it stands. After a full piece without a mark the loop goes on gathering, so a line
        // may be longer than the buffer.
        if (n < kLinePiece) {
            bGathered = true;
            break;
        }
    }
    luaL_pushresult(&buffer);
    return bGathered || lua_objlen(L, -1) > 0;
}

// A decimal number as atol reads it (blanks and a sign accepted); the
// position moves past the leading digits only.
bool ReadNumber(lua_State* L, LuaFile* pFile)
{
    if (pFile->m_nPosition >= pFile->m_pBlock->GetSize()) {
        lua_pushnil(L);
        return false;
    }
    char aText[kNumberPiece + 1];
    // At most 128 bytes are looked at, and the zero byte set below ends the text for strtol.
    const int64_t n = ReadAt(pFile, aText, kNumberPiece);
    if (n < 0) {
        lua_pushnil(L);
        return false;
    }
    aText[n] = 0;
    lua_pushnumber(L, static_cast<int32_t>(std::strtol(aText, nullptr, 10)));
    // From "123 45" the script gets 123 and the position moves by 3, to the blank.
    uint32_t nDigits = 0;
    while (nDigits < n && aText[nDigits] >= '0' && aText[nDigits] <= '9')
        ++nDigits;
    pFile->m_nPosition += nDigits;
    return true;
}

// Serves file:read and io.read. The arguments from nFirst on are the formats, handled in order
// until one fails; each handler leaves exactly one value on the stack. The return value counts the
// failed one too, so the script gets the values read so far followed by nil.
int ReadFormats(lua_State* L, LuaFile* pFile, int nFirst)
{
    int nArgs = lua_gettop(L) - nFirst + 1;
    bool bSuccess = true;
    int n;
    if (nArgs <= 0) {
        bSuccess = ReadLine(L, pFile);
        // Without a format one line is read, and n is set so that n - nFirst below gives the one
        // result.
        n = nFirst + 1;
    } else {
        // Each format leaves a result on the stack, which by default guarantees room for just 20
        // values; the 20 extra slots leave room for the work of the handlers.
        luaL_checkstack(L, nArgs + 20, "too many arguments");
        for (n = nFirst; nArgs-- && bSuccess; ++n) {
            if (lua_type(L, n) == LUA_TNUMBER) {
                // The conversion to unsigned turns a negative count into a huge one: -1 becomes
                // 4294967295, which reads to the end of the file.
                const auto nCount = static_cast<uint32_t>(lua_tointeger(L, n));
                bSuccess = nCount == 0 ? TestEnd(L, pFile) : ReadBytes(L, pFile, nCount);
                continue;
            }
            const char* szFormat = lua_tostring(L, n);
            luaL_argcheck(L, szFormat && szFormat[0] == '*', n, "invalid option");
            switch (szFormat[1]) {
            case 'a':
                // "*a" succeeds even at the end of the file, where it gives an empty string. A
                // loop that waits for nil from it would not end.
                ReadBytes(L, pFile, UINT32_MAX);
                bSuccess = true;
                break;
            case 'l':
                bSuccess = ReadLine(L, pFile);
                break;
            case 'n':
                bSuccess = ReadNumber(L, pFile);
                break;
            case 'w':
                return luaL_error(L, "obsolete option `*w' to `read'");
            default:
                return luaL_argerror(L, n, "invalid format");
            }
        }
    }
    if (!bSuccess) {
        // The failed handler has pushed a nil or an empty string; the script is to see nil in
        // either case, and the count of values must stay the same.
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return n - nFirst;
}

// Serves file:write and io.write: writes the arguments from nFirst on at the position, one after
// the other. It stops at the first failure with nil and the error, by which time the earlier
// values are written and the position stands behind them. Numbers are written as whole decimal
// numbers.
int WriteValues(lua_State* L, LuaFile* pFile, int nFirst)
{
    const int nTop = lua_gettop(L);
    for (int i = nFirst; i <= nTop; ++i) {
        // Room for the longest 32-bit number, "-2147483648", which takes 11 characters and the
        // zero byte.
        char aNumber[16];
        const char* pData;
        size_t nLength;
        if (lua_type(L, i) == LUA_TNUMBER) {
            nLength = static_cast<size_t>(std::snprintf(aNumber, sizeof aNumber, "%d", static_cast<int>(lua_tointeger(L, i))));
            pData = aNumber;
        } else {
            pData = luaL_checklstring(L, i, &nLength);
        }
        // Computed in 64 bits so that an end past 4 GB is noticed; in 32 bits it would wrap round
        // to a small offset and the data would land near the start of the file.
        const uint64_t nEnd = static_cast<uint64_t>(pFile->m_nPosition) + nLength;
        if (nEnd > UINT32_MAX)
            return PushFailure(L, ZUB::SetError(ZUB::g_szBlockError, "write beyond 4 GB"));
        // The block is grown before the write. With 10 bytes in the file, position 100 and 5 bytes
        // to write, nEnd is 105: the size becomes 105 and the data goes to 100 through 104.
        if (nEnd > pFile->m_pBlock->GetSize())
            if (ZUB::ErrorCategory error = pFile->m_pBlock->SetSize(static_cast<uint32_t>(nEnd)))
                return PushFailure(L, error);
        if (nLength)
            if (ZUB::ErrorCategory error = pFile->m_pBlock->Write(pFile->m_nPosition, pData, static_cast<uint32_t>(nLength)))
                return PushFailure(L, error);
        pFile->m_nPosition = static_cast<uint32_t>(nEnd);
    }
    lua_pushboolean(L, 1);
    return 1;
}

// One call into the root file system under the global lock: true, or nil
// and the error category text.
template <typename Call>
int CallRoot(lua_State* L, Call call)
{
    // Preset so that a missing root file system is reported as a failure although no call was
    // made.
    ZUB::ErrorCategory error = ZUB::g_szFileSystemError;
    {
        ZUB::RCPtr<ZUB::IFileSystem> pRoot;
        ZUB::FS::GetRoot(pRoot);
        if (pRoot) {
            // Held for the call alone. The block ends before anything is pushed, so a memory error
            // raised by Lua cannot jump out with the lock still held.
            ZUB::FS::CFSLock lock;
            error = call(pRoot.Get());
        }
    }
    if (error)
        return PushFailure(L, error);
    lua_pushboolean(L, 1);
    return 1;
}

// Flushes the whole root file system, not one file; io.flush and file:flush both end here.
int FlushRoot(lua_State* L)
{
    return CallRoot(L, [](ZUB::IFileSystem* pRoot) { return pRoot->Flush(); });
}

// The default file under "_input" or "_output" of the metatable (the
// function's upvalue), pushed.
void PushDefault(lua_State* L, const char* szKey)
{
    // rawget takes the key from the stack and puts the value in its place, so one value is left.
    // With no default stored that value is nil, and the CheckFile that follows in the callers has
    // to refuse it.
    lua_pushstring(L, szKey);
    lua_rawget(L, lua_upvalueindex(1));
}

// File methods.
int MethodRead(lua_State* L) { return ReadFormats(L, CheckFile(L, 1), 2); }
int MethodWrite(lua_State* L) { return WriteValues(L, CheckFile(L, 1), 2); }

// file:seek(mode, offset), with "cur" and 0 as defaults, so a call without arguments just reports
// the position. The target is not held to the file's size.
int MethodSeek(lua_State* L)
{
    static const char* const s_aModes[] = {"set", "cur", "end", nullptr};
    LuaFile* pFile = CheckFile(L, 1);
    const int nMode = luaL_checkoption(L, 2, "cur", s_aModes);
    // A negative offset becomes a large unsigned number, and the additions below wrap back to the
    // right place: at position 100 with offset -10, 100 + 4294967286 gives 90.
    const auto nOffset = static_cast<uint32_t>(static_cast<int32_t>(luaL_optinteger(L, 3, 0)));
    if (nMode == 0)
        pFile->m_nPosition = nOffset;
    else if (nMode == 1)
        pFile->m_nPosition += nOffset;
    else
        pFile->m_nPosition = pFile->m_pBlock->GetSize() + nOffset;
    lua_pushnumber(L, static_cast<int32_t>(pFile->m_nPosition));
    return 1;
}

int MethodFlush(lua_State* L)
{
    CheckFile(L, 1);
    return FlushRoot(L);
}

// Closing a file twice from a script is an error, since CheckFile refuses the closed one. The
// collector's later call goes through MethodGc, which accepts it.
int MethodClose(lua_State* L)
{
    CloseFile(CheckFile(L, 1));
    lua_pushboolean(L, 1);
    return 1;
}

// Uses ToFile rather than CheckFile because it also meets closed files and the empty userdata of a
// failed open, for which a finaliser should not raise an error.
int MethodGc(lua_State* L)
{
    if (LuaFile* pFile = ToFile(L, 1))
        CloseFile(pFile);
    return 0;
}

int MethodToString(lua_State* L)
{
    LuaFile* pFile = ToFile(L, 1);
    if (!pFile || !pFile->m_pBlock)
        lua_pushliteral(L, "file (closed)");
    else
        lua_pushfstring(L, "file (%p)", static_cast<void*>(pFile));
    return 1;
}

// The lines iterator: upvalue 1 the file, upvalue 2 whether it closes the
// file at the end.
int LinesIterator(lua_State* L)
{
    LuaFile* pFile = ToFile(L, lua_upvalueindex(1));
    // The file may have been closed between two steps, by the script or by this iterator at the
    // end of an earlier loop.
    if (!pFile || !pFile->m_pBlock)
        return luaL_error(L, "file is already closed");
    if (ReadLine(L, pFile))
        return 1;
    // Takes off what ReadLine left behind, so that the nil pushed below is what ends the script's
    // for loop.
    lua_pop(L, 1);
    if (lua_toboolean(L, lua_upvalueindex(2)))
        CloseFile(pFile);
    lua_pushnil(L);
    return 1;
}

// Pushes the iterator with the file as upvalue 1, which keeps the file from being collected while
// the loop still holds the iterator.
void PushLines(lua_State* L, int nFileIndex, bool bClose)
{
    lua_pushvalue(L, nFileIndex);
    lua_pushboolean(L, bClose);
    lua_pushcclosure(L, LinesIterator, 2);
}

int MethodLines(lua_State* L)
{
    CheckFile(L, 1);
    PushLines(L, 1, false);
    return 1;
}

// io functions; upvalue 1 is the "TFileHandle" metatable.
int IoClose(lua_State* L)
{
    if (lua_isnone(L, 1))
        PushDefault(L, "_output");
    CloseFile(CheckFile(L, 1));
    lua_pushboolean(L, 1);
    return 1;
}

int IoRead(lua_State* L)
{
    PushDefault(L, "_input");
    LuaFile* pFile = CheckFile(L, -1);
    // The default file can be popped while pFile stays in use, because the metatable still refers
    // to it. It has to go, since ReadFormats takes everything from index 1 to the top as formats.
    lua_pop(L, 1);
    return ReadFormats(L, pFile, 1);
}

int IoWrite(lua_State* L)
{
    PushDefault(L, "_output");
    LuaFile* pFile = CheckFile(L, -1);
    lua_pop(L, 1);
    return WriteValues(L, pFile, 1);
}

int IoFlush(lua_State* L)
{
    PushDefault(L, "_output");
    CheckFile(L, -1);
    lua_pop(L, 1);
    return FlushRoot(L);
}

// io.lines: without a path it walks the default input and leaves it open at the end; with a path
// it opens the file itself. Failures are raised, not returned, because the result goes straight
// into a for loop.
int IoLines(lua_State* L)
{
    if (lua_isnoneornil(L, 1)) {
        PushDefault(L, "_input");
        CheckFile(L, -1);
        PushLines(L, lua_gettop(L), false);
        return 1;
    }
    const char* szPath = luaL_checkstring(L, 1);
    if (ZUB::ErrorCategory error = CheckScriptPath(L, 1))
        return luaL_argerror(L, 1, error);
    if (ZUB::ErrorCategory error = OpenFile(L, szPath, ZUB::FS::ofRead, false, false))
        return luaL_argerror(L, 1, error);
    // The script never gets hold of this file, so the iterator closes it at the last line. If the
    // loop is left early, the collector does it.
    PushLines(L, lua_gettop(L), true);
    return 1;
}

// Common body of io.input and io.output. A string is opened as a path with nFlags, another value
// has to be an open file, and with nil or nothing the present default is returned. The new default
// goes into the metatable. The one it replaces is not closed here: it is released by __gc once
// nothing refers to it.
int SetDefault(lua_State* L, const char* szKey, uint32_t nFlags)
{
    if (!lua_isnoneornil(L, 1)) {
        if (const char* szPath = lua_tostring(L, 1)) {
            ZUB::ErrorCategory error = CheckScriptPath(L, 1);
            if (!error)
                error = OpenFile(L, szPath, nFlags, false, false);
            if (error) {
                ZUB_LOG_INFO(ZUB::g_dcDebug, "oops");
                lua_pushfstring(L, "%s: %s", szPath, error);
                return luaL_argerror(L, 1, lua_tostring(L, -1));
            }
        } else {
            CheckFile(L, 1);
            lua_pushvalue(L, 1);
        }
        lua_pushstring(L, szKey);
        // A copy of the file goes into the table, so the original stays on top as the result.
        lua_pushvalue(L, -2);
        lua_rawset(L, lua_upvalueindex(1));
        return 1;
    }
    PushDefault(L, szKey);
    return 1;
}

int IoInput(lua_State* L) { return SetDefault(L, "_input", ZUB::FS::ofRead); }

int IoOutput(lua_State* L)
{
    // Naming a path here empties an existing file at once, before anything is written.
    return SetDefault(L, "_output", ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate);
}

int IoType(lua_State* L)
{
    luaL_checkany(L, 1);
    LuaFile* pFile = ToFile(L, 1);
    if (!pFile)
        lua_pushnil(L);
    else if (pFile->m_pBlock)
        lua_pushliteral(L, "file");
    else
        lua_pushliteral(L, "closed file");
    return 1;
}

int IoPopen(lua_State* L) { return luaL_error(L, "`popen' not supported"); }
int IoTmpfile(lua_State* L) { return luaL_error(L, "`tmpfile' not supported"); }

// io.listfiles(folder, pattern, mode) gives an array of names, or nil and the error. The pattern
// defaults to "*" and the mode to "recursive"; another mode text selects the plain ListFiles. A
// call with bad arguments is reported and returns nothing.
int IoListFiles(lua_State* L)
{
    const char* szFolder = nullptr;
    const char* szPattern = "*";
    const char* szMode = "recursive";
    const int nArgs = lua_gettop(L);
    const LuaArgs args = nArgs >= 3   ? GetArgs(L, szFolder, szPattern, szMode)
                         : nArgs == 2 ? GetArgs(L, szFolder, szPattern)
                                      : GetArgs(L, szFolder);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    if (ZUB::ErrorCategory error = CheckScriptPath(L, 1))
        return PushFailure(L, error);
    std::vector<std::string> files;
    const ZUB::ErrorCategory error = std::strcmp(szMode, "recursive") == 0
                                         ? ZUB::FS::ListFilesRecursive(szFolder, szPattern, files)
                                         : ZUB::FS::ListFiles(szFolder, szPattern, files);
    if (error)
        return PushFailure(L, error);
    lua_createtable(L, static_cast<int>(files.size()), 0);
    for (size_t i = 0; i < files.size(); ++i) {
        lua_pushlstring(L, files[i].data(), files[i].size());
        // Lua arrays start at 1, hence i + 1; rawseti also takes the string off the stack again.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int IoExists(lua_State* L)
{
    const char* szPath = luaL_checkstring(L, 1);
    // The path check comes first and stops the evaluation, so a refused path gives false just like
    // a missing file, and the file system is not asked about it.
    return PushBool(L, !CheckScriptPath(L, 1) && ZUB::FS::Exists(szPath));
}

int IoCreatePath(lua_State* L)
{
    const char* szPath = luaL_checkstring(L, 1);
    if (ZUB::ErrorCategory error = CheckScriptPath(L, 1))
        return PushFailure(L, error);
    // The lambda keeps a pointer into the Lua string; the string stays at index 1 until the call
    // is over, which keeps the pointer valid.
    return CallRoot(L, [szPath](ZUB::IFileSystem* pRoot) { return pRoot->CreateFolder(szPath); });
}

// io.getmetadata(path, key, localised). "os_path" gives the stored text up to its first zero byte;
// "creation_time" and "modification_time" are decoded into a date text; with another key the text
// from GetMetadataString is returned undecoded. The third argument matters for the two times
// alone.
int IoGetMetadata(lua_State* L)
{
    const char* szPath = nullptr;
    const char* szKey = nullptr;
    bool bLocalised = false;
    const LuaArgs args = lua_gettop(L) == 3 ? GetArgs(L, szPath, szKey, bLocalised) : GetArgs(L, szPath, szKey);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    if (ZUB::ErrorCategory error = CheckScriptPath(L, 1))
        return PushFailure(L, error);
    std::string value;
    if (std::strcmp(szKey, "os_path") == 0) {
        ZUB::RCPtr<ZUB::IBlock> pValue;
        if (ZUB::ErrorCategory error = ZUB::FS::GetMetadata(szPath, ZUB::FS::KeyOSPath(), pValue))
            return PushFailure(L, error);
        if (pValue) {
            value.resize(pValue->GetSize());
            if (ZUB::ErrorCategory error = pValue->Read(0, value.data(), static_cast<uint32_t>(value.size())))
                return PushFailure(L, error);
        }
        lua_pushstring(L, value.c_str());
        return 1;
    }
    const bool bCreation = std::strcmp(szKey, "creation_time") == 0;
    const bool bModification = std::strcmp(szKey, "modification_time") == 0;
    const ZUB::InternedStr key = bCreation       ? ZUB::FS::KeyCreationTime()
                                 : bModification ? ZUB::FS::KeyModificationTime()
                                                 : ZUB::InternedStr("");
    if (ZUB::ErrorCategory error = ZUB::FS::GetMetadataString(szPath, key, value))
        return PushFailure(L, error);
    if (!bCreation && !bModification) {
        lua_pushstring(L, value.c_str());
        return 1;
    }
    // A DateTime: eight little-endian 16-bit fields.
    if (value.size() < sizeof(ZUB::DateTime))
        return PushFailure(L, ZUB::SetError(ZUB::g_szInvalidFormat, "time metadata of %u bytes",
                                            static_cast<unsigned>(value.size())));
    uint16_t aField[8];
    // The low byte comes first: E8 07 gives 0x07E8, which is 2024. The casts to uint8_t matter
    // where char is signed, since E8 would otherwise extend to a negative number and spoil the
    // high byte.
    for (int i = 0; i < 8; ++i)
        aField[i] = static_cast<uint16_t>(static_cast<uint8_t>(value[2 * i]) | static_cast<uint8_t>(value[2 * i + 1]) << 8);
    // The field at index 2 is left out, so the day comes from index 3.
    const int nYear = aField[0], nMonth = aField[1], nDay = aField[3], nHour = aField[4], nMinute = aField[5],
              nSecond = aField[6], nMs = aField[7];
    if (!bLocalised) {
        char sz[64];
        // The milliseconds have four digits like the year: 9 March 2024, 14:05:07 and 42 ms gives
        // "2024-03-09-14-05-07-0042".
        std::snprintf(sz, sizeof sz, "%04d-%02d-%02d-%02d-%02d-%02d-%04d", nYear, nMonth, nDay, nHour, nMinute,
                      nSecond, nMs);
        lua_pushstring(L, sz);
        return 1;
    }
    const auto text = [](const char* szFormat, int n) {
        // A 16-bit field has at most five digits, so 16 bytes are enough for each of the formats
        // used below.
        char sz[16];
        std::snprintf(sz, sizeof sz, szFormat, n);
        return std::string(sz);
    };
    const std::string out = ZUB::TranslateFormatParams(
        "[[ZUB_1647][%s1-%s2-%s3 %s4:%r5:%r6 %s7][datetime_format]]",
        {text("%04d", nYear), text("%02d", nMonth), text("%02d", nDay), text("%02d", nHour), text("%02d", nMinute),
         text("%02d", nSecond), text("%04d", nMs)});
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

const luaL_Reg s_aFileMethods[] = {
    {"flush", MethodFlush}, {"read", MethodRead},   {"lines", MethodLines},     {"seek", MethodSeek},
    {"write", MethodWrite}, {"close", MethodClose}, {"__gc", MethodGc},         {"__tostring", MethodToString},
    {nullptr, nullptr},
};

// Every entry expects the file metatable as its first upvalue. That is why OpenEngineOsIo turns
// them into closures one by one instead of passing the list to luaL_register, which sets no
// upvalues.
const luaL_Reg s_aIoFunctions[] = {
    {"open", FileOpen},         {"close", IoClose},         {"read", IoRead},
    {"write", IoWrite},         {"lines", IoLines},         {"input", IoInput},
    {"output", IoOutput},       {"flush", IoFlush},         {"type", IoType},
    {"popen", IoPopen},         {"tmpfile", IoTmpfile},     {"listfiles", IoListFiles},
    {"exists", IoExists},       {"createpath", IoCreatePath}, {"getmetadata", IoGetMetadata},
    {nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// os

const auto s_ProcessStart = std::chrono::steady_clock::now();

// Milliseconds since the program started, in whole seconds (the run-time
// clock of the platform the scripts were written for counts real time).
int OsClock(lua_State* L)
{
    const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s_ProcessStart).count();
    // The division drops the part below a second: 12345 ms gives 12 and then 12000.
    lua_pushnumber(L, static_cast<int32_t>(nMs / 1000 * 1000));
    return 1;
}

// The table must be on top of the stack; after the push it is at -2, and setfield takes the value
// off again.
void SetField(lua_State* L, const char* szKey, int nValue)
{
    lua_pushinteger(L, nValue);
    lua_setfield(L, -2, szKey);
}

// A negative tm_isdst means that daylight saving is unknown. The field is then left out, so the
// script reads nil and not false.
void SetBoolField(lua_State* L, const char* szKey, int nValue)
{
    if (nValue < 0)
        return;
    lua_pushboolean(L, nValue);
    lua_setfield(L, -2, szKey);
}

// os.date as in standard Lua: a leading '!' selects UTC instead of local time, "*t" gives a table,
// and other formats go to strftime. A time that cannot be broken down into a date gives nil.
int OsDate(lua_State* L)
{
    const char* szFormat = luaL_optstring(L, 1, "%c");
    const time_t t = lua_isnoneornil(L, 2) ? time(nullptr) : static_cast<time_t>(luaL_checknumber(L, 2));
    struct tm stm;
    struct tm* pTm;
    if (*szFormat == '!') {
        pTm = gmtime_r(&t, &stm);
        ++szFormat;
    } else {
        pTm = localtime_r(&t, &stm);
    }
    if (!pTm) {
        lua_pushnil(L);
        return 1;
    }
    if (std::strcmp(szFormat, "*t") == 0) {
        lua_createtable(L, 0, 9);
        SetField(L, "sec", pTm->tm_sec);
        SetField(L, "min", pTm->tm_min);
        SetField(L, "hour", pTm->tm_hour);
        SetField(L, "day", pTm->tm_mday);
        // The C structure counts months, weekdays and days of the year from 0 and years from 1900,
        // whereas Lua scripts expect 1 to 12, 1 to 7, 1 to 366 and the full year.
        SetField(L, "month", pTm->tm_mon + 1);
        SetField(L, "year", pTm->tm_year + 1900);
        SetField(L, "wday", pTm->tm_wday + 1);
        SetField(L, "yday", pTm->tm_yday + 1);
        SetBoolField(L, "isdst", pTm->tm_isdst);
        return 1;
    }
    char aText[256];
    const size_t n = std::strftime(aText, sizeof aText, szFormat, pTm);
    if (n == 0)
        return luaL_error(L, "`date' format too long");
    lua_pushlstring(L, aText, n);
    return 1;
}

// Reads a number from the table on top of the stack and leaves the stack as it was. A negative
// default marks the field as required: if it is missing, or not a number, an error is raised.
int GetDateField(lua_State* L, const char* szKey, int nDefault)
{
    lua_getfield(L, -1, szKey);
    int nResult;
    if (lua_isnumber(L, -1)) {
        nResult = static_cast<int>(lua_tointeger(L, -1));
    } else {
        if (nDefault < 0)
            return luaL_error(L, "field `%s' missing in date table", szKey);
        nResult = nDefault;
    }
    lua_pop(L, 1);
    return nResult;
}

// os.time: the present time, or the one a date table names in local time. Day, month and year are
// required; the hour defaults to 12, minutes and seconds to 0.
int OsTime(lua_State* L)
{
    time_t t;
    if (lua_isnoneornil(L, 1)) {
        t = time(nullptr);
    } else {
        struct tm stm {};
        luaL_checktype(L, 1, LUA_TTABLE);
        // GetDateField looks for the table at the top, so further arguments have to go first.
        lua_settop(L, 1);
        stm.tm_sec = GetDateField(L, "sec", 0);
        stm.tm_min = GetDateField(L, "min", 0);
        stm.tm_hour = GetDateField(L, "hour", 12);
        stm.tm_mday = GetDateField(L, "day", -1);
        stm.tm_mon = GetDateField(L, "month", -1) - 1;
        stm.tm_year = GetDateField(L, "year", -1) - 1900;
        lua_getfield(L, -1, "isdst");
        // With -1, mktime finds out by itself whether daylight saving applies on that date.
        stm.tm_isdst = lua_isnil(L, -1) ? -1 : lua_toboolean(L, -1);
        lua_pop(L, 1);
        t = mktime(&stm);
    }
    // mktime reports failure as -1. Times that do not fit 32 bits also become nil, so scripts
    // never get a wrapped value.
    if (t == static_cast<time_t>(-1) || t > INT32_MAX || t < INT32_MIN)
        lua_pushnil(L);
    else
        lua_pushnumber(L, static_cast<int32_t>(t));
    return 1;
}

int OsDiffTime(lua_State* L)
{
    const auto t2 = static_cast<time_t>(luaL_checknumber(L, 1));
    const auto t1 = static_cast<time_t>(luaL_optnumber(L, 2, 0));
    lua_pushnumber(L, static_cast<int32_t>(difftime(t2, t1)));
    return 1;
}

// os.execute: blocks until the command ends and returns the raw status of system(). On Linux an
// exit code of 1 arrives as 256, unlike os.exec, which decodes the code.
int OsExecute(lua_State* L)
{
    lua_pushinteger(L, std::system(luaL_checkstring(L, 1)));
    return 1;
}

int OsSleep(lua_State* L)
{
    const int32_t nMs = static_cast<int32_t>(luaL_checknumber(L, 1));
    if (nMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
    return 0;
}

int OsExit(lua_State* L)
{
    // The driver may still be loading on the probe's thread (a start-up
    // script ending the program): the libraries' exit must not run under it.
    gfx::System::WaitForProbe();
    std::exit(static_cast<int>(luaL_optinteger(L, 1, EXIT_SUCCESS)));
}

int OsGetenv(lua_State* L)
{
    // For an unset variable getenv gives null, which lua_pushstring turns into nil.
    lua_pushstring(L, std::getenv(luaL_checkstring(L, 1)));
    return 1;
}

int OsRemove(lua_State* L)
{
    const char* szPath = luaL_checkstring(L, 1);
    if (ZUB::ErrorCategory error = CheckScriptPath(L, 1))
        return PushFailure(L, error);
    return CallRoot(L, [szPath](ZUB::IFileSystem* pRoot) { return pRoot->Delete(szPath); });
}

int OsRename(lua_State* L)
{
    const char* szOld = luaL_checkstring(L, 1);
    const char* szNew = luaL_checkstring(L, 2);
    // Both names are checked before the rename starts, so a refused target leaves the old file
    // where it is.
    for (int nIndex : {1, 2})
        if (ZUB::ErrorCategory error = CheckScriptPath(L, nIndex))
            return PushFailure(L, error);
    return CallRoot(L, [szOld, szNew](ZUB::IFileSystem* pRoot) { return pRoot->Rename(szOld, szNew); });
}

int OsSetLocale(lua_State* L)
{
    // In the same order as s_aNames, because the index found there selects the category here.
    static const int s_aCategories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
    static const char* const s_aNames[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
    const char* szLocale = luaL_optstring(L, 1, nullptr);
    const int nOption = luaL_checkoption(L, 2, "all", s_aNames);
    // Without a locale argument setlocale gets null and merely reports the present setting; a
    // locale it refuses gives nil. A change holds for the whole process, not just for the scripts.
    lua_pushstring(L, std::setlocale(s_aCategories[nOption], szLocale));
    return 1;
}

int OsTmpname(lua_State* L) { return luaL_error(L, "`tmpname' not supported"); }

// os.exec ------------------------------------------------------------------

// Programs started without waiting, reaped when they have ended so that no
// finished child lingers.
std::vector<pid_t> s_aUnwaited;

void ReapUnwaited()
{
    for (size_t i = 0; i < s_aUnwaited.size();) {
        // WNOHANG makes waitpid return 0 while the child still runs. Its pid means it has ended
        // and is now reaped, and -1 that there is no such child any more; the entry goes in both
        // cases.
        if (waitpid(s_aUnwaited[i], nullptr, WNOHANG) != 0) {
            // The last entry fills the gap and i stays, so the moved one is tested next: with A
            // ended, A B C becomes C B and C is looked at.
            s_aUnwaited[i] = s_aUnwaited.back();
            s_aUnwaited.pop_back();
        } else {
            ++i;
        }
    }
}

// More than any console program is expected to print; the rest is drained
// and dropped.
constexpr size_t kMaxCaptured = 64u << 20;

// Takes the descriptor by reference and sets it to -1, so closing the same variable again does
// nothing. The clean-up in RunCommand relies on this.
void CloseFd(int& nFd)
{
    if (nFd >= 0)
        close(nFd);
    nFd = -1;
}

// Reads both pipes until both reach their end, without blocking on either.
void DrainPipes(int nOut, int nErr, std::string& out, std::string& err)
{
    // Both pipes are watched together because a child that fills one of them stops until it is
    // emptied; reading one to its end first could leave both programs waiting for each other.
    pollfd aFds[2] = {{nOut, POLLIN, 0}, {nErr, POLLIN, 0}};
    std::string* aTargets[2] = {&out, &err};
    int nOpen = 2;
    char aBuffer[16384];
    while (nOpen > 0) {
        if (poll(aFds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed writing end reports POLLHUP, but bytes may still be in the pipe, so it is
            // read like the others until read returns 0.
            if (aFds[i].fd < 0 || !(aFds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(aFds[i].fd, aBuffer, sizeof aBuffer);
            if (n > 0) {
                // Past the limit the bytes are still read, just not kept; otherwise the child
                // would block on a full pipe and never end.
                if (aTargets[i]->size() < kMaxCaptured)
                    aTargets[i]->append(aBuffer, std::min(static_cast<size_t>(n), kMaxCaptured - aTargets[i]->size()));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors, so this takes the pipe out of the wait. The
                // descriptor itself is closed by the caller.
                aFds[i].fd = -1;
                --nOpen;
            }
        }
    }
}

// Results when the command could not be started: 1, an empty string and the system's error text,
// in the places of exit code, output and error output. There is no pid as fourth result.
int ExecFailure(lua_State* L, int nError)
{
    lua_pushnumber(L, 1);
    lua_pushliteral(L, "");
    lua_pushstring(L, std::strerror(nError));
    return 3;
}

// Reads an optional option of the table at index 1; its type or nil.
bool GetOption(lua_State* L, const char* szName, int nType, const char* szError)
{
    // The value stays on the stack in each case, also the nil of a missing option, so OsExec can
    // read it at -1 and its pointer stays valid.
    lua_getfield(L, 1, szName);
    if (lua_isnil(L, -1))
        return false;
    if (lua_type(L, -1) != nType)
        luaL_error(L, "%s", szError);
    return true;
}

// Starts the command; pushes the four results or the three of a failure.
// Raises nothing, so its C++ locals are always destroyed.
int RunCommand(lua_State* L, const char* szCommand, const char* pInput, size_t nInputLength, bool bWait)
{
    ReapUnwaited();
    int nIn = -1;
    int aOut[2] = {-1, -1};
    int aErr[2] = {-1, -1};
    // Closes whatever has been opened so far; descriptors not opened yet are still -1 and are
    // skipped.
    const auto fail = [&](int nError) {
        CloseFd(nIn);
        for (int* pFd : {&aOut[0], &aOut[1], &aErr[0], &aErr[1]})
            CloseFd(*pFd);
        return ExecFailure(L, nError);
    };
    if (pInput) {
        // The text goes through an unnamed temporary file, which the child
        // reads at its own pace.
        char aPath[] = P_tmpdir "/~zub-temp-XXXXXX";
        nIn = mkostemp(aPath, O_CLOEXEC);
        if (nIn < 0)
            return fail(errno);
        // The name goes at once, while the file lives on through its descriptors and vanishes when
        // the last one, here or in the child, is closed.
        unlink(aPath);
        size_t nDone = 0;
        while (nDone < nInputLength) {
            const ssize_t n = write(nIn, pInput + nDone, nInputLength - nDone);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail(n < 0 ? errno : EIO);
            nDone += static_cast<size_t>(n);
        }
        // The child's copy of the descriptor shares the file offset. Without going back to the
        // start it would begin behind the text and read nothing.
        lseek(nIn, 0, SEEK_SET);
    } else {
        // Without input text the child finds an immediate end of input instead of reading from the
        // game's own.
        nIn = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nIn < 0)
            return fail(errno);
    }
    // Pipes are made only when the caller waits; otherwise the child writes to the game's own
    // output. O_CLOEXEC keeps the original descriptors out of the started program, while the
    // copies made by dup2 do not carry the flag.
    if (bWait && (pipe2(aOut, O_CLOEXEC) != 0 || pipe2(aErr, O_CLOEXEC) != 0))
        return fail(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nIn, STDIN_FILENO);
    if (bWait) {
        posix_spawn_file_actions_adddup2(&actions, aOut[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, aErr[1], STDERR_FILENO);
    }
    const char* aArgv[] = {"/bin/sh", "-c", szCommand, nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno. An unknown command is no
    // error here: the shell starts and ends with exit code 127.
    const int nSpawnError = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(aArgv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nSpawnError != 0)
        return fail(nSpawnError);
    CloseFd(nIn);

    int nExitCode = 0;
    std::string out, err;
    if (bWait) {
        // Our copies of the writing ends have to go before the pipes are read, since a pipe
        // reaches its end only when every writer has closed it.
        CloseFd(aOut[1]);
        CloseFd(aErr[1]);
        DrainPipes(aOut[0], aErr[0], out, err);
        CloseFd(aOut[0]);
        CloseFd(aErr[0]);
        int nStatus = 0;
        while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
        }
        // A program ended by a signal gets 128 plus the signal number, as shells do: signal 9
        // gives 137.
        nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    } else {
        // Nobody waits for this child, so it is noted for ReapUnwaited at the next command. The
        // script gets exit code 0, no output and the pid.
        s_aUnwaited.push_back(pid);
    }
    lua_pushnumber(L, nExitCode);
    if (out.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, out.data(), out.size());
    if (err.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, err.data(), err.size());
    lua_pushnumber(L, static_cast<int32_t>(pid));
    return 4;
}

// os.exec takes a command text, or a table with "command" and the options "stdin" and "wait".
// Without "wait", and so with a plain text too, it returns as soon as the program has started. The
// options are checked before RunCommand, so a wrong type raises its error while no process or
// descriptor exists.
int OsExec(lua_State* L)
{
    // The option values stay on the stack while the command runs, so the
    // pointers into them stay valid.
    const char* szCommand = nullptr;
    const char* pInput = nullptr;
    size_t nInputLength = 0;
    bool bWait = false;
    const int nType = lua_type(L, 1);
    if (nType == LUA_TTABLE) {
        lua_getfield(L, 1, "command");
        if (lua_isnil(L, -1))
            return luaL_error(L, "no command to execute.");
        if (!lua_isstring(L, -1))
            return luaL_error(L, "'command' string expected");
        szCommand = lua_tostring(L, -1);
        if (GetOption(L, "stdin", LUA_TSTRING, "'stdin' should be a string"))
            pInput = lua_tolstring(L, -1, &nInputLength);
        // Window title and state have no meaning for a program without a
        // console window; they are checked and otherwise ignored.
        GetOption(L, "title", LUA_TSTRING, "'title' should be a string");
        if (GetOption(L, "wait", LUA_TBOOLEAN, "'wait' should be a boolean"))
            bWait = lua_toboolean(L, -1) != 0;
        GetOption(L, "hidden", LUA_TBOOLEAN, "'hidden' should be a boolean");
        GetOption(L, "minimized", LUA_TBOOLEAN, "'minimized' should be a boolean");
    } else if (nType == LUA_TSTRING || nType == LUA_TNUMBER) {
        szCommand = lua_tostring(L, 1);
    } else {
        return luaL_error(L, "table or string expected.");
    }
    if (!szCommand || !*szCommand)
        return luaL_error(L, "no command to execute.");
    return RunCommand(L, szCommand, pInput, nInputLength, bWait);
}

const luaL_Reg s_aOsFunctions[] = {
    {"clock", OsClock},   {"date", OsDate},       {"difftime", OsDiffTime},
    {"execute", OsExecute}, {"sleep", OsSleep},   {"exec", OsExec},
    {"exit", OsExit},     {"getenv", OsGetenv},   {"remove", OsRemove},
    {"rename", OsRename}, {"setlocale", OsSetLocale}, {"time", OsTime},
    {"tmpname", OsTmpname}, {nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// Global replacements

int Assert(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    if (nArgs == 0)
        return luaL_argerror(L, 1, "value expected");
    if (lua_toboolean(L, 1))
        return nArgs;
    const char* szMessage = luaL_optstring(L, 2, "");
    const auto line = [](const char* szText) {
        ConsoleEcho(szText);
        ZUB_LOG_INFO(ZUB::g_dcDebug, "%s", szText);
    };
    line("Assert failed");
    line(szMessage);
    line("......... Dumping stack .........");
    lua_Debug ar;
    // Level 0 is this function itself, so the walk starts at its caller, the place of the failed
    // assert, which gets the mark in the output.
    for (int nLevel = 1; lua_getstack(L, nLevel, &ar); ++nLevel) {
        lua_getinfo(L, "Sl", &ar);
        char aPath[1024];
        const char* szSource = std::strcmp(ar.short_src, "[C]") == 0
                                   ? "C function caller"
                                   : ZUB::Debug::ResolveSourcePath(ar.short_src, aPath, sizeof aPath);
        char aLine[1200];
        std::snprintf(aLine, sizeof aLine, nLevel == 1 ? "%s(%d)   <--- Assertion failed here" : "%s(%d)", szSource,
                      ar.currentline);
        line(aLine);
    }
    line("........ End of stack dump .......");
    return nArgs;
}

// Hands a file's bytes to the compiler in pieces.
struct ChunkReader {
    ZUB::IBlock* m_pBlock;
    uint32_t m_nOffset;
    // Tells a read error from the end of the file: ReadChunk returns null for both, and lua_load
    // takes null as the end of the chunk.
    bool m_bFailed;
    char m_aBuffer[kBytesPiece];
};

// Called by lua_load again and again until it returns null. The buffer belongs to the reader, so a
// piece stays valid until the next call overwrites it.
const char* ReadChunk(lua_State*, void* pData, size_t* pSize)
{
    auto* pReader = static_cast<ChunkReader*>(pData);
    const uint32_t nSize = pReader->m_pBlock->GetSize();
    *pSize = 0;
    if (pReader->m_bFailed || pReader->m_nOffset >= nSize)
        return nullptr;
    const uint32_t n = std::min(kBytesPiece, nSize - pReader->m_nOffset);
    if (pReader->m_pBlock->Read(pReader->m_nOffset, pReader->m_aBuffer, n)) {
        pReader->m_bFailed = true;
        return nullptr;
    }
    pReader->m_nOffset += n;
    *pSize = n;
    return pReader->m_aBuffer;
}

// loadfile: gives the compiled file as a function without running it, or nil and a message.
int LuaLoadFile(lua_State* L)
{
    const char* szPath = nullptr;
    const LuaArgs args = GetArgs(L, szPath);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    if (ZUB::ErrorCategory error = CheckScriptPath(L, 1)) {
        lua_pushnil(L);
        lua_pushfstring(L, "cannot read %s: %s", szPath, error);
        return 2;
    }
    if (LoadLuaFileFromFS(L, szPath) == 0)
        return 1;
    lua_pushnil(L);
    // LoadLuaFileFromFS has left its message on top; the nil is moved below it to give the order
    // nil, message.
    lua_insert(L, -2);
    return 2;
}

// dofile: loads and runs a file and passes on whatever it returns. Unlike loadfile it raises path,
// read and compile errors.
int LuaDoFile(lua_State* L)
{
    const char* szPath = nullptr;
    const LuaArgs args = GetArgs(L, szPath);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    if (ZUB::ErrorCategory error = CheckScriptPath(L, 1))
        return luaL_error(L, "cannot read %s: %s", szPath, error);
    // Taken before the chunk is pushed. lua_call takes the chunk off again, so what lies above
    // nBase are its results: with one argument and two results the top is 3 and 2 is returned.
    const int nBase = lua_gettop(L);
    if (LoadLuaFileFromFS(L, szPath) != 0)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - nBase;
}

// The searcher of require for Lua files: the templates of package.path with
// '?' replaced by the module name (dots become slashes), looked up in the
// root file system. Its environment is the package table.
//
// FindModule leaves either the "no file" message (result false) or the
// found file's name (true) on the stack; the searcher raises its errors
// only after FindModule's strings are gone.
bool FindModule(lua_State* L, const char* szName, const char* szPath)
{
    // luaL_gsub leaves its result on the Lua stack; it is copied and popped at once so that just
    // the final string remains.
    const std::string name = luaL_gsub(L, szName, ".", "/");
    lua_pop(L, 1);
    const std::string path = szPath;
    std::string message;
    for (size_t nStart = 0; nStart <= path.size();) {
        size_t nEnd = path.find(';', nStart);
        if (nEnd == std::string::npos)
            nEnd = path.size();
        std::string file = path.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (file.empty())
            continue;
        // Moving on by the length of the name keeps a '?' inside the name from being replaced
        // again. Module "ui.menu" with the template "lib/?.lua" becomes "lib/ui/menu.lua".
        for (size_t nPos = 0; (nPos = file.find('?', nPos)) != std::string::npos; nPos += name.size())
            file.replace(nPos, 1, name);
        // package.path and the module name are the scripts' own: a file
        // they lead to outside the game's folders is not looked at.
        if (ZUB::CheckEnginePath(std::string_view(file))) {
            message += "\n\trefused '" + file + "'";
            continue;
        }
        bool bExists;
        {
            ZUB::FS::CFSLock lock;
            bExists = !file.empty() && ZUB::FS::Exists(file.c_str());
        }
        if (bExists) {
            lua_pushlstring(L, file.data(), file.size());
            return true;
        }
        message += "\n\tno file '" + file + "'";
    }
    lua_pushlstring(L, message.data(), message.size());
    return false;
}

// Runs inside require. When no file is found it returns the collected message, which require adds
// to its own error; when one is found it returns the compiled chunk for require to run. A file
// that exists but does not load raises an error and ends the search.
int SearchModule(lua_State* L)
{
    const char* szName = luaL_checkstring(L, 1);
    // The environment is the package table that OpenEngineGlobals sets with lua_setfenv, so a
    // changed package.path takes effect at the next require.
    lua_getfield(L, LUA_ENVIRONINDEX, "path");
    if (!lua_isstring(L, -1))
        return luaL_error(L, "'package.%s' must be a string", "path");
    if (!FindModule(L, szName, lua_tostring(L, -1)))
        return 1;
    const char* szFile = lua_tostring(L, -1);
    if (LoadLuaFileFromFS(L, szFile) != 0)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", szName, szFile, lua_tostring(L, -1));
    return 1;
}

// utf8 ----------------------------------------------------------------------

int Utf8Len(lua_State* L)
{
    const char* szText = nullptr;
    const LuaArgs args = GetArgs(L, szText);
    if (args.error)
        return LuaReportZero(L, args.error);
    return PushNumber(L, ZUB::Utf8Length(szText));
}

// Characters i to j (from 1; negative counts from the end); positions
// outside the text are clamped to it, and reading stops at its first zero
// byte.
int Utf8Sub(lua_State* L)
{
    const char* szText = nullptr;
    int i = 0;
    int j = -1;
    const LuaArgs args = lua_gettop(L) == 3 ? GetArgs(L, szText, i, j) : GetArgs(L, szText, i);
    if (args.error)
        return LuaReportZero(L, args.error);
    // The length is counted just when a negative index needs it, which includes a call without j,
    // where j is -1. In a text of 5 characters, i = -3 becomes 3 and j = -1 becomes 5, so
    // characters 3 to 5 are returned.
    if (i < 0 || j < 0) {
        const int nCount = ZUB::Utf8Length(szText);
        if (i < 0)
            i += nCount + 1;
        if (j < 0)
            j += nCount + 1;
    }
    if (i < 1)
        i = 1;
    if (j < i) {
        lua_pushliteral(L, "");
        return 1;
    }
    // pStart is behind i - 1 characters, and j - i + 1 more are taken: for 3 to 5, two are skipped
    // and three are returned.
    const char* pStart = ZUB::Utf8Advance(szText, i - 1);
    const char* pEnd = ZUB::Utf8Advance(pStart, j - i + 1);
    lua_pushlstring(L, pStart, static_cast<size_t>(pEnd - pStart));
    return 1;
}

// The UTF-16 unit of the character after i characters (0 past the end).
int Utf8Byte(lua_State* L)
{
    const char* szText = nullptr;
    int i = 0;
    const LuaArgs args = GetArgs(L, szText, i);
    if (args.error)
        return LuaReportZero(L, args.error);
    const char* p = ZUB::Utf8Advance(szText, i < 0 ? 0 : i);
    if (!*p)
        return PushNumber(L, 0);
    // The character's own bytes, so that decoding cannot read past them.
    const char* pNext = ZUB::Utf8Advance(p, 1);
    const std::string character(p, static_cast<size_t>(pNext - p));
    const std::u16string wide = ZUB::Utf8ToWide(character.c_str());
    // A character outside the 16-bit range needs two units, and the first is returned: U+1F600
    // gives 0xD83D, which is 55357.
    return PushNumber(L, wide.empty() ? 0 : wide[0]);
}

const luaL_Reg s_aUtf8Functions[] = {
    {"len", Utf8Len},
    {"sub", Utf8Sub},
    {"byte", Utf8Byte},
    {nullptr, nullptr},
};

// table.foreachv(t, f) calls f with each value, without its index, in order from 1. The first
// result that is not nil ends the loop and is returned, and false counts as such a result. The
// length is taken once, so entries added beyond it during the loop are not visited.
int TableForeachv(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    const int n = static_cast<int>(lua_objlen(L, 1));
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, 2);
        lua_rawgeti(L, 1, i);
        lua_call(L, 1, 1);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
    }
    return 0;
}

} // namespace

// Returns 0 with the compiled chunk on the stack, or an error status with a message in its place;
// in both cases exactly one value is added. The path is lower-cased for opening and for the chunk
// name alike, so that is how it appears in messages and stack dumps.
int LoadLuaFileFromFS(lua_State* L, const char* szPath)
{
    const std::string lower = ZUB::ToLower(szPath ? szPath : "");
    // The '@' tells Lua that the rest is a file name. The string stays on the stack during
    // lua_load because the call uses its pointer.
    lua_pushfstring(L, "@%s", lower.c_str());
    const int nNameIndex = lua_gettop(L);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::ErrorCategory error = ZUB::FS::Open(pBlock, lower.c_str(), ZUB::FS::ofRead | ZUB::FS::ofShareRead);
    if (error || !pBlock) {
        lua_pushfstring(L, "cannot read %s: %s", lower.c_str(), error ? error : ZUB::g_szFileSystemError);
        lua_remove(L, nNameIndex);
        return LUA_ERRFILE;
    }
    // The reader holds a 32 KB buffer and lives on the heap. lua_load reports errors by its status
    // instead of raising them, so the delete below is reached.
    auto* pReader = new ChunkReader{pBlock.Get(), 0, false, {}};
    int nStatus = lua_load(L, ReadChunk, pReader, lua_tostring(L, nNameIndex));
    const bool bFailed = pReader->m_bFailed;
    delete pReader;
    if (bFailed) {
        // After a read error lua_load has seen a shortened text, and its function or its message
        // means nothing; either is dropped and replaced by the read error.
        lua_settop(L, nNameIndex);
        lua_pushfstring(L, "cannot read %s: fff", lower.c_str());
        nStatus = LUA_ERRFILE;
    }
    lua_remove(L, nNameIndex);
    return nStatus;
}

// Adds the os and io functions to the tables of the standard libraries and sets up the file
// metatable. Entries of the same name are replaced, so it has to run after the standard libraries,
// which would otherwise put their own back.
int OpenEngineOsIo(lua_State* L)
{
    luaL_register(L, "os", s_aOsFunctions);
    lua_pop(L, 1);
    luaL_newmetatable(L, kFileHandle);
    // Hidden from getmetatable, as every metatable with a finaliser.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    // The metatable is its own __index, which is how file:read and the other methods are found on
    // a userdata.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, s_aFileMethods);
    // io's functions share the metatable as their one upvalue.
    lua_getglobal(L, "io");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "io");
    }
    for (const luaL_Reg* pReg = s_aIoFunctions; pReg->name; ++pReg) {
        // The metatable lies just below the io table, so a copy from -2 becomes the upvalue of
        // each function. All of them share this one table, and through it the default files.
        lua_pushvalue(L, -2);
        lua_pushcclosure(L, pReg->func, 1);
        lua_setfield(L, -2, pReg->name);
    }
    lua_pop(L, 2);
    return 0;
}

namespace {

// lfs names native paths: a relative one resolves in the game's folder and
// follows the rule as it is; an absolute one is taken only below a user
// folder, which is where the "write" path of the same text leads.
ZUB::ErrorCategory CheckNativeScriptPath(lua_State* L, int nIndex)
{
    size_t nLength = 0;
    const char* szPath = lua_tolstring(L, nIndex, &nLength);
    const std::string_view path(szPath ? szPath : "", szPath ? nLength : 0);
    if (!path.empty() && path[0] == '/')
        return ZUB::CheckEnginePath(std::string("write/").append(path));
    return ZUB::CheckEnginePath(path);
}

// An lfs function behind the path rule: upvalue 1 is the function, upvalue
// 2 the number of leading path arguments, negative for a function that
// raises its failures (the directory iterator). lfs hands its paths to the
// system itself, so the links on their way are resolved here and must stay
// in the game's and the user's folders (fsConfine.h); upvalue 3 is the
// first argument resolved (a link's target is its text, not a path taken
// now), upvalue 4 whether the last name is kept rather than followed. A
// refused path gives nil and the error, as lfs reports its own failures, or
// raises it.
int ConfinedLfsCall(lua_State* L)
{
    const int nPaths = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    // For link this is 2: the first name must pass the path rule but is handed on as written,
    // while the second is resolved.
    const int nFirstResolved = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    const auto eLast = lua_toboolean(L, lua_upvalueindex(4)) ? ZUB::FS::LastLink::kKeep : ZUB::FS::LastLink::kFollow;
    for (int i = 1; i <= std::abs(nPaths); ++i) {
        if (lua_type(L, i) != LUA_TSTRING)
            continue;
        ZUB::ErrorCategory error = CheckNativeScriptPath(L, i);
        std::string real;
        if (!error && i >= nFirstResolved) {
            if (ZUB::FS::ResolveConfined(lua_tostring(L, i), eLast, real)) {
                // lfs gets the resolved path in place of the script's text, so the path it opens
                // is the one that was checked.
                lua_pushlstring(L, real.data(), real.size());
                lua_replace(L, i);
            } else {
                error = ZUB::SetError(ZUB::g_szPathRefused, "%s: a link leads outside the game's folders",
                                      lua_tostring(L, i));
            }
        }
        if (error) {
            if (nPaths < 0)
                return luaL_error(L, "cannot open %s: %s", lua_tostring(L, i), error);
            return PushFailure(L, error);
        }
    }
    // The function is moved below the arguments, as lua_call wants it. The call takes everything
    // off the stack, so what remains afterwards are its results alone.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

} // namespace

int OpenConfinedLfs(lua_State* L)
{
    lua_pushcfunction(L, luaopen_lfs);
    lua_call(L, 0, 1);
    // The functions that name files or folders, how many they name, the
    // first one taken as a path now, and whether they act on a link at the
    // last name itself.
    static const struct {
        const char* m_szName;
        int m_nPaths;
        int m_nFirstResolved;
        bool m_bKeepLast;
    } s_aPathFunctions[] = {
        {"attributes", 1, 1, false}, {"chdir", 1, 1, false}, {"dir", -1, 1, false},
        {"link", 2, 2, true},        {"mkdir", 1, 1, true},  {"rmdir", 1, 1, true},
        {"touch", 1, 1, false},      {"lock_dir", 1, 1, false}, {"symlinkattributes", 1, 1, true},
    };
    for (const auto& f : s_aPathFunctions) {
        lua_getfield(L, -1, f.m_szName);
        // A function that this build of lfs does not have is passed over.
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushinteger(L, f.m_nPaths);
        lua_pushinteger(L, f.m_nFirstResolved);
        lua_pushboolean(L, f.m_bKeepLast);
        // The values pushed become upvalues 1 to 4 in that order: the lfs function, the number of
        // paths, the first one resolved and the flag for the last name. ConfinedLfsCall reads them
        // by these numbers.
        lua_pushcclosure(L, ConfinedLfsCall, 4);
        lua_setfield(L, -2, f.m_szName);
    }
    lua_pop(L, 1);
    return 0;
}

// Adds foreachv to the table library and does nothing if that library is not open.
int OpenEngineTableAdditions(lua_State* L)
{
    lua_getglobal(L, "table");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_pushcfunction(L, TableForeachv);
    lua_setfield(L, -2, "foreachv");
    lua_pop(L, 1);
    return 0;
}

// Replaces the global loading functions and rebuilds the searchers of require. It has to run after
// the package library is opened: without a package table that part is passed over.
int OpenEngineGlobals(lua_State* L)
{
    lua_register(L, "assert", Assert);
    lua_register(L, "loadfile", LuaLoadFile);
    lua_register(L, "dofile", LuaDoFile);
    lua_getglobal(L, "dofile");
    lua_setglobal(L, "pc_dofile");

    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, SearchModule);
            // The stack holds the package table, the loaders and the function, so -3 is the
            // package table, which becomes the environment SearchModule reads "path" from.
            lua_pushvalue(L, -3);
            lua_setfenv(L, -2);
            // Slot 2 is where Lua 5.1 keeps its own searcher for Lua files; slot 1, the preloaded
            // modules, stays.
            lua_rawseti(L, -2, 2);
            // No native code comes in through the scripts: the C loaders
            // of require (the third and fourth searchers) go, so a module
            // is the preloaded one or a script of the game's files.
            for (int i = static_cast<int>(lua_objlen(L, -1)); i > 2; --i) {
                lua_pushnil(L);
                lua_rawseti(L, -2, i);
            }
        }
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_setfield(L, -2, "loadlib");
        lua_pushliteral(L, "");
        lua_setfield(L, -2, "cpath");
    }
    lua_pop(L, 1);

    luaL_register(L, "utf8", s_aUtf8Functions);
    lua_pop(L, 1);
    return 0;
}

} // namespace ZOK
