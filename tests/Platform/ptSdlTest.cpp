#include "Platform/ptSdl.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/ptWindow.h"

namespace {

// SDL is loaded on first use: every function the program calls is found,
// the table is made once, and video starts through it (offscreen, as the
// tests run without a display).
TEST(ptSdl, TheLibraryLoadsOnceWithEveryFunctionAndVideoStartsThroughIt)
{
    const Platform::SdlLibrary& sdl = Platform::Sdl();
    ASSERT_TRUE(sdl.m_bLoaded);
#define VELLORA_SDL_EXPECT(name) EXPECT_NE(sdl.name, nullptr) << #name;
    VELLORA_SDL_FUNCTIONS(VELLORA_SDL_EXPECT)
#undef VELLORA_SDL_EXPECT
    EXPECT_EQ(&Platform::Sdl(), &sdl);

    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(Platform::InitVideo());
    EXPECT_EQ(Platform::GetVideoDriverName(), "offscreen");
    Platform::DisplayMode mode;
    ASSERT_TRUE(Platform::GetDesktopDisplayMode(mode));
    EXPECT_GT(mode.m_nWidth, 0);
    EXPECT_GT(mode.m_nHeight, 0);
    Platform::QuitVideo();
    EXPECT_EQ(Platform::GetVideoDriverName(), "");
}

} // namespace
