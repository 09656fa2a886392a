// The game threads: beside the main loop, while the game runs, the game
// update thread advances the session's clock under the game lock (which runs
// the scripts' game logic), updates the object sounds and, with a threaded
// renderer, runs the per-frame script step and renders; the time-sync thread
// hands the session's time to the particles; the animation thread computes
// the bone transforms of animated meshes.
//
// The only stop signal is the quit flag g_bQuit. StopGameThreads sets it,
// joins the threads in their start order and clears it again, so a quit
// that arrives around a request served with the threads stopped would be
// lost with it. Quits therefore go through RequestQuit, which also latches
// the request; the main loop puts the flag back from the latch after every
// request, and the game's end clears both.
//
// Update thread rule: when the main loop (or the render thread) has not
// produced a frame for more than 1000 ms, or the window is in the background
// without "RunUnfocused", the thread idles (100 ms sleeps, the session's
// real-time stamp kept at the tick count so no time is lost or gained);
// after a stall of more than 1000 ms the stamp is moved to 100 ms before
// now, so the game catches up at most 100 ms. It sleeps 1 ms per working
// pass; the other two threads sleep 1 ms per pass.
#pragma once

#include <atomic>
#include <cstdint>

namespace ZOK {

class Game;
class GameSession;

// Leave the main loop; the game threads stop on it.
extern std::atomic<bool> g_bQuit;

// Sets g_bQuit and latches the request.
void RequestQuit();
// A quit was requested since the last ClearQuitRequest.
bool IsQuitRequested();
void ClearQuitRequest();

// Starts the update, time-sync and animation threads (256 KB stacks each).
void StartGameThreads(Game* pGame);
// Stops and joins them when they run: sets g_bQuit, joins the update,
// time-sync and animation threads in this order and clears g_bQuit.
void StopGameThreads(Game* pGame);

// One pass's decision of the update thread: whether it works.
bool UpdateThreadShouldWork(Game* pGame, uint32_t nNow);
// The catch-up rule: a session stamp more than 1000 ms behind nNow moves to
// nNow - 100.
void CatchUpRealTime(GameSession* pSession, uint32_t nNow);

} // namespace ZOK
