// The floor of the program's start-up: a program that links only libepoxy
// (the engine's EGL and OpenGL loader), opens the context the render device
// opens without a window (Mesa's surfaceless EGL platform, OpenGL 4.5 core,
// no config), makes a 1024 x 768 colour and depth target as the device's
// main target, clears it, presents it as the device does without a window
// (glFlush) and says "presented" on standard output. bench_vlStartup times
// it next to the program.
#include <cstdio>

#include "eglTarget.h"

int main()
{
    EglTarget target;
    if (!target.Open(1024, 768))
        return 1;
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
    std::printf("presented\n");
    std::fflush(stdout);
    target.Close();
    return 0;
}
