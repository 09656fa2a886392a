// The game application: the engine's application object with the game's
// own script libraries opened first.
#pragma once

#include "ZOK/app/appGameApp.h"

class CVellora3App : public ZOK::CGameApp {
public:
    ~CVellora3App() override;
    // Opens the script module "srp", then the engine's libraries.
    bool RegisterLua() override;
};

// The program: one instance per user; returns the exit code (0).
int GameMain();
