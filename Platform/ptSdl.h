// SDL (window, events, cursor, game pads) loaded by its fixed name when the
// program first asks for it, not with the program: the library and the
// clients of the window systems and sound servers it links (about forty
// libraries) would otherwise be loaded and bound before main, in front of
// the whole start. Only Platform/ and the interface's cursor call it, each
// after the call that needs a loaded library (video started, a window made,
// the pads opened).
#pragma once

#include <SDL.h>

#include "Platform/ptLibrary.h"

#define VELLORA_SDL_FUNCTIONS(X) \
    X(SDL_CreateColorCursor) \
    X(SDL_CreateRGBSurfaceFrom) \
    X(SDL_CreateWindow) \
    X(SDL_DestroyWindow) \
    X(SDL_FreeCursor) \
    X(SDL_FreeSurface) \
    X(SDL_GL_CreateContext) \
    X(SDL_GL_DeleteContext) \
    X(SDL_GL_GetDrawableSize) \
    X(SDL_GL_MakeCurrent) \
    X(SDL_GL_SetAttribute) \
    X(SDL_GL_SetSwapInterval) \
    X(SDL_GL_SwapWindow) \
    X(SDL_GameControllerClose) \
    X(SDL_GameControllerGetAttached) \
    X(SDL_GameControllerGetAxis) \
    X(SDL_GameControllerGetButton) \
    X(SDL_GameControllerOpen) \
    X(SDL_GameControllerRumble) \
    X(SDL_GameControllerUpdate) \
    X(SDL_GetCurrentVideoDriver) \
    X(SDL_GetDesktopDisplayMode) \
    X(SDL_GetDisplayBounds) \
    X(SDL_GetDisplayMode) \
    X(SDL_GetDisplayUsableBounds) \
    X(SDL_GetError) \
    X(SDL_GetGlobalMouseState) \
    X(SDL_GetModState) \
    X(SDL_GetMouseFocus) \
    X(SDL_GetMouseState) \
    X(SDL_GetNumDisplayModes) \
    X(SDL_GetWindowBordersSize) \
    X(SDL_GetWindowPosition) \
    X(SDL_InitSubSystem) \
    X(SDL_IsGameController) \
    X(SDL_JoystickGetDeviceInstanceID) \
    X(SDL_NumJoysticks) \
    X(SDL_PollEvent) \
    X(SDL_PushEvent) \
    X(SDL_QuitSubSystem) \
    X(SDL_RaiseWindow) \
    X(SDL_SetCursor) \
    X(SDL_SetHint) \
    X(SDL_SetWindowBordered) \
    X(SDL_SetWindowMouseRect) \
    X(SDL_SetWindowPosition) \
    X(SDL_SetWindowSize) \
    X(SDL_ShowCursor) \
    X(SDL_ShowSimpleMessageBox) \
    X(SDL_StartTextInput) \
    X(SDL_WarpMouseInWindow)

namespace Platform {

struct SdlLibrary {
    VELLORA_SDL_FUNCTIONS(PT_LIBRARY_POINTER)
    // False when "libSDL2-2.0.so.0" cannot be loaded or lacks a function:
    // then there is no video, no window and no pad, and the pointers are
    // null.
    bool m_bLoaded = false;
};

// Loads the library on the first call from any thread; later calls return
// the same table.
const SdlLibrary& Sdl();

} // namespace Platform
