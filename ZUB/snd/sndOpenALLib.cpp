#include "ZUB/snd/sndOpenALLib.h"

#include <dlfcn.h>

namespace ZUB {

namespace {

OpenALLibrary LoadOpenAL()
{
    OpenALLibrary al;
    // Never closed: the sound device's threads run in it for the process's
    // life.
    void* p = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!p)
        return al;
    bool bAll = true;
#define VELLORA_OPENAL_FIND(name) \
    al.name = reinterpret_cast<decltype(&::name)>(dlsym(p, #name)); \
    bAll = bAll && al.name;
    VELLORA_OPENAL_FUNCTIONS(VELLORA_OPENAL_FIND)
#undef VELLORA_OPENAL_FIND
    if (!bAll)
        return OpenALLibrary();
    al.m_bLoaded = true;
    return al;
}

} // namespace

const OpenALLibrary& OpenAL()
{
    static const OpenALLibrary s_OpenAL = LoadOpenAL();
    return s_OpenAL;
}

} // namespace ZUB
