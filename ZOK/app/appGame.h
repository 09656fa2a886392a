// The game object and the run sequence.
//
// RunGame is what the application's Run executes: it creates the game
// object (g_pGame), sets the game up (command line, keyboard target, the
// object handle table, the entity folders the scripts' table "entities"
// names, the backend's window), creates the game session, shows the loading screen while the
// loading steps run (the entities, then the scripts' autorun loader),
// starts the game through the game state (world from "Game"/"World" or
// "-world", realm from "Game"/"Realm" or the world's default), runs the main
// loop with the game threads beside it, plays the end splash until the quit
// flag is set again, ends the game state step by step and tears down.
//
// The game object is the hub the main loop, the game threads and the script
// functions reach: the camera frame, the run switches, the thread handles,
// the tick of the last finished frame and the receivers of window events
// and file changes for the scripts.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "ZUB/core/crProgressiveLoad.h"

namespace EDIT {
class IEditor;
}

namespace ZOK {

class GameKeyboard;
class CLuaTerminalTarget;
class CLuaChangeNotificationsMonitor;

// The camera frame: rotation rows, position and scale. A NaN x position
// means the camera has not been placed yet.
struct CameraFrame {
    float m_Rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float m_Position[3] = {NAN, 0, 0};
    float m_fScale = 1.0f;

    bool IsPlaced() const { return !std::isnan(m_Position[0]); }
};

class Game {
public:
    Game() = default;
    ~Game() = default;
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Command line, keyboard target, the handle table ("HandleManager":
    // "AsyncHandles" of "PoolSize" slots), the entity scan and the backend's
    // window; false (logged) when the handle table's sizes are refused or
    // the scripts define no table "entities".
    bool Setup();
    // "-world <name>" (a following argument not starting with '-') or
    // "-test" ("__ExportedForTest") name the world to start.
    void ReadCommandLine();
    // Starts the game, runs the main loop and the end splash, ends the game.
    void StartAndRun();
    // Deletes what Setup and InitGameSystems made.
    void Shutdown();

    CameraFrame m_Frame;
    GameKeyboard* m_pKeyboard = nullptr;
    // Hands the window events to the scripts' terminal handlers; owned.
    CLuaTerminalTarget* m_pTerminalTarget = nullptr;
    // The map editor; owned.
    EDIT::IEditor* m_pEditor = nullptr;
    // Hands changed files to the scripts' "FileSystemChanged"; owned.
    CLuaChangeNotificationsMonitor* m_pChangeMonitor = nullptr;
    std::string m_WorldName;
    bool m_bRunUnfocused = false;
    // Written by the main thread, read by the game threads.
    std::atomic<bool> m_bThreadsRunning{false};
    pthread_t m_hUpdateThread{};
    pthread_t m_hTimeSyncThread{};
    pthread_t m_hAnimThread{};
    // Tick count when the main loop last finished a frame.
    std::atomic<uint32_t> m_LastFrameTick{0};
    // Headless only: when this game's time limit ends (0 until its first
    // frame asks), the frames that asked, and whether its end was logged
    // (see HeadlessTimeUp).
    uint32_t m_nHeadlessDeadline = 0;
    uint32_t m_nHeadlessFrames = 0;
    bool m_bHeadlessTimeUpLogged = false;
    // The entity-loading step of the loading screen; not owned.
    ZUB::IProgressiveLoad* m_pEntityLoad = nullptr;
    // The memory of the game-object and object-extension pools.
    std::unique_ptr<uint8_t[]> m_pObjectPoolBlock;
    std::unique_ptr<uint8_t[]> m_pObjectExPoolBlock;
};

extern Game* g_pGame;

void RunGame();
// The loading steps between message pumps; false when a step failed or the
// quit message arrived.
bool RunLoadingSteps();

// The loading step that runs "data/ZOK/autorun.lua", the scripts' class
// set-up, and then makes the class snapshot (g_pStaticClassManager). A
// script that fails shows "Problem in classes!" and fails the loading.
class LuaGameAutorun : public ZUB::IProgressiveLoad {
public:
    void Init() override { m_bDone = false; }
    bool Step() override;
    bool IsDone() override { return m_bDone; }
    void Done() override {}

private:
    bool m_bDone = false;
};

// The renderer's last start-up step, the object pools ("Engine":
// "MaxGameObjectCount" and "MaxGameObjectExCount"), the console log and the
// sound; false (logged) when the pool sizes are refused.
bool InitGameSystems();
// "OnPreRender", the camera step, the view handed to the renderer,
// "OnRender"; the caller holds the game lock.
void RunScriptFrame(CameraFrame& frame);
// Calls terminal.<szName>() in protected mode; an error message goes to
// ConsoleLogInfo, a missing function is skipped.
void CallTerminalFunction(const char* szName);
// Calls UI.<szName>() in protected mode, ignoring errors.
void CallUIFunction(const char* szName);
// userconfig.editor.world and .realm; true when both are non-empty.
bool GetEditorStartWorld(std::string& world, std::string& realm);

} // namespace ZOK
