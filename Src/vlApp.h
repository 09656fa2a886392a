// The game application: the engine's application object with the game's
// own script libraries opened first.
#pragma once

#include "ZOK/app/appGameApp.h"

class CVellora3App : public ZOK::CGameApp {
public:
    ~CVellora3App() override;
    // Opens the script module "srp", adds the building-placement and boids
    // functions to "game", then opens the engine's libraries.
    bool RegisterLua() override;
};

// The program: one instance per user. Returns the exit status: 0 for a run
// that ended normally (and for a second instance, which says so on
// standard error), 1 for one that could not start or could not run the
// game, with the reason and the log file on standard error.
int GameMain();
