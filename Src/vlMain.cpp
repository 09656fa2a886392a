// The process entry: the command line and the timers, then the game.
#include "Src/vlApp.h"
#include "ZUB/core/crSystem.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kUsage =
    "Usage: vellora3 [options]\n"
    "Runs the game in the current folder (the folder with \"config.ini\").\n"
    "\n"
    "  -safe            start in safe mode: the shader cache is deleted and the scripts are told\n"
    "  -packs:<folder>  mount the packs (.hpk) of one more folder; may be given several times,\n"
    "                   the last one searched first\n"
    "  -ini=<file>      merge one more INI file over config.ini, developer.ini and user.ini\n"
    "                   (.ini is added when missing); only the first counts\n"
    "  -world <name>    start the world in missions/<name>/ instead of [Game] World\n"
    "  -test            start the world missions/__ExportedForTest/\n"
    "  --help           print this and exit\n";

} // namespace

int main(int argc, char** argv)
{
    // The search covers every position before anything starts, so --help after other options still
    // prints the usage and exits with status 0, with no timers set up and no instance lock taken.
    // Argument 0, the program's own name, is skipped.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    // The program name is left out here too: "vellora3 -safe -test" has argc 3 and passes on two
    // arguments. This precedes GameMain, whose start-up then finds the options already set.
    ZUB::SetCommandLineArgs(argc - 1, argv + 1);
    ZUB::InitTimersAndScreen();
    return GameMain();
}
