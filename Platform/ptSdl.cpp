#include "Platform/ptSdl.h"

#include <dlfcn.h>

namespace Platform {

namespace {

SdlLibrary LoadSdl()
{
    SdlLibrary sdl;
    // Never closed: SDL's threads and the window system's clients stay for
    // the process's life.
    void* p = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!p)
        return sdl;
    bool bAll = true;
#define VELLORA_SDL_FIND(name) \
    sdl.name = reinterpret_cast<decltype(&::name)>(dlsym(p, #name)); \
    bAll = bAll && sdl.name;
    VELLORA_SDL_FUNCTIONS(VELLORA_SDL_FIND)
#undef VELLORA_SDL_FIND
    if (!bAll)
        return SdlLibrary();
    sdl.m_bLoaded = true;
    return sdl;
}

} // namespace

const SdlLibrary& Sdl()
{
    static const SdlLibrary s_Sdl = LoadSdl();
    return s_Sdl;
}

} // namespace Platform
