/*
 * Fills the SDL function table once, on first use, and falls back to an entirely null table if the
 * library or any function is missing.
 */
#include "Platform/ptSdl.h"

namespace Platform {

namespace {

SdlLibrary LoadSdl()
{
    LibraryLoader loader({"libSDL2-2.0.so.0"});
    SdlLibrary table;
    VELLORA_SDL_FUNCTIONS(PT_LIBRARY_FIND)
    if (!loader.FoundAll())
        return SdlLibrary();
    table.m_bLoaded = true;
    return table;
}

} // namespace

const SdlLibrary& Sdl()
{
    static const SdlLibrary s_Sdl = LoadSdl();
    return s_Sdl;
}

} // namespace Platform
