/*
 * Binds the OpenAL functions into one table on first use; a missing library or function leaves an
 * empty table with m_bLoaded false.
 */
#include "ZUB/snd/sndOpenALLib.h"

namespace ZUB {

namespace {

OpenALLibrary LoadOpenAL()
{
    Platform::LibraryLoader loader({"libopenal.so.1"});
    OpenALLibrary table;
    VELLORA_OPENAL_FUNCTIONS(PT_LIBRARY_FIND)
    if (!loader.FoundAll())
        return OpenALLibrary();
    table.m_bLoaded = true;
    return table;
}

} // namespace

const OpenALLibrary& OpenAL()
{
    static const OpenALLibrary s_OpenAL = LoadOpenAL();
    return s_OpenAL;
}

} // namespace ZUB
