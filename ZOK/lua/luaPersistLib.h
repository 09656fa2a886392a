// Persisting a whole graph of Lua values into a byte image and restoring it:
// the script-state section of saved games.
//
// Every value kind takes part: nil, booleans, numbers, strings, tables
// (with cycles and metatables), Lua functions with their prototypes,
// environments and upvalues (an upvalue shared by several functions stays
// shared), and full userdata (through "__persist" in their metatable). Each
// object is written once and referred to by index afterwards.
//
// A permanents table keeps values out of the image: on saving, a value the
// table maps to a name (looked up with ordinary indexing, so an __index
// resolver takes part) is written as that name; on loading, the load table
// maps the name back to the live value. The root is always written in
// full. C functions and light userdata travel only as permanents.
//
// Coroutines: one not yet started (or finished) keeps its function and
// arguments; one suspended in a yield from Lua code keeps its whole stack,
// call records and open upvalues, and resumes where it stopped. Running and
// normal coroutines, the main thread, coroutines dead by an error and those
// yielding from a hook are refused. A function that shares a local of a
// suspended coroutine must be reached after that coroutine (the coroutine
// owns the live variable); otherwise the save is refused.
//
// Userdata: a "__persist" function in the metatable is called with the
// userdata and returns a function; that function is persisted, and on
// loading it is called to make the restored value. "__persist" false
// refuses the userdata; otherwise its bytes and metatable are copied.
//
// A saved image is untrusted input. The reader checks every tag, index,
// count, length and stack or code offset before use, refuses references to objects not yet
// read, caps nesting at kPersistMaxDepth and at what the calling thread's
// stack holds (keeping 256 KB of it free), and loads prototypes through
// Lua's binary-chunk loader, which verifies the byte code before a function
// can run; the interpreter checks at run time what that verifier leaves
// open (a numeric for loop's control values), and a restored coroutine's
// active for loops must hold numbers. A failed load leaves an error
// message and nothing else.
#pragma once

#include <cstddef>
#include <string>

struct lua_State;

namespace ZOK {

// Takes a piece of the image; returns 0 when stored, anything else stops the
// save with a write error.
using PersistWriter = int (*)(void* pUser, const void* pData, size_t nLength);
// Reads exactly nWanted bytes (at most 65,540) into pBuffer; returns false
// when they are not available.
using PersistReader = bool (*)(void* pUser, void* pBuffer, size_t nWanted);

constexpr int kPersistMaxDepth = 2000;

// Stack: permanents table, root value (both stay). Returns true when the
// whole image was written; else false with the reason in *pError. A failing
// writer makes the save fail at once with bWriterFailed set.
bool PersistLua(lua_State* L, PersistWriter writer, void* pUser, std::string* pError, bool* pbWriterFailed);

// Stack: the load permanents table (stays). On success pushes the restored
// root and returns true; else pushes nothing and returns false with the
// reason in *pError.
//
// bCheckOnly reads and checks the whole image as a load would, but runs no
// script code: a userdata's maker is not called (a placeholder stands in
// for what it would make), and a permanent name the table does not know
// yet is accepted (a placeholder table stands in), since the load's
// PrepareForLoadGame may add it. Used to refuse a damaged image before
// anything is torn down for it; the restored value is pushed as usual.
bool UnpersistLua(lua_State* L, PersistReader reader, void* pUser, std::string* pError, bool bCheckOnly = false);

// Reads one whole image (its chunks up to the end mark) into image without
// looking inside the chunks; false with the reason in *pError when the
// chunks are cut short or their framing is damaged.
bool ReadPersistImage(PersistReader reader, void* pUser, std::string& image, std::string* pError);

// A reader over an image held in memory: pUser is a PersistMemoryImage.
struct PersistMemoryImage {
    const std::string* m_pImage;
    size_t m_nPos;
};
bool ReadPersistMemory(void* pUser, void* pBuffer, size_t nWanted);

} // namespace ZOK
