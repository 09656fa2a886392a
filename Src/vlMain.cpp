// The process entry: the command line and the timers, then the game.
#include "Src/vlApp.h"
#include "ZUB/core/crSystem.h"

int main(int argc, char** argv)
{
    ZUB::SetCommandLineArgs(argc - 1, argv + 1);
    ZUB::InitTimersAndScreen();
    return GameMain();
}
